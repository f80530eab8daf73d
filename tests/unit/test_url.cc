#include "webshell/url.h"

#include <gtest/gtest.h>

#include <string_view>

namespace webshell {
namespace {

struct NormalCase {
    std::string_view text;
    std::string_view normal;
};

TEST(Url, ReadsWhatTheWebAcceptsInItsNormalForm) {
    NormalCase const cases[] = {
        {"http://127.0.0.1:8123/viewer?shell_token=ab", "http://127.0.0.1:8123/viewer?shell_token=ab"},
        // A "%" that starts no escape is kept as it is, in the path and in the query.
        {"http://127.0.0.1:8123/viewer?q=50%&shell_token=ab", "http://127.0.0.1:8123/viewer?q=50%&shell_token=ab"},
        {"http://127.0.0.1:8123/viewer%zz?shell_token=ab", "http://127.0.0.1:8123/viewer%zz?shell_token=ab"},
        {"http://127.0.0.1:8123/print/stage/7?note=100% done&shell_token=ab",
         "http://127.0.0.1:8123/print/stage/7?note=100%%20done&shell_token=ab"},
        {"http://127.0.0.1:8123/viewer/caf\u00e9?w=\u00fc&shell_token=ab",
         "http://127.0.0.1:8123/viewer/caf%C3%A9?w=%C3%BC&shell_token=ab"},
        {"http://127.0.0.1:8123/viewer#a b?shell_token=ab", "http://127.0.0.1:8123/viewer#a%20b?shell_token=ab"},
        // An empty query or fragment is still there; a missing one is not made up.
        {"http://127.0.0.1:8123/viewer?#&shell_token=ab", "http://127.0.0.1:8123/viewer?#&shell_token=ab"},
        {"HTTP://U:P@LocalHost:80", "http://U:P@localhost/"},
        {"http://@h/a/../b", "http://h/b"},
        {"file://localhost/etc/x", "file:///etc/x"},
        {"foo:/.//x", "foo:/.//x"}, // without "/." the path would read back as a host
        {"foo:///x", "foo:///x"},
        {"mailto:A b", "mailto:A b"},
    };
    for (auto const& c : cases) {
        auto const url = Url::parse(c.text);
        ASSERT_TRUE(url) << c.text << ": " << url.error();
        EXPECT_EQ(url->str(), c.normal) << c.text;
        EXPECT_EQ(Url::parse(url->str())->str(), c.normal) << c.text; // the normal form is stable
    }
}

TEST(Url, SaysWhyAnAddressIsRefused) {
    NormalCase const cases[] = {
        {"/viewer?shell_token=ab", "missing scheme"},
        {"http://127.0.0.1:99999/viewer", "port out of range \"99999\""},
        {"http://127.0.0.1:8o/viewer", "invalid port \"8o\""},
        {"http://a b/", "invalid host \"a b\""},
        {"http://[::1/", "invalid host \"[::1\""},
        {"http://", "missing host"},
        {"http://u@/x", "missing host after the credentials"},
    };
    for (auto const& c : cases) {
        auto const url = Url::parse(c.text);
        ASSERT_FALSE(url) << c.text;
        EXPECT_EQ(url.error(), c.normal) << c.text;
    }
}

} // namespace
} // namespace webshell
