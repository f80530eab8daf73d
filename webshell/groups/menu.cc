// The menu group: native menus that a page builds, shows as pop-ups or as window menu bars, and
// changes. Menus and items are resources of the calling page (see webshell/detail/menus.h); "rid"
// names the menu or the item a command is about.
#include "webshell/detail/app_core.h"
#include "webshell/detail/command_groups.h"
#include "webshell/detail/menu_accelerator.h"
#include "webshell/detail/menus.h"
#include "webshell/groups/image.h"

#include <algorithm>
#include <array>

namespace webshell::detail {
namespace {

using Json = nlohmann::json;
using Answer = std::expected<Json, std::string>;

// One call of the group: the caller's resources and readers for the arguments.
struct MenuCall {
    App const& app;
    Invoke& call;
    ResourceTable& table;

    Json argument(const char* key) const {
        auto const& args = call.message.payload;
        return args.is_object() && args.contains(key) ? args.at(key) : Json();
    }

    template <typename T>
    std::expected<std::shared_ptr<T>, std::string> resource(const char* key, const char* what) const {
        auto id = required_unsigned(call, key);
        if (!id) return std::unexpected(id.error());
        auto found = table.get<T>(*id);
        if (!found) return std::unexpected(std::string(what) + " " + std::to_string(*id) + " not found");
        return found;
    }
    auto menu() const { return resource<Menu>("rid", "menu"); }
    auto item() const { return resource<MenuItem>("rid", "menu item"); }

    // None for an absent or null argument.
    std::expected<std::shared_ptr<Menu>, std::string> optional_menu() const {
        if (argument("rid").is_null()) return nullptr;
        return menu();
    }

    std::expected<bool, std::string> flag(const char* key) const {
        auto value = argument(key);
        if (!value.is_boolean()) return std::unexpected(call.argument_error(key, "expected true or false"));
        return value.get<bool>();
    }

