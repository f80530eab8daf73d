#include "src/main/kernel/stderr_tail.h"
#include "src/main/utf8.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace torvelin {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
constexpr std::string_view EURO = "\xE2\x82\xAC";  // three bytes

std::string repeat(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Bytes 0..n-1 of a pattern that never repeats within 4096 bytes at the same offset, so a tail
// that kept the wrong slice cannot compare equal by accident.
std::string numbered_ascii(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; text.size() < n; ++i) text += std::to_string(i) + ',';
    text.resize(n);
    return text;
}

struct Pipe {
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
    void write_all(std::string_view bytes) const {
        while (!bytes.empty()) {
            ssize_t const n = ::write(write_end.get(), bytes.data(), bytes.size());
            ASSERT_GT(n, 0);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    UniqueFd read_end;
    UniqueFd write_end;
};

struct LossyCase {
    const char* name;
    std::string bytes;
    std::string text;
};

TEST(Utf8DecodeLossy, ReplacesMaximalSubparts) {
    std::string const r(REPLACEMENT);
    std::vector<LossyCase> const cases = {
        {"valid text unchanged", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"truncated four-byte sequence at the end", "\xF0\x9F\x98", r},
        {"broken two-byte sequence keeps the breaker", "\xC3\x28", r + "("},
        {"each lone continuation byte", "\x80\x80", r + r},
        {"never-lead bytes one by one", "\xC0\xAF\xFF", r + r + r},
        {"overlong three-byte lead stops at the second byte", "\xE0\x80\x80", r + r + r},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"truncated then valid", "\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},
        {"NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (LossyCase const& c : cases) {
        std::string const decoded = decode_utf8_lossy(c.bytes);
        EXPECT_EQ(decoded, c.text) << c.name;
        EXPECT_TRUE(is_valid_utf8(decoded)) << c.name;
    }
}

TEST(StderrTail, KeepsTheLast4096BytesOfAscii) {
    std::string const text = numbered_ascii(5000);
    StderrTail tail;
    tail.append_chunk(text.substr(0, 3000));
    tail.append_chunk(text.substr(3000));
    EXPECT_EQ(tail.copy(), text.substr(5000 - STDERR_TAIL_LIMIT));
}

TEST(StderrTail, CutInsideACharacterMovesToTheNextOne) {
    struct Case {
        std::string text;
        std::size_t kept;
    };
    // 4099 bytes: the plain cut at 3 lands on the last byte of the first euro sign.
    // 4100 bytes: the plain cut at 4 lands on the second byte of the second euro sign.
    // 4099 bytes: the plain cut at 3 lands on a lead byte and stays.
    std::vector<Case> const cases = {
        {"x" + repeat(EURO, 1366), 4095},
        {repeat(EURO, 1366) + "yy", 4094},
        {"xxx" + repeat(EURO, 1365) + "y", 4096},
    };
    for (Case const& c : cases) {
        StderrTail tail;
        tail.append_chunk(c.text);
        std::string const kept = tail.copy();
        EXPECT_EQ(kept, c.text.substr(c.text.size() - c.kept)) << c.text.size();
        EXPECT_TRUE(kept.starts_with(EURO));
    }
}

TEST(StderrTail, ReplacesInvalidBytesAndSplitCharacters) {
    StderrTail tail;
    tail.append_chunk("bad \xFF byte\n");
    // A character split across two chunks is not joined again: each half is an error of its own.
    tail.append_chunk("\xE2\x82");
    tail.append_chunk("\xAC");
    std::string const r(REPLACEMENT);
    EXPECT_EQ(tail.copy(), "bad " + r + " byte\n" + r + r);
}

TEST(StderrTail, ReplacementsCountTowardsTheLimit) {
    StderrTail tail;
    tail.append_chunk(std::string(2000, '\xFF'));  // 6000 bytes once decoded
    EXPECT_EQ(tail.copy(), repeat(REPLACEMENT, 1365));
}

TEST(StderrTail, ConcurrentWritersAndReadersSeeWholeCharacters) {
    StderrTail tail;
    std::vector<std::thread> writers;
    for (std::string_view piece : {EURO, std::string_view("ab"), std::string_view("\xF0\x9F\x98\x80")}) {
        writers.emplace_back([&tail, chunk = repeat(piece, 700)] {
            for (int i = 0; i < 200; ++i) tail.append_chunk(chunk);
        });
    }
    for (int i = 0; i < 2000; ++i) {
        std::string const text = tail.copy();
        ASSERT_LE(text.size(), STDERR_TAIL_LIMIT);
        ASSERT_TRUE(is_valid_utf8(text));
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_GE(tail.copy().size(), STDERR_TAIL_LIMIT - 3);
}

// Two kernels' reader threads share one tail: the first launch's words stay in front.
TEST(StderrTailThread, AppendsEveryLaunchInOrder) {
    auto const tail = std::make_shared<StderrTail>();
    for (std::string_view words : {"first kernel died\n", "second kernel \xFF\n"}) {
        Pipe pipe;
        std::thread reader(stderr_tail_thread, tail, std::move(pipe.read_end));
        pipe.write_all(words);
        pipe.write_end.reset();  // end of stream
        reader.join();
    }
    EXPECT_EQ(tail->copy(), "first kernel died\nsecond kernel " + std::string(REPLACEMENT) + "\n");
    EXPECT_EQ(tail.use_count(), 1);  // the threads let their references go
}

TEST(StderrTailThread, ReadsALongStreamToTheEnd) {
    auto const tail = std::make_shared<StderrTail>();
    Pipe pipe;
    std::thread reader(stderr_tail_thread, tail, std::move(pipe.read_end));
    std::string const text = numbered_ascii(100'000);
    pipe.write_all(text);
    pipe.write_end.reset();
    reader.join();
    EXPECT_EQ(tail->copy(), text.substr(text.size() - STDERR_TAIL_LIMIT));
}

// A descriptor that cannot be read ends the thread at once, and the thread closes it: here it is
// the write end of a pipe, so its closing shows up as the end of stream on the read end.
TEST(StderrTailThread, StopsAndClosesOnAReadError) {
    auto const tail = std::make_shared<StderrTail>();
    Pipe pipe;
    std::thread reader(stderr_tail_thread, tail, std::move(pipe.write_end));
    reader.join();
    char byte;
    EXPECT_EQ(::read(pipe.read_end.get(), &byte, 1), 0);
    EXPECT_EQ(tail->copy(), "");
}

}  // namespace
}  // namespace torvelin
