#pragma once
// The folders in which the web engine keeps what pages store for the user: cookies (a login among
// them), local storage, the HTTP cache. The engine creates its folders, and SQLite its files, with
// the process's umask, 0755 and 0644 under the usual 022, so anyone who can reach the user's home
// could copy them. A folder made 0700 before the engine first uses it keeps everything the engine
// puts inside private, whatever the modes of what is inside.

#include "webshell/detail/internal.h"

#include <expected>
#include <string>

namespace webshell::detail {

// Creates the folder `path` 0700 (its missing parents with the umask's mode, as the engine would),
// or tightens an existing one to 0700. Only the folder itself changes, never a parent. A symlink in
// its place is the user's choice: it is left as it is, and no error. The error is the text of a
// warning; the folder is used all the same.
std::expected<void, std::string> keep_folder_private(std::string const& path);

} // namespace webshell::detail
