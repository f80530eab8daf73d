/*
 * Turns JSON menu descriptions into Menu and MenuItem model objects registered in a resource
 * table, and builds GTK widgets that show them as pop-ups or window menu bars. parse_list and
 * parse_item check a whole description tree before make_item creates any resource, so a refused
 * description leaves the table and menu as they were. Each built widget carries a ViewLink holding
 * the app, the model object and its window context. Menus record their shell widgets and items
 * record their widgets, and a destroy handler drops each widget from its list. insert, remove_at
 * and refresh walk those lists to update every live view. An activation either runs a native
 * predefined action on its window or reports the item's id as a "menu-event".
 */
#include "webshell/detail/menus.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/events.h"
#include "webshell/detail/menu_accelerator.h"
#include "webshell/detail/window_lookup.h"

#include <array>

namespace webshell::detail {
namespace {

using Json = nlohmann::json;
using GdkEventPtr = GOwned<GdkEvent, gdk_event_free>;
// A pop-up menu that GTK keeps until it is destroyed.
using ToplevelPtr = GOwned<GtkWidget, gtk_widget_destroy>;

// ---- Predefined items: native actions on the window the item was shown in.

using Action = void (*)(App const& app, WindowEntry const& window);

// One row of the predefined table: the name matched against the "predefined" field, the default
// label, a default accelerator in page notation (null for none), and the native action.
struct Predefined {
    std::string_view name;
    const char* text;
    const char* accelerator;
    Action action;
};

// The template argument must be a char array with static storage, which is why the editing command
// macros are first copied into the named constexpr arrays below.
template <const char* COMMAND>
void edit(App const&, WindowEntry const& window) {
    webkit_web_view_execute_editing_command(window.view, COMMAND);
}

// Every window is asked to close, as when the user closes it, so that the shell's own close handling runs.
void quit(App const& app, WindowEntry const&) {
    // The windows are gathered first so that the window map is not walked while a close handler
    // changes it.
    std::vector<GtkWindow*> windows;
    for (auto const& [label, entry] : core_of(app).windows) windows.push_back(entry.window);
    for (auto* window : windows) gtk_window_close(window);
}

// A single Maximize entry toggles: a maximized window is restored, any other window is maximized.
void toggle_maximize(App const&, WindowEntry const& window) {
    if (gtk_window_is_maximized(window.window)) gtk_window_unmaximize(window.window);
    else gtk_window_maximize(window.window);
}

constexpr char UNDO[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char REDO[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char CUT[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char COPY[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char PASTE[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char SELECT_ALL[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

// Accelerators use CmdOrCtrl, which gtk_accelerator_of maps to GTK's primary modifier.
constexpr std::array<Predefined, 10> PREDEFINED{{
    {"quit", "Quit", "CmdOrCtrl+Q", quit},
    {"close_window", "Close Window", "CmdOrCtrl+W",
     [](App const&, WindowEntry const& window) { gtk_window_close(window.window); }},
    {"minimize", "Minimize", nullptr, [](App const&, WindowEntry const& window) { gtk_window_iconify(window.window); }},
    {"maximize", "Maximize", nullptr, toggle_maximize},
    {"undo", "Undo", "CmdOrCtrl+Z", edit<UNDO>},
    {"redo", "Redo", "CmdOrCtrl+Shift+Z", edit<REDO>},
    {"cut", "Cut", "CmdOrCtrl+X", edit<CUT>},
    {"copy", "Copy", "CmdOrCtrl+C", edit<COPY>},
    {"paste", "Paste", "CmdOrCtrl+V", edit<PASTE>},
    {"select_all", "Select All", "CmdOrCtrl+A", edit<SELECT_ALL>},
}};

// Linear search over the table; the returned pointer points into static storage, so it never
// dangles. An unknown name gives null.
Predefined const* predefined(std::string_view name) {
    for (auto const& each : PREDEFINED)
        if (each.name == name) return &each;
    return nullptr;
}

// ---- Descriptions: checked whole before anything is made, so that a wrong one changes nothing.

struct ParsedItem {
    // Holds everything the page can later read back; children are only set when submenu is true.
    MenuItemState state;
    bool submenu = false;
    std::vector<ParsedItem> children;
};

// Gives an empty optional when the key is missing or null, the value when it has the wanted type,
// and an error otherwise; for example {"enabled": "yes"} gives: menu item field "enabled" must be
// true or false.
std::expected<std::optional<Json>, std::string> field(Json const& description, const char* key,
                                                      bool (Json::*is_type)() const noexcept, const char* type) {
    if (!description.contains(key) || description.at(key).is_null()) return std::optional<Json>{};
    auto const& value = description.at(key);
    if (!(value.*is_type)()) return std::unexpected(std::string("menu item field \"") + key + "\" must be " + type);
    return std::optional<Json>{value};
}

// Deeper menus serve no one, and building, showing or freeing an unbounded nesting would use up the
// stack.
constexpr int MAX_SUBMENU_DEPTH = 16;

// Declared ahead because parse_item and parse_list call each other for nested submenus.
std::expected<std::vector<ParsedItem>, std::string> parse_list(Json const& descriptions, int depth);

std::expected<ParsedItem, std::string> parse_item(Json const& description, int depth) {
    if (!description.is_object()) return std::unexpected("a menu item must be an object");
    auto id = field(description, "id", &Json::is_string, "a string");
    auto text = field(description, "text", &Json::is_string, "a string");
    auto enabled = field(description, "enabled", &Json::is_boolean, "true or false");
    auto checked = field(description, "checked", &Json::is_boolean, "true or false");
    auto accelerator = field(description, "accelerator", &Json::is_string, "a string");
    auto items = field(description, "items", &Json::is_array, "an array");
    auto separator = field(description, "separator", &Json::is_boolean, "true or false");
    auto action = field(description, "predefined", &Json::is_string, "a string");
    // Every field's type is checked before any is used, and the first failure in this order is the
    // one reported.
    for (auto const* each : {&id, &text, &enabled, &checked, &accelerator, &items, &separator, &action})
        if (!*each) return std::unexpected(each->error());

    // "separator": false counts as no separator, so it can sit beside any other kind without a
    // conflict.
    bool is_separator = *separator && (*separator)->get<bool>();
    // Each present kind field adds one; {"checked": true, "items": []} sums to 2 and is refused,
    // since even an empty "items" array counts.
    if (int(bool(*checked)) + int(bool(*items)) + int(is_separator) + int(bool(*action)) > 1)
        return std::unexpected("a menu item is only one of: a check item, a submenu, a separator, a predefined item");

    ParsedItem parsed;
    auto& state = parsed.state;
    // A predefined item takes its default label and accelerator here; the "text" and "accelerator"
    // fields are applied later, so they override these defaults.
    if (*action) {
        auto const* known = predefined((*action)->get<std::string>());
        if (!known) return std::unexpected("unknown predefined menu item \"" + (*action)->get<std::string>() + "\"");
        state.kind = MenuItemKind::Predefined;
        state.predefined = known->name;
        state.text = known->text;
        if (known->accelerator) state.accelerator = known->accelerator;
    }
    if (*checked) {
        state.kind = MenuItemKind::Check;
        state.checked = (*checked)->get<bool>();
    }
    if (is_separator) state.kind = MenuItemKind::Separator;
    if (*items) {
        // A page's own menu parses at depth 0 and each submenu adds one, so an item at depth 16
        // may not open a further submenu.
        if (depth == MAX_SUBMENU_DEPTH)
            return std::unexpected("submenus nest at most " + std::to_string(MAX_SUBMENU_DEPTH) + " levels deep");
        auto children = parse_list(**items, depth + 1);
        if (!children) return std::unexpected(children.error());
        state.kind = MenuItemKind::Submenu;
        parsed.submenu = true;
        parsed.children = std::move(*children);
    }
    if (*id) state.id = (*id)->get<std::string>();
    if (*text) state.text = (*text)->get<std::string>();
    if (*enabled) state.enabled = (*enabled)->get<bool>();
    // The accelerator is only validated here and stored as the page wrote it; accelerator_key
    // converts it again whenever a view is built.
    if (*accelerator) {
        auto written = (*accelerator)->get<std::string>();
        if (auto valid = gtk_accelerator_of(written); !valid) return std::unexpected(valid.error());
        state.accelerator = written;
    }
    return parsed;
}

// A null description yields no items and a lone object yields one; for an array, the first invalid
// element aborts the whole list, so no partial result is returned.
std::expected<std::vector<ParsedItem>, std::string> parse_list(Json const& descriptions, int depth) {
    std::vector<ParsedItem> out;
    if (descriptions.is_null()) return out;
    if (!descriptions.is_array()) {
        auto one = parse_item(descriptions, depth);
        if (!one) return std::unexpected(one.error());
        out.push_back(std::move(*one));
        return out;
    }
    for (auto const& each : descriptions) {
        auto item = parse_item(each, depth);
        if (!item) return std::unexpected(item.error());
        out.push_back(std::move(*item));
    }
    return out;
}

// Items without an id of their own go by their resource id. `depth` is that of the menu the item goes in.
std::shared_ptr<MenuItem> make_item(ResourceTable& table, ParsedItem const& parsed, int depth) {
    // The item is added to the table before its submenu and children, so its rid comes first. An
    // item without an id takes its rid as text; rid 7 gives the id "7".
    auto item = std::make_shared<MenuItem>();
    item->state = parsed.state;
    item->rid = table.add(item);
    if (item->state.id.empty()) item->state.id = std::to_string(item->rid);
    // The submenu shares the item's id and sits one level deeper, and its children are made at
    // that depth, so a later insert into it is still bounded by MAX_SUBMENU_DEPTH.
    if (parsed.submenu) {
        auto submenu = std::make_shared<Menu>();
        submenu->rid = table.add(submenu);
        submenu->id = item->state.id;
        submenu->depth = depth + 1;
        for (auto const& child : parsed.children) submenu->items.push_back(make_item(table, child, submenu->depth));
        item->submenu = std::move(submenu);
    }
    return item;
}

// ---- Views.

struct ShellContext {
    // The window's label, looked up again at activation time, so a closed window simply finds
    // nothing.
    std::string window;
    GtkAccelGroup* accels = nullptr; // the window's, for a menu bar; none for a pop-up
};

// What a widget shows and where; it hangs on the widget, so it lives exactly as long as the widget.
struct ViewLink {
    // Each link has either a menu (from fill_shell) or an item (from build_item), never both; the
    // shared pointer keeps that model object alive while the widget exists.
    App app;
    std::shared_ptr<Menu> menu;     // of a menu or menu bar
    std::shared_ptr<MenuItem> item; // of an item
    ShellContext context;
};

// Object-data key under which each view widget keeps its link.
constexpr const char* LINK_KEY = "webshell-menu-view";

// Null for a widget that was given no link.
ViewLink* link_of(GtkWidget* widget) { return static_cast<ViewLink*>(g_object_get_data(G_OBJECT(widget), LINK_KEY)); }

// Drops the dying widget from the shells list of its menu or the views list of its item, whichever
// the link holds.
void on_view_destroyed_cb(GtkWidget* widget, gpointer data) {
    auto* link = static_cast<ViewLink*>(data);
    std::erase(link->menu ? link->menu->shells : link->item->views, widget);
}

// The link belongs to the widget's object data and is freed by its destroy function; the returned
// raw pointer is what the destroy and activate handlers receive.
ViewLink* attach_link(GtkWidget* widget, ViewLink link) {
    auto made = std::make_unique<ViewLink>(std::move(link));
    auto* attached = made.get();
    auto owned = hand_over(std::move(made));
    g_object_set_data_full(G_OBJECT(widget), LINK_KEY, owned.data, owned.destroy);
    g_signal_connect(widget, "destroy", G_CALLBACK(on_view_destroyed_cb), attached);
    return attached;
}

// Does nothing when the window has gone or the name is not in the table.
void run_predefined(App const& app, std::string const& window, std::string_view name) {
    auto found = find_window(app, window);
    auto const* known = predefined(name);
    if (found && known) known->action(app, *found);
}

// A check item first reads its new state from the toggled widget and rebuilds its other views,
// keeping this one. A predefined item then runs its native action; any other item reports its id.
void on_item_activated_cb(GtkMenuItem* widget, gpointer data) {
    // Copies: what the handlers below do may take the widget, and its link, away.
    auto link = *static_cast<ViewLink*>(data);
    // The copied link holds its own shared pointer, so this reference stays valid even if the
    // widget is destroyed.
    auto& state = link.item->state;
    if (state.kind == MenuItemKind::Check) {
        state.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
        link.item->refresh(GTK_WIDGET(widget));
    }
    if (state.kind == MenuItemKind::Predefined) run_predefined(link.app, link.context.window, state.predefined);
    else menu_item_activated(link.app, link.context.window, state.id);
}

// No key when there is no accelerator, when it cannot be converted, or when GTK parses it to key
// 0.
std::optional<std::pair<guint, GdkModifierType>> accelerator_key(std::optional<std::string> const& written) {
    if (!written) return std::nullopt;
    auto gtk = gtk_accelerator_of(*written);
    if (!gtk) return std::nullopt;
    guint key = 0;
    GdkModifierType modifiers{};
    gtk_accelerator_parse(gtk->c_str(), &key, &modifiers);
    if (key == 0) return std::nullopt;
    return std::pair{key, modifiers};
}

// The label always shows the accelerator. Only a menu bar's context has an accel group, so only
// there does the key work while the menu is closed. An item with an icon gets a box with the image
// before the label, 6 pixels apart.
GtkWidget* item_content(MenuItem const& item, GtkWidget* widget, ShellContext const& context) {
    auto* label = gtk_accel_label_new(item.state.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (auto key = accelerator_key(item.state.accelerator)) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key->first, key->second);
        if (context.accels)
            gtk_widget_add_accelerator(widget, "activate", context.accels, key->first, key->second, GtkAccelFlags(0));
    }
    if (!item.icon) return label;
    auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(item.icon.get()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    return box;
}

void fill_shell(App const& app, std::shared_ptr<Menu> const& menu, GtkMenuShell* shell, ShellContext const& context);

// Builds one widget for an item, with its submenu built recursively, links it to the model and
// records it in the item's views.
GtkWidget* build_item(App const& app, std::shared_ptr<MenuItem> const& item, ShellContext const& context) {
    auto const& state = item->state;
    GtkWidget* widget = nullptr;
    if (state.kind == MenuItemKind::Separator) widget = gtk_separator_menu_item_new();
    else if (state.kind == MenuItemKind::Check) widget = gtk_check_menu_item_new();
    else widget = gtk_menu_item_new();
    if (state.kind != MenuItemKind::Separator) {
        gtk_container_add(GTK_CONTAINER(widget), item_content(*item, widget, context));
        gtk_widget_set_sensitive(widget, state.enabled);
    }
    // Before the activation handler: setting a check item activates it.
    if (state.kind == MenuItemKind::Check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), state.checked);
    // Nested items get the same context, so their accelerators join the same window group and
    // their activations report to the same window.
    if (item->submenu) {
        auto* submenu = gtk_menu_new();
        fill_shell(app, item->submenu, GTK_MENU_SHELL(submenu), context);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    }
    // Separators get a link too, so refresh can rebuild them and the destroy handler removes them
    // from views.
    auto* link = attach_link(widget, {app, nullptr, item, context});
    // Submenu items only open their submenu, and separators do nothing, so neither is connected to
    // the activate handler.
    if (state.kind != MenuItemKind::Separator && state.kind != MenuItemKind::Submenu)
        g_signal_connect(widget, "activate", G_CALLBACK(on_item_activated_cb), link);
    item->views.push_back(widget);
    gtk_widget_show_all(widget);
    return widget;
}

// Links the shell to the menu before adding items, so insert can find the app and context of every
// shell the menu appears in.
void fill_shell(App const& app, std::shared_ptr<Menu> const& menu, GtkMenuShell* shell, ShellContext const& context) {
    attach_link(GTK_WIDGET(shell), {app, menu, nullptr, context});
    menu->shells.push_back(GTK_WIDGET(shell));
    for (auto const& item : menu->items) gtk_menu_shell_append(shell, build_item(app, item, context));
}

// The child's position among the parent's children, or -1 if it is not among them.
int index_in(GtkWidget* parent, GtkWidget* child) {
    GListPtr children(gtk_container_get_children(GTK_CONTAINER(parent)));
    return g_list_index(children.get(), child);
}

// One group per window, made when the window first gets a menu bar; items of its menu bars add
// their accelerators to it, and leave it when they are destroyed.
GtkAccelGroup* accels_of(GtkWindow* window) {
    // The group lives in the window's object data, so a second call returns the same group instead
    // of adding another.
    constexpr const char* KEY = "webshell-menu-accels";
    if (auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(window), KEY))) return group;
    auto* group = gtk_accel_group_new();
    // The reference from gtk_accel_group_new goes to the window's data and is dropped with it.
    auto owned = hand_over(adopt(group));
    g_object_set_data_full(G_OBJECT(window), KEY, owned.data, owned.destroy);
    gtk_window_add_accel_group(window, group);
    return group;
}

// A pop-up is closed before the chosen item is activated: it goes once the activation is over.
void on_popup_closed_cb(GtkMenuShell* shell, gpointer) {
    // The idle callback holds its own reference to the menu, so the widget is still valid when it
    // is destroyed after the activation handlers have run.
    idle_once(G_PRIORITY_DEFAULT_IDLE, [menu = GRef(retain(GTK_WIDGET(shell)))] { gtk_widget_destroy(menu.get()); });
}

// Names used for the "kind" field of to_json.
const char* kind_name(MenuItemKind kind) {
    switch (kind) {
    case MenuItemKind::Check: return "check";
    case MenuItemKind::Submenu: return "submenu";
    case MenuItemKind::Separator: return "separator";
    case MenuItemKind::Predefined: return "predefined";
    case MenuItemKind::Normal: break;
    }
    return "normal";
}

} // namespace

// Views are walked over a copy because destroying a widget erases it from views. Widgets that are
// the kept one, unlinked or unparented are skipped; every other view is replaced by a fresh widget
// at the same index in the same parent.
void MenuItem::refresh(GtkWidget* keep) {
    for (auto* old : std::vector(views)) {
        auto* parent = gtk_widget_get_parent(old);
        auto* link = link_of(old);
        if (old == keep || !link || !parent) continue;
        // App and context are copied out because destroying the old widget frees its link.
        auto app = link->app;
        auto context = link->context;
        int index = index_in(parent, old);
        gtk_widget_destroy(old);
        gtk_menu_shell_insert(GTK_MENU_SHELL(parent), build_item(app, shared_from_this(), context), index);
    }
}

// "accelerator" is null when there is none; "checked", "submenu" (its rid) and "predefined" appear
// only for items of the matching kind.
Json MenuItem::to_json() const {
    Json out{{"rid", rid},
             {"id", state.id},
             {"kind", kind_name(state.kind)},
             {"text", state.text},
             {"enabled", state.enabled},
             {"accelerator", state.accelerator ? Json(*state.accelerator) : Json(nullptr)}};
    if (state.kind == MenuItemKind::Check) out["checked"] = state.checked;
    if (submenu) out["submenu"] = submenu->rid;
    if (state.kind == MenuItemKind::Predefined) out["predefined"] = state.predefined;
    return out;
}

std::expected<void, std::string> Menu::insert(ResourceTable& table, Json const& descriptions,
                                              std::optional<std::size_t> position) {
    // Counted from the top of the tree, so that adding to a submenu cannot nest deeper than one
    // description could.
    auto parsed = parse_list(descriptions, depth);
    // Parsing and the position check both happen before any item is made, so a failure leaves the
    // menu and the table untouched.
    if (!parsed) return std::unexpected(parsed.error());
    // With 3 items and no position, items are appended at 3; position 4 fails with: position 4 is
    // past the end of the menu (3 items).
    auto at = position.value_or(items.size());
    if (at > items.size())
        return std::unexpected("position " + std::to_string(at) + " is past the end of the menu (" +
                               std::to_string(items.size()) + " items)");
    // Each item goes in at `at`, which then moves on, so [a, b] inserted at 1 into [x, y] gives
    // [x, a, b, y] in the model and in every shell.
    for (auto const& each : *parsed) {
        auto item = make_item(table, each, depth);
        items.insert(items.begin() + std::ptrdiff_t(at), item);
        for (auto* shell : std::vector(shells)) {
            auto* link = link_of(shell);
            gtk_menu_shell_insert(GTK_MENU_SHELL(shell), build_item(link->app, item, link->context), int(at));
        }
        ++at;
    }
    return {};
}

// Past the end, nothing changes and null comes back. Destroying each view erases it from
// item->views, hence the copy; submenu widgets go with their item widget.
std::shared_ptr<MenuItem> Menu::remove_at(std::size_t position) {
    if (position >= items.size()) return nullptr;
    auto item = items[position];
    items.erase(items.begin() + std::ptrdiff_t(position));
    for (auto* view : std::vector(item->views)) gtk_widget_destroy(view);
    return item;
}

// Linear search by rid; empty when the item is not directly in this menu.
std::optional<std::size_t> Menu::index_of(ResourceId item) const {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->rid == item) return i;
    return std::nullopt;
}

// Items are inserted before the menu is added, so a refused description adds no resource at all,
// and the menu's rid follows its items'. Without an id, the menu takes its rid as text.
std::expected<std::shared_ptr<Menu>, std::string> make_menu(ResourceTable& table, std::optional<std::string> id,
                                                            Json const& descriptions) {
    auto menu = std::make_shared<Menu>();
    if (auto made = menu->insert(table, descriptions, std::nullopt); !made) return std::unexpected(made.error());
    menu->rid = table.add(menu);
    menu->id = id.value_or(std::to_string(menu->rid));
    return menu;
}

// Three submenus: one named after the application holding Quit, then Edit and Window; value()
// would throw if make_menu refused.
std::shared_ptr<Menu> make_default_menu(ResourceTable& table, std::string const& app_name) {
    auto action = [](const char* name) { return Json{{"predefined", name}}; };
    Json separator{{"separator", true}};
    Json items = Json::array({
        {{"text", app_name}, {"items", {action("quit")}}},
        {{"text", "Edit"},
         {"items", {action("undo"), action("redo"), separator, action("cut"), action("copy"), action("paste"),
                    separator, action("select_all")}}},
        {{"text", "Window"}, {"items", {action("minimize"), action("maximize"), separator, action("close_window")}}},
    });
    // Made of known actions only, so it cannot be refused.
    return make_menu(table, "default", items).value();
}

std::expected<void, std::string> popup_menu(App const& app, std::shared_ptr<Menu> const& menu,
                                            std::string const& window, std::optional<std::pair<int, int>> at) {
    // Fails with target_window's error when the window cannot be found.
    auto entry = TRY(target_window(app, window));
    auto* toplevel = GTK_WIDGET(entry.window);
    auto* surface = gtk_widget_get_window(toplevel);
    // A window that is not realized or not mapped has nowhere to place a menu.
    if (!surface || !gtk_widget_get_mapped(toplevel)) return std::unexpected("window `" + window + "` is not shown");
    // A page's call comes with no input event to place the menu by and to take the pointer with:
    // one is made, at the point given or where the pointer is.
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(surface)));
    // A given point is in web-view coordinates and is translated to the toplevel's; otherwise the
    // pointer's position relative to the window's surface is used.
    int x = 0, y = 0;
    if (at) gtk_widget_translate_coordinates(GTK_WIDGET(entry.view), toplevel, at->first, at->second, &x, &y);
    else gdk_window_get_device_position(surface, pointer, &x, &y, nullptr);
    // A synthetic button press at that point with the seat's pointer, stamped with the current
    // time.
    GdkEventPtr trigger(gdk_event_new(GDK_BUTTON_PRESS));
    // The event holds a reference of its own to its window, dropped with the event.
    trigger->button.window = retain(surface).release();
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.x = x;
    trigger->button.y = y;
    gdk_event_set_device(trigger.get(), pointer);

