/*
 * Tests parse_runtime_info and read_runtime_file, which turn a runtime file written by another
 * program into a port, pid and shell token, or refuse it. A table of documents fixes which JSON
 * shapes, numbers, strings, whitespace and nesting depths yield a record. Generated deep texts and
 * randomly mutated texts check that bad input is refused without crashing. File tests cover
 * missing, directory, oversized, sparse, growing and FIFO paths, and a last table checks
 * is_valid_utf8 against the well-formed byte ranges.
 */
#include "src/main/kernel/runtime_file.h"
#include "src/main/unique_fd.h"
#include "src/main/utf8.h"
#include "tests/unit/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace torvelin {

// Gives googletest a readable form of RuntimeInfo for failure messages; it sits in the type's
// namespace so argument-dependent lookup finds it.
static void PrintTo(RuntimeInfo const& info, std::ostream* out) {
    *out << "{port " << info.port << ", pid " << info.pid << ", token \"" << info.shell_token << "\"}";
}

namespace {

// Writes levels opening brackets, then as many closing ones: for 3 this gives "[[[]]]", which is 3
// levels deep.
std::string nested_arrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// An object whose ignored key holds arrays nested so that the whole document is `total_levels` deep.
std::string object_nested_to(std::size_t total_levels) {
    // The record's object is the first level, so total_levels - 1 array levels go under x: for
    // 128, that is one object and 127 arrays. total_levels must be at least 1.
    return R"({"port": 1, "pid": 2, "shell_token": "t", "x": )" + nested_arrays(total_levels - 1) + "}";
}

struct DocumentCase {
    const char* name;
    std::string text;
    std::optional<RuntimeInfo> expected;
};

RuntimeInfo info(std::uint16_t port, std::uint32_t pid, std::string token) {
    return {port, pid, std::move(token)};
}

// Each case pairs a text with the record it must parse to, or with nullopt where it must be
// refused.
std::vector<DocumentCase> document_cases() {
    auto const ok = info(42131, 1234, "abc");
    return {
        // Shapes.
        {"object", R"({"port":42131,"pid":1234,"shell_token":"abc"})", ok},
        {"object in another order", R"({"shell_token":"abc","pid":1234,"port":42131})", ok},
        {"object with extra key", R"({"port":42131,"pid":1234,"shell_token":"abc","version":"2.2.0"})", ok},
        {"extra key of every kind",
         R"({"a":null,"b":true,"c":-1.5e3,"d":{"e":[1,{"f":[]}]},"port":42131,"pid":1234,"shell_token":"abc"})", ok},
        {"array", R"([42131,1234,"abc"])", ok},
        {"array of two", R"([42131,1234])", std::nullopt},
        {"array of four", R"([42131,1234,"abc",1])", std::nullopt},
        {"array in the wrong order", R"(["abc",42131,1234])", std::nullopt},
        {"array with a nested element", R"([[42131],1234,"abc"])", std::nullopt},
        // A container takes an element's slot like any value, so it cannot be passed over.
        {"array with an empty array first", R"([[],42131,1234,"abc"])", std::nullopt},
        {"empty object", "{}", std::nullopt},
        {"empty array", "[]", std::nullopt},
        {"missing token", R"({"port":42131,"pid":1234})", std::nullopt},
        {"missing port", R"({"pid":1234,"shell_token":"abc"})", std::nullopt},
        {"empty text", "", std::nullopt},
        {"whitespace only", " \n", std::nullopt},
        {"null", "null", std::nullopt},
        {"bare number", "42131", std::nullopt},
        {"bare string", R"("abc")", std::nullopt},
        // Duplicate keys, also with equal values, also of an ignored key, also when spelled with an escape.
        {"pid twice", R"({"port":42131,"pid":1234,"pid":1234,"shell_token":"abc"})", std::nullopt},
        {"pid twice, different", R"({"port":42131,"pid":1,"pid":1234,"shell_token":"abc"})", std::nullopt},
        {"ignored key twice", R"({"v":1,"port":42131,"pid":1234,"shell_token":"abc","v":1})", std::nullopt},
        {"escaped duplicate", R"({"port":42131,"p\u006frt":42131,"pid":1234,"shell_token":"abc"})", std::nullopt},
        {"duplicate inside an ignored value", R"({"x":{"a":1,"a":2},"port":42131,"pid":1234,"shell_token":"abc"})", ok},
        {"escaped key name", R"({"p\u006frt":42131,"pid":1234,"shell_token":"abc"})", ok},
        // Numbers.
        {"pid 0", R"([1,0,""])", info(1, 0, "")},
        // No server listens on port 0: a kernel that reports it has not really published.
        {"port 0", R"([0,1234,"abc"])", std::nullopt},
        {"port 0 in an object", R"({"port":0,"pid":1234,"shell_token":"abc"})", std::nullopt},
        {"port 65535, pid 4294967295", R"([65535,4294967295,"t"])", info(65535, 4294967295u, "t")},
        {"port 65536", R"([65536,1,"t"])", std::nullopt},
        {"port 70000", R"({"port":70000,"pid":1234,"shell_token":"abc"})", std::nullopt},
        {"pid 4294967296", R"([1,4294967296,"t"])", std::nullopt},
        {"pid beyond 64 bits", R"([1,99999999999999999999999,"t"])", std::nullopt},
        {"port 42131.0", R"({"port":42131.0,"pid":1234,"shell_token":"abc"})", std::nullopt},
        {"port 4.2131e4", R"({"port":4.2131e4,"pid":1234,"shell_token":"abc"})", std::nullopt},
        {"port 42131e0", R"([42131e0,1234,"abc"])", std::nullopt},
        {"pid -1", R"({"port":42131,"pid":-1,"shell_token":"abc"})", std::nullopt},
        {"pid -0", R"([42131,-0,"abc"])", std::nullopt},
        {"port with a leading zero", R"([042131,1234,"abc"])", std::nullopt},
        {"port with a plus sign", R"([+42131,1234,"abc"])", std::nullopt},
        {"port as a string", R"({"port":"42131","pid":1234,"shell_token":"abc"})", std::nullopt},
        {"port as null", R"([null,1234,"abc"])", std::nullopt},
        {"port as an object", R"({"port":{},"pid":1234,"shell_token":"abc"})", std::nullopt},
        // Token.
        {"token as a number", R"([42131,1234,7])", std::nullopt},
        {"token as an array", R"({"port":42131,"pid":1234,"shell_token":["abc"]})", std::nullopt},
        {"token with escapes", R"({"port":42131,"pid":1234,"shell_token":"\u0061b\u0063"})", ok},
        {"token with every escape", R"([1,2,"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"])",
         info(1, 2, "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80")},
        {"token with an escaped NUL", R"([1,2,"a\u0000b"])", info(1, 2, std::string("a\0b", 3))},
        {"token with a lone surrogate", R"([1,2,"\ud800"])", std::nullopt},
        {"token with a raw control character", "[1,2,\"a\tb\"]", std::nullopt},
        {"token with an unknown escape", R"([1,2,"\x41"])", std::nullopt},
        {"token with invalid UTF-8", "[1,2,\"\xC3\x28\"]", std::nullopt},
        {"unterminated token", R"([1,2,"abc)", std::nullopt},
        // Whitespace and what follows.
        {"trailing line feed", R"({"port":42131,"pid":1234,"shell_token":"abc"})" "\n", ok},
        {"whitespace everywhere", " \t\r\n[ \t42131\r\n,\n1234 ,\t\"abc\" ]\r\n\t ", ok},
        {"trailing x", R"({"port":42131,"pid":1234,"shell_token":"abc"})" "x", std::nullopt},
        {"trailing second value", R"([42131,1234,"abc"][])", std::nullopt},
        {"trailing NUL", std::string(R"([42131,1234,"abc"])") + '\0', std::nullopt},
        {"NUL then junk", std::string(R"([42131,1234,"abc"])") + '\0' + "junk", std::nullopt},
        {"raw NUL in the token", std::string("[1,2,\"a") + '\0' + "b\"]", std::nullopt},
        {"form feed is no whitespace", "\f[42131,1234,\"abc\"]", std::nullopt},
        {"no-break space is no whitespace", "\xC2\xA0[42131,1234,\"abc\"]", std::nullopt},
        {"leading byte-order mark", "\xEF\xBB\xBF[42131,1234,\"abc\"]", std::nullopt},
        {"comment", "[42131,1234,\"abc\"] // done", std::nullopt},
        {"trailing comma", R"([42131,1234,"abc",])", std::nullopt},
        {"unclosed object", R"({"port":42131,"pid":1234,"shell_token":"abc")", std::nullopt},
        {"single quotes", "['x',42131,1234]", std::nullopt},
        // Depth, counting the record's own object as the first level.
        {"128 levels in all", object_nested_to(128), info(1, 2, "t")},
        {"129 levels in all", object_nested_to(129), std::nullopt},
        {"129 levels of objects",
         R"({"port":1,"pid":2,"shell_token":"t","x":)" + [] {
             // 127 wrappers plus the innermost {} make 128 objects under x. With the record's own
             // object that is 129 levels, one past the 128 accepted above.
             std::string deep;
             for (int i = 0; i < 127; ++i) deep += R"({"y":)";
             return deep + "{}" + std::string(127, '}');
         }() + "}",
         std::nullopt},
    };
}

TEST(RuntimeFileParse, AcceptsAndRejectsDocuments) {
    for (DocumentCase const& c : document_cases()) {
        // The name identifies the failing case, since all cases share one assertion.
        EXPECT_EQ(parse_runtime_info(c.text), c.expected) << c.name;
    }
}

// The file is written by another program: no input may crash the reader, recurse without bound or
// make it slow. Deep nesting must be cut off early, not walked.
TEST(RuntimeFileParse, SurvivesDeepNesting) {
    // 100000 levels is far beyond the 128 accepted, so the test finishes quickly only if the
    // parser stops at the depth limit.
    std::size_t const deep = 100'000;
    for (std::string const& text : {
             // Inputs are unclosed and balanced arrays, unclosed objects, closers alone, deep
             // values under an ignored key, and a mebibyte of openers.
             std::string(deep, '['),
             nested_arrays(deep),
             std::string(deep, '{'),
             std::string(deep, ']'),
             R"({"port":1,"pid":2,"shell_token":"t","x":)" + std::string(deep, '['),
             R"({"port":1,"pid":2,"shell_token":"t","x":)" + nested_arrays(deep) + "}",
             [&] {
                 std::string text;
                 for (std::size_t i = 0; i < deep; ++i) text += R"({"a":)";
                 return text;
             }(),
             std::string(1 << 20, '['),
         }) {
        // Only the first 60 bytes go into a failure message, which keeps it readable.
        EXPECT_EQ(parse_runtime_info(text), std::nullopt) << text.substr(0, 60);
    }
}

TEST(RuntimeFileParse, SurvivesMutatedDocuments) {
    std::vector<std::string> const seeds = {
        R"({"port":42131,"pid":1234,"shell_token":"\u0061bc","v":[1,{"x":null}]})",
        R"([42131, 1234, "abc"])" "\n",
        object_nested_to(128),
    };
    std::string const alphabet = "{}[]\",:\\u0123456789.eE-+ \n\tnulltruefalse\xC3\xA9\xF0\x9F\x98\x80\xFF";
    // A fixed seed makes every run mutate the same way, so a failure can be reproduced.
    std::mt19937 random(20240613);
    // Draws uniformly from 0 to bound - 1. bound must be positive, which the non-empty seeds and
    // alphabet and the loop's check on text keep true.
    auto pick = [&](std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random); };
    std::size_t accepted = 0;
    for (int round = 0; round < 5000; ++round) {
        std::string text = seeds[pick(seeds.size())];
        // Applies one to four edits. An erase may empty the text, and the loop then stops before
        // pick(0) could be called.
        for (std::size_t edits = 1 + pick(4); edits > 0 && !text.empty(); --edits) {
            std::size_t const at = pick(text.size());
            // Case 0 replaces a byte, case 1 inserts one, and case 2 erases one to three bytes
            // (erase clamps at the end). The default copies up to seven bytes from a random place
            // in the text into position at.
            switch (pick(4)) {
            case 0: text[at] = alphabet[pick(alphabet.size())]; break;
            case 1: text.insert(at, 1, alphabet[pick(alphabet.size())]); break;
            case 2: text.erase(at, 1 + pick(3)); break;
            default: text.insert(at, text.substr(pick(text.size()), pick(8)));
            }
        }
        // Whatever is accepted must at least have come from a well-formed, complete text.
        if (parse_runtime_info(text)) {
            ++accepted;
            // A mutated text may still be accepted, but never one that holds invalid UTF-8.
            EXPECT_TRUE(is_valid_utf8(text)) << text;
        }
    }
    EXPECT_GT(accepted, 0u);  // the mutations are mild enough to keep some documents valid
}

