// The menu group: native menus that a page builds, shows as pop-ups or as window menu bars, and
// changes. Menus and items are resources of the calling page (see webshell/detail/menus.h); "rid"
// names the menu or the item a command is about.
#include "webshell/detail/app_core.h"
#include "webshell/detail/command_groups.h"
#include "webshell/detail/menu_accelerator.h"
#include "webshell/detail/menus.h"
#include "webshell/detail/window_lookup.h"
#include "webshell/groups/image.h"

#include <algorithm>
#include <array>

namespace webshell::detail {
namespace {

using Json = nlohmann::json;

// One call of the group: the caller's resources and readers for the arguments.
struct MenuCall {
    // References only: a MenuCall is built for one dispatch in handle_menu_group and must not
    // outlive the Invoke or the page's resource table it points at.
    App const& app;
    Invoke& call;
    ResourceTable& table;

    Json const& argument(const char* key) const { return call.argument(key); }

    // Reads the id under `key` as an unsigned number and looks it up in the page's table as a T; a
    // bad argument fails with the reader's own error, and an id the table does not return fails
    // as, for example, "menu 7 not found".
    template <typename T>
    std::expected<std::shared_ptr<T>, std::string> resource(const char* key, const char* what) const {
        auto id = TRY(call.required_unsigned(key));
        auto found = table.get<T>(id);
        if (!found) return std::unexpected(std::string(what) + " " + std::to_string(id) + " not found");
        return found;
    }
    auto menu() const { return resource<Menu>("rid", "menu"); }
    auto item() const { return resource<MenuItem>("rid", "menu item"); }

    // None for an absent or null argument.
    std::expected<std::shared_ptr<Menu>, std::string> optional_menu() const {
        // The null pointer is handed on as it is, so the set_as_* commands pass a null menu to
        // set_window_menu.
        if (argument("rid").is_null()) return nullptr;
        return menu();
    }

    std::expected<std::string, std::string> window() const {
        auto label = TRY(call.optional_string("window"));
        // An explicit "window" label wins; otherwise the command is about the window whose page
        // sent the message.
        return label.value_or(call.message.window_label);
    }
};

Result make_new(MenuCall const& c) {
    auto id = TRY(c.call.optional_string("id"));
    // make_menu gets the page's table, the optional "id" and the raw "items" value; the answer is
    // the new menu's resource id.
    auto menu = TRY(make_menu(c.table, id, c.argument("items")));
    return menu->rid;
}

// A position of none appends and 0 prepends (see COMMANDS); checking the items and the position is
// left to Menu::insert, whose error passes through TRY.
Result insert_at(MenuCall const& c, std::optional<std::size_t> position) {
    auto menu = TRY(c.menu());
    TRY(menu->insert(c.table, c.argument("items"), position));
    return nullptr;
}

Result insert(MenuCall const& c) { return insert_at(c, TRY(c.call.required_unsigned("position"))); }

Result remove(MenuCall const& c) {
    auto menu = TRY(c.menu());
    auto item = TRY(c.call.required_unsigned("item"));
    auto index = menu->index_of(item);
    // A missing item is not an error: the answer is false when the id is not among the menu's
    // items or when remove_at returns null, and true otherwise.
    return index && menu->remove_at(*index);
}

Result remove_at(MenuCall const& c) {
    auto menu = TRY(c.menu());
    auto position = TRY(c.call.required_unsigned("position"));
    // The same boolean answer by position, from whether remove_at returned a non-null pointer.
    return menu->remove_at(position) != nullptr;
}

Result items(MenuCall const& c) {
    auto menu = TRY(c.menu());
    Json out = Json::array();
    for (auto const& item : menu->items) out.push_back(item->to_json());
    return out;
}

Result get(MenuCall const& c) {
    auto menu = TRY(c.menu());
    auto id = TRY(c.call.required_string("id"));
    // Matches the item's own "id" string, not its resource id; the first match wins and no match
    // answers null.
    for (auto const& item : menu->items)
        if (item->state.id == id) return item->to_json();
    return nullptr;
}

// "at": a point of the web view in page pixels; without it the menu opens at the pointer.
Result popup(MenuCall const& c) {
    auto menu = TRY(c.menu());
    auto window = TRY(c.window());
    std::optional<std::pair<int, int>> at;
    // An absent or null "at" leaves `at` empty; anything else must be an object with numeric x and
    // y.
    if (auto const& point = c.argument("at"); !point.is_null()) {
        if (!point.is_object() || !point.value("x", Json()).is_number() || !point.value("y", Json()).is_number())
            return std::unexpected(c.call.argument_error("at", "expected an object with the numbers x and y"));
        // Far outside any window, but within what an int holds.
        auto coordinate = [&](const char* key) { return int(std::clamp(point.at(key).get<double>(), -1e6, 1e6)); };
        // The int conversion truncates toward zero, so x 12.7 and y -3.9 become 12 and -3, while x
        // 3e9 is first clamped to 1000000.
        at = {coordinate("x"), coordinate("y")};
    }
    TRY(popup_menu(c.app, menu, window, at));
    return nullptr;
}

Result set_as_window_menu(MenuCall const& c) {
    auto menu = TRY(c.optional_menu());
    auto window = TRY(c.window());
    TRY(set_window_menu(c.app, window, menu));
    return nullptr;
}

// The application's menu is the menu bar of every open window.
Result set_as_app_menu(MenuCall const& c) {
    auto menu = TRY(c.optional_menu());
    std::vector<std::string> labels;
    for (auto const& [label, entry] : detail::core_of(c.app).windows) labels.push_back(label);
    // The first window whose set_window_menu fails stops the loop and rejects the call; windows
    // set before it keep the new menu.
    for (auto const& label : labels) TRY(set_window_menu(c.app, label, menu));
    return nullptr;
}

// Reads or changes one item; a change is shown at once wherever the item is shown.
template <typename Change>
Result change_item(MenuCall const& c, Change change) {
    auto item = TRY(c.item());
    // A failing change returns its error and skips refresh; refresh runs only after a change
    // succeeded.
    TRY(change(*item));
    item->refresh();
    return nullptr;
}

using Changed = std::expected<void, std::string>;

Result set_text(MenuCall const& c) {
    auto text = TRY(c.call.required_string("text"));
    return change_item(c, [&](MenuItem& item) -> Changed { item.state.text = text; return {}; });
}

Result set_enabled(MenuCall const& c) {
    auto enabled = TRY(c.call.required_bool("enabled"));
    return change_item(c, [&](MenuItem& item) -> Changed { item.state.enabled = enabled; return {}; });
}

Result set_checked(MenuCall const& c) {
    auto checked = TRY(c.call.required_bool("checked"));
    return change_item(c, [&](MenuItem& item) -> Changed {
        // The kind is checked before the state is touched, so the error leaves the item as it was.
        if (item.state.kind != MenuItemKind::Check)
            return std::unexpected("menu item " + std::to_string(item.rid) + " is not a check item");
        item.state.checked = checked;
        return {};
    });
}

Result is_checked(MenuCall const& c) {
    auto item = TRY(c.item());
    if (item->state.kind != MenuItemKind::Check)
        return std::unexpected("menu item " + std::to_string(item->rid) + " is not a check item");
    return item->state.checked;
}

// A null accelerator takes it away.
Result set_accelerator(MenuCall const& c) {
    auto accelerator = TRY(c.call.optional_string("accelerator"));
    // The text is parsed only to check it, and before the item is looked up; the original string
    // is what gets stored.
    if (accelerator) TRY(gtk_accelerator_of(*accelerator));
    return change_item(c, [&](MenuItem& item) -> Changed { item.state.accelerator = accelerator; return {}; });
}

// An image resource of the page, shown at menu size; a null icon takes it away.
Result set_icon(MenuCall const& c) {
    // Stays empty when "icon" is null, and that empty pointer is what the item then holds.
    GObjectPtr<GdkPixbuf> icon;
    if (!c.argument("icon").is_null()) {
        auto image = TRY(c.resource<Image>("icon", "image"));
        auto const& source = *image;
        if (source.width == 0 || source.height == 0) return std::unexpected("the image is empty");
        // g_bytes_new copies the pixels, and the row stride of width * 4 matches the unpadded RGBA
        // rows of Image.
        auto bytes = GBytesPtr(g_bytes_new(source.rgba.data(), source.rgba.size()));
        auto full = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(source.width),
                                                    int(source.height), int(source.width) * 4));
        int side = 16;
        // Up to 16 pixels a side the image is used as it is; larger ones are scaled to exactly 16
        // by 16, so a 32 by 20 image loses its aspect ratio.
        if (int(source.width) <= side && int(source.height) <= side) icon = std::move(full);
        else icon = adopt(gdk_pixbuf_scale_simple(full.get(), side, side, GDK_INTERP_BILINEAR));
    }
    return change_item(c, [&](MenuItem& item) -> Changed { item.icon = std::move(icon); return {}; });
}

