/*
 * Starts the kernel executable as a child process and records it in the shared KernelState.
 * port_candidates lists the loopback ports to offer, ending with one empty entry for no port, and
 * port_is_free probes a single port by binding and listening on it. spawn_kernel restores a lost
 * execute bit, sends the child's standard output to kernel.log (or /dev/null) and its standard
 * error into a pipe, resets SIGINT, and builds the environment with kernel_environment. After a
 * successful spawn it stores the pid and child, then hands the pipe's read end to a detached
 * thread running stderr_tail_thread.
 */
#include "src/main/kernel_launch.h"

#include "src/main/config_home.h"
#include "src/main/kernel_lookup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace torvelin {
namespace {

// Applied only when the file has no execute bit at all: owner read, write and execute; group and
// others read and execute.
constexpr mode_t KERNEL_EXE_MODE = 0755;

std::string os_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// The shell's environment with the kernel's variables set, each replacing one of the same name.
std::vector<std::string> kernel_environment(KernelState const& state, PortCandidate port) {
    std::vector<std::pair<std::string, std::string>> overrides{
        {"TORVELIN_SHELL", SHELL_KIND},
        {"TORVELIN_SHELL_TOKEN", state.shell_token},
        {"PYTHONUNBUFFERED", "1"},
    };
    // Only a concrete port adds TORVELIN_PORT; the empty last candidate leaves it out.
    if (port) overrides.emplace_back("TORVELIN_PORT", std::to_string(*port));
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        // The name is everything before the first '='; an entry without '=' counts whole as its
        // name.
        auto name = text.substr(0, text.find('='));
        bool replaced = false;
        // Every inherited entry whose name matches an override is dropped, so each override
        // appears once even if the environment held duplicates.
        for (auto const& [key, value] : overrides) replaced = replaced || name == key;
        if (!replaced) env.emplace_back(text);
    }
    for (auto const& [key, value] : overrides) env.push_back(key + "=" + value);
    return env;
}

// kernel.log for appending, or nothing: the kernel's output is then discarded.
UniqueFd open_kernel_log() {
    auto path = config_home() / "kernel.log";
    // A failed open gives an invalid UniqueFd, which spawn_kernel takes as the cue to open
    // /dev/null. The descriptor the dup2 makes in the child does not carry O_CLOEXEC, so it
    // survives exec.
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
}

// Owns the spawn attributes and file actions: set up together and destroyed together on every
// return path of spawn_kernel.
struct SpawnPlan {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnPlan() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnPlan() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

std::vector<PortCandidate> port_candidates() {
    std::vector<PortCandidate> candidates;
    // A 32-bit counter, so a last port of 65535 ends the loop instead of wrapping around.
    for (std::uint32_t port = KERNEL_PORT_FIRST; port <= KERNEL_PORT_LAST; ++port)
        candidates.emplace_back(std::uint16_t(port));
    candidates.emplace_back(std::nullopt);
    return candidates;
}

bool port_is_free(std::uint16_t port) {
    UniqueFd socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_fd) return false;
    int reuse = 1;
    if (::setsockopt(socket_fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    return ::listen(socket_fd.get(), 128) == 0;
}

void repair_execute_bit(std::filesystem::path const& exe) {
    struct stat info {};
    // Leaves the file alone if it cannot be examined or already has any execute bit. A chmod
    // failure other than EINTR is ignored, so posix_spawn reports the error.
    if (::stat(exe.c_str(), &info) != 0 || (info.st_mode & 0111) != 0) return;
    while (::chmod(exe.c_str(), KERNEL_EXE_MODE) != 0 && errno == EINTR) {
    }
}

std::expected<void, std::string> spawn_kernel(KernelState& state, std::filesystem::path const& kernel_dir,
                                              PortCandidate port) {
    // The child changes directory before it executes, so a relative path is made absolute here.
    auto exe = std::filesystem::absolute(kernel_dir / KERNEL_EXE_NAME);
    repair_execute_bit(exe);

    int pipe_ends[2];
    // Both ends are close-on-exec; the child gets only the write end, through the dup2 onto its
    // standard error.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
    UniqueFd stderr_read(pipe_ends[0]);
    // The parent's copy of the write end closes when this function returns, so the reader sees end
    // of file once the kernel closes its standard error.
    UniqueFd stderr_write(pipe_ends[1]);
    UniqueFd log = open_kernel_log();
    UniqueFd null_device(log ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC));

    SpawnPlan plan;
    posix_spawn_file_actions_adddup2(&plan.actions, log ? log.get() : null_device.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&plan.actions, stderr_write.get(), STDERR_FILENO);
    // The directory change is a file action run in the child before exec, which is why exe was
    // made absolute.
    posix_spawn_file_actions_addchdir_np(&plan.actions, kernel_dir.c_str());
    // Nothing of the shell but the three standard streams reaches the kernel.
    posix_spawn_file_actions_addclosefrom_np(&plan.actions, 3);
    // An ignored SIGINT would carry across exec and make stop_kernel's SIGINT do nothing, so the
    // child gets the default action back.
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGINT);
    posix_spawnattr_setsigdefault(&plan.attributes, &default_signals);
    posix_spawnattr_setflags(&plan.attributes, POSIX_SPAWN_SETSIGDEF);

    auto env = kernel_environment(state, port);
    std::vector<char*> envp;
    // The pointers lead into env, which stays alive through the posix_spawn call.
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = exe.string();
    char* argv[] = {program.data(), nullptr};

    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno.
    int error = ::posix_spawn(&pid, program.c_str(), &plan.actions, &plan.attributes, argv, envp.data());
    if (error != 0) return std::unexpected(os_error_text(error));

    state.pid.store(std::uint32_t(pid));
    // stop_kernel holds child_lock throughout, so it sees either no child or the one recorded
    // here.
    std::lock_guard lock(state.child_lock);
    state.child.emplace(pid);
    // The detached thread owns the read end from here on.
    std::thread(stderr_tail_thread, state.stderr_tail, std::move(stderr_read)).detach();
    return {};
}

} // namespace torvelin
