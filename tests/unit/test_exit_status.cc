/*
 * Checks exit_status_text, which turns a raw wait status into text. A normal exit gives "exit
 * status: N". A signal gives "signal: N", the signal's name in brackets when it has one, and "
 * (core dumped)" when the core flag is set. The hand-built table covers exits, named signals,
 * signals with no name and core dumps. A loop checks every classic signal's name against the C
 * library. One real forked child, killed and reaped, confirms that the hand encoding agrees with
 * what the kernel reports.
 */
#include "src/main/kernel/exit_status.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <vector>

namespace torvelin {
namespace {

struct StatusCase {
    int wait_status;
    const char* text;
};

TEST(ExitStatusText, FormatsExitsAndSignals) {
    // W_EXITCODE(code, signal) builds the status a parent would see, and OR-ing WCOREFLAG marks a
    // core dump. Signals 32 and 64 get no name, while 16 is named SIGSTKFLT.
    std::vector<StatusCase> const cases = {
        {W_EXITCODE(0, 0), "exit status: 0"},
        {W_EXITCODE(1, 0), "exit status: 1"},
        {W_EXITCODE(255, 0), "exit status: 255"},
        {W_EXITCODE(0, SIGHUP), "signal: 1 (SIGHUP)"},
        {W_EXITCODE(0, SIGINT), "signal: 2 (SIGINT)"},
        {W_EXITCODE(0, SIGKILL), "signal: 9 (SIGKILL)"},
        {W_EXITCODE(0, SIGSEGV) | WCOREFLAG, "signal: 11 (SIGSEGV) (core dumped)"},
        {W_EXITCODE(0, SIGABRT) | WCOREFLAG, "signal: 6 (SIGABRT) (core dumped)"},
        {W_EXITCODE(0, SIGTERM), "signal: 15 (SIGTERM)"},
        {W_EXITCODE(0, 16), "signal: 16 (SIGSTKFLT)"},
        {W_EXITCODE(0, SIGCHLD), "signal: 17 (SIGCHLD)"},
        {W_EXITCODE(0, SIGVTALRM), "signal: 26 (SIGVTALRM)"},
        {W_EXITCODE(0, SIGIO), "signal: 29 (SIGIO)"},
        {W_EXITCODE(0, SIGPWR), "signal: 30 (SIGPWR)"},
        {W_EXITCODE(0, SIGSYS), "signal: 31 (SIGSYS)"},
        {W_EXITCODE(0, 32), "signal: 32"},
        {W_EXITCODE(0, 64) | WCOREFLAG, "signal: 64 (core dumped)"},
    };
    // Streaming the raw status shows which encoded value failed.
    for (StatusCase const& c : cases) EXPECT_EQ(exit_status_text(c.wait_status), c.text) << c.wait_status;
}

// Every classic signal carries the C library's own name for it, except that 29 goes by SIGIO rather
// than its other name SIGPOLL.
TEST(ExitStatusText, NamesSignalsOneToThirtyOne) {
    for (int signal = 1; signal <= 31; ++signal) {
        // sigabbrev_np gives the name without its "SIG" prefix, so the prefix is added below. 29
        // is the one number overridden.
        std::string const name = signal == SIGIO ? "IO" : ::sigabbrev_np(signal);
        std::string const expected = "signal: " + std::to_string(signal) + " (SIG" + name + ")";
        EXPECT_EQ(exit_status_text(W_EXITCODE(0, signal)), expected);
    }
}

// The tables encode statuses by hand; one real child checks the encoding against the kernel.
TEST(ExitStatusText, MatchesARealChild) {
    // The child only waits in pause until a signal ends it. _exit keeps it from running the
    // parent's inherited exit handlers or flushing its buffers.
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // SIGKILL cannot be caught, so the child dies whether or not it has reached pause yet.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // Reaping the child fills in the status the kernel recorded for it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(exit_status_text(status), "signal: 9 (SIGKILL)");
}

}  // namespace
}  // namespace torvelin
