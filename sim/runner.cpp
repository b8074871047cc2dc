/*
 * Plays one parsed scenario against a headless world: a Runner owns the HeadlessPlatform, and the
 * Program it creates on the "start" step on that world's platform. Each step row is looked up by
 * its first word in a table that gives the step's argument count, its member and its flags;
 * perform checks that the program has started and that the count is right, runs the member, and
 * lets the world settle its queued events. A failed check is reported and the scenario goes on; a
 * StepError ends it at once. Each report is one line headed "label:line:" and fails the scenario,
 * and runFiles sums the results over the files into the exit code.
 */
#include "sim/runner.h"

#include "app/program.h"
#include "audio/clips.h"
#include "engine/conversions.h"
#include "platform/headless/platform_headless.h"
#include "sim/scenario.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>

namespace vmkt::sim {

namespace {

// A step that cannot run at all: the scenario fails at once.
struct StepError {
    // The text reported at the current step's line.
    std::string message;
};

// Renders a property's value for the "found" half of a report: text in quotes, a flag as true or
// false, anything else as a whole number.
std::string show(const Value& v) {
    if (const auto* t = std::get_if<Text>(&v))
        return quote(*t);
    if (const auto* b = std::get_if<bool>(&v))
        return *b ? "true" : "false";
    return std::to_string(std::get<std::int64_t>(v));
}

// The range comes first: converting a double beyond 64 bits is undefined.
std::string showNumber(double v) {
    // The range test also rejects NaN, since every comparison with it is false. 3.0 prints as "3";
    // 2.5, or 1e19, goes to 数值转文本.
    if (v > -9e18 && v < 9e18 && v == static_cast<double>(static_cast<std::int64_t>(v)))
        return std::to_string(static_cast<std::int64_t>(v));
    return 数值转文本(v);
}

// Holds the state of one scenario run; line_ and tokens_ are set for each step before its handler
// reads any token.
class Runner {
public:
    Runner(std::string label, std::ostream& out) : label_(std::move(label)), out_(out) {}

    // Steps run in order until one throws. Problems the world collected are reported after each
    // step, including steps that do not act, but they do not stop the run; passed_ records them.
    bool run(const ParseResult& parsed) {
        for (const Step& step : parsed.steps) {
            if (parsed.errorLine && step.line >= parsed.errorLine)
                break;
            line_ = step.line;
            tokens_ = &step.tokens;
            try {
                perform();
            } catch (const StepError& e) {
                report(e.message);
                return false;
            }
            // The world's problems are taken after every step, so each one is reported at the line
            // of the step that caused it.
            for (const std::string& problem : world_.takeProblems())
                report(problem);
        }
        if (parsed.errorLine) {
            line_ = parsed.errorLine;
            report(parsed.error);
            return false;
        }
        return passed_;
    }

private:
    // ---- reporting ----
    // Every report is one line, so that a line break in what was found (the
    // text of an unexpected box, say) is written as the escape \r or \n.
    void report(const std::string& what) {
        out_ << label_ << ':' << line_ << ": ";
        for (char c : what) {
            if (c == '\r')
                out_ << "\\r";
            else if (c == '\n')
                out_ << "\\n";
            else
                out_ << c;
        }
        out_ << '\n';
        // Every report fails the scenario, whether it comes from a check, from a step error or
        // from the world.
        passed_ = false;
    }
    // A failure reads "expected X, found Y", where X is built from the step's own words.
    void check(bool ok, const std::string& expected, const std::string& found) {
        if (!ok)
            report("expected " + expected + ", found " + found);
    }

