// The wake-up helper's line protocol on its own: what a line asks for, and
// how much of a stream the reader keeps.
#include "platform/linux/wake_line.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// The bytes allocated and not yet freed, counted by this program's own
// operator new.
namespace {
std::atomic<long long> liveBytes{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);
} // namespace

void* operator new(std::size_t size) {
    auto* block = static_cast<char*>(std::malloc(size + kHeader));
    if (!block)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t*>(block) = size;
    liveBytes += static_cast<long long>(size);
    return block + kHeader;
}

void operator delete(void* p) noexcept {
    if (!p)
        return;
    char* block = static_cast<char*>(p) - kHeader;
    liveBytes -= static_cast<long long>(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace vmkt::wakeline {
namespace {

// An instant of 2026; 18446744075506754032 taken modulo 2^64 falls an hour
// after it.
constexpr std::int64_t kNow = 1797198816;

TEST(WakeLine, EachLineIsAWakeUpAClearOrARefusal) {
    const std::string now = std::to_string(kNow);
    const struct {
        std::string line;
        std::string answer;
        std::int64_t seconds; // for "ok" to a set
    } cases[] = {
        // valid
        {"set " + now, "ok", kNow},
        {"set " + std::to_string(kNow + 3600), "ok", kNow + 3600},
        {"set " + std::to_string(kNow + 2 * 86400), "ok", kNow + 2 * 86400},
        {"set 0" + std::to_string(kNow + 60), "ok", kNow + 60},
        {"clear", "ok", 0},
        // past, and more than 2 days ahead
        {"set " + std::to_string(kNow - 1), "error in the past", 0},
        {"set 0", "error in the past", 0},
        {"set " + std::to_string(kNow + 2 * 86400 + 1), "error more than 2 days ahead", 0},
        // too large for 64 bits: never taken modulo anything
        {"set 18446744075506754032", "error more than 2 days ahead", 0},
        {"set 18446744073709551616", "error more than 2 days ahead", 0},
        {"set 9223372036854775808", "error more than 2 days ahead", 0},
        {"set 99999999999999999999", "error more than 2 days ahead", 0},
        // signs, blanks and junk
        {"set -" + now, "error not a number", 0},
        {"set +" + now, "error not a number", 0},
        {"set  " + now, "error not a number", 0},
        {"set " + now + " ", "error not a number", 0},
        {"set\t" + now, "error unknown command", 0},
        {"set " + now + "\r", "error not a number", 0},
        {"set 1e9", "error not a number", 0},
        {"set 0x6b", "error not a number", 0},
        {"set " + now.substr(0, 4) + " " + now.substr(4), "error not a number", 0},
        {"set ", "error not a number", 0},
        {"set", "error unknown command", 0},
        {"SET " + now, "error unknown command", 0},
        {" clear", "error unknown command", 0},
        {"clear ", "error unknown command", 0},
        {"clear now", "error unknown command", 0},
        {std::string("clear\0", 6), "error unknown command", 0},
        {"", "error unknown command", 0},
    };
    for (const auto& c : cases) {
        const Command command = parse(c.line, kNow);
        EXPECT_EQ(answerFor(command), c.answer) << "line: " << c.line;
        if (command.kind == Command::Kind::Set) {
            EXPECT_EQ(command.seconds, c.seconds) << "line: " << c.line;
        }
    }
}

// A line is given once its newline has come, however the reads cut it; one
// longer than kMaxLine is given as overlong with its first kMaxLine bytes.
TEST(WakeLine, TheReaderCutsLinesAtNewlinesAndMarksOverlongOnes) {
    const std::string longest(kMaxLine, '7');
    const std::string stream = "set 1\nclear\n\n" + longest + "\n" + longest + "8\nclear";
    const std::vector<std::pair<std::string, bool>> expected = {
        {"set 1", false}, {"clear", false}, {"", false}, {longest, false}, {longest, true}};
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        LineReader reader;
        std::vector<std::pair<std::string, bool>> lines;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            reader.feed(std::string_view(stream).substr(at, piece),
                        [&](std::string_view line, bool overlong) {
                            lines.emplace_back(std::string(line), overlong);
                        });
        EXPECT_EQ(lines, expected) << "pieces of " << piece;
    }
}

// A stream without a newline is not kept: memory stays at the line's bound
// whatever comes, and the line after the newline is read as usual.
TEST(WakeLine, TheReaderKeepsNoMoreThanALine) {
    LineReader reader;
    int overlong = 0;
    std::vector<std::string> lines;
    const auto onLine = [&](std::string_view line, bool tooLong) {
        overlong += tooLong ? 1 : 0;
        if (!tooLong)
            lines.emplace_back(line);
    };
    const std::string chunk(4096, 'x');
    const long long before = liveBytes;
    long long most = 0;
    for (int i = 0; i < 4096; ++i) { // 16 MB
        reader.feed(chunk, onLine);
        most = std::max(most, liveBytes - before);
    }
    EXPECT_LE(most, 1024) << "bytes kept by the reader of a line without an end";
    reader.feed("\nclear\n", onLine);
    EXPECT_EQ(overlong, 1);
    EXPECT_EQ(lines, std::vector<std::string>{"clear"});
}

} // namespace
} // namespace vmkt::wakeline
