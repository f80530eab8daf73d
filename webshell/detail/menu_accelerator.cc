/*
 * Turns an accelerator text such as "CmdOrCtrl+Shift+K" into GTK's form, "<Primary><Shift>k", or
 * into an error message that quotes the text. split_key separates the key from the modifiers at
 * the last "+", with "+" itself allowed as a key. Each modifier name is looked up without regard
 * to case and appended in the order given. key_name then maps the key through single letters and
 * digits, the KEYS table, or F1 to F24.
 */
#include "webshell/detail/menu_accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

namespace webshell::detail {
namespace {

using Names = std::pair<std::string_view, std::string_view>;

// Several names share one GTK modifier. Duplicates are judged by the GTK name, so "Ctrl+Control+A"
// is refused.
constexpr std::array<Names, 14> MODIFIERS{{
    {"cmdorctrl", "<Primary>"}, {"commandorcontrol", "<Primary>"}, {"cmdorcontrol", "<Primary>"},
    {"commandorctrl", "<Primary>"}, {"ctrl", "<Control>"}, {"control", "<Control>"}, {"shift", "<Shift>"},
    {"alt", "<Alt>"}, {"option", "<Alt>"}, {"altgr", "<Mod5>"}, {"super", "<Super>"}, {"cmd", "<Super>"},
    {"command", "<Super>"}, {"meta", "<Super>"},
}};

// Both spelled-out names and the punctuation itself map to GTK key names; "," and "comma"-style
// entries are matched after lowercasing.
constexpr std::array<Names, 37> KEYS{{
    {"plus", "plus"}, {"+", "plus"}, {"minus", "minus"}, {"-", "minus"}, {"space", "space"},
    {"tab", "Tab"}, {"backspace", "BackSpace"}, {"delete", "Delete"}, {"del", "Delete"},
    {"insert", "Insert"}, {"enter", "Return"}, {"return", "Return"}, {"escape", "Escape"}, {"esc", "Escape"},
    {"up", "Up"}, {"down", "Down"}, {"left", "Left"}, {"right", "Right"}, {"arrowup", "Up"},
    {"arrowdown", "Down"}, {"arrowleft", "Left"}, {"arrowright", "Right"}, {"home", "Home"}, {"end", "End"},
    {"pageup", "Page_Up"}, {"pagedown", "Page_Down"}, {"printscreen", "Print"}, {",", "comma"},
    {".", "period"}, {"/", "slash"}, {"=", "equal"}, {"[", "bracketleft"}, {"]", "bracketright"},
    {";", "semicolon"}, {"'", "apostrophe"}, {"`", "grave"}, {"\\", "backslash"},
}};

std::string lower(std::string_view text) {
    std::string out(text);
    // Casting to unsigned char keeps std::tolower defined for bytes above 127.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

template <std::size_t N>
std::optional<std::string_view> lookup(std::array<Names, N> const& table, std::string_view name) {
    // Table entries are all lowercase, so lowering the name makes the match case-insensitive.
    auto key = lower(name);
    for (auto const& [from, to] : table)
        if (from == key) return to;
    return std::nullopt;
}

std::optional<std::string> key_name(std::string_view key) {
    // A lone letter or digit is used lowercased: "K" becomes "k".
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return lower(key);
    if (auto named = lookup(KEYS, key)) return std::string(*named);
    // F1 to F24.
    auto name = lower(key);
    // "f12" becomes 12 and gives "F12". A leading zero ("f01", "f0") is refused, and so is "f25",
    // which is out of range.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        std::all_of(name.begin() + 1, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        int number = std::stoi(name.substr(1));
        if (number >= 1 && number <= 24 && name[1] != '0') return "F" + std::to_string(number);
    }
    return std::nullopt;
}

// The modifiers' part, none without a "+" before the key, and the key: "Ctrl++" has the key "+".
std::pair<std::optional<std::string_view>, std::string_view> split_key(std::string_view text) {
    if (text == "+") return {std::nullopt, "+"};
    // "Ctrl++" gives modifiers "Ctrl" and key "+". "++" gives an empty modifiers part, which is
    // refused.
    if (text.ends_with("++")) return {text.substr(0, text.size() - 2), "+"};
    auto plus = text.rfind('+');
    if (plus == std::string_view::npos) return {std::nullopt, text};
    // "Ctrl+" gives an empty key, reported below as having no key.
    return {text.substr(0, plus), text.substr(plus + 1)};
}

} // namespace

std::expected<std::string, std::string> gtk_accelerator_of(std::string_view text) {
    auto quoted = "\"" + std::string(text) + "\"";
    if (text.empty()) return std::unexpected("the accelerator is empty");
    auto [given, key] = split_key(text);
    // A text starting with "+", such as "+A", has an empty modifiers part.
    if (given && given->empty()) return std::unexpected("empty part in accelerator " + quoted);
    auto modifiers = given.value_or("");

    std::string out;
    std::vector<std::string_view> seen;
    while (!modifiers.empty()) {
        auto plus = modifiers.find('+');
        auto name = modifiers.substr(0, plus);
        modifiers = plus == std::string_view::npos ? std::string_view{} : modifiers.substr(plus + 1);
        auto modifier = lookup(MODIFIERS, name);
        if (!modifier)
            return std::unexpected("unknown modifier \"" + std::string(name) + "\" in accelerator " + quoted);
        if (std::ranges::find(seen, *modifier) != seen.end())
            return std::unexpected("modifier \"" + std::string(name) + "\" given twice in accelerator " + quoted);
        seen.push_back(*modifier);
        out += *modifier;
        // A "+" just before the key's "+" leaves an empty name. "Ctrl++A" splits into "Ctrl+" and
        // "A", and this check refuses it.
        if (plus != std::string_view::npos && modifiers.empty())
            return std::unexpected("empty part in accelerator " + quoted);
    }
    auto name = key_name(key);
    if (!name) {
        // A key that is itself a modifier, as in "Ctrl+Shift", is reported as a missing key rather
        // than an unknown one.
        if (key.empty() || lookup(MODIFIERS, key)) return std::unexpected("accelerator " + quoted + " has no key");
        return std::unexpected("unknown key \"" + std::string(key) + "\" in accelerator " + quoted);
    }
    return out + *name;
}

} // namespace webshell::detail
