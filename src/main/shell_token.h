#pragma once
// The shell token: a secret made once per launch from the operating system's random source. It
// authenticates the shell to the kernel and identifies this launch's runtime file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace torvelin {

inline constexpr std::size_t SHELL_TOKEN_BYTES = 32;

// Two lower-case hexadecimal digits per byte, the high half first, the bytes in their given order.
std::string format_shell_token(std::span<const std::uint8_t> bytes);

// SHELL_TOKEN_BYTES fresh random bytes, formatted. Without a working random source the shell cannot
// keep its kernel private, so a failure aborts the process after a diagnostic on standard error.
std::string new_shell_token();

}  // namespace torvelin
