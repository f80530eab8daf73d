/*
 * Opens or refocuses extra windows on the kernel's viewer and print-stage pages. open_viewer
 * rejects other paths and any request made before the kernel has published a port. It builds the
 * kernel address with the shell token and takes the window label from the FNV-1a hash of the path.
 * An existing window with that label is only unminimised and focused. Otherwise a new window opens
 * with a title chosen by prefix and the bridge script carrying the token.
 */
#include "src/main/viewer.h"

#include "src/main/bridge_script.h"
#include "src/main/kernel/address.h"
#include "webshell/url.h"
#include "webshell/window.h"

#include <cstdio>

namespace torvelin {
namespace {

// Matched by prefix, so "/viewerX" passes as well as "/viewer/...".
constexpr std::string_view VIEWER_PREFIX = "/viewer";
constexpr std::string_view PRINT_STAGE_PREFIX = "/print/stage/";
constexpr webshell::LogicalSize VIEWER_WINDOW_SIZE{1100, 820};

} // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = FNV1A64_OFFSET_BASIS;
    // For each byte: XOR it in, then multiply by the prime, wrapping modulo 2^64. Empty input
    // returns the offset basis unchanged.
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= FNV1A64_PRIME;
    }
    return hash;
}

std::string viewer_label(std::string_view path) {
    char digits[17];
    // 16 hex digits plus the terminating NUL fill the 17 bytes. Example: the empty path gives
    // "viewer-cbf29ce484222325".
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(fnv1a64(path)));
    return "viewer-" + std::string(digits);
}

bool is_viewer_path(std::string_view path) {
    return path.starts_with(VIEWER_PREFIX) || path.starts_with(PRINT_STAGE_PREFIX);
}

std::string viewer_title(std::string_view path) {
    // Paths under the print-stage prefix get the Print title; all other viewer paths get the Paper
    // title.
    return path.starts_with(PRINT_STAGE_PREFIX) ? "TORVELIN \u2014 Print" : "TORVELIN \u2014 Paper";
}

std::expected<void, std::string> open_viewer(webshell::App const& app, KernelState const& state,
                                             std::string const& path) {
    if (!is_viewer_path(path)) return std::unexpected("only /viewer and /print/stage urls");
    auto port = state.published_port();
    // No published port means the kernel is not reachable yet, so no address can be built.
    if (!port) return std::unexpected("kernel not up");
    auto address = kernel_address(*port, path, state.shell_token);
    auto label = viewer_label(path);

    // An open window is only brought forward: it is neither navigated nor reloaded.
    if (auto existing = app.get_window(label)) {
        (void)existing->unminimize();
        (void)existing->set_focus();
        return {};
    }
    auto url = webshell::Url::parse(address);
    if (!url) return std::unexpected("bad url: " + url.error());
    auto window = webshell::WindowBuilder(app, label, url->str())
                      .title(viewer_title(path))
                      .inner_size(VIEWER_WINDOW_SIZE)
                      .initialization_script(bridge_script(state.shell_token))
                      .build();
    if (!window) return std::unexpected(window.error());
    return {};
}

} // namespace torvelin
