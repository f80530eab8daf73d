#pragma once
// Hands addresses and files to the desktop: the default handler opens a text, and the file manager
// shows an item in its folder.
//
// Nothing here builds a command line. Every text reaches the handler through GIO as a URI, so a text
// that begins with "-" can never be read as an option by whatever program the desktop picks.

#include "webshell/app.h"

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace webshell {

using RevealOutcome = std::expected<void, std::string>;
using RevealDone = std::function<void(RevealOutcome const&)>;

class OpenerService : public Service {
public:
    std::string_view name() const override { return "opener"; }
    std::vector<std::string> page_scripts() const override;
    bool handle(std::string_view command, Invoke& call) override;

    // Opens the text with the desktop's default handler, naming no program. A text with a URI scheme
    // goes as it is; any other text is taken as a file path (relative to the working directory).
    std::expected<void, std::string> open_url(std::string const& text) const;

    // Main thread. Shows the items in the desktop's file manager, or opens their folders when no file
    // manager takes the request within its time limit. The paths are made canonical first, so a path
    // that does not exist fails at once. `done` runs exactly once on the main thread, when the file
    // manager has answered or given up; the thread never waits for it.
    void reveal_item_in_dir(std::string const& path, RevealDone done) const;
    void reveal_items_in_dir(std::vector<std::string> const& paths, RevealDone done) const;

    // Opens a file path with its default handler, even when the text looks like a URI.
    std::expected<void, std::string> open_path(std::string const& path) const;
};

// The schemes that a page may hand to the desktop by itself: the link schemes of the web.
bool is_page_openable_url(std::string_view url);

} // namespace webshell
