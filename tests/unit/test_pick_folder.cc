#include "src/main/pick_folder.h"

#include <gtest/gtest.h>

#include <vector>

namespace torvelin {
namespace {

struct TitleCase {
    std::optional<std::string> message;
    std::optional<std::string> title;
};

TEST(FolderDialogTitle, TakesTheFirstLineOfTheMessage) {
    std::vector<TitleCase> const cases = {
        {std::nullopt, std::nullopt},
        {"", "Choose folder"},
        {"a", "a"},
        {"a\nb", "a"},
        {"a\r\nb", "a"},
        {"\nb", ""},
        {"\r\nb", ""},
        {"a\r", "a\r"},      // no line feed: taken whole, carriage return included
        {"a\rb\nc", "a\rb"}, // only a carriage return right before the line feed goes
        {"a\r\r\nb", "a\r"},
        {"a\n", "a"},
        {"Pick a folder for the export", "Pick a folder for the export"},
    };
    for (auto const& c : cases) EXPECT_EQ(folder_dialog_title(c.message), c.title) << c.message.value_or("<absent>");
}

TEST(FolderDialogStart, OnlyANonEmptyTextIsPassedUnchanged) {
    EXPECT_EQ(folder_dialog_start(std::nullopt), std::nullopt);
    EXPECT_EQ(folder_dialog_start(""), std::nullopt);
    EXPECT_EQ(folder_dialog_start("/no/such/folder"), "/no/such/folder");
    EXPECT_EQ(folder_dialog_start(" relative "), " relative ");
}

TEST(FolderText, ReplacesBytesThatAreNotUtf8) {
    EXPECT_EQ(folder_text("/tmp/caf\xC3\xA9"), "/tmp/caf\xC3\xA9");
    EXPECT_EQ(folder_text("/tmp/a\xFF" "b"), "/tmp/a\xEF\xBF\xBD" "b");
    // A sequence cut short is one error, not one per byte.
    EXPECT_EQ(folder_text("/tmp/\xF0\x9F\x98"), "/tmp/\xEF\xBF\xBD");
}

} // namespace
} // namespace torvelin
