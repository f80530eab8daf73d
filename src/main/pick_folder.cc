/*
 * Implements the folder picker command. folder_request reads the optional "message" and "current"
 * arguments and turns them into a dialog request with a title and a start folder. pick_folder
 * opens the dialog and returns at once. The callback later replies with the chosen path as text,
 * or null.
 */
#include "src/main/pick_folder.h"

#include "src/main/utf8.h"
#include "webshell/services/dialog.h"

namespace torvelin {
namespace {

// The title for a message that is present but empty.
constexpr std::string_view EMPTY_MESSAGE_TITLE = "Choose folder";

std::expected<webshell::FolderDialogRequest, std::string> folder_request(webshell::Invoke const& call) {
    auto message = TRY(call.optional_string("message"));
    auto current = TRY(call.optional_string("current"));
    // An absent message gives no title.
    return webshell::FolderDialogRequest{folder_dialog_title(message), folder_dialog_start(current)};
}

} // namespace

std::optional<std::string> folder_dialog_title(std::optional<std::string> const& message) {
    if (!message) return std::nullopt;
    if (message->empty()) return std::string(EMPTY_MESSAGE_TITLE);
    auto line_feed = message->find('\n');
    if (line_feed == std::string::npos) return *message;
    auto end = line_feed;
    // Example: "Pick\r\nmore" gives "Pick". A message that begins with a line feed gives an empty
    // title, not the default.
    if (end > 0 && (*message)[end - 1] == '\r') --end;
    return message->substr(0, end);
}

std::optional<std::string> folder_dialog_start(std::optional<std::string> const& current) {
    if (!current || current->empty()) return std::nullopt;
    return current;
}

std::string folder_text(std::filesystem::path const& folder) { return decode_utf8_lossy(folder.native()); }

void pick_folder(webshell::App const& app, webshell::Invoke call) {
    // A dialog that goes without a response (or a request that never reached the main thread)
    // still answers: null, as if the user had cancelled.
    call.resolver.answer_if_dropped(webshell::Answer::resolved(nullptr));
    auto request = folder_request(call);
    if (!request) return call.resolver.reject(request.error());
    app.service<webshell::DialogService>().pick_folder(
        std::move(*request), [resolver = std::move(call.resolver)](std::optional<std::filesystem::path> folder) {
            resolver.resolve(folder ? nlohmann::json(folder_text(*folder)) : nlohmann::json(nullptr));
        });
}

} // namespace torvelin
