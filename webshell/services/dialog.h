#pragma once
// Native dialogs. Every dialog is shown on the main thread; the blocking forms may be called from any
// thread, the main thread included (there the dialog runs its own nested loop).

#include "webshell/app.h"
#include "webshell/message_kind.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace webshell {

// A folder picker's settings; what is left unset keeps the toolkit's default.
struct FolderDialogRequest {
    std::optional<std::string> title;
    std::optional<std::string> directory; // the start folder, handed to the toolkit unchecked
};

// The chosen folder as the file system names it (its bytes need not be UTF-8), or none when the
// user cancelled.
using FolderDialogDone = std::function<void(std::optional<std::filesystem::path>)>;

struct MessageDialogRequest {
    std::string title;
    std::string text;
    MessageKind kind = MessageKind::Info;
};

class DialogService : public Service {
public:
    std::string_view name() const override { return "dialog"; }
    void initialize(App const& app) override { m_app.emplace(app); }

    // One OK button, no parent window; returns once the user has closed the dialog, or at once when
    // the event loop no longer takes work.
    void blocking_message(MessageDialogRequest const& request) const;

    // From any thread, without waiting: the dialog is shown on the main thread, which stays free
    // while it is open, and `on_done` is called there exactly once when it closes. When the event
    // loop no longer takes work, `on_done` is dropped without being called.
    void pick_folder(FolderDialogRequest request, FolderDialogDone on_done) const;

    // The page side: window.alert and window.confirm answered by native dialogs, and the commands
    // "message", "open" and "save". Each command shows its dialog without waiting for it and is
    // answered when the dialog closes.
    std::vector<std::string> page_scripts() const override;
    bool handle(std::string_view command, Invoke& call) override;

private:
    std::optional<App> m_app;
};

} // namespace webshell
