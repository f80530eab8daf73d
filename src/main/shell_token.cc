/*
 * Makes the per-launch shell token. fill_random reads SHELL_TOKEN_BYTES bytes from getrandom, and
 * format_shell_token turns them into lower-case hex. Any failure of the random source aborts the
 * process after a diagnostic on standard error.
 */
#include "src/main/shell_token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace torvelin {

namespace {

// Fills `buffer` from getrandom(2), which blocks only until the kernel's pool is first seeded.
// Returns 0 or the errno of the failure.
int fill_random(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        // A read can return fewer bytes than asked, so the loop continues from where it stopped.
        ssize_t const got = ::getrandom(buffer.data() + filled, buffer.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        filled += static_cast<std::size_t>(got);
    }
    return 0;
}

[[noreturn]] void abort_without_randomness(int error) {
    std::fprintf(stderr, "[shell] cannot make the shell token: os rng failed: %s (os error %d)\n",
                 std::strerror(error), error);
    // The flush makes sure the message is out before abort ends the process.
    std::fflush(stderr);
    std::abort();
}

}  // namespace

std::string format_shell_token(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t const byte : bytes) {
        // Example: the byte 0x3A appends "3" from its high half, then "a" from its low half.
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

std::string new_shell_token() {
    // 32 bytes become 64 hex characters.
    std::array<std::uint8_t, SHELL_TOKEN_BYTES> bytes{};
    if (int const error = fill_random(bytes); error != 0) abort_without_randomness(error);
    return format_shell_token(bytes);
}

}  // namespace torvelin
