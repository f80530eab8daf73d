#include "src/main/pick_folder.h"

#include "src/main/utf8.h"
#include "webshell/services/dialog.h"

#include <memory>

namespace torvelin {
namespace {

constexpr std::string_view EMPTY_MESSAGE_TITLE = "Choose folder";

// Every call gets exactly one reply: a dialog callback that is dropped unanswered (the request
// never reached the main thread, or the dialog went without a response) still replies null.
class FolderReply {
public:
    explicit FolderReply(webshell::Resolver resolver) : m_resolver(std::move(resolver)) {}
    FolderReply(FolderReply const&) = delete;
    FolderReply& operator=(FolderReply const&) = delete;
    ~FolderReply() { m_resolver.resolve(nullptr); } // ignored once answered

    void answer(std::optional<std::filesystem::path> const& folder) const {
        if (folder) m_resolver.resolve(folder_text(*folder));
        else m_resolver.resolve(nullptr);
    }

private:
    webshell::Resolver m_resolver;
};

} // namespace

std::optional<std::string> folder_dialog_title(std::optional<std::string> const& message) {
    if (!message) return std::nullopt;
    if (message->empty()) return std::string(EMPTY_MESSAGE_TITLE);
    auto line_feed = message->find('\n');
    if (line_feed == std::string::npos) return *message;
    auto end = line_feed;
    if (end > 0 && (*message)[end - 1] == '\r') --end;
    return message->substr(0, end);
}

std::optional<std::string> folder_dialog_start(std::optional<std::string> const& current) {
    if (!current || current->empty()) return std::nullopt;
    return current;
}

std::string folder_text(std::filesystem::path const& folder) { return decode_utf8_lossy(folder.native()); }

void pick_folder(webshell::App const& app, webshell::Invoke call) {
    auto message = call.optional_string("message");
    if (!message) return call.resolver.reject(message.error());
    auto current = call.optional_string("current");
    if (!current) return call.resolver.reject(current.error());

    webshell::FolderDialogRequest request{folder_dialog_title(*message), folder_dialog_start(*current)};
    auto reply = std::make_shared<FolderReply>(std::move(call.resolver));
    app.service<webshell::DialogService>().pick_folder(
        std::move(request), [reply](std::optional<std::filesystem::path> folder) { reply->answer(folder); });
}

} // namespace torvelin
