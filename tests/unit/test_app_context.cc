// The application context: version parsing, the packaged assets, the settings values and the default icon.

#include "context/app_context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using webshell::parse_semantic_version;

// ---- Semantic versions ----

struct ValidVersion {
    // The text is both the parser's input and the exact string that to_string must produce, so
    // each case has to be in the form the writer emits.
    std::string_view text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;
};

// Each case checks the parsed fields and then the round trip back to the same text. In
// "1.0.0-x-y-z.--", only the first '-' after the patch starts the pre-release. Identifiers split
// on '.', so "x-y-z" and "--" keep their hyphens. The first large case is the uint64 maximum.
TEST(SemanticVersion, ParsesValidVersionsAndWritesThemBack) {
    std::vector<ValidVersion> const cases = {
        {"2.2.0", 2, 2, 0, {}, {}},
        {"0.0.0", 0, 0, 0, {}, {}},
        {"10.20.30", 10, 20, 30, {}, {}},
        {"18446744073709551615.0.1", 18446744073709551615ULL, 0, 1, {}, {}},
        {"1.2.3-alpha", 1, 2, 3, {"alpha"}, {}},
        {"1.0.0-0.3.7", 1, 0, 0, {"0", "3", "7"}, {}},
        {"1.0.0-x.7.z.92", 1, 0, 0, {"x", "7", "z", "92"}, {}},
        {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
        {"1.0.0-0A.01a", 1, 0, 0, {"0A", "01a"}, {}}, // leading zeros are fine when the identifier is not numeric
        {"1.0.0+20130313144700", 1, 0, 0, {}, {"20130313144700"}},
        {"1.0.0-alpha+001", 1, 0, 0, {"alpha"}, {"001"}}, // build identifiers may have leading zeros
        {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}},
        {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, {}, {"21AF26D3----117B344092BD"}},
        {"1.0.0+build-1-rc", 1, 0, 0, {}, {"build-1-rc"}}, // a '-' after '+' belongs to the build
    };
    // SCOPED_TRACE tags any failure in this iteration with the case's text.
    for (auto const& expected : cases) {
        SCOPED_TRACE(expected.text);
        auto const version = parse_semantic_version(expected.text);
        // ASSERT is needed because the lines below dereference the optional. A failing ASSERT
        // returns from the whole test, so the cases after it go unchecked.
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(version->major, expected.major);
        EXPECT_EQ(version->minor, expected.minor);
        EXPECT_EQ(version->patch, expected.patch);
        EXPECT_EQ(version->pre_release, expected.pre_release);
        EXPECT_EQ(version->build, expected.build);
        EXPECT_EQ(version->to_string(), expected.text);
    }
}

// The array size must equal the number of initializers. One extra entry fails to compile. One
// fewer pads the array with empty views, which only repeats the "" case.
TEST(SemanticVersion, RejectsMalformedVersions) {
    // "18446744073709551616.0.0" is one past the uint64 maximum, so an overflowing component must
    // be rejected rather than wrapped. The last entry passes an explicit length of 6 so the
    // embedded NUL is kept; without it, the view would stop at "1.2.3", which is valid.
    constexpr std::array<std::string_view, 30> cases = {
        "",
        "1",
        "1.2",
        "1.2.3.4",
        "1..3",
        "1.2.",
        ".1.2",
        "01.2.3",
        "1.02.3",
        "1.2.03",
        "v1.2.3",
        " 1.2.3",
        "1.2.3 ",
        "1.2.-3",
        "-1.2.3",
        "+1.2.3",
        "1.2.3-",
        "1.2.3+",
        "1.2.3-+build",
        "1.2.3-01",
        "1.2.3-alpha.00",
        "1.2.3-alpha..1",
        "1.2.3-alpha.",
        "1.2.3+build..1",
        "1.2.3+a+b",
        "1.2.3-al_pha",
        "1.2.3-\xce\xb1",
        "18446744073709551616.0.0",
        "1.2.3\n",
        std::string_view("1.2.3\0", 6),
    };
    for (auto const text : cases) {
        // Converting to std::string keeps the length and any NUL. PrintToString escapes the
        // newline and NUL so the trace shows them.
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_FALSE(parse_semantic_version(text).has_value());
    }
}

// ---- Packaged assets ----

class EmbeddedAssets : public testing::Test {
protected:
    // Rebuilds the fixture's context from the given table and returns a reference into m_context,
    // so the reference lasts only as long as the fixture.
    webshell::AssetProvider const& provider_over(torvelin::EmbeddedAssetTable const& table) {
        torvelin::build_app_context(m_context, table);
        return *m_context.assets;
    }

