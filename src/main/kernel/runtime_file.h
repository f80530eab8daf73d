#pragma once
// `runtime.json`: the kernel's notice that it is up, with its port, its process id and the shell
// token it was given. The kernel writes it; the shell only reads it, so the reader treats the
// content as hostile: it is strict, bounded in depth and never throws.
//
// Accepted shapes, with whitespace (space, tab, line feed, carriage return) around any part:
//   {"port": 42131, "pid": 1234, "shell_token": "..."}   keys in any order, other keys ignored
//   [42131, 1234, "..."]                                 exactly three elements, in this order
// Port and pid are plain digit strings within 16 and 32 bits, and the port is never 0 (no server
// listens there); the token is a JSON string whose
// escapes are decoded. A key that occurs twice in the object, a known key or an ignored one, makes
// the document invalid. Values of ignored keys may nest objects and arrays to 128 levels counting the
// outer object itself.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace torvelin {

inline constexpr std::size_t RUNTIME_FILE_MAX_DEPTH = 128;
// The file is read every 100 ms while the kernel starts; anything larger than this is no record of
// three fields but something put there to exhaust the shell, and counts as unreadable.
inline constexpr std::size_t RUNTIME_FILE_MAX_BYTES = 1 << 20;

struct RuntimeInfo {
    std::uint16_t port;
    std::uint32_t pid;
    std::string shell_token;

    friend bool operator==(RuntimeInfo const&, RuntimeInfo const&) = default;
};

// The record in `text`, or nothing when the document is invalid. No side effects.
std::optional<RuntimeInfo> parse_runtime_info(std::string_view text);

// Reads the whole file at `path` and parses it. Nothing when the file is missing, unreadable, not a
// regular file, larger than RUNTIME_FILE_MAX_BYTES, or not valid UTF-8, or when its content is
// invalid. Never reads more than RUNTIME_FILE_MAX_BYTES + 1 bytes.
std::optional<RuntimeInfo> read_runtime_file(std::filesystem::path const& path);

}  // namespace torvelin