    // ---- tokens ----
    std::size_t count() const { return tokens_->size(); }
    // n counts the step's own name as a token, so the message shows n - 1. For expect rows that is
    // also the check's name: need(3) for "expect sounding 1" reports "expected 2 argument(s) to
    // 'expect'".
    void need(std::size_t n) const {
        if (count() != n)
            throw StepError{"expected " + std::to_string(n - 1) + " argument(s) to '" +
                            (*tokens_)[0].text + "'"};
    }
    // Token numbers in messages are 1-based. A quoted token never counts as a word, even with the
    // same text.
    const std::string& word(std::size_t i) const {
        if (i >= count() || (*tokens_)[i].quoted)
            throw StepError{"a bare word is missing at token " + std::to_string(i + 1)};
        return (*tokens_)[i].text;
    }
    // Never throws, so it is the test for optional words and for the word that picks a form.
    bool isWord(std::size_t i, std::string_view w) const {
        return i < count() && !(*tokens_)[i].quoted && (*tokens_)[i].text == w;
    }
    const std::string& text(std::size_t i) const {
        if (i >= count() || !(*tokens_)[i].quoted)
            throw StepError{"a quoted text is missing at token " + std::to_string(i + 1)};
        return (*tokens_)[i].text;
    }
    // The whole string must be read: "1.5x", "+3" and "" are refused. "1e3" is accepted, because
    // general format takes exponents.
    static bool parseNumber(const std::string& s, double& v) {
        if (s.empty())
            return false;
        // from_chars takes no plus sign; a leading "-" it reads itself.
        const auto [end, ec] =
            std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
        return ec == std::errc() && end == s.data() + s.size();
    }
    double number(std::size_t i) const {
        double v = 0;
        if (!parseNumber(word(i), v))
            throw StepError{"not a number: " + word(i)};
        return v;
    }
    // A whole number in any form is accepted: "1e3" gives 1000, while "2.5" is refused. The
    // ±9.2e18 bound keeps the cast to 64 bits defined, and it also rejects NaN.
    std::int64_t integer(std::size_t i) const {
        const double v = number(i);
        if (!(v >= -9.2e18 && v <= 9.2e18) ||
            v != static_cast<double>(static_cast<std::int64_t>(v)))
            throw StepError{"not a whole number: " + word(i)};
        return static_cast<std::int64_t>(v);
    }
    // Only the two spellings HKCU and HKLM are known.
    RegRoot root(std::size_t i) const {
        if (word(i) == "HKCU")
            return RegRoot::CurrentUser;
        if (word(i) == "HKLM")
            return RegRoot::LocalMachine;
        throw StepError{"unknown root: " + word(i)};
    }

    // ---- the program ----
    Program& program() {
        if (!program_)
            throw StepError{"the program has not been started"};
        return *program_;
    }
    Control& control(const std::string& name) {
        Control* c = program().find(name);
        if (!c)
            throw StepError{"no control named " + name};
        return *c;
    }
    // The kind is checked before the static_cast, so the cast is only made to the type that
    // matches it.
    template <class T> T& control(const std::string& name, Kind kind, const char* what) {
        Control& c = control(name);
        if (c.kind() != kind)
            throw StepError{name + " is not " + what};
        return static_cast<T&>(c);
    }
    // Whether the user can reach the bar's controls now.
    bool barTakesInput() { return !program().destroyed() && program().窗口.visible(); }
    void settle() { world_.settle(); }

    // ---- the steps ----
    // A step is one row: its name, how many arguments it takes (kVaries when
    // its handler reads a varying number itself), the member that runs it,
    // and its flags: kProgram, it needs the started program (checked before
    // its arguments); kSettle, the queued events are handled after it, as
    // after every acting step.
    static constexpr int kVaries = -1;
    // kActs is both flags together: the usual set for a step that acts on the program.
    enum Flags { kNone = 0, kProgram = 1, kSettle = 2, kActs = kProgram | kSettle };
    struct Row {
        std::string_view name;
        int args;
        void (Runner::*run)();
        int flags = kNone;
    };

    // Linear search by exact name; the first row that matches wins.
    static const Row* find(std::span<const Row> table, std::string_view name) {
        for (const Row& row : table)
            if (row.name == name)
                return &row;
        return nullptr;
    }

public:
    // Every step but the checks.
    static std::span<const Row> steps() {
        // The order here is also the order in which --steps lists the steps. Rows without
        // kProgram, such as world set-up and queued answers, work before start.
        static constexpr Row kSteps[] = {
            {"expect", kVaries, &Runner::expect},
            {"screen", 1, &Runner::screenStep},
            {"clock", 1, &Runner::clockStep},
            {"path", 1, &Runner::pathStep},
            {"reg", kVaries, &Runner::regStep},
            {"deny", 1, &Runner::denyStep},
            {"no-sound", 0, &Runner::noSoundStep},
            {"no-wake", 0, &Runner::noWakeStep},
            {"suspend", kVaries, &Runner::suspendStep, kSettle},
            {"start", 0, &Runner::startStep, kSettle},
            {"answer", kVaries, &Runner::answerStep},
            {"input", kVaries, &Runner::inputStep},
            {"wait", 1, &Runner::waitStep, kSettle},
            {"click", 1, &Runner::clickStep, kActs},
            {"dblclick", 1, &Runner::dblclickStep, kActs},
            {"type", 2, &Runner::typeStep, kActs},
            {"backspace", 2, &Runner::backspaceStep, kActs},
            {"paste", 2, &Runner::pasteStep, kActs},
            {"choose", 2, &Runner::chooseStep, kActs},
            {"tray", 1, &Runner::trayStep, kActs},
            {"menu", 1, &Runner::menuStep, kActs},
            {"close-request", 0, &Runner::closeRequestStep, kActs},
            {"end-session", kVaries, &Runner::endSessionStep, kActs},
        };
        return kSteps;
    }

private:
    // An unknown name is an acting step that does not exist, so it too needs
    // the program first.
    void perform() {
        // A step whose first token is quoted fails here, as "a bare word is missing".
        const std::string& name = word(0);
        const Row* row = find(steps(), name);
        if (!row) {
            // Before start, an unknown name is therefore reported as "the program has not been
            // started".
            program();
            throw StepError{"unknown step: " + name};
        }
        if (row->flags & kProgram)
            program();
        // need counts the step's name, hence the 1 +.
        if (row->args != kVaries)
            need(1 + static_cast<std::size_t>(row->args));
        (this->*row->run)();
        // Settling only happens when the handler returned; a step that threw ends the scenario
        // before it.
        if (row->flags & kSettle)
            settle();
    }