    // Owned by the fixture; every provider reference handed out by provider_over points into it.
    webshell::AppContext m_context;
};

// Two separate lookups must give equal 487-byte results. The content is checked through marker
// substrings rather than the whole page.
TEST_F(EmbeddedAssets, IndexDecompressesAfreshToThePlaceholderPage) {
    auto const& assets = provider_over(torvelin::embedded_asset_table());

    auto const first = assets.get("/index.html");
    auto const second = assets.get("/index.html");
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(first->size(), 487u);
    EXPECT_EQ(*first, *second);
    EXPECT_TRUE(first->starts_with("<!DOCTYPE html>"));
    EXPECT_NE(first->find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(first->find("<title>TORVELIN</title>"), std::string::npos);
    EXPECT_NE(first->find("style=\"background:#0d0f14;color:#33d9ff;font-family:monospace;display:flex;"
                          "align-items:center;justify-content:center;height:100vh;margin:0\">"
                          "TORVELIN is starting\xe2\x80\xa6</body>"),
              std::string::npos);
}

// Lookup is an exact key match. Trailing slashes, case, query strings, doubled slashes and a
// missing leading slash are not normalised, and "/" is not mapped to the index.
TEST_F(EmbeddedAssets, OnlyTheIndexPathIsFound) {
    auto const& assets = provider_over(torvelin::embedded_asset_table());
    for (std::string_view const path : {"/", "", "/index.htm", "index.html", "/index.html/", "/INDEX.HTML",
                                        "/index.html?x=1", "//index.html", "/src/index.html"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(assets.get(path).has_value());
    }
}

// all() yields (path, content) pairs. The single entry's content must equal what get returns for
// the same path.
TEST_F(EmbeddedAssets, EnumeratesTheTableAndSendsNoPolicyHashes) {
    auto const& assets = provider_over(torvelin::embedded_asset_table());

    auto const entries = assets.all();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "/index.html");
    EXPECT_EQ(entries[0].second, assets.get("/index.html"));

    // No hashes are returned, both for the known path and for one that is not in the table.
    EXPECT_TRUE(assets.csp_hashes("/index.html").empty());
    EXPECT_TRUE(assets.csp_hashes("/").empty());
    EXPECT_TRUE(torvelin::embedded_asset_table().global_csp_hashes.empty());
    EXPECT_TRUE(torvelin::embedded_asset_table().page_csp_hashes.empty());
}

// 100,000 bytes of 'a' in 14 bytes: far more output than a first guess from the input size allows for.
constexpr std::array<std::uint8_t, 14> hundred_thousand_a = {0x5f, 0x9f, 0x86, 0x81, 0x5f, 0x22, 0x2c,
                                                             0x1e, 0x0b, 0x04, 0xb2, 0xfc, 0x02, 0x00};

// The table holds three entries; the truncated one is the placeholder page with its last byte cut
// off. A damaged stream yields no value from get and is left out of all(), rather than producing
// partial output. The two remaining entries are listed in table order.
TEST_F(EmbeddedAssets, ServesAnyTableAndHidesDamagedStreams) {
    auto const page = torvelin::placeholder_page_brotli();
    auto const truncated = page.first(page.size() - 1);
    torvelin::EmbeddedAssetTable const table{
        .assets = {{"/big.txt", hundred_thousand_a}, {"/index.html", page}, {"/truncated.html", truncated}},
    };
    auto const& assets = provider_over(table);

    // The expected output is far larger than the 14-byte input, so decompression must keep growing
    // its buffer past any estimate based on input size.
    EXPECT_EQ(assets.get("/big.txt"), std::string(100000, 'a'));
    EXPECT_EQ(assets.get("/index.html")->size(), 487u);
    EXPECT_FALSE(assets.get("/truncated.html").has_value());

    auto const entries = assets.all();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].first, "/big.txt");
    EXPECT_EQ(entries[1].first, "/index.html");
}

// decompress_brotli must consume exactly one complete stream. An empty input, the first half of
// the page, the whole page plus one zero byte, and 64 bytes of 0xff all give nullopt.
TEST(BrotliStream, RejectsEmptyTruncatedTrailingAndGarbageInput) {
    auto const page = torvelin::placeholder_page_brotli();
    std::vector<std::uint8_t> trailing(page.begin(), page.end());
    trailing.push_back(0);
    std::vector<std::uint8_t> const garbage(64, 0xff);

    // The untouched stream is the control case; it must still decode to the 487-byte page.
    EXPECT_EQ(torvelin::decompress_brotli(page)->size(), 487u);
    EXPECT_FALSE(torvelin::decompress_brotli({}).has_value());
    EXPECT_FALSE(torvelin::decompress_brotli(page.first(page.size() / 2)).has_value());
    EXPECT_FALSE(torvelin::decompress_brotli(trailing).has_value());
    EXPECT_FALSE(torvelin::decompress_brotli(garbage).has_value());
}

