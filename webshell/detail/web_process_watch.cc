/*
 * Reacts to a web view's web process ending by asking that view's crash policy what to do:
 * nothing, reload the page, or show a fixed error page. Each view gets its own watch, which holds
 * the window label and a policy and is owned by the signal connection. The termination reason is
 * first mapped to a ProcessEnd. Each reload or error page is logged to standard error.
 */
#include "webshell/detail/web_process_watch.h"

#include "webshell/detail/crash_policy.h"
#include "webshell/detail/glib_ptr.h"

#include <cstdio>

namespace webshell::detail {
namespace {

constexpr char const* ERROR_PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>This page stopped working</title></head>
<body style="font: 15px sans-serif; margin: 3em; color: #222">
<h1 style="font-size: 20px">This page stopped working</h1>
<p>It ended unexpectedly several times in a row, so it was not loaded again.</p>
</body></html>
)";

struct WebProcessWatch {
    std::string label;
    CrashPolicy policy;
};

// An end asked for through the API, and any reason not listed here, counts as Requested.
ProcessEnd process_end_of(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return ProcessEnd::Crashed;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return ProcessEnd::MemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: break;
    }
    return ProcessEnd::Requested;
}

// A document of its own (about:blank), so that it gets no access a page of the failed origin had.
void show_error_page(WebKitWebView* view) { webkit_web_view_load_html(view, ERROR_PAGE, nullptr); }

void on_web_process_terminated_cb(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& watch = *static_cast<WebProcessWatch*>(data);
    auto end = process_end_of(reason);
    // Each view's policy sees only that view's ends, because every watch holds its own policy.
    auto recovery = watch.policy.on_process_end(end, CrashPolicy::Clock::now());
    auto const* label = watch.label.c_str();
    auto const* why = process_end_text(end).data();
    switch (recovery) {
    // None leaves the view as it is and writes no log line.
    case Recovery::None: return;
    case Recovery::Reload:
        std::fprintf(stderr, "[shell] web process of window %s ended (%s) \u2014 reloading\n", label, why);
        webkit_web_view_reload(view);
        return;
    case Recovery::ShowError:
        std::fprintf(stderr,
                     "[shell] web process of window %s ended (%s), %zu times within %llds \u2014 showing an error page\n",
                     label, why, CrashPolicy::MAX_ENDS,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(CrashPolicy::SPAN).count()));
        show_error_page(view);
        return;
    }
}

} // namespace

// The watch is handed to connect_owned together with the connection, so nothing else keeps it.
void watch_web_process(WebKitWebView* view, std::string label) {
    connect_owned(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated_cb),
                  std::make_unique<WebProcessWatch>(std::move(label)));
}

} // namespace webshell::detail
