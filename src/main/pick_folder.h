#pragma once
// The folder picker command. It waits for the user, which can take any time, so it holds neither
// the main thread nor any other: the dialog answers through a callback, and the callback replies.

#include "webshell/app.h"

#include <filesystem>
#include <optional>
#include <string>

namespace torvelin {

// The dialog's title from the page's message: none without a message, "Choose folder" for an empty
// one, else its first line (a carriage return right before the first line feed is dropped too).
std::optional<std::string> folder_dialog_title(std::optional<std::string> const& message);

// The start folder: only a non-empty text, passed on as it is.
std::optional<std::string> folder_dialog_start(std::optional<std::string> const& current);

// The chosen folder as the page receives it: bytes that are not UTF-8 become U+FFFD.
std::string folder_text(std::filesystem::path const& folder);

// Takes the whole call and returns at once; the reply (the folder, or null) follows when the
// dialog closes. Argument errors are replied before any dialog opens.
void pick_folder(webshell::App const& app, webshell::Invoke call);

} // namespace torvelin
