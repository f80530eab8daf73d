#include "src/main/kernel/address.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace torvelin {
namespace {

constexpr std::string_view TOKEN = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

struct AddressCase {
    std::uint16_t port;
    std::string_view path;
    std::string expected;
};

TEST(KernelAddress, AppendsTheTokenAsAnotherQueryParameter) {
    auto const token = std::string(TOKEN);
    std::vector<AddressCase> const cases = {
        // The main window's page.
        {42131, "/", "http://127.0.0.1:42131/?shell_token=" + token},
        {42131, "/viewer", "http://127.0.0.1:42131/viewer?shell_token=" + token},
        {42131, "/viewer?doc=1", "http://127.0.0.1:42131/viewer?doc=1&shell_token=" + token},
        // A "?" anywhere counts, even in what a browser would call the fragment; the path stays as received.
        {8, "/print/stage/1#a?b", "http://127.0.0.1:8/print/stage/1#a?b&shell_token=" + token},
        // A fragment without a "?" gets the token after it, inside the fragment.
        {42131, "/viewer#page=2", "http://127.0.0.1:42131/viewer#page=2?shell_token=" + token},
        {65535, "/viewer%20x", "http://127.0.0.1:65535/viewer%20x?shell_token=" + token},
        {1, "/print/stage/", "http://127.0.0.1:1/print/stage/?shell_token=" + token},
    };
    for (auto const& c : cases)
        EXPECT_EQ(kernel_address(c.port, c.path, TOKEN), c.expected) << c.path;
}

} // namespace
} // namespace torvelin
