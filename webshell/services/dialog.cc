#include "webshell/services/dialog.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/message_kind.h"
#include "webshell/detail/message_text.h"

#include <future>

namespace webshell {
namespace {

// A dialog that GTK keeps until it is destroyed.
using ToplevelPtr = detail::GOwned<GtkWidget, gtk_widget_destroy>;

GtkWidget* make_message_dialog(MessageDialogRequest const& request, std::string const& default_title) {
    auto* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, detail::gtk_message_type(request.kind), GTK_BUTTONS_OK,
                                          "%s", request.text.c_str());
    detail::fit_message_text(GTK_MESSAGE_DIALOG(dialog));
    auto const& title = request.title.empty() ? default_title : request.title;
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    return dialog;
}

using ClosedSignal = std::shared_ptr<std::promise<void>>;

void on_message_closed_cb(GtkWidget*, gpointer data) { (*static_cast<ClosedSignal*>(data))->set_value(); }

} // namespace

namespace detail {

GtkMessageType gtk_message_type(MessageKind kind) {
    switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Info: break;
    }
    return GTK_MESSAGE_INFO;
}

} // namespace detail

void DialogService::blocking_message(MessageDialogRequest const& request) const {
    if (!m_app) return;
    auto const& app = *m_app;
    auto default_title = app.context().package.name;
    if (detail::core_of(app).on_main_thread()) {
        ToplevelPtr dialog(make_message_dialog(request, default_title));
        gtk_dialog_run(GTK_DIALOG(dialog.get()));
        return;
    }
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    bool posted = app.run_on_main_thread([request, default_title, closed] {
        auto* dialog = make_message_dialog(request, default_title);
        // The promise is kept by the handler until the dialog is gone, however it goes.
        g_signal_connect_swapped(dialog, "response", G_CALLBACK(gtk_widget_destroy), dialog);
        detail::connect_owned(dialog, "destroy", G_CALLBACK(on_message_closed_cb),
                              std::make_unique<ClosedSignal>(closed));
        gtk_widget_show_all(dialog);
    });
    if (!posted) return;
    done.wait();
}

namespace {

// Owned by the dialog's "response" handler, so that it goes when the dialog goes, answered or not.
struct FolderPick {
    FolderDialogDone on_done;
    // The dialog's own reference, taken at creation and dropped once it has answered.
    detail::GObjectPtr<GtkFileChooserNative> dialog;
};

void on_folder_response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto& pick = *static_cast<FolderPick*>(data);
    auto on_done = std::exchange(pick.on_done, nullptr);
    std::optional<std::filesystem::path> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        detail::GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
        if (name) folder.emplace(name.get());
    }
    // The signal emission keeps the dialog alive until it returns.
    pick.dialog.reset();
    if (on_done) on_done(std::move(folder));
}

// Main thread. Answers through the "response" signal only: the loop is never nested.
void show_folder_dialog(FolderDialogRequest const& request, FolderDialogDone on_done) {
    auto* title = request.title ? request.title->c_str() : nullptr;
    auto dialog = detail::adopt(
        gtk_file_chooser_native_new(title, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
    if (request.directory)
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog.get()), request.directory->c_str());
    auto* native = GTK_NATIVE_DIALOG(dialog.get());
    detail::connect_owned(native, "response", G_CALLBACK(on_folder_response_cb),
                          std::make_unique<FolderPick>(std::move(on_done), std::move(dialog)));
    gtk_native_dialog_show(native);
}

} // namespace

void DialogService::pick_folder(FolderDialogRequest request, FolderDialogDone on_done) const {
    if (!m_app) return;
    // Always posted, even from the main thread, so that the caller never waits for the dialog.
    m_app->run_on_main_thread([request = std::move(request), on_done = std::move(on_done)]() mutable {
        show_folder_dialog(request, std::move(on_done));
    });
}

} // namespace webshell
