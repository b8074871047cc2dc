// The wake-up helper's line reader and parser on any bytes: the bytes after
// the first eight (the helper's "now") are fed in pieces of varying size.
// Checked on every input:
//   - each newline gives exactly one line, in order; a line is given whole,
//     or marked overlong exactly when it is longer than kMaxLine;
//   - a line is a wake-up only when it is "set " and plain decimal digits
//     naming an instant from now to two days ahead, which is the one armed;
//     "clear" alone clears; everything else is refused with "error " and a
//     reason;
//   - an instant that passes is never in the past or too far ahead, whatever
//     the digits' length (no overflow).
#include "fuzz/fuzz_support.h"
#include "platform/linux/wake_line.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vmkt::wakeline;

// The value of a run of decimal digits, or nothing when it is not one or is
// too large to matter (more than 2^62).
bool plainNumber(std::string_view s, unsigned __int128& value) {
    if (s.empty())
        return false;
    value = 0;
    for (const char ch : s) {
        if (ch < '0' || ch > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(ch - '0');
        if (value > (static_cast<unsigned __int128>(1) << 100))
            value = static_cast<unsigned __int128>(1) << 100;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8)
        return 0;
    std::uint64_t raw = 0;
    std::memcpy(&raw, data, 8);
    // A clock between 1970 and the year 33658.
    const std::int64_t now = static_cast<std::int64_t>(raw % 1000000000000ull);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 8, size - 8);

    // The lines as the bytes hold them.
    std::vector<std::string> expected;
    std::string current;
    for (const char ch : bytes) {
        if (ch == '\n') {
            expected.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }

    LineReader reader;
    std::size_t given = 0;
    const auto onLine = [&](std::string_view line, bool overlong) {
        FUZZ_CHECK(given < expected.size());
        const std::string& want = expected[given++];
        FUZZ_CHECK(overlong == (want.size() > kMaxLine));
        if (overlong) {
            FUZZ_CHECK(line == std::string_view(want).substr(0, kMaxLine));
            return;
        }
        FUZZ_CHECK(line == want);
        const Command c = parse(line, now);
        const std::string answer = answerFor(c);
        FUZZ_CHECK(answer == "ok" || (answer.starts_with("error ") && answer.size() > 6));
        FUZZ_CHECK((c.kind == Command::Kind::Clear) == (line == "clear"));
        unsigned __int128 value = 0;
        const bool number =
            line.starts_with("set ") && line.size() <= 24 && plainNumber(line.substr(4), value);
        const bool inRange = number && value >= static_cast<unsigned __int128>(now) &&
                             value <= static_cast<unsigned __int128>(now + kMaxAheadSeconds);
        FUZZ_CHECK((c.kind == Command::Kind::Set) == inRange);
        if (c.kind == Command::Kind::Set) {
            FUZZ_CHECK(static_cast<unsigned __int128>(c.seconds) == value);
            FUZZ_CHECK(c.seconds >= now && c.seconds - now <= kMaxAheadSeconds);
            FUZZ_CHECK(answer == "ok");
        }
        if (c.kind == Command::Kind::Refused)
            FUZZ_CHECK(!c.error.empty());
    };
    // Pieces of 1, 2, 3, ... bytes, as reads of a pipe may cut them.
    std::size_t at = 0;
    for (std::size_t piece = 1; at < bytes.size(); ++piece) {
        const std::size_t n = std::min(piece, bytes.size() - at);
        reader.feed(bytes.substr(at, n), onLine);
        at += n;
    }
    FUZZ_CHECK(given == expected.size());
    return 0;
}
