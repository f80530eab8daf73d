#pragma once
// What a window does when its web process ends without being asked to. A crash, or a process ended
// for its memory use, reloads the page; a page that keeps ending (three times within 30 seconds) is
// not loaded again, so that a page that brings its process down while loading cannot make the
// window spin, and the window shows an error page instead. An end the application asked for is left
// alone. Pure bookkeeping: the caller passes the clock in.

#include "webshell/detail/internal.h"
#include <chrono>
#include <cstddef>
#include <deque>
#include <string_view>

namespace webshell::detail {

enum class ProcessEnd { Crashed, MemoryLimit, Requested };

enum class Recovery { None, Reload, ShowError };

class CrashPolicy {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t MAX_ENDS = 3;
    static constexpr Clock::duration SPAN = std::chrono::seconds(30);

    Recovery on_process_end(ProcessEnd reason, Clock::time_point now);

private:
    // The unrequested ends of the last SPAN, oldest first.
    std::deque<Clock::time_point> m_recent;
};

// The reason as a progress line names it: "crashed", "memory limit" or "requested".
std::string_view process_end_text(ProcessEnd reason);

} // namespace webshell::detail
