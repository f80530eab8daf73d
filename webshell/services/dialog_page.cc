/*
 * The "message", "open" and "save" commands, handled on the main thread by
 * `DialogService::handle`. Each handler first sets the answer the call gets if its dialog goes
 * unanswered. It then reads the arguments, rejecting at once on a bad one, and builds a dialog on
 * the caller's window when that window is found. The resolver then moves into a `PendingCall`
 * owned by the dialog's "response" handler, so the call outlives the handler's return. The page is
 * answered from the response callback.
 */
#include "webshell/services/dialog.h"

#include "webshell/detail/app_core.h"
#include "webshell/detail/message_kind.h"
#include "webshell/detail/message_text.h"
#include "webshell/detail/window_lookup.h"

// The page side of the dialog service: the commands that pages call and the script that replaces
// window.alert and window.confirm. Every dialog here is shown without a nested loop; the call is
// answered from the dialog's "response" signal.
namespace webshell {
namespace {
namespace page_dialogs {

using nlohmann::json;

// Owned by the dialog's signal handler and freed with the dialog. A dialog that goes without an
// answer (its window was destroyed) lets go of the resolver, which then sends its drop answer.
struct PendingCall {
    // Moved out of the call, so the call's own resolver is empty afterwards and cannot answer
    // again.
    Resolver resolver;
    // Only the file choosers read this, to choose between one path and an array.
    bool multiple = false;
    // A file chooser's own reference, taken at creation and dropped once it has answered.
    detail::GObjectPtr<GtkFileChooserNative> chooser;
};

// Null when the label matches no window; the dialogs are then shown without a parent.
GtkWindow* caller_window(App const& app, Invoke const& call) {
    auto found = detail::find_window(app, call.message.window_label);
    return found ? found->window : nullptr;
}

// An optional text of an options object; absent and null count as absent.
std::expected<std::optional<std::string>, std::string> option_text(Invoke const& call, json const& options,
                                                                   std::string const& key) {
    // Used for fields of the nested options object, which the `Invoke` readers do not reach; its
    // error text differs from theirs.
    if (!options.is_object() || !options.contains(key) || options.at(key).is_null()) return std::nullopt;
    if (!options.at(key).is_string()) return std::unexpected(call.argument_error(key, "expected a string"));
    return options.at(key).get<std::string>();
}

// False for a missing key, a non-object and any non-boolean value alike: malformed flags are
// ignored rather than rejected.
bool option_flag(json const& options, std::string const& key) {
    return options.is_object() && options.contains(key) && options.at(key).is_boolean() && options.at(key).get<bool>();
}

// --- "message": one, two or three kinds of buttons; answers whether the affirmative one was pressed.

struct ButtonSet {
    const char* affirmative;
    // Checked before adding a second button; a null pointer means only the affirmative button is
    // shown.
    const char* negative; // none for a plain message
    int affirmative_response;
    int negative_response;
};

std::expected<ButtonSet, std::string> button_set(Invoke const& call, std::optional<std::string> const& name) {
    // A missing name defaults to a single OK button.
    if (!name || *name == "ok") return ButtonSet{"_OK", nullptr, GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL};
    if (*name == "ok_cancel") return ButtonSet{"_OK", "_Cancel", GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL};
    if (*name == "yes_no") return ButtonSet{"_Yes", "_No", GTK_RESPONSE_YES, GTK_RESPONSE_NO};
    // Unknown names reject, naming the allowed values.
    return std::unexpected(call.argument_error("buttons", "expected \"ok\", \"ok_cancel\" or \"yes_no\""));
}

std::expected<MessageKind, std::string> message_kind(Invoke const& call, std::optional<std::string> const& name) {
    // A missing kind means Info.
    if (!name || *name == "info") return MessageKind::Info;
    if (*name == "warning") return MessageKind::Warning;
    if (*name == "error") return MessageKind::Error;
    return std::unexpected(call.argument_error("kind", "expected \"info\", \"warning\" or \"error\""));
}

struct MessageCall {
    std::string text;
    std::optional<std::string> title;
    MessageKind kind = MessageKind::Info;
    ButtonSet buttons;
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;
};

// Only "message" is required. The optional texts are read in one loop, and each TRY either unwraps
// a value or ends the read with that field's error. Kind and buttons are validated only after the
// texts.
std::expected<MessageCall, std::string> read_message_call(Invoke const& call) {
    auto const& args = call.message.payload;
    MessageCall out{TRY(call.required_string("message"))};
    std::optional<std::string> kind, buttons;
    for (auto [key, slot] : {std::pair{"title", &out.title}, std::pair{"kind", &kind}, std::pair{"buttons", &buttons},
                             std::pair{"okLabel", &out.ok_label}, std::pair{"cancelLabel", &out.cancel_label}})
        *slot = TRY(option_text(call, args, key));
    out.kind = TRY(message_kind(call, kind));
    out.buttons = TRY(button_set(call, buttons));
    return out;
}

void on_message_response_cb(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    // Any response other than OK or Yes resolves false, including closing the window. Destroying
    // the dialog then frees the `PendingCall`.
    pending->resolver.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_message(App const& app, Invoke& call) {
    // Set before anything else, so a dialog that is destroyed with its parent still answers false.
    call.resolver.answer_if_dropped(Answer::resolved(false));
    auto request = read_message_call(call);
    if (!request) return call.resolver.reject(request.error());
    auto* parent = caller_window(app, call);
    auto* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, detail::gtk_message_type(request->kind),
                                          GTK_BUTTONS_NONE, "%s", request->text.c_str());
    detail::fit_message_text(GTK_MESSAGE_DIALOG(dialog));
    auto const& buttons = request->buttons;
    if (buttons.negative) {
        // A custom label replaces the default text but keeps the button's response id, so the
        // answer does not depend on the label.
        auto const& label = request->cancel_label ? request->cancel_label->c_str() : buttons.negative;
        gtk_dialog_add_button(GTK_DIALOG(dialog), label, buttons.negative_response);
    }
    auto const& label = request->ok_label ? request->ok_label->c_str() : buttons.affirmative;
    gtk_dialog_add_button(GTK_DIALOG(dialog), label, buttons.affirmative_response);
    // The affirmative button is the default, so Enter confirms.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.affirmative_response);
    // An empty title falls back to the product name, the same as no title at all.
    auto const& title = request->title && !request->title->empty() ? *request->title : app.context().package.name;
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Modal only over a parent; a parentless dialog blocks no window.
    gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    detail::connect_owned(dialog, "response", G_CALLBACK(on_message_response_cb),
                          std::make_unique<PendingCall>(std::move(call.resolver)));
    gtk_widget_show_all(dialog);
}

// --- "open" and "save": the toolkit's file chooser; answers the chosen path, or null.

json chosen_files(GtkFileChooser* chooser, bool multiple) {
    if (!multiple) {
        detail::GCharPtr name(gtk_file_chooser_get_filename(chooser));
        // A cancelled pick or an empty selection gives null; `multiple` gives an array, possibly
        // empty.
        return name ? json(name.get()) : json(nullptr);
    }
    auto names = json::array();
    detail::StringSListPtr list(gtk_file_chooser_get_filenames(chooser));
    for (auto* item = list.get(); item; item = item->next) names.push_back(static_cast<char*>(item->data));
    return names;
}

void on_file_response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    // A cancel, or any other response, resolves null rather than rejecting.
    pending->resolver.resolve(response == GTK_RESPONSE_ACCEPT ? chosen_files(GTK_FILE_CHOOSER(dialog), pending->multiple)
                                                              : json(nullptr));
    // The signal emission keeps the dialog alive until it returns.
    pending->chooser.reset();
}

// Malformed entries are skipped, never rejected. Each extension becomes a glob, so "png" adds
// "*.png". An entry whose extensions are all non-strings still adds an empty filter.
void add_filters(GtkFileChooser* chooser, json const& options) {
    if (!options.contains("filters") || !options.at("filters").is_array()) return;
    for (auto const& entry : options.at("filters")) {
        if (!entry.is_object() || !entry.contains("extensions") || !entry.at("extensions").is_array()) continue;
        auto* filter = gtk_file_filter_new(); // floating: the chooser takes it
        if (entry.contains("name") && entry.at("name").is_string())
            gtk_file_filter_set_name(filter, entry.at("name").get<std::string>().c_str());
        for (auto const& extension : entry.at("extensions"))
            if (extension.is_string()) gtk_file_filter_add_pattern(filter, ("*." + extension.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// The error code keeps `is_directory` from throwing on a missing path. A directory becomes the
// start folder, and an open dialog preselects the file. A save dialog splits the path:
// "/tmp/out.txt" starts in "/tmp" with the name "out.txt".
void set_start(GtkFileChooser* chooser, std::string const& path, bool saving) {
    std::error_code error;
    auto start = std::filesystem::path(path);
    if (std::filesystem::is_directory(start, error)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    if (!saving) {
        gtk_file_chooser_set_filename(chooser, path.c_str());
        return;
    }
    if (start.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, start.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, start.filename().c_str());
}

void show_file_chooser(App const& app, Invoke& call, bool saving) {
    // A chooser destroyed without an answer resolves null, the same as a cancel.
    call.resolver.answer_if_dropped(Answer::resolved(nullptr));
    auto const& args = call.message.payload;
    // A missing or non-object "options" is read as an empty object, so each option lookup below
    // sees an object.
    auto const& options = args.is_object() && args.contains("options") && args.at("options").is_object()
                              ? args.at("options")
                              : json::object();
    auto title = option_text(call, options, "title");
    if (!title) return call.resolver.reject(title.error());
    auto start = option_text(call, options, "defaultPath");
    if (!start) return call.resolver.reject(start.error());
    // The folder and multi-select flags apply only to "open"; "save" ignores them.
    bool directory = !saving && option_flag(options, "directory");
    bool multiple = !saving && option_flag(options, "multiple");

    auto action = saving ? GTK_FILE_CHOOSER_ACTION_SAVE
                         : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    auto dialog = detail::adopt(gtk_file_chooser_native_new(*title ? (*title)->c_str() : nullptr,
                                                            caller_window(app, call), action, nullptr, nullptr));
    auto* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    // Only saving asks before overwriting an existing file.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, saving);
    if (*start) set_start(chooser, **start, saving);
    // Folder pickers skip file filters.
    if (!directory) add_filters(chooser, options);
    auto* native = GTK_NATIVE_DIALOG(dialog.get());
    detail::connect_owned(native, "response", G_CALLBACK(on_file_response_cb),
                          std::make_unique<PendingCall>(std::move(call.resolver), multiple, std::move(dialog)));
    gtk_native_dialog_show(native);
}

// dialog_page.js beside this file, turned into a raw string literal by the build.
constexpr std::string_view PAGE_SCRIPT =
#include "dialog_page.js.inc"
    ;

} // namespace page_dialogs
} // namespace

// One script, built into the binary from the page-side source.
std::vector<std::string> DialogService::page_scripts() const { return {std::string(page_dialogs::PAGE_SCRIPT)}; }

// Main thread, like every command.
bool DialogService::handle(std::string_view command, Invoke& call) {
    // Before initialization every command falls through as unknown, so the shell answers it as not
    // found.
    if (!m_app) return false;
    if (command == "message") page_dialogs::show_message(*m_app, call);
    else if (command == "open") page_dialogs::show_file_chooser(*m_app, call, false);
    else if (command == "save") page_dialogs::show_file_chooser(*m_app, call, true);
    else return false;
    // A known command has taken over its call, including a call already rejected for bad
    // arguments.
    return true;
}

} // namespace webshell
