// The headless platform: the clock's world without a display, in virtual
// time. A monotonic clock that moves only when told to, a settable wall
// clock, timers that tick at their exact due instants (those of the
// clock-time and hourly modes on the wall clock's seconds), message and input
// boxes answered from a script, an in-memory registry and a recording sound
// output. The tests and the scenario driver run the program on it.
#pragma once

#include "app/model.h"
#include "app/platform.h"
#include "app/timer_grid.h"
#include "platform/headless/registry_headless.h"
#include "platform/headless/sound_headless.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vmkt {

class HeadlessPlatform : public Clock,
                         public TimerService,
                         public Ui,
                         public System,
                         public ModelObserver {
public:
    HeadlessPlatform();

    Platform& platform() { return platform_; }
    HeadlessSound& sound() { return sound_; }
    HeadlessRegistry& registry() { return registry_; }

    // The model whose timers tick here, and whose events the world drains.
    void attach(Model& model);

    // ---- virtual time ----
    std::int64_t now() const { return now_; }
    // Lets the given time pass: every timer ticks at its due instants, in
    // order of time (ties in timer table order), each tick followed by the
    // queued events. Time ends at 2^62 ms.
    void advance(std::int64_t ms);
    // Sets the wall clock's time of day on the current day; timers are not
    // moved.
    void setTimeOfDay(std::int64_t msOfDay);
    // The machine sleeps for the given time, or until the wake-up set for an
    // instant inside it: nothing ticks and no event runs, the wall clock moves
    // on and so does every running timer's due instant (window timers do not
    // count time asleep). Then the program is told that the system resumed:
    // at once, or, with `noticeAfterTick`, only once the first timer due after
    // the resume has ticked, as a system whose resume notice is slow delivers
    // it.
    void sleep(std::int64_t ms, bool noticeAfterTick = false);

    // ---- set-up ----
    void setScreenWidth(int width) { screenWidth_ = width; }
    void setProgramPath(std::string path) { programPath_ = std::move(path); }

    // ---- scripted boxes ----
    enum class Reply { Yes, No, Ok, InputOk, InputTyped, InputPasted, InputCancel };
    struct Answer {
        Reply reply = Reply::Ok;
        std::int64_t afterMs = 0;
        std::string text;
    };
    void queueAnswer(Answer answer) { answers_.push_back(std::move(answer)); }
    struct Box {
        std::string title;
        std::string text; // the prompt, for an input box
        bool input = false;
    };
    const std::vector<Box>& boxes() const { return boxes_; }
    // Problems the script caused, such as a box shown with no answer queued.
    std::vector<std::string> takeProblems();

    // ---- the popup menu ----
    // The item the next popup menu will have chosen (by caption).
    void choose(std::string caption) { menuChoice_ = std::move(caption); }

    // ---- recorders ----
    int powerOffs() const { return powerOffs_; }
    int suspends() const { return suspends_; }
    int displayOffs() const { return displayOffs_; }
    // The wake-up set (local milliseconds), if any; whether the machine is
    // held awake.
    std::optional<std::int64_t> wakeUp() const { return wakeUp_; }
    bool heldAwake() const { return heldAwake_; }
    // From now on every wake-up request is refused.
    void refuseWakeUps() { refuseWakeUps_ = true; }
    // A balloon as shown; an alarm's balloon with the captions of the menu
    // items it offers as buttons.
    struct Balloon : vmkt::Balloon {
        std::vector<std::string> buttons;
    };
    const std::vector<Balloon>& balloons() const { return balloons_; }
    // How often the alarm's balloons with buttons were taken away.
    int balloonsWithdrawn() const { return balloonsWithdrawn_; }
    int timerPeriod(TimerId id) const {
        return static_cast<int>(timers_[static_cast<int>(id)].period());
    }

    // Runs queued events and, outside every modal loop, a requested
    // destruction of the window.
    void settle();

    // Clock
    std::int64_t localMillis() override { return now_ + wallOffset_; }
    std::int64_t asleepMillis() override { return asleep_; }
    // TimerService
    void setPeriod(TimerId timer, int periodMs) override;
    // Ui
    int screenWidth() override { return screenWidth_; }
    void processPendingEvents() override;
    void blockFor(int ms) override;
    BoxAnswer messageBox(const std::string& text, const std::string& title,
                         BoxStyle style) override;
    std::optional<std::string> inputBox(const std::string& prompt, const std::string& title,
                                        const std::string& initial, bool wholeNumber) override;
    MenuItem* popupMenu(Model& model) override;
    void balloon(const vmkt::Balloon& balloon) override;
    void alarmBalloon(const vmkt::Balloon& balloon, const std::vector<MenuItem*>& buttons) override;
    void withdrawAlarmBalloons() override { ++balloonsWithdrawn_; }
    // System
    std::string programPath() override { return programPath_; }
    void powerOff() override { ++powerOffs_; }
    void suspend() override { ++suspends_; }
    void displayOff() override { ++displayOffs_; }
    bool setWakeUp(std::int64_t localMillis) override;
    void clearWakeUp() override { wakeUp_.reset(); }
    void holdAwake(bool hold) override { heldAwake_ = hold; }
    // ModelObserver
    void propertyChanged(Control&, Prop) override {}
    void destroyed() override { sound_.stopAll(); }

private:
    void runUntil(std::int64_t target);
    std::optional<Answer> nextAnswer(const std::string& title, const std::string& text, bool input);
    void waitInBox(std::int64_t ms);

    std::int64_t now_ = 0;
    std::int64_t wallOffset_ = 8 * 3600000; // 08:00:00.000 on the first day
    std::int64_t asleep_ = 0;
    int screenWidth_ = 1024;
    std::string programPath_ = "/opt/vemko/vmkt";
    TimerGrid timers_[kTimerCount];
    Model* model_ = nullptr;
    std::deque<Answer> answers_;
    std::vector<Box> boxes_;
    std::vector<std::string> problems_;
    std::optional<std::string> menuChoice_;
    int powerOffs_ = 0, suspends_ = 0, displayOffs_ = 0;
    std::optional<std::int64_t> wakeUp_;
    bool heldAwake_ = false;
    bool refuseWakeUps_ = false;
    std::vector<Balloon> balloons_;
    int balloonsWithdrawn_ = 0;
    HeadlessSound sound_;
    HeadlessRegistry registry_;
    Platform platform_;
};

} // namespace vmkt