    // ---- the world before start ----
    void screenStep() { world_.setScreenWidth(static_cast<int>(integer(1))); }
    void clockStep() { world_.setTimeOfDay(clockTime(word(1))); }
    void pathStep() { world_.setProgramPath(text(1)); }
    void denyStep() { world_.registry().deny(root(1)); }
    void noSoundStep() { world_.sound().setMissing(true); }
    void noWakeStep() { world_.refuseWakeUps(); }

    // Accepts H:M:S with an optional fraction of exactly three digits. The digit count of each
    // field is not checked, so "7:5:3" reads as 07:05:03. "07:30:05.250" gives
    // ((7*60+30)*60+5)*1000+250 = 27005250 ms after midnight.
    static std::int64_t clockTime(const std::string& s) {
        int h = 0, m = 0, sec = 0, ms = 0;
        char c1 = 0, c2 = 0, dot = 0;
        std::istringstream in(s);
        in >> h >> c1 >> m >> c2 >> sec;
        bool ok = !in.fail() && c1 == ':' && c2 == ':';
        if (ok && in.peek() == '.') {
            in >> dot;
            std::string frac;
            in >> frac;
            ok = frac.size() == 3 && frac.find_first_not_of("0123456789") == std::string::npos;
            if (ok)
                ms = std::stoi(frac);
        }
        // Anything left after the seconds or the fraction makes the time invalid.
        ok = ok && (in.eof() || in.peek() == EOF) && h >= 0 && h < 24 && m >= 0 && m < 60 &&
             sec >= 0 && sec < 60;
        if (!ok)
            throw StepError{"bad clock time: " + s};
        return ((h * 60 + m) * 60 + sec) * std::int64_t{1000} + ms;
    }

    // Three forms: "reg ROOT PATH absent", "reg ROOT PATH = dword N" and "reg ROOT PATH = "TEXT"".
    // The dword form is tested before the plain "=" one, because both start with "=".
    void regStep() {
        const RegRoot r = root(1);
        const auto [key, value] = splitSettingPath(word(2));
        if (isWord(3, "absent")) {
            need(4);
            world_.registry().remove(r, key, value);
        } else if (isWord(3, "=") && isWord(4, "dword")) {
            need(6);
            // Read only to check that N is a whole number; putOther is given no number.
            integer(5);
            world_.registry().putOther(r, key, value);
        } else if (isWord(3, "=")) {
            need(5);
            world_.registry().putText(r, key, value, text(4));
        } else {
            throw StepError{"reg: expected '= \"TEXT\"', '= dword N' or 'absent'"};
        }
    }

    // The world is attached before start(), so it already knows the program while the program
    // starts up.
    void startStep() {
        if (program_)
            throw StepError{"the program has already been started"};
        program_ = std::make_unique<Program>(world_.platform());
        world_.attach(*program_);
        program_->start();
    }

