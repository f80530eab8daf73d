/*
 * Checks that gtk_accelerator_of turns page-style accelerators such as "CmdOrCtrl+Shift+Q" into
 * GTK accelerator strings. It must return an error text for any input that is not zero or more
 * known modifiers followed by exactly one known key.
 */
#include "webshell/detail/menu_accelerator.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using webshell::detail::gtk_accelerator_of;

struct Case {
    std::string_view written;
    std::string_view gtk;
};

// Modifier names ignore case and keep the order written. CmdOrCtrl becomes <Primary>, Ctrl becomes
// <Control> and Cmd becomes <Super>. Letters are lowercased, function keys are uppercased, and a
// final "+" or "Plus" becomes plus.
TEST(MenuAccelerator, TurnsPageNotationIntoGtkNotation) {
    Case const cases[] = {
        {"CmdOrCtrl+Shift+Q", "<Primary><Shift>q"},
        {"commandorcontrol+a", "<Primary>a"},
        {"Ctrl+Alt+Delete", "<Control><Alt>Delete"},
        {"Shift+Ctrl+X", "<Shift><Control>x"},
        {"Super+Space", "<Super>space"},
        {"Cmd+Option+I", "<Super><Alt>i"},
        {"AltGr+E", "<Mod5>e"},
        {"Q", "q"},
        {"7", "7"},
        {"Alt+F4", "<Alt>F4"},
        {"f12", "F12"},
        {"F24", "F24"},
        {"Ctrl+Plus", "<Control>plus"},
        {"Ctrl++", "<Control>plus"},
        {"+", "plus"},
        {"Ctrl+-", "<Control>minus"},
        {"Ctrl+=", "<Control>equal"},
        {"Ctrl+,", "<Control>comma"},
        {"Ctrl+\\", "<Control>backslash"},
        {"Ctrl+PageDown", "<Control>Page_Down"},
        {"Enter", "Return"},
        {"esc", "Escape"},
        {"ArrowUp", "Up"},
    };
    for (auto const& each : cases) {
        auto got = gtk_accelerator_of(each.written);
        // Gtest builds the streamed message only when the assertion fails, so error() is read only
        // when there is one.
        ASSERT_TRUE(got.has_value()) << each.written << ": " << got.error();
        EXPECT_EQ(*got, each.gtk) << each.written;
    }
}

// Every part but the last must be a modifier, so "Q+Ctrl" names Q as an unknown modifier. A
// repeated modifier is caught under another spelling too, quoting the second. Only F1 to F24
// without a leading zero are keys, and "+" is a key only at the very end.
TEST(MenuAccelerator, RefusesWhatIsNoSingleKeyAfterModifiers) {
    Case const cases[] = {
        {"", "the accelerator is empty"},
        {"Ctrl+Shift", "accelerator \"Ctrl+Shift\" has no key"},
        {"Ctrl+", "accelerator \"Ctrl+\" has no key"},
        {"Shift", "accelerator \"Shift\" has no key"},
        {"+Q", "empty part in accelerator \"+Q\""},
        {"++", "empty part in accelerator \"++\""},
        {"Ctrl++Q", "empty part in accelerator \"Ctrl++Q\""},
        {"Ctrl+Ctrl+Q", "modifier \"Ctrl\" given twice in accelerator \"Ctrl+Ctrl+Q\""},
        {"Control+ctrl+Q", "modifier \"ctrl\" given twice in accelerator \"Control+ctrl+Q\""},
        {"Hyper+Q", "unknown modifier \"Hyper\" in accelerator \"Hyper+Q\""},
        {"Q+Ctrl", "unknown modifier \"Q\" in accelerator \"Q+Ctrl\""},
        {"Ctrl+QQ", "unknown key \"QQ\" in accelerator \"Ctrl+QQ\""},
        {"F0", "unknown key \"F0\" in accelerator \"F0\""},
        {"F25", "unknown key \"F25\" in accelerator \"F25\""},
        {"F01", "unknown key \"F01\" in accelerator \"F01\""},
        {"Ctrl+é", "unknown key \"é\" in accelerator \"Ctrl+é\""},
    };
    for (auto const& each : cases) {
        auto got = gtk_accelerator_of(each.written);
        // As above, *got is dereferenced only when a value was wrongly returned.
        ASSERT_FALSE(got.has_value()) << each.written << " gave " << *got;
        EXPECT_EQ(got.error(), each.gtk) << each.written;
    }
}

} // namespace
