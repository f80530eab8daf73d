#include "src/main/kernel/launch.h"

#include "src/main/kernel/config_home.h"
#include "src/main/kernel/log.h"
#include "src/main/kernel/lookup.h"
#include "src/main/kernel/process_spawn.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace torvelin {
namespace {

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
    if (port) overrides.emplace_back("TORVELIN_PORT", std::to_string(*port));
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        auto name = text.substr(0, text.find('='));
        bool replaced = false;
        for (auto const& [key, value] : overrides) replaced = replaced || name == key;
        if (!replaced) env.emplace_back(text);
    }
    for (auto const& [key, value] : overrides) env.push_back(key + "=" + value);
    return env;
}

// The kernel runs in a process group of its own, which a terminal's job control treats as a
// background job: reading the terminal would stop it for good (SIGTTIN), long before it publishes.
// So a terminal is replaced by the null device, where a read meets the end of input at once; a pipe
// or a file is inherited. Invalid (inherit) when standard input is no terminal or the null device
// cannot be opened.
UniqueFd kernel_input() {
    if (!::isatty(STDIN_FILENO)) return {};
    return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
}

} // namespace

std::vector<PortCandidate> port_candidates() {
    std::vector<PortCandidate> candidates;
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

std::optional<mode_t> repaired_exe_mode(mode_t mode) {
    if ((mode & 0111) != 0) return std::nullopt;
    if ((mode & 0444) == 0) return std::nullopt;
    // Set-id and sticky bits are dropped: a file being made executable must not become a set-id
    // program on the way.
    return (mode & 0666) | ((mode & 0444) >> 2);
}

void repair_execute_bit(std::filesystem::path const& exe) {
    struct stat info {};
    if (::stat(exe.c_str(), &info) != 0) return;
    auto const repaired = repaired_exe_mode(info.st_mode & 07777);
    if (!repaired) return;
    while (::chmod(exe.c_str(), *repaired) != 0 && errno == EINTR) {
    }
}

std::expected<void, std::string> spawn_kernel(KernelState& state, std::filesystem::path const& kernel_dir,
                                              PortCandidate port) {
    // The child changes directory before it executes, so a relative path is made absolute here.
    auto exe = std::filesystem::absolute(kernel_dir / KERNEL_EXE_NAME);
    repair_execute_bit(exe);

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
    UniqueFd stderr_read(pipe_ends[0]);
    UniqueFd stderr_write(pipe_ends[1]);
    UniqueFd log = open_kernel_log(config_home() / "kernel.log");
    UniqueFd null_device(log ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC));
    UniqueFd input = kernel_input();

    auto spawned = spawn_process({
        .program = exe.string(),
        .argv = {exe.string()},
        .envp = kernel_environment(state, port),
        .directory = kernel_dir.string(),
        .stdin_fd = input.get(),
        .stdout_fd = log ? log.get() : null_device.get(),
        .stderr_fd = stderr_write.get(),
    });
    if (!spawned) return std::unexpected(os_error_text(spawned.error()));

    state.pid.store(std::uint32_t(spawned->pid()));
    std::lock_guard lock(state.child_lock);
    state.child = std::move(*spawned);
    std::thread(stderr_tail_thread, state.stderr_tail, std::move(stderr_read)).detach();
    return {};
}

} // namespace torvelin
