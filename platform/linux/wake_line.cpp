/*
 * Parses the helper's lines, cuts a byte stream into them and forms the answers. parse checks the
 * command, then the number's form, then the past, then the distance ahead, so the first rule that
 * fails names the error.
 */
#include "platform/linux/wake_line.h"

namespace vmkt::wakeline {

Command parse(std::string_view line, std::int64_t now) {
    Command c;
    if (line == "clear") {
        c.kind = Command::Kind::Clear;
        return c;
    }
    if (!line.starts_with("set ")) {
        c.error = "unknown command";
        return c;
    }
    const std::string_view digits = line.substr(4);
    if (digits.empty() || digits.size() > 20) {
        c.error = "not a number";
        return c;
    }
    // Plain decimal digits; anything past the limit is far future whatever
    // its value, so the sum saturates instead of overflowing.
    constexpr std::int64_t kCap = std::int64_t{1} << 62;
    std::int64_t value = 0;
    for (const char ch : digits) {
        if (ch < '0' || ch > '9') {
            c.error = "not a number";
            return c;
        }
        // Once value reaches kCap/10 it sticks at kCap, far beyond two days from any present-day
        // now, so a 20-digit number is refused as too far ahead rather than overflowing.
        value = value >= kCap / 10 ? kCap : value * 10 + (ch - '0');
    }
    if (value < now) {
        c.error = "in the past";
        return c;
    }
    if (value - now > kMaxAheadSeconds) {
        c.error = "more than 2 days ahead";
        return c;
    }
    c.kind = Command::Kind::Set;
    c.seconds = value;
    return c;
}

// line_ and overlong_ persist between calls, so a line split across two feeds is joined, while
// bytes past kMaxLine are dropped.
void LineReader::feed(std::string_view bytes, const OnLine& onLine) {
    for (const char ch : bytes) {
        if (ch == '\n') {
            onLine(line_, overlong_);
            line_.clear();
            overlong_ = false;
        } else if (line_.size() < kMaxLine) {
            line_ += ch;
        } else {
            overlong_ = true;
        }
    }
}

std::string answerFor(const Command& command) {
    return command.kind == Command::Kind::Refused ? "error " + command.error : "ok";
}

} // namespace vmkt::wakeline
