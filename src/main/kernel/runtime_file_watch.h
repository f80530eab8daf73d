#pragma once
// Lets the handshake see the runtime file the moment it lands instead of at its next timed pass.
//
// The handshake reads the file in passes a fixed interval apart. Between two passes it waits here,
// and the wait ends early when the kernel's config home reports a change to the file (created,
// written, closed after writing, or renamed into place). While the kernel has not created its config
// home yet, the parent directory is watched for it, and the config home from the moment it appears.
// The watch only shortens waits: a change seen is no promise that the file is complete, so the
// handshake reads it exactly as in a timed pass, and where nothing can be watched every wait simply
// runs its full length.

#include "src/main/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace torvelin {

class RuntimeFileWatch {
public:
    explicit RuntimeFileWatch(std::filesystem::path const& runtime_file);

    // Waits at most `timeout`. True when it ended early because the file may have changed.
    bool wait(std::chrono::milliseconds timeout);

    // Whether changes can be seen at all (false: every wait runs its full length).
    bool watching() const { return m_inotify.valid(); }

private:
    bool watch_config_home();
    bool watch_for_config_home();
    bool read_changes();

    UniqueFd m_inotify;
    std::filesystem::path m_config_home;
    std::string m_config_home_name;
    std::string m_file_name;
    int m_config_home_watch = -1;
    int m_parent_watch = -1;
};

} // namespace torvelin
