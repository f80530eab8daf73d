#pragma once
// Native menus that pages build by command.
//
// Menus and their items are resources of the page that made them, named by id in the page's
// resource table. They are the model; GTK widgets are only views of it, made when a menu is shown
// (as a pop-up or as a window's menu bar). A menu may be shown in several places at once, so every
// change to the model is carried to each of its live views. A view holds on to the model it shows,
// so a window's menu bar outlives the page that made it, and it leaves the model when GTK destroys it.
//
// An item is described by a JSON object; what it holds decides its kind:
//   {"text": "Open", "id"?: "open", "enabled"?: true, "accelerator"?: "CmdOrCtrl+O"}  a plain item
//   {..., "checked": false}                                   a check item
//   {"text": "Edit", "items": [...]}                          an item opening a submenu
//   {"separator": true}                                       a separator
//   {"predefined": "copy", "text"?: ...}                      an item doing a native action: quit,
//     close_window, minimize, maximize, undo, redo, cut, copy, paste or select_all
// Activating a plain or check item reports its id to the page of the window it was shown in.
// Main thread only.

#include "webshell/detail/internal.h"

#include "webshell/detail/glib_ptr.h"
#include "webshell/detail/resources.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace webshell::detail {

class Menu;

enum class MenuItemKind { Normal, Check, Submenu, Separator, Predefined };

struct MenuItemState {
    MenuItemKind kind = MenuItemKind::Normal;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<std::string> accelerator; // as the page wrote it
    std::string predefined;                  // the action of a predefined item
};

class MenuItem final : public Resource, public std::enable_shared_from_this<MenuItem> {
public:
    ResourceId rid = 0;
    MenuItemState state;
    GObjectPtr<GdkPixbuf> icon;
    std::shared_ptr<Menu> submenu;
    std::vector<GtkWidget*> views; // live widgets showing the item; GTK owns them

    // Shows a change of the item in every view; `keep` (the widget that made the change) stays.
    void refresh(GtkWidget* keep = nullptr);
    nlohmann::json to_json() const;
};

class Menu final : public Resource, public std::enable_shared_from_this<Menu> {
public:
    ResourceId rid = 0;
    std::string id;
    int depth = 0; // how many submenus down it sits: 0 for a menu that a page made
    std::vector<std::shared_ptr<MenuItem>> items;
    std::vector<GtkWidget*> shells; // live menus and menu bars showing this menu; GTK owns them

    // Adds items made from descriptions (one or an array) at `position`, none meaning the end.
    // Nothing is added when a description is wrong.
    std::expected<void, std::string> insert(ResourceTable& table, nlohmann::json const& descriptions,
                                            std::optional<std::size_t> position);
    // The removed item, which stays a resource of the page; null past the end.
    std::shared_ptr<MenuItem> remove_at(std::size_t position);
    std::optional<std::size_t> index_of(ResourceId item) const;
};

// A new menu, added to `table` with all its items and submenus.
std::expected<std::shared_ptr<Menu>, std::string> make_menu(ResourceTable& table, std::optional<std::string> id,
                                                            nlohmann::json const& descriptions);
// The application's name with Quit, then Edit and Window submenus.
std::shared_ptr<Menu> make_default_menu(ResourceTable& table, std::string const& app_name);

// Shows the menu over the window's web view, at a point of it (page pixels) or at the pointer.
std::expected<void, std::string> popup_menu(App const& app, std::shared_ptr<Menu> const& menu,
                                            std::string const& window, std::optional<std::pair<int, int>> at);
// Puts the menu in the window's menu bar; none takes the menu bar away.
std::expected<void, std::string> set_window_menu(App const& app, std::string const& window,
                                                 std::shared_ptr<Menu> const& menu);

// Reports the activation of a page-defined item to the page of the window it was shown in.
void menu_item_activated(App const& app, std::string const& window, std::string const& item_id);

} // namespace webshell::detail
