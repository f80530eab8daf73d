// Starting and ending a child the way the kernel is started and ended, with /bin/sh standing in.
#include "src/main/kernel/child_process.h"
#include "src/main/kernel/exit_status.h"
#include "src/main/kernel/process_spawn.h"
#include "src/main/unique_fd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace torvelin {
namespace {

using namespace std::chrono_literals;

struct Pipe {
    UniqueFd read, write;
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) == 0) read.reset(ends[0]), write.reset(ends[1]);
    }
    std::string drain() {
        write.reset();
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = ::read(read.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
        return text;
    }
};

SpawnOptions shell(std::string const& script, int out) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    return {.program = "/bin/sh", .argv = {"/bin/sh", "-c", script}, .envp = env, .directory = "/",
            .stdout_fd = out, .stderr_fd = out};
}

// Alive and not a zombie.
bool running(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("State:")) return line.find('Z') == std::string::npos;
    return false;
}

std::optional<int> exit_within(ChildProcess& child, std::chrono::milliseconds limit) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        if (auto status = child.try_wait()) return status;
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(ProcessSpawn, ReportsExitStatusesAndErrors) {
    Pipe out;
    const std::pair<const char*, const char*> cases[] = {
        {"exit 3", "exit status: 3"}, {"exit 0", "exit status: 0"}, {"kill -9 $$", "signal: 9 (SIGKILL)"}};
    for (auto const& [script, text] : cases) {
        auto spawned = spawn_process(shell(script, out.write.get()));
        ASSERT_TRUE(spawned) << script;
        ChildProcess& child = *spawned;
        child.wait();
        ASSERT_TRUE(child.exit_status());
        EXPECT_EQ(exit_status_text(*child.exit_status()), text);
        child.end_group();
    }
    auto options = shell("exit 0", out.write.get());
    options.directory = "/no/such/directory";
    EXPECT_EQ(spawn_process(options).error(), ENOENT);
    char plain[] = "/tmp/not-executable-XXXXXX";
    UniqueFd plain_fd(::mkstemp(plain));
    options = shell("exit 0", out.write.get());
    options.program = plain; // mode 0600
    EXPECT_EQ(spawn_process(options).error(), EACCES);
    ::unlink(plain);
}

TEST(ProcessSpawn, ChildGetsStandardStreamsOwnGroupAndDefaultSigint) {
    struct sigaction ignore {}, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &old);
    Pipe out;
    auto spawned = spawn_process(shell("ls /proc/self/fd; grep SigIgn /proc/self/status; ps -o pgid= -p $$", out.write.get()));
    ::sigaction(SIGINT, &old, nullptr);
    ASSERT_TRUE(spawned);
    ChildProcess& child = *spawned;
    child.wait();
    child.end_group();
    std::istringstream lines(out.drain());
    std::set<std::string> fds;
    std::string word;
    while (lines >> word && !word.starts_with("SigIgn")) fds.insert(word);
    EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2", "3"})); // 3 is ls's own look at the directory
    std::string mask, group;
    lines >> mask >> group;
    EXPECT_EQ(std::stoull(mask, nullptr, 16) & (1ull << (SIGINT - 1)), 0u);
    EXPECT_EQ(group, std::to_string(child.pid()));
}

TEST(ChildProcess, EndingTheGroupKillsWhatStayedInItOnly) {
    Pipe out;
    auto spawned = spawn_process(
        shell("sleep 60 >/dev/null 2>&1 & echo $!; setsid sleep 60 >/dev/null 2>&1 & echo $!; exit 0", out.write.get()));
    ASSERT_TRUE(spawned);
    ChildProcess& child = *spawned;
    ASSERT_TRUE(exit_within(child, 5s));
    std::istringstream pids(out.drain());
    pid_t stayed = 0, left = 0;
    pids >> stayed >> left;
    ASSERT_TRUE(running(stayed));
    ASSERT_TRUE(running(left));
    // `setsid` leaves the group a moment after the shell has printed its pid.
    for (int i = 0; i < 500 && ::getpgid(left) != left; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(::getpgid(left), left);
    child.end_group();
    for (int i = 0; i < 200 && running(stayed); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(running(stayed));
    EXPECT_TRUE(running(left));
    ::kill(left, SIGKILL);
}

// A child is stopped when the shell dies, not when the thread that started it ends.
TEST(ProcessSpawn, ChildOutlivesTheThreadThatStartedIt) {
    Pipe out;
    std::optional<ChildProcess> child;
    std::thread([&] {
        if (auto spawned = spawn_process(shell("exec sleep 30", out.write.get()))) child = std::move(*spawned);
    }).join();
    ASSERT_TRUE(child);
    EXPECT_FALSE(exit_within(*child, 500ms));
    child->interrupt();
    auto status = exit_within(*child, 5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(exit_status_text(*status), "signal: 2 (SIGINT)");
    child->end_group();
}

// The stop relay of a child of this process: its only child named so. The relay names itself right
// after the fork, so it may take a moment to show.
pid_t relay_of_this_process() {
    for (int attempt = 0; attempt < 500; ++attempt) {
        for (auto const& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream children(task.path() / "children");
            for (pid_t pid; children >> pid;) {
                std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                std::string name;
                if (std::getline(comm, name) && name == STOP_RELAY_NAME) return pid;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// A relay that does not run (stopped here, as a debugger or a job control would) never holds up a
// stop: the SIGINT still goes out, and the relay is ended and reaped.
TEST(ChildProcess, AStoppedRelayHoldsUpNoStop) {
    struct Case {
        const char* what;
        const char* script;
        bool interrupted; // stopped by the stop's SIGINT, or ended by itself
    };
    Case const cases[] = {
        {"a stop", "exec sleep 30", true},
        {"a child that ends by itself", "sleep 0.2", false},
    };
    for (auto const& c : cases) {
        Pipe out;
        auto spawned = spawn_process(shell(c.script, out.write.get()));
        ASSERT_TRUE(spawned) << c.what;
        ChildProcess& child = *spawned;
        pid_t const relay = relay_of_this_process();
        ASSERT_GT(relay, 0) << c.what;
        ASSERT_EQ(::kill(relay, SIGSTOP), 0);
        auto const started = std::chrono::steady_clock::now();
        if (c.interrupted) child.interrupt();
        auto status = exit_within(child, 5s);
        child.end_group();
        auto const took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(status) << c.what;
        EXPECT_EQ(exit_status_text(*status), c.interrupted ? "signal: 2 (SIGINT)" : "exit status: 0") << c.what;
        EXPECT_LT(took, STOP_RELAY_ANSWER_LIMIT + 2s) << c.what;
        EXPECT_EQ(::kill(relay, 0), -1) << c.what << ": the relay is still there";
    }
}

} // namespace
} // namespace torvelin