    // ---- boxes ----
    void answerStep() {
        // "answer yes|no|ok [after MS]" queues the reply for a later box. MS is read as a whole
        // number, with no sign check.
        HeadlessPlatform::Answer a;
        const std::string& kind = word(1);
        if (kind == "yes")
            a.reply = HeadlessPlatform::Reply::Yes;
        else if (kind == "no")
            a.reply = HeadlessPlatform::Reply::No;
        else if (kind == "ok")
            a.reply = HeadlessPlatform::Reply::Ok;
        else
            throw StepError{"answer: expected yes, no or ok"};
        if (count() > 2) {
            need(4);
            if (!isWord(2, "after"))
                throw StepError{"answer: expected 'after MS'"};
            a.afterMs = integer(3);
        } else {
            need(2);
        }
        world_.queueAnswer(a);
    }

    // Forms: "input cancel", "input ok", "input ok "TEXT"" (typed) and "input ok paste "TEXT"".
    void inputStep() {
        HeadlessPlatform::Answer a;
        if (isWord(1, "cancel")) {
            need(2);
            a.reply = HeadlessPlatform::Reply::InputCancel;
        } else if (isWord(1, "ok")) {
            if (count() == 2) {
                a.reply = HeadlessPlatform::Reply::InputOk;
            } else if (isWord(2, "paste")) {
                need(4);
                a.reply = HeadlessPlatform::Reply::InputPasted;
                a.text = text(3);
            } else {
                need(3);
                a.reply = HeadlessPlatform::Reply::InputTyped;
                a.text = text(2);
            }
        } else {
            throw StepError{"input: expected ok or cancel"};
        }
        world_.queueAnswer(a);
    }

    // ---- acting ----
    // The time is read before the program is asked for, so that a bad time
    // is reported as such also before start.
    void waitStep() {
        const std::int64_t ms = integer(1);
        if (ms < 0)
            throw StepError{"wait: negative time"};
        program();
        world_.advance(ms);
    }

    // "suspend MS notice-after-tick", a step of this project's own: the
    // system tells the program of the resume only once the first timer due
    // after it has ticked, as Windows may when its resume is slow.
    void suspendStep() {
        // Three tokens can only be the late form; with two, need(2) confirms the plain form.
        const bool late = count() == 3;
        if (late && !isWord(2, "notice-after-tick"))
            throw StepError{"suspend: expected MS or 'MS notice-after-tick'"};
        if (!late)
            need(2);
        const std::int64_t ms = integer(1);
        if (ms < 0)
            throw StepError{"suspend: negative time"};
        program();
        world_.sleep(ms, late);
    }

    void clickStep() {
        auto& b = control<Button>(word(1), Kind::Button, "a button");
        if (barTakesInput()) {
            // The click sound goes to the world's sound before the button's own handler runs, and
            // only when the bar takes input.
            world_.sound().click();
            b.userClick();
        }
    }

    void dblclickStep() {
        auto& e = control<EditBox>(word(1), Kind::EditBox, "an edit box");
        if (barTakesInput() && e.visible())
            e.userDoubleClick();
    }

    // One UTF-8 character at a time, each through the field's typing filter.
    void typeStep() {
        auto& e = control<EditBox>(word(1), Kind::EditBox, "an edit box");
        const std::string& typed = text(2);
        // The length comes from the lead byte: 0xF0 and up gives 4, 0xE0 gives 3, 0xC0 gives 2.
        // "闹" starts with 0xE9 and is taken as 3 bytes. A stray continuation byte is taken alone.
        for (std::size_t i = 0; i < typed.size();) {
            std::size_t len = 1;
            const auto b = static_cast<unsigned char>(typed[i]);
            if (b >= 0xF0)
                len = 4;
            else if (b >= 0xE0)
                len = 3;
            else if (b >= 0xC0)
                len = 2;
            const std::string ch = typed.substr(i, len);
            i += len;
            // Checked again for every character: a character the filter refuses is dropped and
            // typing goes on, and each accepted one is a separate edit of the whole text.
            if (barTakesInput() && e.visible() && EditBox::acceptsTyped(ch))
                e.userEdit(e.text() + ch);
        }
    }

    // Each press removes the last UTF-8 character: one change each.
    void backspaceStep() {
        auto& e = control<EditBox>(word(1), Kind::EditBox, "an edit box");
        // The count is read once. The loop ends early when the field empties or input stops being
        // taken.
        for (std::int64_t n = integer(2); n > 0; --n) {
            if (!barTakesInput() || !e.visible() || e.text().empty())
                break;
            std::string t = e.text();
            // Steps back over continuation bytes (10xxxxxx) to the lead byte. "12闹" loses all
            // three bytes of its last character and becomes "12".
            std::size_t cut = t.size() - 1;
            while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80)
                --cut;
            t.erase(cut);
            e.userEdit(t);
        }
    }

