/*
 * Tests the path functions in webshell::paths against tables of inputs and expected strings:
 * normalize, join, resolve, dirname, basename, extname, is_absolute and join_below. Together they
 * fix the rules. Only "/" separates parts, "." and ".." are resolved, and ".." never climbs above
 * the root of an absolute path. A trailing slash survives normalize and join but is dropped by
 * resolve.
 */
#include "webshell/groups/path_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

namespace paths = webshell::paths;

struct OneArgCase {
    std::string_view input;
    std::string_view expected;
};

// Empty input gives ".". A relative path keeps any leading ".." it cannot cancel ("../a/../.."
// gives "../.."), while an absolute path drops them ("/../a/../../b" gives "/b"). "..." is an
// ordinary name.
TEST(PathGroupLogic, Normalize) {
    OneArgCase const cases[] = {
        {"", "."},
        {".", "."},
        {"./", "./"},
        {"/", "/"},
        {"//", "/"},
        {"///a//b///", "/a/b/"},
        {"a/./b/.", "a/b"},
        {"a/b/../c", "a/c"},
        {"a/..", "."},
        {"a/../", "./"},
        {"../a/../..", "../.."},
        {"./../x", "../x"},
        {"/..", "/"},
        {"/../a/../../b", "/b"},
        {"/a/b/../../..", "/"},
        {"a/b/../../../c/", "../c/"},
        {"...", "..."},
        {"a/.../..", "a"},
        {"/dir with space/ä/", "/dir with space/ä/"},
    };
    for (auto const& each : cases) EXPECT_EQ(paths::normalize(each.input), each.expected) << each.input;
}

// Empty parts are dropped and the rest are joined with "/" before normalizing. A later absolute
// part does not restart the path, so {"a", "/b"} gives "a/b", unlike resolve.
TEST(PathGroupLogic, JoinSkipsEmptyPartsAndNormalizes) {
    struct Case {
        std::vector<std::string> parts;
        std::string_view expected;
    };
    Case const cases[] = {
        {{}, "."},
        {{"", ""}, "."},
        {{"a", "", "b"}, "a/b"},
        {{"/a/", "/b"}, "/a/b"},
        {{"a", "/b"}, "a/b"},
        {{"a", "b/"}, "a/b/"},
        {{"/a", "..", "..", "c"}, "/c"},
        {{"a", "../../b"}, "../b"},
    };
    for (auto const& each : cases) EXPECT_EQ(paths::join(each.parts), each.expected) << testing::PrintToString(each.parts);
}

// The parts after the last absolute one are applied to it. Without any absolute part, the working
// directory comes first, with no doubled slash: {"a", "/b/", ".."} gives "/b/.." and then "/".
TEST(PathGroupLogic, ResolveStopsAtTheLastAbsolutePart) {
    struct Case {
        std::vector<std::string> parts;
        std::string_view expected;
    };
    Case const cases[] = {
        {{}, "/home/u"},
        {{""}, "/home/u"},
        {{"a/b/"}, "/home/u/a/b"},
        {{".."}, "/home"},
        {{"../../../.."}, "/"},
        {{"/x", "y", "/z", "w/"}, "/z/w"},
        {{"/x", "", "y"}, "/x/y"},
        {{"/"}, "/"},
        {{"//"}, "/"},
        {{"a", "/b/", ".."}, "/"},
    };
    for (auto const& each : cases)
        EXPECT_EQ(paths::resolve(each.parts, "/home/u/"), each.expected) << testing::PrintToString(each.parts);
    std::vector<std::string> const relative{"a"};
    EXPECT_EQ(paths::resolve(relative, "w"), "w/a") << "a relative working directory gives a relative result";
}

// Trailing and repeated slashes are ignored, so "/a/b//c//" gives "/a/b". A name without a slash
// has "." as its directory.
TEST(PathGroupLogic, Dirname) {
    OneArgCase const cases[] = {
        {"", "."},    {".", "."},         {"a", "."},         {"a/", "."},       {"a/b", "a"},
        {"a/b/", "a"}, {"a//b", "a"},     {"/", "/"},         {"//", "/"},       {"/a", "/"},
        {"/a/", "/"}, {"/a/b.txt", "/a"}, {"../x", ".."},     {"/a/b//c//", "/a/b"},
    };
    for (auto const& each : cases) EXPECT_EQ(paths::dirname(each.input), each.expected) << each.input;
}

// Leading dots of the basename never start an extension, so ".bashrc", "..", "..." and "..a" have
// none. ".config.json" gives ".json" and "name." gives ".".
TEST(PathGroupLogic, BasenameAndExtname) {
    struct Case {
        std::string_view path;
        std::string_view base;
        std::string_view ext;
    };
    Case const cases[] = {
        {"", "", ""},
        {"/", "", ""},
        {"a", "a", ""},
        {"/x/file.tar.gz", "file.tar.gz", ".gz"},
        {"/x/dir.d/", "dir.d", ".d"},
        {"/x/dir.d//", "dir.d", ".d"},
        {"name.", "name.", "."},
        {".bashrc", ".bashrc", ""},
        {".config.json", ".config.json", ".json"},
        {"..", "..", ""},
        {"...", "...", ""},
        {"..a", "..a", ""},
        {"a.b/c", "c", ""},
    };
    for (auto const& each : cases) {
        EXPECT_EQ(paths::basename(each.path), each.base) << each.path;
        EXPECT_EQ(paths::extname(each.path), each.ext) << each.path;
    }
}

TEST(PathGroupLogic, BasenameTakesOffASuffixOnlyWhenSomethingIsLeft) {
    EXPECT_EQ(paths::basename("/a/b.txt", ".txt"), "b");
    EXPECT_EQ(paths::basename("/a/b.txt/", ".txt"), "b");
    EXPECT_EQ(paths::basename("/a/b.txt", "txt"), "b.");
    // The suffix is the whole name here, so nothing is taken off.
    EXPECT_EQ(paths::basename("/a/.txt", ".txt"), ".txt");
    EXPECT_EQ(paths::basename("/a/b.txt", ".md"), "b.txt");
    EXPECT_EQ(paths::basename("/a/b.txt", ""), "b.txt");
}

// Only a leading "/" counts: "~" is not expanded and leading space is not trimmed.
TEST(PathGroupLogic, IsAbsolute) {
    EXPECT_TRUE(paths::is_absolute("/"));
    EXPECT_TRUE(paths::is_absolute("//x"));
    EXPECT_FALSE(paths::is_absolute(""));
    EXPECT_FALSE(paths::is_absolute("./x"));
    EXPECT_FALSE(paths::is_absolute("~/x"));
    EXPECT_FALSE(paths::is_absolute(" /x"));
}

// The relative part alone decides. "../base/x" is refused even though "/base/../base/x" would land
// inside the base, and an absolute part is always refused.
TEST(PathGroupLogic, JoinBelowKeepsTheResultInsideTheBase) {
    struct Case {
        std::string_view relative;
        std::optional<std::string_view> expected;
    };
    Case const cases[] = {
        {"", "/base"},
        {".", "/base"},
        {"logs/today.txt", "/base/logs/today.txt"},
        {"a/../b", "/base/b"},
        {"a/b/../../c/", "/base/c/"},
        {"..", std::nullopt},
        {"../base/x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"..x", "/base/..x"},
    };
    for (auto const& each : cases) {
        auto joined = paths::join_below("/base", each.relative);
        if (each.expected)
            EXPECT_EQ(joined, std::optional<std::string>(*each.expected)) << each.relative;
        else
            EXPECT_EQ(joined, std::nullopt) << each.relative;
    }
}

} // namespace
