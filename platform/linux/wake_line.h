// The line protocol of the wake-up helper (vmkt-wake), without any system
// call, so that it can be tested and fuzzed on its own. The helper reads lines
// from its standard input:
//   set SECONDS   arm the alarm timer for that instant (UTC, whole seconds
//                 since the epoch)
//   clear         disarm it
// and answers each with one line: "ok", or "error " and the reason in a few
// words. An instant that is not a plain decimal number, lies in the past or
// more than two days ahead is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vmkt::wakeline {

// The longest line read; a longer one is refused whole.
inline constexpr std::size_t kMaxLine = 64;
// How far ahead an instant may lie.
inline constexpr std::int64_t kMaxAheadSeconds = 2 * 86400;

struct Command {
    enum class Kind { Set, Clear, Refused };
    Kind kind = Kind::Refused;
    std::int64_t seconds = 0; // for Set
    std::string error;        // for Refused: the answer after "error "
};

// One line (without its newline) read at `now` (seconds since the epoch).
Command parse(std::string_view line, std::int64_t now);

// Cuts a byte stream into lines. A line longer than kMaxLine is given once
// its newline arrives, marked as overlong, with only its first kMaxLine
// bytes.
class LineReader {
public:
    using OnLine = std::function<void(std::string_view line, bool overlong)>;
    void feed(std::string_view bytes, const OnLine& onLine);

private:
    std::string line_;
    bool overlong_ = false;
};

// The answer to a line as the helper gives it, for a timer that arms and
// clears as asked: "ok" or "error REASON".
std::string answerFor(const Command& command);

} // namespace vmkt::wakeline