    void pasteStep() {
        auto& e = control<EditBox>(word(1), Kind::EditBox, "an edit box");
        if (barTakesInput() && e.visible())
            e.userEdit(text(2));
    }

    void chooseStep() {
        auto& c = control<ComboBox>(word(1), Kind::ComboBox, "a combo box");
        const std::int64_t index = integer(2);
        // An index out of range is an error even when the bar would not take the choice.
        if (index < 0 || index >= static_cast<std::int64_t>(c.items().size()))
            throw StepError{"choose: " + word(1) + " has no item " + word(2)};
        if (barTakesInput())
            c.userChoose(static_cast<int>(index));
    }

    void trayStep() {
        if (word(1) != "dblclick")
            throw StepError{"tray: expected dblclick"};
        // program_ is set here: the row's kProgram flag made perform check it first, and the same
        // holds for the menu, close-request and end-session steps.
        if (!program_->destroyed())
            program_->托盘图标1.userDoubleClick();
    }

    // The choice is made from the menu as the program builds it at the
    // right click; an item that is not in the menu at all cannot be named.
    void menuStep() {
        Program& p = *program_;
        const std::string& caption = word(1);
        bool known = false;
        // Separators are skipped, so only an item with a caption can be named.
        for (MenuItem* item : p.menu())
            known = known || (!item->separator() && item->caption() == caption);
        if (!known)
            throw StepError{"no menu item " + caption};
        if (!p.destroyed()) {
            // The choice is handed to the world before the right release that brings up the menu.
            world_.choose(caption);
            p.托盘图标1.userRightRelease();
        }
    }

    // A close request and the end of the session both ask the model, which
    // lets the window's can-be-closed handler decide; the end of the session
    // also records the answer. A program that has already ended lets the
    // session end.
    void closeRequestStep() { program_->closeRequest(); }
    // The system asks; when the program allows it, the session ends, unless
    // another program cancels it ("end-session cancelled").
    void endSessionStep() {
        // Two tokens must be "end-session cancelled"; more than two fail through need(2).
        const bool cancelled = count() == 2;
        if (cancelled && !isWord(1, "cancelled"))
            throw StepError{"end-session: expected nothing or 'cancelled'"};
        if (count() > 2)
            need(2);
        // Kept for "expect session", which before any end-session step reports "no end of
        // session".
        sessionAllowed_ = program_->queryEndSession();
        if (*sessionAllowed_ && !cancelled)
            program_->endSession();
    }

    // ---- checking ----
    // The checks by the word after "expect": the same kind of row as the
    // steps, the arguments counted after that word. Any other word is a
    // property, NAME.PROPERTY.
public:
    static std::span<const Row> checks() {
        static constexpr Row kChecks[] = {
            {"reg", kVaries, &Runner::expectReg},
            {"key", 3, &Runner::expectKey},
            {"fn", kVaries, &Runner::expectFn},
            {"box", 2, &Runner::expectBox},
            {"boxes", 1, &Runner::expectBoxes},
            {"plays", 1, &Runner::expectPlays},
            {"played", kVaries, &Runner::expectPlayed},
            {"sounding", 1, &Runner::expectSounding},
            {"power", 2, &Runner::expectPower},
            {"balloons", 1, &Runner::expectBalloons},
            {"balloon", 2, &Runner::expectBalloon},
            {"balloon-buttons", 1, &Runner::expectBalloonButtons},
            {"balloons-withdrawn", 1, &Runner::expectBalloonsWithdrawn},
            {"session", 1, &Runner::expectSession},
            {"wake", 1, &Runner::expectWake},
            {"held-awake", 1, &Runner::expectHeldAwake},
            {"exited", 1, &Runner::expectExited},
            {"running", 0, &Runner::expectRunning},
            {"倒计剩余毫秒", 1, &Runner::expectCountdownLeft},
            {"闹铃剩余秒数", 1, &Runner::expectRingLeft},
            {"稍后剩余秒数", 1, &Runner::expectSnoozeLeft},
        };
        return kChecks;
    }

private:
    // A word that is not in the table is taken as NAME.PROPERTY. expect carries no kProgram flag,
    // so checks that need the program call program() themselves.
    void expect() {
        const Row* row = find(checks(), word(1));
        if (!row)
            return expectProperty();
        if (row->args != kVaries)
            need(2 + static_cast<std::size_t>(row->args));
        (this->*row->run)();
    }

