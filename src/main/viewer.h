#pragma once
// Viewer windows: extra windows on the kernel's viewer and print-stage pages, at most one per path.
// A window's label is derived from the requested path alone, so asking again for the same path
// brings the existing window forward instead of opening a second one, whatever it shows by then.

#include "src/main/kernel/state.h"
#include "webshell/app.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace torvelin {

inline constexpr std::uint64_t FNV1A64_OFFSET_BASIS = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t FNV1A64_PRIME = 0x100000001b3ULL;

// The FNV-1a hash of `bytes` with 64-bit arithmetic.
std::uint64_t fnv1a64(std::string_view bytes);

// "viewer-" followed by the path's hash as 16 lower-case hex digits, zero-padded.
std::string viewer_label(std::string_view path);

// Only the kernel's viewer ("/viewer...") and print-stage ("/print/stage/...") pages may get a
// window of their own. A plain prefix test of the text.
bool is_viewer_path(std::string_view path);

std::string viewer_title(std::string_view path);

// Brings the window for `path` forward, or opens it. Main thread. The error is the text the page
// receives.
std::expected<void, std::string> open_viewer(webshell::App const& app, KernelState const& state,
                                             std::string const& path);

} // namespace torvelin
