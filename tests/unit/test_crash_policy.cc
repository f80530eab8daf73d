/*
 * Checks how CrashPolicy answers each end of a web process, given its reason and the time it
 * happened. Each case starts a fresh policy and feeds it ends at offsets from one fixed time
 * point, comparing every answer with the expected Recovery. The cases show the rule. Crashes and
 * memory-limit ends both count. A requested end counts for nothing and gets no recovery. A counted
 * end reloads the page unless it is the third counted end within 30 seconds, with the boundary
 * included, in which case the error page is shown. A final test checks the text name of each
 * reason.
 */
#include "webshell/detail/crash_policy.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using webshell::detail::CrashPolicy;
using webshell::detail::ProcessEnd;
using webshell::detail::Recovery;

// One process end fed to the policy, with the answer expected for it.
struct End {
    std::chrono::milliseconds at; // since the window opened
    ProcessEnd reason;
    Recovery expected;
};

struct Case {
    std::string_view name;
    std::vector<End> ends;
};

// One- and few-letter aliases keep each table row on one line.
constexpr auto C = ProcessEnd::Crashed;
constexpr auto M = ProcessEnd::MemoryLimit;
constexpr auto R = ProcessEnd::Requested;
constexpr auto RELOAD = Recovery::Reload;
constexpr auto ERROR_PAGE = Recovery::ShowError;
constexpr auto NOTHING = Recovery::None;

TEST(CrashPolicy, ReloadsUntilThePageKeepsEnding) {
    // "The oldest of four drops out": at 31 s the ends at 0, 25 and 31 s span 31 s, so it reloads.
    // At 50 s the ends at 25, 31 and 50 s span 25 s, so the error page follows. "Quiet again"
    // shows that ends older than 30 s no longer count, so the count restarts at 40 s.
    Case const cases[] = {
        {"one crash", {{1s, C, RELOAD}}},
        {"memory limit counts as a crash", {{1s, M, RELOAD}, {2s, M, RELOAD}, {3s, C, ERROR_PAGE}}},
        {"three within 30 s", {{0s, C, RELOAD}, {10s, C, RELOAD}, {20s, C, ERROR_PAGE}}},
        {"three within exactly 30 s", {{0s, C, RELOAD}, {15s, C, RELOAD}, {30s, C, ERROR_PAGE}}},
        {"three over more than 30 s", {{0s, C, RELOAD}, {15s, C, RELOAD}, {30001ms, C, RELOAD}}},
        {"spread out for ever", {{0s, C, RELOAD}, {20s, C, RELOAD}, {41s, C, RELOAD}, {62s, C, RELOAD}}},
        {"requested ends are not counted",
         {{0s, R, NOTHING}, {1s, C, RELOAD}, {2s, R, NOTHING}, {3s, C, RELOAD}, {4s, R, NOTHING}}},
        {"still failing after the error page", {{0s, C, RELOAD}, {1s, C, RELOAD}, {2s, C, ERROR_PAGE},
                                                {3s, C, ERROR_PAGE}}},
        {"quiet again after the error page", {{0s, C, RELOAD}, {1s, C, RELOAD}, {2s, C, ERROR_PAGE},
                                              {40s, C, RELOAD}, {41s, C, RELOAD}, {42s, C, ERROR_PAGE}}},
        {"the oldest of four drops out", {{0s, C, RELOAD}, {25s, C, RELOAD}, {31s, C, RELOAD}, {50s, C, ERROR_PAGE}}},
    };
    for (auto const& test : cases) {
        CrashPolicy policy;
        // A fixed point well past the clock's zero; each table offset is added to it.
        auto const opened = CrashPolicy::Clock::time_point{} + 1000h;
        for (std::size_t index = 0; index < test.ends.size(); ++index) {
            auto const& end = test.ends[index];
            // The name and the 1-based index of the end pinpoint which answer went wrong.
            EXPECT_EQ(policy.on_process_end(end.reason, opened + end.at), end.expected)
                << test.name << ", end " << index + 1;
        }
    }
}

// Each reason has a short lower-case name.
TEST(CrashPolicy, NamesTheReason) {
    EXPECT_EQ(webshell::detail::process_end_text(C), "crashed");
    EXPECT_EQ(webshell::detail::process_end_text(M), "memory limit");
    EXPECT_EQ(webshell::detail::process_end_text(R), "requested");
}

} // namespace