template <typename Read>
Result read_item(MenuCall const& c, Read read) {
    // A failed item lookup passes through TRY; otherwise `read` turns the item's state into the
    // answer.
    return read(TRY(c.item())->state);
}

using Command = Result (*)(MenuCall const&);

// The 22 must equal the number of entries: with fewer, the rest would be value-initialized pairs
// with an empty name and a null command.
constexpr std::array<std::pair<std::string_view, Command>, 22> COMMANDS{{
    {"new", make_new},
    {"create_default",
     [](MenuCall const& c) -> Result { return make_default_menu(c.table, c.app.context().package.name)->rid; }},
    {"append", [](MenuCall const& c) { return insert_at(c, std::nullopt); }},
    {"prepend", [](MenuCall const& c) { return insert_at(c, 0); }},
    {"insert", insert},
    {"remove", remove},
    {"remove_at", remove_at},
    {"items", items},
    {"get", get},
    {"popup", popup},
    {"set_as_app_menu", set_as_app_menu},
    {"set_as_window_menu", set_as_window_menu},
    // macOS's application menus have no counterpart here.
    {"set_as_windows_menu_for_nsapp", [](MenuCall const&) -> Result { return nullptr; }},
    {"set_as_help_menu_for_nsapp", [](MenuCall const&) -> Result { return nullptr; }},
    {"text", [](MenuCall const& c) { return read_item(c, [](auto const& s) { return Json(s.text); }); }},
    {"set_text", set_text},
    {"is_enabled", [](MenuCall const& c) { return read_item(c, [](auto const& s) { return Json(s.enabled); }); }},
    {"set_enabled", set_enabled},
    {"is_checked", is_checked},
    {"set_checked", set_checked},
    {"set_accelerator", set_accelerator},
    {"set_icon", set_icon},
}};

} // namespace

bool handle_menu_group(App const& app, std::string_view command, Invoke& call) {
    // Linear search by name; a name outside COMMANDS returns false and leaves the call unanswered
    // here.
    auto found = std::ranges::find(COMMANDS, command, &std::pair<std::string_view, Command>::first);
    if (found == COMMANDS.end()) return false;
    // Once the name matches, the call is always answered: rejected when the calling page's view
    // cannot be found, else settled with the command's value or error.
    auto view = calling_view(app, call);
    if (!view) call.resolver.reject(view.error());
    else call.resolver.settle(found->second(MenuCall{app, call, resources_of(*view)}));
    return true;
}

} // namespace webshell::detail