class RuntimeFileRead : public ::testing::Test {
protected:
    // Every call overwrites the same runtime.json in the temporary directory, and binary mode
    // keeps the bytes exactly as given.
    std::filesystem::path write(std::string const& content) {
        std::filesystem::path const path = m_dir / "runtime.json";
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    TempDir m_dir{"runtime-file"};
};

TEST_F(RuntimeFileRead, ReadsAValidFile) {
    EXPECT_EQ(read_runtime_file(write("[42131, 77, \"tok\"]\n")), info(42131, 77, "tok"));
}

TEST_F(RuntimeFileRead, RefusesWhatCannotBeRead) {
    // A missing path, a directory, a token with a byte that is not UTF-8, and an empty file each
    // yield nullopt.
    EXPECT_EQ(read_runtime_file(m_dir / "missing.json"), std::nullopt);
    EXPECT_EQ(read_runtime_file(m_dir.path()), std::nullopt);  // a directory
    EXPECT_EQ(read_runtime_file(write("[42131, 77, \"tok\xFF\"]")), std::nullopt);
    EXPECT_EQ(read_runtime_file(write("")), std::nullopt);
}

// The reader must never be made to hold an unbounded file: a valid document padded past the limit is
// refused, at the limit it is read, and a huge sparse file behind a symlink costs nothing.
TEST_F(RuntimeFileRead, RefusesFilesOverTheSizeLimit) {
    std::string const document = R"({"port":42131,"pid":77,"shell_token":"tok","pad":")";
    // The pad makes the text exactly size bytes long. The 2 leaves room for the closing quote and
    // brace, so size must be at least document.size() + 2.
    auto padded_to = [&](std::size_t size) { return document + std::string(size - document.size() - 2, 'x') + "\"}"; };
    // A file of exactly RUNTIME_FILE_MAX_BYTES is still read; one byte more is refused, even
    // though the document is equally valid.
    EXPECT_EQ(read_runtime_file(write(padded_to(RUNTIME_FILE_MAX_BYTES))), info(42131, 77, "tok"));
    EXPECT_EQ(read_runtime_file(write(padded_to(RUNTIME_FILE_MAX_BYTES + 1))), std::nullopt);