    // Until it is released below, an error return destroys the unshown menu.
    ToplevelPtr shell(gtk_menu_new());
    // No accel group: the pop-up shows its accelerators but does not register them.
    fill_shell(app, menu, GTK_MENU_SHELL(shell.get()), {window, nullptr});
    gtk_menu_attach_to_widget(GTK_MENU(shell.get()), toplevel, nullptr);
    GdkRectangle rect{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(shell.get()), surface, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           trigger.get());
    // A menu GTK could not show, for example when the pointer cannot be grabbed, is reported as an
    // error.
    if (!gtk_widget_get_visible(shell.get())) return std::unexpected("the menu could not be shown");
    // Shown: it destroys itself once closed.
    g_signal_connect(shell.release(), "deactivate", G_CALLBACK(on_popup_closed_cb), nullptr);
    return {};
}

std::expected<void, std::string> set_window_menu(App const& app, std::string const& window,
                                                 std::shared_ptr<Menu> const& menu) {
    // Fails with target_window's error when the window cannot be found.
    auto entry = TRY(target_window(app, window));
    auto* box = gtk_widget_get_parent(GTK_WIDGET(entry.view));
    // The menu bar is packed in the box that holds the web view; a window laid out otherwise is
    // refused.
    if (!GTK_IS_BOX(box)) return std::unexpected("window `" + window + "` has no place for a menu bar");
    GListPtr children(gtk_container_get_children(GTK_CONTAINER(box)));
    for (auto* each = children.get(); each; each = each->next)
        if (GTK_IS_MENU_BAR(each->data)) gtk_widget_destroy(GTK_WIDGET(each->data));
    // A null menu only removes the menu bar.
    if (!menu) return {};

    auto* bar = gtk_menu_bar_new();
    // The menu bar's context carries the window's accel group, so its accelerators work while the
    // menu is closed.
    fill_shell(app, menu, GTK_MENU_SHELL(bar), {window, accels_of(entry.window)});
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    // Packed, then moved to index 0 so the bar sits above the web view.
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
    gtk_widget_show_all(bar);
    return {};
}

void menu_item_activated(App const& app, std::string const& window, std::string const& item_id) {
    // Emits "menu-event" with the item's id, sent to the window the item was shown in.
    emit_event(app, "menu-event", item_id, window);
}

} // namespace webshell::detail