    void expectBoxes() { expectCount(world_.boxes().size(), "boxes"); }
    void expectPlays() { expectCount(world_.sound().plays(), "plays"); }
    void expectSounding() { expectCount(world_.sound().sounding(), "sounding"); }
    void expectBalloons() { expectCount(world_.balloons().size(), "balloons"); }
    void expectBox() { expectLast(world_.boxes(), "box"); }
    void expectBalloon() { expectLast(world_.balloons(), "balloon"); }
    void expectCountdownLeft() { expectGlobal(program().倒计剩余毫秒); }
    void expectRingLeft() { expectGlobal(program().闹铃剩余秒数); }
    void expectSnoozeLeft() { expectGlobal(program().snooze().secondsLeft()); }
    void expectBalloonsWithdrawn() {
        expectCount(world_.balloonsWithdrawn(), "balloons withdrawn");
    }

    // "expect balloon-buttons "CAPTION,CAPTION"": the buttons the last
    // balloon offered, in order ("" for none).
    void expectBalloonButtons() {
        const auto& shown = world_.balloons();
        if (shown.empty())
            return check(false, "balloon-buttons " + quote(text(2)), "no balloon");
        std::string found;
        for (const std::string& caption : shown.back().buttons)
            found += (found.empty() ? "" : ",") + caption;
        check(found == text(2), "balloon-buttons " + quote(text(2)), quote(found));
    }

    // "expect WHAT N": the count N of what has happened.
    template <class N> void expectCount(N count, const char* what) {
        // The expected side is reported as written (word(2)), the found side as the actual count.
        const auto n = static_cast<std::int64_t>(count);
        check(n == integer(2), word(2) + " " + what, std::to_string(n));
    }

    // "expect box|balloon "TITLE" "TEXT"": the last one shown.
    template <class Shown> void expectLast(const std::vector<Shown>& shown, const char* what) {
        // Only the last box or balloon shown is compared, on both its title and its text.
        const std::string want = quote(text(2)) + " " + quote(text(3));
        if (shown.empty())
            return check(false, what + (" " + want), std::string("no ") + what);
        const Shown& s = shown.back();
        check(s.title == text(2) && s.text == text(3), what + (" " + want),
              quote(s.title) + " " + quote(s.text));
    }

    void expectPower() {
        int n = 0;
        if (word(2) == "poweroff")
            n = world_.powerOffs();
        else if (word(2) == "suspend")
            n = world_.suspends();
        else if (word(2) == "display-off")
            n = world_.displayOffs();
        else
            throw StepError{"unknown power action: " + word(2)};
        check(n == integer(3), "power " + word(2) + " " + word(3), std::to_string(n));
    }

    void expectSession() {
        if (word(2) != "refused" && word(2) != "allowed")
            throw StepError{"expect session: refused or allowed"};
        const std::string found =
            !sessionAllowed_ ? "no end of session" : (*sessionAllowed_ ? "allowed" : "refused");
        check(found == word(2), "session " + word(2), found);
    }

