/*
 * Fills the window shell's application context for the program: fixed settings and package data,
 * the default icon, the page scripts, the access rules and an asset provider. The provider holds
 * its own copy of a brotli-compressed asset table and decompresses an entry on each lookup through
 * decompress_brotli, which grows its output buffer until the decoder finishes. Inconsistencies
 * that only a broken build can cause, a bad version literal or bad access tables, abort inside
 * build_app_context instead of returning an error.
 */
#include "context/app_context.h"

#include "context/acl/access.h"
#include "context/page_api.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

namespace torvelin {
namespace {

constexpr std::string_view product_name = "TORVELIN";
constexpr std::string_view version_text = "2.2.0";
constexpr std::string_view identifier = "com.torvelin.desktop";
constexpr std::string_view authors = "TORVELIN";
constexpr std::string_view description =
    "TORVELIN desktop shell - a thin native wrapper around the Python kernel sidecar.";
constexpr std::string_view source_package_name = "torvelin-desktop";

// Fails the compile if the description changes length without this count changing too.
static_assert(description.size() == 80);

using DecoderPtr = std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)>;

// Serves the packaged assets; every lookup decompresses afresh so that nothing is cached or shared between calls.
class EmbeddedAssetProvider final : public webshell::AssetProvider {
public:
    explicit EmbeddedAssetProvider(EmbeddedAssetTable table)
        : m_table(std::move(table)) {}

    std::optional<std::string> get(std::string_view path) const override {
        auto const entry = m_table.assets.find(path);
        if (entry == m_table.assets.end()) {
            // An unknown path gives nullopt, and so does a known path whose stream does not
            // decode, so a caller cannot tell the two apart.
            return std::nullopt;
        }
        return decompress_brotli(entry->second);
    }

    std::vector<std::pair<std::string, std::string>> all() const override {
        std::vector<std::pair<std::string, std::string>> entries;
        for (auto const& [path, stream] : m_table.assets) {
            // An entry that does not decode is left out of the list without any error.
            if (auto bytes = decompress_brotli(stream)) {
                entries.emplace_back(path, std::move(*bytes));
            }
        }
        return entries;
    }

    // The window shell sends no content-security policy, so no page carries hashes for one.
    std::vector<std::string> csp_hashes(std::string_view) const override {
        return {};
    }

private:
    EmbeddedAssetTable m_table;
};

webshell::AppSettings make_settings() {
    webshell::AppSettings settings;
    settings.schema = std::nullopt;
    settings.product_name = std::string(product_name);
    settings.main_binary_name = std::nullopt;
    settings.version = std::string(version_text);
    settings.identifier = std::string(identifier);

    // Every window is made in code once the kernel is up, so the window shell creates none by itself; it serves no
    // file from disk, sends no policy header and freezes no prototype.
    settings.app.windows = {};
    // A default security section, so no settings of its own are applied.
    settings.app.security = webshell::SecuritySection{};
    settings.app.macos_private_api = false;
    settings.app.with_global_api = true;
    settings.app.enable_gtk_app_id = false;

    settings.build.frontend_dist = "../src";
    settings.build.remove_unused_commands = false;

    settings.bundle.active = true;
    settings.bundle.targets = "all";
    settings.bundle.icon = {
        "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
    };

    settings.plugins = {};
    return settings;
}

// The version literal cannot fail to parse unless the build itself is broken, and then nothing should run.
webshell::SemanticVersion parse_packaged_version() {
    // A failed parse has no fallback: the diagnostic prints the literal and the process aborts.
    auto version = webshell::parse_semantic_version(version_text);
    if (!version) {
        std::fprintf(stderr, "[torvelin-shell] FATAL: the packaged version \"%.*s\" is not a semantic version\n",
                     static_cast<int>(version_text.size()), version_text.data());
        std::abort();
    }
    return std::move(*version);
}

webshell::PackageMeta make_package_meta() {
    webshell::PackageMeta package;
    package.name = std::string(product_name);
    package.version = parse_packaged_version();
    package.authors = authors;
    package.description = description;
    package.source_package_name = source_package_name;
    return package;
}

webshell::DefaultWindowIcon make_default_icon() {
    return webshell::DefaultWindowIcon{
        .rgba = default_icon_rgba(),
        .width = default_icon_side,
        .height = default_icon_side,
    };
}

} // namespace

EmbeddedAssetTable const& embedded_asset_table() {
    // A function-local static, built once on first call; its one page is the placeholder, and its
    // hash lists are empty to match csp_hashes.
    static EmbeddedAssetTable const table{
        .assets = {{"/index.html", placeholder_page_brotli()}},
        .global_csp_hashes = {},
        .page_csp_hashes = {},
    };
    return table;
}

std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> stream) {
    // The unique_ptr frees the decoder on every return; if it cannot be created the entry reads as
    // undecodable.
    DecoderPtr const decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) {
        return std::nullopt;
    }

    std::uint8_t const* next_in = stream.data();
    std::size_t available_in = stream.size();
    // The first guess is four times the compressed size, at least 256 bytes: a 100-byte stream
    // starts with 400 bytes, a 10-byte stream with 256.
    std::string out(std::max<std::size_t>(256, stream.size() * 4), '\0');
    std::size_t produced = 0;
    for (;;) {
        // Recomputed on each pass because resizing may move the buffer.
        auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
        std::size_t available_out = out.size() - produced;
        auto const result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                          &next_out, nullptr);
        // Derived from the space left: a 400-byte buffer with 150 bytes unused means 250 bytes
        // produced so far.
        produced = out.size() - available_out;
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean the entry is not what the build stored.
            if (available_in != 0) {
                return std::nullopt;
            }
            out.resize(produced);
            return out;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            // Doubling keeps the bytes already decoded, and the next pass resumes where the
            // decoder stopped, since it advanced next_in and available_in.
            out.resize(out.size() * 2);
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: // all input used up: the stream is truncated
        // A corrupt stream gives nullopt, the same as a truncated one.
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

void build_app_context(webshell::AppContext& out, EmbeddedAssetTable const& assets) {
    out.settings = make_settings();
    // make_shared copies the table into the provider, which then owns it independently of the
    // caller's table.
    out.assets = std::make_shared<EmbeddedAssetProvider const>(assets);
    out.default_window_icon = make_default_icon();
    out.app_icon = std::nullopt;
    out.package = make_package_meta();
    // build_command_authority aborts on bad tables, so this line only ever stores a fully built
    // authority.
    out.access = std::make_shared<webshell::CommandAuthority const>(build_command_authority());
    out.plugin_api_scripts = plugin_api_scripts();
}

} // namespace torvelin