    std::filesystem::path const huge = m_dir / "huge";
    std::ofstream(huge) << "[42131, 77, \"tok\"]";
    // Sets the size to 4 << 30 bytes without writing them, so the file is huge in size but cheap
    // to create.
    std::filesystem::resize_file(huge, std::uintmax_t(4) << 30);  // sparse: 4 GiB of nothing
    std::filesystem::path const link = m_dir / "link.json";
    std::filesystem::create_symlink(huge, link);
    // Reading through the symlink must still be refused on the target's size.
    EXPECT_EQ(read_runtime_file(link), std::nullopt);
}

// The size at open is no promise: a file that grows past the limit while it is read is refused, not
// read on. Each time the reader opens the file, a writer completes a document that is open (so
// invalid) at the limit and complete only past it, and cuts it back once the reader has closed it;
// whatever state of it a read catches, no record may come out.
TEST_F(RuntimeFileRead, RefusesAFileThatGrowsPastTheLimitWhileRead) {
    std::string const head = R"({"port":42131,"pid":77,"shell_token":"tok","pad":")";
    // The file holds exactly RUNTIME_FILE_MAX_BYTES bytes and ends inside the pad string, so as it
    // stands it is not a complete document.
    std::filesystem::path const path = write(head + std::string(RUNTIME_FILE_MAX_BYTES - head.size(), 'x'));
    auto const at_limit = static_cast<off_t>(RUNTIME_FILE_MAX_BYTES);
    // The writer's descriptor is opened before the watch is added, so its own open is never
    // reported. A write-only descriptor never causes IN_CLOSE_NOWRITE, so only the reader's opens
    // and closes wake the writer.
    UniqueFd const file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    UniqueFd const events(::inotify_init1(IN_CLOEXEC));
    ASSERT_TRUE(file && events);
    ASSERT_GE(::inotify_add_watch(events.get(), path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    // Declared after file and events, the jthread is destroyed first. Its destructor requests stop
    // and joins, so the loop never uses a closed descriptor.
    std::jthread const writer([&](std::stop_token stop) {
        alignas(inotify_event) char buffer[4096];
        while (!stop.stop_requested()) {
            pollfd ready{events.get(), POLLIN, 0};
            // The 10 ms poll timeout lets the loop notice a stop request even when no event
            // arrives.
            if (::poll(&ready, 1, 10) != 1) continue;
            ssize_t const got = ::read(events.get(), buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                auto const* event = reinterpret_cast<inotify_event const*>(buffer + at);
                // When the reader opens the file, two bytes written at the limit close the string
                // and the object, making a valid document RUNTIME_FILE_MAX_BYTES + 2 bytes long.
                // When the reader closes it, the file is cut back to the limit.
                bool const done = (event->mask & IN_OPEN) ? ::pwrite(file.get(), "\"}", 2, at_limit) == 2
                                                          : ::ftruncate(file.get(), at_limit) == 0;
                if (!done) ADD_FAILURE() << "cannot change the file: " << std::strerror(errno);
                // Events are packed back to back, each a fixed header followed by len bytes of
                // name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    });
    // Two hundred reads give the writer many chances to grow the file at different points of a
    // read.
    for (int attempt = 0; attempt < 200; ++attempt) {
        ASSERT_EQ(read_runtime_file(path), std::nullopt) << "attempt " << attempt;
    }
}

// A FIFO in the file's place would block a plain open until some writer came along.
TEST_F(RuntimeFileRead, RefusesAFifoWithoutBlocking) {
    // Creates a FIFO under the runtime file's name. With no writer, a reader that blocked on open
    // would hang this test.
    std::filesystem::path const fifo = m_dir / "runtime.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_runtime_file(fifo), std::nullopt);
}

struct Utf8Case {
    const char* name;
    std::string bytes;
    bool valid;
};

// Covers the shortest and longest valid sequences of each length, and each way a sequence can be
// malformed: overlong forms, surrogates, values above U+10FFFF, stray continuation bytes and
// truncation.
TEST(Utf8Validate, FollowsTheWellFormedTable) {
    std::vector<Utf8Case> const cases = {
        {"empty", "", true},
        {"ASCII with NUL", std::string("a\0b", 3), true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"lowest and highest of each length",
         "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
        {"last before surrogates, first after", "\xED\x9F\xBF\xEE\x80\x80", true},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong C1", "\xC1\xBF", false},
        {"overlong three bytes", "\xE0\x9F\xBF", false},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
        {"lone continuation", "\x80", false},
        {"FF", "\xFF", false},
        {"truncated at the end", "ab\xF0\x9F\x98", false},
        {"broken by ASCII", "\xE2\x82(", false},
    };
    for (Utf8Case const& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
}

}  // namespace
}  // namespace torvelin