// ---- Settings and identity ----

class AppContextValues : public testing::Test {
protected:
    // Every TEST_F gets a fresh fixture, so the context is rebuilt from the packaged table before
    // each test.
    void SetUp() override {
        torvelin::build_app_context(m_context, torvelin::embedded_asset_table());
    }

    webshell::AppContext m_context;
};

TEST_F(AppContextValues, IdentifiesTheProduct) {
    auto const& settings = m_context.settings;
    EXPECT_FALSE(settings.schema.has_value());
    EXPECT_EQ(settings.product_name, "TORVELIN");
    EXPECT_FALSE(settings.main_binary_name.has_value());
    EXPECT_EQ(settings.version, "2.2.0");
    EXPECT_EQ(settings.identifier, "com.torvelin.desktop");
    EXPECT_TRUE(settings.plugins.empty());
}

TEST_F(AppContextValues, WindowShellMakesNoWindowAndServesNothingFromDisk) {
    auto const& app = m_context.settings.app;
    // No windows are listed, so nothing in these settings asks for a window to be opened.
    EXPECT_TRUE(app.windows.empty());
    EXPECT_FALSE(app.macos_private_api);
    EXPECT_TRUE(app.with_global_api);
    EXPECT_FALSE(app.enable_gtk_app_id);

    auto const& security = app.security;
    EXPECT_FALSE(security.csp.has_value());
    EXPECT_FALSE(security.dev_csp.has_value());
    EXPECT_FALSE(security.freeze_prototype);
    EXPECT_FALSE(security.csp_modification_disabled);
    // The asset protocol is off and has an empty scope, so no files are served from disk through
    // it.
    EXPECT_TRUE(security.asset_protocol_scope.empty());
    EXPECT_FALSE(security.asset_protocol_enabled);
    EXPECT_FALSE(security.headers.has_value());
}

TEST_F(AppContextValues, BuildAndPackagingValues) {
    EXPECT_EQ(m_context.settings.build.frontend_dist, "../src");
    EXPECT_FALSE(m_context.settings.build.remove_unused_commands);

    auto const& bundle = m_context.settings.bundle;
    EXPECT_TRUE(bundle.active);
    EXPECT_EQ(bundle.targets, "all");
    // The icon paths are compared as a vector, so their order matters as well as their content.
    EXPECT_EQ(bundle.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                     "icons/icon.icns", "icons/icon.ico"}));
}

TEST_F(AppContextValues, PackageMetadata) {
    auto const& package = m_context.package;
    EXPECT_EQ(package.name, "TORVELIN");
    EXPECT_EQ(package.version.major, 2u);
    EXPECT_EQ(package.version.minor, 2u);
    EXPECT_EQ(package.version.patch, 0u);
    EXPECT_TRUE(package.version.pre_release.empty());
    EXPECT_TRUE(package.version.build.empty());
    EXPECT_EQ(package.version.to_string(), "2.2.0");
    EXPECT_EQ(package.authors, "TORVELIN");
    // The description's exact length is checked, so any edit to its text must update this number
    // too.
    EXPECT_EQ(package.description.size(), 80u);
    EXPECT_TRUE(package.description.starts_with("TORVELIN "));
    EXPECT_NE(package.description.find("Python kernel sidecar"), std::string_view::npos);
    EXPECT_EQ(package.source_package_name, "torvelin-desktop");
}

TEST_F(AppContextValues, CarriesTheDefaultIconButNoAppIcon) {
    // ASSERT stops the test before the lines below dereference an empty optional.
    ASSERT_TRUE(m_context.default_window_icon.has_value());
    EXPECT_EQ(m_context.default_window_icon->width, 32u);
    EXPECT_EQ(m_context.default_window_icon->height, 32u);
    // Borrowed from read-only data, not copied while the context is built.
    EXPECT_EQ(m_context.default_window_icon->rgba.data(), torvelin::default_icon_rgba().data());
    EXPECT_FALSE(m_context.app_icon.has_value());
    // The asset provider pointer must be set for the EmbeddedAssets tests to dereference it.
    EXPECT_NE(m_context.assets, nullptr);
}

// ---- Default icon ----

