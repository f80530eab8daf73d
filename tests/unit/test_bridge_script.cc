/*
 * Checks that the JavaScript bridge compiled into the program still matches the readable
 * src/main/bridge.js on disk, and that bridge_script fills the token in at exactly two places and
 * changes nothing else. source_dir and read_file find and load the source file.
 * first_differing_line turns a mismatch into a line number for the failure message. positions_of
 * and replace_all let the fill test count the token and then swap it back for the placeholder. The
 * swapped-back text must equal the template byte for byte.
 */
#include "src/main/bridge_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torvelin::bridge_script;
using torvelin::bridge_script_template;
using torvelin::bridge_token_placeholder;

// The environment variable wins when it is set and not empty. Otherwise three parent_path steps
// climb from this file through tests/unit and tests to the tree root.
std::filesystem::path source_dir()
{
    if (char const* dir = std::getenv("TORVELIN_SOURCE_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

std::string read_file(std::filesystem::path const& path)
{
    // Binary mode keeps line endings byte for byte, so a compare against the compiled template is
    // exact.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// 1-based; one past the last line of the shorter text when one text is a prefix of the other.
std::size_t first_differing_line(std::string_view a, std::string_view b)
{
    auto const [at, unused] = std::ranges::mismatch(a, b);
    return 1 + static_cast<std::size_t>(std::count(a.begin(), at, '\n'));
}

std::vector<std::size_t> positions_of(std::string const& text, std::string_view needle)
{
    std::vector<std::size_t> found;
    // The search resumes after the whole match, so overlapping hits are not counted: "aa" in "aaa"
    // is found once.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        found.push_back(at);
    }
    return found;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes past the inserted text, not the removed one, so a replacement that
    // contains `from` is not scanned again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(BridgeScript, CompiledTemplateMatchesTheReadableSource)
{
    auto const path = source_dir() / "src/main/bridge.js";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    auto const source = read_file(path);
    // Plain == keeps the two whole scripts out of the failure output. The message names only the
    // first line that differs.
    EXPECT_TRUE(source == bridge_script_template())
        << "src/main/bridge_script.cc is out of date (first difference on line "
        << first_differing_line(source, bridge_script_template()) << "): reconfigure the build";
}

TEST(BridgeScript, FillsBothInsertionPointsAndNothingElse)
{
    // A real 64-digit token, and a short one so that a fault in the offsets shows.
    for (std::string const token : {"0f3a9c5b7d1e2f4a6b8c0d2e4f6a8b0c1d3e5f7a9b1c3d5e7f9a0b2c4d6e8f00", "ab"}) {
        // SCOPED_TRACE tags every failure in this pass with the token being tested.
        SCOPED_TRACE(token);
        auto const script = bridge_script(token);

        EXPECT_EQ(script.find(bridge_token_placeholder), std::string::npos);
        // Together with the placeholder being gone, exactly two hits means the token landed only
        // at the two insertion points.
        EXPECT_EQ(positions_of(script, token).size(), 2u);
        EXPECT_NE(script.find("token: '" + token + "',"), std::string::npos);
        EXPECT_NE(script.find("setRequestHeader('X-TORVELIN-Shell-Token', '" + token + "')"), std::string::npos);
        // Putting the placeholder back must give the template exactly, which proves no byte
        // outside the insertion points moved. With the two-character token, a wrong offset or
        // length would leave stray bytes that this comparison catches.
        EXPECT_EQ(replace_all(script, token, bridge_token_placeholder), bridge_script_template());
    }
}

TEST(BridgeScript, InsertsTheTokenWithoutEscaping)
{
    // The token is trusted hex; whatever it holds goes in byte for byte.
    auto const script = bridge_script(R"(a'b\c)");
    // The raw string keeps the quote and backslash literal, so the script must hold them
    // unchanged.
    EXPECT_NE(script.find(R"(token: 'a'b\c',)"), std::string::npos);
}

} // namespace
