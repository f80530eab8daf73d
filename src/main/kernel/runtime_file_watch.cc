#include "src/main/kernel/runtime_file_watch.h"

#include <sys/inotify.h>

#include <poll.h>

#include <cerrno>
#include <climits>
#include <thread>

namespace torvelin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t FILE_CHANGES = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO;
constexpr std::uint32_t DIRECTORY_APPEARS = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

// A bare relative name lives in the working directory.
std::filesystem::path parent_of(std::filesystem::path const& directory) {
    auto parent = directory.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

} // namespace

RuntimeFileWatch::RuntimeFileWatch(std::filesystem::path const& runtime_file)
    : m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      m_config_home(runtime_file.parent_path()),
      m_config_home_name(m_config_home.filename().string()),
      m_file_name(runtime_file.filename().string()) {
    if (m_inotify && !watch_config_home() && !watch_for_config_home()) m_inotify.reset();
}

bool RuntimeFileWatch::watch_config_home() {
    if (m_config_home_watch < 0)
        m_config_home_watch = ::inotify_add_watch(m_inotify.get(), m_config_home.c_str(), FILE_CHANGES | IN_ONLYDIR);
    return m_config_home_watch >= 0;
}

// The config home is missing (the kernel creates it) or was removed: its parent is watched for it,
// then it is looked for once more, in case it appeared before that watch was in place.
bool RuntimeFileWatch::watch_for_config_home() {
    if (m_parent_watch < 0)
        m_parent_watch = ::inotify_add_watch(m_inotify.get(), parent_of(m_config_home).c_str(), DIRECTORY_APPEARS);
    return watch_config_home() || m_parent_watch >= 0;
}

bool RuntimeFileWatch::wait(std::chrono::milliseconds timeout) {
    auto const deadline = Clock::now() + timeout;
    if (!m_inotify) {
        std::this_thread::sleep_until(deadline);
        return false;
    }
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd ready{m_inotify.get(), POLLIN, 0};
        int const count = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            // A failed poll cannot be trusted to wait: the rest of the interval is slept instead.
            std::this_thread::sleep_until(deadline);
            return false;
        }
        if (read_changes()) return true;
    }
}

// Reads every queued event; true when one of them may concern the runtime file.
bool RuntimeFileWatch::read_changes() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool changed = false;
    for (;;) {
        auto const length = ::read(m_inotify.get(), buffer, sizeof buffer);
        if (length <= 0) return changed;
        for (char const* at = buffer; at < buffer + length;) {
            auto const* event = reinterpret_cast<inotify_event const*>(at);
            at += sizeof(inotify_event) + event->len;
            std::string_view const name = event->len ? std::string_view(event->name) : std::string_view();
            if (event->mask & IN_Q_OVERFLOW) changed = true;
            else if (event->wd == m_config_home_watch && (event->mask & IN_IGNORED)) {
                m_config_home_watch = -1;
                if (watch_for_config_home() && m_config_home_watch >= 0) changed = true;
            } else if (event->wd == m_config_home_watch && name == m_file_name) changed = true;
            else if (event->wd == m_parent_watch && name == m_config_home_name && watch_config_home())
                changed = true; // the file may have been written before the new watch was in place
        }
    }
}

} // namespace torvelin