    std::expected<std::string, std::string> window() const {
        auto label = call.optional_string("window");
        if (!label) return std::unexpected(label.error());
        return label->value_or(call.message.window_label);
    }
};

Answer make_new(MenuCall const& c) {
    auto id = c.call.optional_string("id");
    if (!id) return std::unexpected(id.error());
    auto menu = make_menu(c.table, *id, c.argument("items"));
    if (!menu) return std::unexpected(menu.error());
    return (*menu)->rid;
}

Answer insert_at(MenuCall const& c, std::optional<std::size_t> position) {
    auto menu = c.menu();
    if (!menu) return std::unexpected(menu.error());
    auto done = (*menu)->insert(c.table, c.argument("items"), position);
    if (!done) return std::unexpected(done.error());
    return nullptr;
}

Answer insert(MenuCall const& c) {
    auto position = required_unsigned(c.call, "position");
    if (!position) return std::unexpected(position.error());
    return insert_at(c, *position);
}

Answer remove(MenuCall const& c) {
    auto menu = c.menu();
    if (!menu) return std::unexpected(menu.error());
    auto item = required_unsigned(c.call, "item");
    if (!item) return std::unexpected(item.error());
    auto index = (*menu)->index_of(*item);
    return index && (*menu)->remove_at(*index);
}

Answer remove_at(MenuCall const& c) {
    auto menu = c.menu();
    if (!menu) return std::unexpected(menu.error());
    auto position = required_unsigned(c.call, "position");
    if (!position) return std::unexpected(position.error());
    return (*menu)->remove_at(*position) != nullptr;
}

Answer items(MenuCall const& c) {
    auto menu = c.menu();
    if (!menu) return std::unexpected(menu.error());
    Json out = Json::array();
    for (auto const& item : (*menu)->items) out.push_back(item->to_json());
    return out;
}

Answer get(MenuCall const& c) {
    auto menu = c.menu();
    if (!menu) return std::unexpected(menu.error());
    auto id = c.call.required_string("id");
    if (!id) return std::unexpected(id.error());
    for (auto const& item : (*menu)->items)
        if (item->state.id == *id) return item->to_json();
    return nullptr;
}

// "at": a point of the web view in page pixels; without it the menu opens at the pointer.
Answer popup(MenuCall const& c) {
    auto menu = c.menu();
    if (!menu) return std::unexpected(menu.error());
    auto window = c.window();
    if (!window) return std::unexpected(window.error());
    std::optional<std::pair<int, int>> at;
    if (auto point = c.argument("at"); !point.is_null()) {
        if (!point.is_object() || !point.value("x", Json()).is_number() || !point.value("y", Json()).is_number())
            return std::unexpected(c.call.argument_error("at", "expected an object with the numbers x and y"));
        // Far outside any window, but within what an int holds.
        auto coordinate = [&](const char* key) { return int(std::clamp(point.at(key).get<double>(), -1e6, 1e6)); };
        at = {coordinate("x"), coordinate("y")};
    }
    auto shown = popup_menu(c.app, *menu, *window, at);
    if (!shown) return std::unexpected(shown.error());
    return nullptr;
}

Answer set_as_window_menu(MenuCall const& c) {
    auto menu = c.optional_menu();
    if (!menu) return std::unexpected(menu.error());
    auto window = c.window();
    if (!window) return std::unexpected(window.error());
    auto set = set_window_menu(c.app, *window, *menu);
    if (!set) return std::unexpected(set.error());
    return nullptr;
}

// The application's menu is the menu bar of every open window.
Answer set_as_app_menu(MenuCall const& c) {
    auto menu = c.optional_menu();
    if (!menu) return std::unexpected(menu.error());
    std::vector<std::string> labels;
    for (auto const& [label, entry] : detail::core_of(c.app).windows) labels.push_back(label);
    for (auto const& label : labels)
        if (auto set = set_window_menu(c.app, label, *menu); !set) return std::unexpected(set.error());
    return nullptr;
}

// Reads or changes one item; a change is shown at once wherever the item is shown.
template <typename Change>
Answer change_item(MenuCall const& c, Change change) {
    auto item = c.item();
    if (!item) return std::unexpected(item.error());
    if (auto changed = change(**item); !changed) return std::unexpected(changed.error());
    (*item)->refresh();
    return nullptr;
}

using Changed = std::expected<void, std::string>;

Answer set_text(MenuCall const& c) {
    auto text = c.call.required_string("text");
    if (!text) return std::unexpected(text.error());
    return change_item(c, [&](MenuItem& item) -> Changed { item.state.text = *text; return {}; });
}

Answer set_enabled(MenuCall const& c) {
    auto enabled = c.flag("enabled");
    if (!enabled) return std::unexpected(enabled.error());
    return change_item(c, [&](MenuItem& item) -> Changed { item.state.enabled = *enabled; return {}; });
}

Answer set_checked(MenuCall const& c) {
    auto checked = c.flag("checked");
    if (!checked) return std::unexpected(checked.error());
    return change_item(c, [&](MenuItem& item) -> Changed {
        if (item.state.kind != MenuItemKind::Check)
            return std::unexpected("menu item " + std::to_string(item.rid) + " is not a check item");
        item.state.checked = *checked;
        return {};
    });
}

Answer is_checked(MenuCall const& c) {
    auto item = c.item();
    if (!item) return std::unexpected(item.error());
    if ((*item)->state.kind != MenuItemKind::Check)
        return std::unexpected("menu item " + std::to_string((*item)->rid) + " is not a check item");
    return (*item)->state.checked;
}

// A null accelerator takes it away.
Answer set_accelerator(MenuCall const& c) {
    auto accelerator = c.call.optional_string("accelerator");
    if (!accelerator) return std::unexpected(accelerator.error());
    if (*accelerator)
        if (auto valid = gtk_accelerator_of(**accelerator); !valid) return std::unexpected(valid.error());
    return change_item(c, [&](MenuItem& item) -> Changed { item.state.accelerator = *accelerator; return {}; });
}

// An image resource of the page, shown at menu size; a null icon takes it away.
Answer set_icon(MenuCall const& c) {
    GObjectPtr<GdkPixbuf> icon;
    if (!c.argument("icon").is_null()) {
        auto image = c.resource<Image>("icon", "image");
        if (!image) return std::unexpected(image.error());
        auto const& source = **image;
        if (source.width == 0 || source.height == 0) return std::unexpected("the image is empty");
        auto bytes = GBytesPtr(g_bytes_new(source.rgba.data(), source.rgba.size()));
        auto full = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, int(source.width),
                                                    int(source.height), int(source.width) * 4));
        int side = 16;
        if (int(source.width) <= side && int(source.height) <= side) icon = std::move(full);
        else icon = adopt(gdk_pixbuf_scale_simple(full.get(), side, side, GDK_INTERP_BILINEAR));
    }
    return change_item(c, [&](MenuItem& item) -> Changed { item.icon = std::move(icon); return {}; });
}

template <typename Read>
Answer read_item(MenuCall const& c, Read read) {
    auto item = c.item();
    if (!item) return std::unexpected(item.error());
    return read((*item)->state);
}

using Command = Answer (*)(MenuCall const&);

constexpr std::array<std::pair<std::string_view, Command>, 22> COMMANDS{{
    {"new", make_new},
    {"create_default",
     [](MenuCall const& c) -> Answer { return make_default_menu(c.table, c.app.context().package.name)->rid; }},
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
    {"set_as_windows_menu_for_nsapp", [](MenuCall const&) -> Answer { return nullptr; }},
    {"set_as_help_menu_for_nsapp", [](MenuCall const&) -> Answer { return nullptr; }},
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
    auto found = std::ranges::find(COMMANDS, command, &std::pair<std::string_view, Command>::first);
    if (found == COMMANDS.end()) return false;
    auto* view = calling_view(app, call);
    if (!view) {
        call.resolver.reject("the calling window is gone");
        return true;
    }
    auto answer = found->second(MenuCall{app, call, resources_of(view)});
    if (answer) call.resolver.resolve(std::move(*answer));
    else call.resolver.reject(answer.error());
    return true;
}

} // namespace webshell::detail
