#pragma once
// The application context of TORVELIN: the settings, identity, packaged page and default icon that the window shell
// is built with. Everything here is data; build_app_context only copies literals into the record and wraps the
// packaged assets behind the window shell's asset interface.

#include "webshell/context.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvelin {

// The packaged frontend: each asset's bytes are kept as a brotli stream in read-only data.
struct EmbeddedAssetTable {
    std::map<std::string, std::span<const std::uint8_t>, std::less<>> assets;
    // Content-security-policy hashes for every page, then by page path; the packaged page needs none.
    std::vector<std::string> global_csp_hashes;
    std::map<std::string, std::vector<std::string>, std::less<>> page_csp_hashes;
};

// The table of the packaged frontend: the placeholder page under "/index.html".
EmbeddedAssetTable const& embedded_asset_table();

// Fills every field of `out` from literals and keeps a copy of `assets` behind the asset interface. A literal that
// does not parse is a build fault: the process aborts with a diagnostic on standard error.
void build_app_context(webshell::AppContext& out, EmbeddedAssetTable const& assets);

// Decompresses one complete brotli stream; nothing for a truncated or corrupt stream, or one with trailing bytes.
std::optional<std::string> decompress_brotli(std::span<const std::uint8_t> stream);

inline constexpr std::uint32_t default_icon_side = 32;

// The default window icon: default_icon_side squared RGBA pixels, row by row from the top.
std::span<const std::uint8_t> default_icon_rgba();

// The placeholder page (context/placeholder/index.html) as a brotli stream.
std::span<const std::uint8_t> placeholder_page_brotli();

} // namespace torvelin