    // "expect wake HH:MM:SS" or "expect wake none": the wake-up set, for the
    // next instant after now at which the local clock reads that time. A
    // wake-up for an instant already past, or for the same time a day later,
    // does not pass.
    void expectWake() {
        // If now is 10:00:00 and the check asks for 09:00:00, then floorMod(-3600001, day) + 1 =
        // 82800000, so the only passing wake-up is 23 hours ahead. A time equal to now gives a
        // full day ahead.
        const auto wake = world_.wakeUp();
        const std::int64_t day = 86400000;
        const std::int64_t now = world_.localMillis();
        std::string found = "none";
        if (wake) {
            // floorMod keeps the time of day in range for negative values as well.
            const std::int64_t ms = floorMod(*wake, day);
            char buf[48];
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(ms / 3600000),
                          static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60));
            found = buf;
            if (ms % 1000 != 0)
                found += "." + std::to_string(ms % 1000 + 1000).substr(1);
            // Which day: the coming 24 hours, or outside them.
            if (*wake <= now)
                found += " (already past)";
            else if (*wake - now > day)
                found += " (more than a day ahead)";
        }
        if (word(2) == "none")
            return check(!wake, "wake none", found);
        const std::int64_t want = clockTime(word(2));
        // The wanted time must be whole seconds; a fraction is a step error, not a failed check.
        if (want % 1000 != 0)
            throw StepError{"expect wake: HH:MM:SS or none"};
        const std::int64_t next = now + (floorMod(want - now - 1, day) + 1);
        check(wake && *wake == next, "wake " + word(2), found);
    }

    // "expect held-awake true|false", a check of this project's own: whether
    // the program keeps the machine from going back to sleep on its own.
    void expectHeldAwake() {
        const bool held = world_.heldAwake();
        if (word(2) != "true" && word(2) != "false")
            throw StepError{"expect held-awake: true or false"};
        check(held == (word(2) == "true"), "held-awake " + word(2), held ? "true" : "false");
    }

    void expectExited() {
        const bool exited = program_ && program_->destroyed();
        // Only "0" can pass. A program that ended is always shown as "exited 0".
        check(exited && integer(2) == 0, "exited " + word(2), exited ? "exited 0" : "running");
    }

    void expectRunning() {
        const bool exited = program_ && program_->destroyed();
        check(program_ && !exited, "running", !program_ ? "not started" : "exited 0");
    }

    void expectGlobal(std::int64_t v) {
        check(v == integer(2), word(1) + " " + word(2), std::to_string(v));
    }

    // The target is split at its last dot, so a control name may itself contain dots. The form of
    // the expected token picks the kind of value: quoted text, true/false, or a number, which is
    // compared as a double against an integer value only. 2.5, for example, never matches.
    void expectProperty() {
        need(3);
        const std::string& target = word(1);
        const std::size_t dot = target.rfind('.');
        if (dot == std::string::npos)
            throw StepError{"unknown check: " + target};
        Control& c = control(target.substr(0, dot));
        const std::string prop = target.substr(dot + 1);
        Value found;
        if (!program().get(c, prop, found))
            throw StepError{c.name() + " has no property " + prop};
        const Token& t = (*tokens_)[2];
        bool ok = false;
        std::string expected;
        if (t.quoted) {
            expected = quote(t.text);
            const auto* s = std::get_if<Text>(&found);
            ok = s && *s == t.text;
        } else if (t.text == "true" || t.text == "false") {
            expected = t.text;
            const auto* b = std::get_if<bool>(&found);
            ok = b && *b == (t.text == "true");
        } else {
            const double want = number(2);
            expected = t.text;
            const auto* n = std::get_if<std::int64_t>(&found);
            ok = n && static_cast<double>(*n) == want;
        }
        check(ok, target + " " + expected, show(found));
    }

    void expectReg() {
        const RegRoot r = root(2);
        const auto [key, value] = splitSettingPath(word(3));
        const auto stored = world_.registry().storedText(r, key, value);
        // The found side shows the stored text, or "absent" when storedText gives nothing.
        const std::string found = stored ? "= " + quote(*stored) : "absent";
        // The root is named too: the same path may be under both.
        const std::string where = "reg " + word(2) + " " + word(3);
        if (isWord(4, "absent")) {
            need(5);
            return check(!stored, where + " absent", found);
        }
        need(6);
        if (!isWord(4, "="))
            throw StepError{"expect reg: expected '= \"TEXT\"' or 'absent'"};
        check(stored && *stored == text(5), where + " = " + quote(text(5)), found);
    }

    void expectKey() {
        const RegRoot r = root(2);
        const std::string& key = word(3);
        const bool exists = world_.registry().keyExists(r, key);
        std::string names;
        // The value names are joined with commas in the order valueNames gives them, so the
        // expected text must list them in that same order.
        for (const std::string& n : world_.registry().valueNames(r, key))
            names += (names.empty() ? "" : ",") + n;
        const std::string found = exists ? quote(names) : "absent";
        if (isWord(4, "absent"))
            return check(!exists, "key " + key + " absent", found);
        check(exists && names == text(4), "key " + key + " " + quote(text(4)), found);
    }

    // "expect played CLIP once|looped [rising|full]": the last player; the
    // optional word says whether it starts softly (铃声渐强) or at full level.
    void expectPlayed() {
        // The optional level word is compared only when it is given. Without it, a rising player
        // and a full one both pass.
        if (count() != 4 && count() != 5)
            throw StepError{"expect played: CLIP once|looped [rising|full]"};
        const auto& last = world_.sound().last();
        const std::string& clipName = word(2);
        const std::string& way = word(3);
        if (way != "once" && way != "looped")
            throw StepError{"expect played: once or looped"};
        const std::string level = count() == 5 ? word(4) : "";
        if (count() == 5 && level != "rising" && level != "full")
            throw StepError{"expect played: rising or full"};
        if (clipName != "铃声0" && clipName != "铃声1" && clipName != "铃声2")
            throw StepError{"unknown clip: " + clipName};
        if (!last)
            return check(false, "played " + clipName + " " + way, "no player");
        std::string found = "another sound";
        // The clip is known by which clip's samples hold the player's first sample, so a player
        // over part of a clip still counts as that clip. Anything else shows as "another sound".
        for (const auto& [clip, n] :
             {std::pair{铃声0, "铃声0"}, {铃声1, "铃声1"}, {铃声2, "铃声2"}})
            if (last->samples.data() >= clip.data() &&
                last->samples.data() < clip.data() + clip.size())
                found = n;
        found += last->looped ? " looped" : " once";
        std::string want = clipName + " " + way;
        if (!level.empty()) {
            found += last->rise.rising ? " rising" : " full";
            want += " " + level;
        }
        check(found == want, "played " + want, found);
    }

    // "expect fn NAME ARG... RESULT": the routines, each with its arity and the
    // way its result is read and shown.
    void expectFn() {
        // The tokens are "expect fn NAME", the n arguments and the result, so the arity test is 3
        // + n + 1 tokens. Routines with a number result are compared as numbers, those with a text
        // result as quoted text.
        if (count() < 4)
            throw StepError{"expect fn: NAME ARG... RESULT"};
        const std::string& fn = word(2);
        const std::size_t last = count() - 1;
        auto arity = [&](std::size_t n) {
            if (count() != 3 + n + 1)
                throw StepError{fn + " takes " + std::to_string(n) + " argument(s)"};
        };
        auto i32 = [&](std::size_t i) {
            return static_cast<std::int32_t>(integer(i));
        };
        auto call = "fn " + fn;
        if (fn == "文本转整数") {
            arity(1);
            const std::int64_t got = 文本转整数(text(3));
            return check(got == integer(last), call + " -> " + word(last), std::to_string(got));
        }
        if (fn == "文本转数值") {
            arity(1);
            const double got = 文本转数值(text(3));
            // The doubles are compared exactly; a NaN result never passes.
            return check(got == number(last), call + " -> " + word(last), showNumber(got));
        }
        if (fn == "数值转整数") {
            arity(1);
            const std::int64_t got = 数值转整数(number(3));
            return check(got == integer(last), call + " -> " + word(last), std::to_string(got));
        }
        if (fn == "计算毫秒") {
            arity(3);
            const std::int64_t got = 计算毫秒(i32(3), i32(4), i32(5));
            return check(got == integer(last), call + " -> " + word(last), std::to_string(got));
        }
        std::string got;
        if (fn == "整数转文本") {
            arity(1);
            got = 整数转文本(i32(3));
        } else if (fn == "数值转文本") {
            arity(1);
            got = 数值转文本(number(3));
        } else if (fn == "毫秒到文本") {
            arity(1);
            got = 毫秒到文本(i32(3));
        } else {
            throw StepError{"unknown routine: " + fn};
        }
        check(got == text(last), call + " -> " + quote(text(last)), quote(got));
    }

    // Heads every report line, usually the scenario file's path.
    std::string label_;
    std::ostream& out_;
    HeadlessPlatform world_;
    std::unique_ptr<Program> program_;
    std::optional<bool> sessionAllowed_;
    int line_ = 0;
    // Points into the parsed scenario's steps, so it is valid only while run() is going through
    // them.
    const std::vector<Token>* tokens_ = nullptr;
    // Turned false by any report and never set back.
    bool passed_ = true;
};

} // namespace

// Lists the names in table order, for --steps.
std::vector<std::string> stepNames() {
    std::vector<std::string> names;
    for (const auto& row : Runner::steps())
        names.emplace_back(row.name);
    return names;
}

std::vector<std::string> checkNames() {
    std::vector<std::string> names;
    for (const auto& row : Runner::checks())
        names.emplace_back(row.name);
    return names;
}

// Parses the whole text first; a parse error is reported only after the steps before it have run.
bool runScenario(const std::string& label, std::string_view source, std::ostream& out) {
    Runner runner(label, out);
    return runner.run(parseScenario(source));
}

int runFiles(const std::vector<std::string>& paths, std::ostream& out) {
    int passed = 0, failed = 0;
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream source;
        if (in)
            source << in.rdbuf();
        if (!in) {
            out << path << ":0: cannot read the file\n";
            ++failed;
            continue;
        }
        if (runScenario(path, source.str(), out))
            ++passed;
        else
            ++failed;
    }
    // std::endl flushes the summary even when the output is buffered.
    out << passed << " passed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}

} // namespace vmkt::sim
