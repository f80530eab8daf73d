#include "src/main/viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvelin {
namespace {

TEST(ViewerLabel, Fnv1a64MatchesPublishedVectors) {
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

TEST(ViewerLabel, HashesTheBytesNotCharacters) {
    // A byte at or above 0x80 must not be sign-extended before it is mixed in.
    EXPECT_EQ(fnv1a64("\xff"), (FNV1A64_OFFSET_BASIS ^ 0xffULL) * FNV1A64_PRIME);
}

TEST(ViewerLabel, IsSixteenLowerCaseDigitsEvenWithLeadingZeros) {
    EXPECT_EQ(viewer_label("a"), "viewer-af63dc4c8601ec8c");
    EXPECT_EQ(viewer_label(""), "viewer-cbf29ce484222325");
    // Find a path whose hash starts with a zero digit: its label keeps the padding.
    std::string path;
    for (int i = 0; i < 100000; ++i) {
        auto candidate = "/viewer?doc=" + std::to_string(i);
        if ((fnv1a64(candidate) >> 60) == 0) {
            path = candidate;
            break;
        }
    }
    ASSERT_FALSE(path.empty());
    auto label = viewer_label(path);
    ASSERT_EQ(label.size(), std::string("viewer-").size() + 16);
    EXPECT_EQ(label.substr(0, 8), "viewer-0");
    EXPECT_EQ(label.find_first_not_of("0123456789abcdef", 7), std::string::npos);
}

TEST(ViewerLabel, DiffersByPathText) {
    EXPECT_NE(viewer_label("/viewer?doc=1"), viewer_label("/viewer?doc=2"));
    EXPECT_EQ(viewer_label("/viewer?doc=1"), viewer_label("/viewer?doc=1"));
}

struct PathCase {
    std::string path;
    bool accepted;
    std::string title; // for accepted paths
};

TEST(ViewerPath, AcceptsOnlyThePlainPrefixes) {
    std::vector<PathCase> const cases = {
        {"/viewer", true, "TORVELIN \u2014 Paper"},
        {"/viewerX", true, "TORVELIN \u2014 Paper"},
        {"/viewer?doc=1", true, "TORVELIN \u2014 Paper"},
        {"/viewer/print/stage/", true, "TORVELIN \u2014 Paper"},
        {"/print/stage/", true, "TORVELIN \u2014 Print"},
        {"/print/stage/42", true, "TORVELIN \u2014 Print"},
        {"/Viewer", false, ""},
        {"viewer", false, ""},
        {"/viewe", false, ""},
        {"/print/stage", false, ""},
        {"/print/Stage/1", false, ""},
        {"", false, ""},
        {" /viewer", false, ""},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(is_viewer_path(c.path), c.accepted) << c.path;
        if (c.accepted) {
            EXPECT_EQ(viewer_title(c.path), c.title) << c.path;
        }
    }
}

TEST(ViewerPath, TitlesAreEighteenBytes) {
    EXPECT_EQ(viewer_title("/viewer").size(), 18u);
    EXPECT_EQ(viewer_title("/print/stage/1").size(), 18u);
}

} // namespace
} // namespace torvelin
