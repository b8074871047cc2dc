/*
 * Runs the model on virtual time with scripted user answers, with no real clock or user. Virtual
 * time now_ moves only through runUntil, blockFor and sleep, while sleep and setTimeOfDay shift
 * wallOffset_ so that the wall reading moves apart from it. runUntil fires timers in due order up
 * to a target and settles the model after each tick, stopping once the model is destroyed. Message
 * and input boxes take their replies from a queue of answers and record each box shown, listing a
 * box with no fitting answer as a problem; balloons are recorded and menu choices scripted.
 */
#include "platform/headless/platform_headless.h"

namespace vmkt {

namespace {

// Virtual time ends at 2^62 ms, some 146 million years in: a wait that would
// go beyond stops there, so that no instant, due time or wall clock reading
// ever overflows.
constexpr std::int64_t kEndOfTime = std::int64_t{1} << 62;

// Comparing ms with kEndOfTime - now instead of adding first keeps the check itself from
// overflowing: now = 2^62 - 10 and ms = 50 give 2^62.
std::int64_t later(std::int64_t now, std::int64_t ms) {
    return ms < kEndOfTime - now ? now + ms : kEndOfTime;
}

} // namespace

// The sound reads now_, so it runs on virtual time; this object fills four of the platform's six
// slots.
HeadlessPlatform::HeadlessPlatform()
    : sound_([this] { return now_; }), platform_{*this, *this, *this, sound_, registry_, *this} {}

void HeadlessPlatform::attach(Model& model) {
    model_ = &model;
    model.setObserver(this);
}

void HeadlessPlatform::setPeriod(TimerId timer, int periodMs) {
    TimerGrid& t = timers_[static_cast<int>(timer)];
    // Virtual timers tick at their exact instants, never early: the ticks on
    // the wall clock fall on its seconds themselves.
    if (onWallClock(timer))
        t.startOnWallClock(periodMs, now_, localMillis(), 0);
    else
        t.start(periodMs, now_);
}

void HeadlessPlatform::advance(std::int64_t ms) {
    // A negative wait counts as zero.
    runUntil(later(now_, ms > 0 ? ms : 0));
}

void HeadlessPlatform::runUntil(std::int64_t target) {
    while (!(model_ && model_->destroyed())) {
        // The earliest due timer at or before the target is chosen; on equal due times the lowest
        // index wins, since only a strictly earlier one replaces it.
        int next = -1;
        for (int i = 0; i < kTimerCount; ++i) {
            const TimerGrid& t = timers_[i];
            if (t.running() && t.due() <= target && (next < 0 || t.due() < timers_[next].due()))
                next = i;
        }
        if (next < 0)
            break;
        TimerGrid& t = timers_[next];
        // An overdue timer fires at the current instant; time never goes back.
        if (t.due() > now_)
            now_ = t.due();
        // The model gets the tick only when fire reports one.
        if (t.fire(now_, localMillis()) && model_)
            model_->tick(static_cast<TimerId>(next));
        settle();
    }
    // Time reaches the target even when no timer filled the span.
    if (now_ < target)
        now_ = target;
}

void HeadlessPlatform::settle() {
    if (model_)
        model_->settle();
}

void HeadlessPlatform::setTimeOfDay(std::int64_t msOfDay) {
    const std::int64_t wall = localMillis();
    const std::int64_t day = 86400000;
    // Floors to midnight for readings before zero too: wall = -1 gives -1 / day = 0 and a negative
    // remainder, so midnight = -86400000.
    const std::int64_t midnight = wall / day * day - (wall % day < 0 ? day : 0);
    // The offset is chosen so that now_ plus it is the wanted reading.
    wallOffset_ = midnight + msOfDay - now_;
}

void HeadlessPlatform::sleep(std::int64_t ms, bool noticeAfterTick) {
    if (model_ && model_->destroyed())
        return;
    const std::int64_t wall = localMillis();
    std::int64_t span = ms > 0 ? ms : 0;
    // A wake-up after the current reading and before the sleep's end cuts the sleep short: wall
    // 1000, wake-up 5000, ms 10000 give span 4000.
    if (wakeUp_ && *wakeUp_ > wall && *wakeUp_ - wall < span)
        span = *wakeUp_ - wall;
    // Virtual time stands still while the wall clock moves on, so every due
    // instant keeps its distance from the last tick before the sleep.
    wallOffset_ = later(wall, span) - now_;
    // asleep_ adds up the time spent asleep, capped like every instant.
    asleep_ = later(asleep_, span);
    // The earliest running timer's tick, and any due with it, runs before the model hears of the
    // resume.
    if (noticeAfterTick) {
        std::optional<std::int64_t> first;
        for (const TimerGrid& t : timers_)
            if (t.running() && (!first || t.due() < *first))
                first = t.due();
        if (first)
            runUntil(*first);
    }
    if (model_ && !model_->destroyed()) {
        model_->窗口.systemResumed();
        settle();
    }
}

bool HeadlessPlatform::setWakeUp(std::int64_t localMillis) {
    if (refuseWakeUps_)
        return false;
    wakeUp_ = localMillis;
    return true;
}

// Ticks already due and queued events run; a requested destruction waits for
// the running handler to return.
void HeadlessPlatform::processPendingEvents() {
    std::optional<Model::ModalScope> modal;
    if (model_)
        modal.emplace(*model_);
    runUntil(now_);
    settle();
}

void HeadlessPlatform::blockFor(int ms) {
    // Time jumps without firing timers; the ticks passed over run at the next runUntil.
    if (ms > 0)
        now_ += ms;
}

void HeadlessPlatform::waitInBox(std::int64_t ms) {
    if (ms <= 0)
        return;
    std::optional<Model::ModalScope> modal;
    if (model_)
        modal.emplace(*model_);
    runUntil(later(now_, ms));
}

std::optional<HeadlessPlatform::Answer>
HeadlessPlatform::nextAnswer(const std::string& title, const std::string& text, bool input) {
    boxes_.push_back(Box{title, text, input});
    // An answer fits only a box of its own kind, replies from InputOk on counting as input; on a
    // mismatch the queue is left as it was.
    const bool fits = !answers_.empty() && (answers_.front().reply >= Reply::InputOk) == input;
    if (!fits) {
        problems_.push_back("unexpected box: " + title + " / " + text);
        return std::nullopt;
    }
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    return a;
}

BoxAnswer HeadlessPlatform::messageBox(const std::string& text, const std::string& title,
                                       BoxStyle) {
    const auto answer = nextAnswer(title, text, false);
    if (!answer)
        return BoxAnswer::None;
    // Time passes while the box stays open, and timers due meanwhile fire.
    waitInBox(answer->afterMs);
    switch (answer->reply) {
    case Reply::Yes:
        return BoxAnswer::Yes;
    case Reply::No:
        return BoxAnswer::No;
    default:
        return BoxAnswer::Ok;
    }
}

std::optional<std::string> HeadlessPlatform::inputBox(const std::string& prompt,
                                                      const std::string& title,
                                                      const std::string& initial,
                                                      bool wholeNumber) {
    const auto answer = nextAnswer(title, prompt, true);
    if (!answer)
        return std::nullopt;
    waitInBox(answer->afterMs);
    switch (answer->reply) {
    case Reply::InputOk:
        // Accepting leaves the initial text unchanged.
        return initial;
    case Reply::InputPasted:
        return answer->text;
    case Reply::InputTyped: {
        if (!wholeNumber)
            return answer->text;
        return EditBox::typedWholeNumber(answer->text);
    }
    default:
        return std::nullopt;
    }
}

MenuItem* HeadlessPlatform::popupMenu(Model& model) {
    // The scripted choice is used up whether or not an item matches it; separators are never
    // chosen.
    std::optional<std::string> choice = std::move(menuChoice_);
    menuChoice_.reset();
    if (!choice)
        return nullptr;
    for (MenuItem* item : model.menu()) {
        if (item->caption() != *choice || item->separator())
            continue;
        return item;
    }
    return nullptr;
}

void HeadlessPlatform::balloon(const vmkt::Balloon& balloon) {
    balloons_.push_back(Balloon{balloon, {}});
}

void HeadlessPlatform::alarmBalloon(const vmkt::Balloon& balloon,
                                    const std::vector<MenuItem*>& buttons) {
    Balloon shown{balloon, {}};
    for (const MenuItem* item : buttons)
        shown.buttons.push_back(item->caption());
    balloons_.push_back(std::move(shown));
}

std::vector<std::string> HeadlessPlatform::takeProblems() {
    // The swap hands over the problems and leaves the list empty.
    std::vector<std::string> out;
    out.swap(problems_);
    return out;
}

} // namespace vmkt
