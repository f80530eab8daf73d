/*
 * Counts a window's unrequested web-process ends within a sliding span and picks a reload or an
 * error page; `process_end_text` names each reason.
 */
#include "webshell/detail/crash_policy.h"

namespace webshell::detail {

Recovery CrashPolicy::on_process_end(ProcessEnd reason, Clock::time_point now) {
    if (reason == ProcessEnd::Requested) return Recovery::None;
    while (!m_recent.empty() && now - m_recent.front() > SPAN) m_recent.pop_front();
    m_recent.push_back(now);
    if (m_recent.size() > MAX_ENDS) m_recent.pop_front();
    // Ends at 0 s, 10 s and 20 s give Reload, Reload, ShowError; the deque stays capped at
    // MAX_ENDS, so every further end within SPAN shows the error again.
    return m_recent.size() == MAX_ENDS ? Recovery::ShowError : Recovery::Reload;
}

std::string_view process_end_text(ProcessEnd reason) {
    switch (reason) {
    case ProcessEnd::Crashed: return "crashed";
    case ProcessEnd::MemoryLimit: return "memory limit";
    case ProcessEnd::Requested: break;
    }
    return "requested";
}

} // namespace webshell::detail
