#include "src/main/kernel/process_spawn.h"

#include "src/main/unique_fd.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace torvelin {
namespace {

// Pointers into the options, made before the fork: the child may not allocate.
struct ChildPlan {
    const char* program;
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* directory;
    int stdin_fd;
    int stdout_fd;
    int stderr_fd;
};

// The pipe on which the child waits for its relay: one byte means go, the end of it (a shell that
// died first) means give up.
struct StartGate {
    UniqueFd read;
    UniqueFd write;
};

std::vector<char*> pointers_to(std::vector<std::string> const& texts) {
    std::vector<char*> pointers;
    for (auto const& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// A copy above the standard streams of a descriptor that is one of them (a shell started with a
// standard stream closed), so that placing one stream cannot overwrite the source of another.
UniqueFd above_standard_streams(int fd) {
    return UniqueFd(fd >= 0 && fd <= STDERR_FILENO ? ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1) : -1);
}

[[noreturn]] void fail_in_child(int error_pipe, int error) {
    (void)!::write(error_pipe, &error, sizeof error);
    ::_exit(127);
}

void wait_at_gate(int gate) {
    char go = 0;
    ssize_t got;
    while ((got = ::read(gate, &go, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1) ::_exit(127);
}

// In the child: async-signal-safe calls only.
[[noreturn]] void become_child(ChildPlan const& plan, int error_pipe, StartGate const& gate) {
    ::close(gate.write.get());
    if (plan.stdin_fd >= 0 && ::dup2(plan.stdin_fd, STDIN_FILENO) < 0) fail_in_child(error_pipe, errno);
    if (::dup2(plan.stdout_fd, STDOUT_FILENO) < 0) fail_in_child(error_pipe, errno);
    if (::dup2(plan.stderr_fd, STDERR_FILENO) < 0) fail_in_child(error_pipe, errno);
    if (::chdir(plan.directory) != 0) fail_in_child(error_pipe, errno);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &default_action, nullptr);
    sigset_t no_signals;
    ::sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    if (::setpgid(0, 0) != 0) fail_in_child(error_pipe, errno);
    wait_at_gate(gate.read.get());
    // Nothing of the shell but the standard streams reaches the program; the error pipe is
    // close-on-exec and goes with the exec.
    if (error_pipe > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, unsigned(error_pipe) - 1, 0);
    ::close_range(unsigned(error_pipe) + 1, ~0U, 0);
    ::execve(plan.program, plan.argv.data(), plan.envp.data());
    fail_in_child(error_pipe, errno);
}

// The child's error number, or 0 once the exec has closed the pipe.
int read_child_error(int error_pipe) {
    int error = 0;
    for (;;) {
        ssize_t got = ::read(error_pipe, &error, sizeof error);
        if (got == sizeof error) return error;
        if (got < 0 && errno == EINTR) continue;
        return 0;
    }
}

void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::expected<StartGate, int> make_gate() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
    return StartGate{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// The gate's read end stays open here until the byte is written, so the write cannot fail for a
// child that died on the way to the gate.
void open_gate(StartGate const& gate) {
    char const go = 1;
    while (::write(gate.write.get(), &go, 1) < 0 && errno == EINTR) {
    }
}

} // namespace

std::expected<ChildProcess, int> spawn_process(SpawnOptions const& options) {
    UniqueFd stdin_copy = above_standard_streams(options.stdin_fd);
    UniqueFd stdout_copy = above_standard_streams(options.stdout_fd);
    UniqueFd stderr_copy = above_standard_streams(options.stderr_fd);
    ChildPlan plan{
        .program = options.program.c_str(),
        .argv = pointers_to(options.argv),
        .envp = pointers_to(options.envp),
        .directory = options.directory.c_str(),
        .stdin_fd = stdin_copy ? stdin_copy.get() : options.stdin_fd,
        .stdout_fd = stdout_copy ? stdout_copy.get() : options.stdout_fd,
        .stderr_fd = stderr_copy ? stderr_copy.get() : options.stderr_fd,
    };
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(errno);
    UniqueFd error_read(pipe_ends[0]);
    UniqueFd error_write(pipe_ends[1]);
    auto gate = make_gate();
    if (!gate) return std::unexpected(gate.error());

    // _Fork runs no fork handlers: in a process with many threads and libraries, none of their
    // locks can be taken on the way to the exec.
    pid_t pid = ::_Fork();
    if (pid < 0) return std::unexpected(errno);
    if (pid == 0) become_child(plan, error_write.get(), *gate);

    error_write.reset();
    auto relay = StopRelay::start(pid);
    if (!relay) {
        gate->write.reset();
        reap(pid);
        return std::unexpected(relay.error());
    }
    open_gate(*gate);
    ChildProcess child(pid, std::move(*relay));
    if (int error = read_child_error(error_read.get()); error != 0) {
        child.wait();
        child.end_group();
        return std::unexpected(error);
    }
    return child;
}

} // namespace torvelin
