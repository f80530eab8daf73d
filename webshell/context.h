#pragma once
// The application context: everything the window shell is built with. It is produced once,
// before the shell exists, and read-only afterwards, so every thread may read it without a lock.

#include "webshell/acl/authority.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    std::string to_string() const;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]" by the rules of Semantic Versioning.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// The packaged frontend, read through this interface; lookups decompress afresh every time.
class AssetProvider {
public:
    virtual ~AssetProvider() = default;
    virtual std::optional<std::string> get(std::string_view path) const = 0;
    virtual std::vector<std::pair<std::string, std::string>> all() const = 0;
    virtual std::vector<std::string> csp_hashes(std::string_view page_path) const = 0;
};

struct WindowConfig {
    std::string label;
};

struct SecuritySection {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool csp_modification_disabled = false;
    std::vector<std::string> asset_protocol_scope;
    bool asset_protocol_enabled = false;
    std::optional<std::string> headers;
};

struct AppSection {
    std::vector<WindowConfig> windows;
    SecuritySection security;
    bool macos_private_api = false;
    bool with_global_api = false;
    bool enable_gtk_app_id = false;
};

struct BuildSection {
    std::optional<std::string> frontend_dist;
    bool remove_unused_commands = false;
};

struct BundleSection {
    bool active = false;
    std::string targets;
    std::vector<std::string> icon;
};

struct AppSettings {
    std::optional<std::string> schema;
    std::string product_name;
    std::optional<std::string> main_binary_name;
    std::string version;
    std::string identifier;
    AppSection app;
    BuildSection build;
    BundleSection bundle;
    std::map<std::string, std::string> plugins;
};

// RGBA pixels, row by row from the top; the bytes stay in read-only data.
struct DefaultWindowIcon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct PackageMeta {
    std::string name;
    SemanticVersion version;
    std::string_view authors;
    std::string_view description;
    std::string_view source_package_name;
};

struct AppContext {
    AppSettings settings;
    std::shared_ptr<const AssetProvider> assets;
    std::optional<DefaultWindowIcon> default_window_icon;
    std::optional<std::vector<std::uint8_t>> app_icon;
    PackageMeta package;
    std::shared_ptr<const CommandAuthority> access;
    // Script interfaces added to every page after the services' scripts; the texts stay in read-only data.
    std::optional<std::vector<std::string_view>> plugin_api_scripts;
};

} // namespace webshell
