// The wait between two handshake passes ends as soon as the runtime file lands, however it lands,
// and runs its full length for anything else.
#include "src/main/kernel/runtime_file_watch.h"
#include "tests/unit/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

namespace torvelin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto LONG_WAIT = 5000ms;
constexpr auto SHORT_WAIT = 150ms;

class RuntimeFileWatchTest : public ::testing::Test {
protected:
    static void write(std::filesystem::path const& path, std::string const& text) { std::ofstream(path) << text; }

    // Waits with a long limit and checks that the wait ended early, well before it.
    static void expect_woken(RuntimeFileWatch& watch, std::string const& step) {
        auto const began = Clock::now();
        EXPECT_TRUE(watch.wait(LONG_WAIT)) << step;
        EXPECT_LT(Clock::now() - began, 1s) << step;
    }
    static void expect_full_wait(RuntimeFileWatch& watch, std::string const& step) {
        auto const began = Clock::now();
        EXPECT_FALSE(watch.wait(SHORT_WAIT)) << step;
        EXPECT_GE(Clock::now() - began, SHORT_WAIT) << step;
    }

    TempDir m_root{"runtime-watch"};
};

TEST_F(RuntimeFileWatchTest, EndsTheWaitWhenTheFileLands) {
    struct Case {
        std::string name;
        bool config_home_exists;
        std::function<void(std::filesystem::path const& home)> land;
    };
    auto const in_place = [](std::filesystem::path const& home) { write(home / "runtime.json", "{}"); };
    auto const renamed = [](std::filesystem::path const& home) {
        write(home / ".runtime.json.1.tmp", "{}");
        std::filesystem::rename(home / ".runtime.json.1.tmp", home / "runtime.json");
    };
    auto const home_then_file = [](std::filesystem::path const& home) {
        std::filesystem::create_directory(home);
        write(home / "runtime.json", "{}");
    };
    const Case cases[] = {
        {"written in place", true, in_place},
        {"renamed into place", true, renamed},
        // The config home and the file appear together, before the watch on the config home exists.
        {"config home created with the file", false, home_then_file},
    };
    for (auto const& c : cases) {
        auto const home = m_root / c.name;
        if (c.config_home_exists) std::filesystem::create_directory(home);
        RuntimeFileWatch watch(home / "runtime.json");
        ASSERT_TRUE(watch.watching()) << c.name;
        c.land(home);
        expect_woken(watch, c.name);
    }
}

TEST_F(RuntimeFileWatchTest, FollowsAConfigHomeThatAppearsOrIsReplaced) {
    auto const home = m_root / "home";
    RuntimeFileWatch watch(home / "runtime.json");
    std::filesystem::create_directory(home);
    expect_woken(watch, "config home created");
    write(home / "runtime.json", "{\"port\":");
    expect_woken(watch, "first piece");
    std::ofstream(home / "runtime.json", std::ios::app) << "1}";
    expect_woken(watch, "second piece");

    std::filesystem::remove_all(home);
    expect_full_wait(watch, "config home removed");
    std::filesystem::create_directory(home);
    expect_woken(watch, "config home created again");
    write(home / "runtime.json", "{}");
    expect_woken(watch, "file in the new config home");
}

TEST_F(RuntimeFileWatchTest, OtherChangesAndNothingToWatchRunTheWholeWait) {
    auto const home = m_root / "home";
    std::filesystem::create_directory(home);
    RuntimeFileWatch watch(home / "runtime.json");
    write(home / ".runtime.json.7.tmp", "{}");
    write(home / "kernel.log", "line\n");
    write(m_root / "runtime.json", "{}"); // beside the config home, not in it
    expect_full_wait(watch, "other files");

    // Neither the config home nor its parent exists: the waits are plain timed waits.
    RuntimeFileWatch blind(m_root / "missing" / "home" / "runtime.json");
    EXPECT_FALSE(blind.watching());
    expect_full_wait(blind, "nothing to watch");
}

} // namespace
} // namespace torvelin