struct Rgba {
    std::uint8_t r, g, b, a;
    // The defaulted comparison checks r, g, b and a member by member.
    bool operator==(Rgba const&) const = default;
};

// gtest finds this through argument-dependent lookup in the same namespace, so failing comparisons
// print rgba(...) instead of raw bytes.
void PrintTo(Rgba const& pixel, std::ostream* out) {
    *out << "rgba(" << int(pixel.r) << ", " << int(pixel.g) << ", " << int(pixel.b) << ", " << int(pixel.a) << ")";
}

// Both colours are fully opaque; the edge checks below rely only on their green channels, 0x0f and
// 0xe4.
constexpr Rgba dark{0x0d, 0x0f, 0x14, 0xff};
constexpr Rgba cyan{0x35, 0xe4, 0xff, 0xff};
constexpr int side = 32;

// The offset is (y*32 + x)*4. For example, (1, 2) gives (64 + 1)*4 = 260, so bytes 260 to 263 are
// read. subspan needs a buffer of at least 4096 bytes, which the first icon test asserts.
Rgba pixel_at(int x, int y) {
    auto const bytes = torvelin::default_icon_rgba().subspan(static_cast<std::size_t>((y * side + x) * 4), 4);
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

// Within 8 pixels of a corner along both axes.
bool near_corner(int x, int y) {
    // For example, (3, 30) counts because 3 < 8 and 30 >= 24, while any pixel with x = 16 never
    // does.
    return (x < 8 || x >= side - 8) && (y < 8 || y >= side - 8);
}

// Every pixel that is not opaque must fall in a corner band. Exactly 8 pixels are fully clear, two
// per corner, and 64 are partly transparent.
TEST(DefaultIcon, RoundedCornersAreTheOnlyTransparency) {
    ASSERT_EQ(torvelin::default_icon_rgba().size(), 4096u);
    int clear = 0;
    int partial = 0;
    std::array<int, 4> clear_by_corner{};
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            auto const alpha = pixel_at(x, y).a;
            if (alpha == 0xff) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            EXPECT_TRUE(near_corner(x, y));
            if (alpha == 0) {
                ++clear;
                // The quadrant index adds 1 for the right half and 2 for the bottom half. For
                // example, (31, 0) counts as index 1 (top right) and (0, 31) as index 2 (bottom
                // left).
                ++clear_by_corner[(x >= side / 2 ? 1 : 0) + (y >= side / 2 ? 2 : 0)];
            } else {
                ++partial;
            }
        }
    }
    EXPECT_EQ(clear, 8);
    EXPECT_EQ(clear_by_corner, (std::array<int, 4>{2, 2, 2, 2}));
    EXPECT_EQ(partial, 64);
    // The four extreme corner pixels themselves must be fully clear.
    for (auto const& [x, y] : {std::pair{0, 0}, {side - 1, 0}, {0, side - 1}, {side - 1, side - 1}}) {
        EXPECT_EQ(pixel_at(x, y).a, 0) << x << "," << y;
    }
}

TEST(DefaultIcon, CyanTOnADarkSquare) {
    // The solid strokes: a bar over columns 10 to 22, rows 8 to 11, and a stem over columns 15 to 17 down to row 23.
    auto const in_solid_t = [](int x, int y) {
        return (x >= 10 && x <= 22 && y >= 8 && y <= 11) || (x >= 15 && x <= 17 && y >= 8 && y <= 23);
    };
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            // Comparing the equality result with in_solid_t catches both a missing stroke pixel
            // and stray exact cyan anywhere else.
            EXPECT_EQ(pixel_at(x, y) == cyan, in_solid_t(x, y));
        }
    }
    // Soft edges: the pixels just outside the strokes blend the two colours.
    for (auto const& [x, y] : {std::pair{9, 9}, {23, 9}, {16, 7}, {16, 24}, {14, 16}, {18, 16}}) {
        auto const edge = pixel_at(x, y);
        SCOPED_TRACE(testing::Message() << "edge " << x << "," << y);
        EXPECT_EQ(edge.a, 0xff);
        EXPECT_GT(edge.g, dark.g);
        EXPECT_LT(edge.g, cyan.g);
    }
    // The dark square around the letter.
    for (auto const& [x, y] : {std::pair{4, 16}, {27, 16}, {16, 3}, {16, 28}, {12, 20}, {20, 20}, {8, 8}}) {
        // These points lie away from both the strokes and their soft edges. (8, 8) is just outside
        // the corner band, two pixels left of where the bar starts.
        EXPECT_EQ(pixel_at(x, y), dark) << x << "," << y;
    }
}

} // namespace
