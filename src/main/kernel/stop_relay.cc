#include "src/main/kernel/stop_relay.h"

#include "src/main/kernel/stop.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace torvelin {
namespace {

// What the relay needs, made before the fork: the relay may not allocate.
struct RelayPlan {
    int kernel_pidfd;
    int shell_pidfd;
    int channel;         // the relay's end of the socket pair
    pid_t kernel_group;
    long grace_ms;
};

constexpr char INTERRUPT_REQUEST = 'i';
constexpr char INTERRUPT_SENT = 's';

// In the relay, a fork of a process with many threads: raw system calls only, no lock, no allocation.

long now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void send_through(int pidfd, int signal) { ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U); }

// Closes every descriptor but the three given, the standard streams included: a harness waiting for
// the end of the shell's output must not wait for the relay.
void close_all_but(int first, int second, int third) {
    int keep[] = {first, second, third};
    if (keep[0] > keep[1]) std::swap(keep[0], keep[1]);
    if (keep[1] > keep[2]) std::swap(keep[1], keep[2]);
    if (keep[0] > keep[1]) std::swap(keep[0], keep[1]);
    unsigned next = 0;
    for (int fd : keep) {
        if (unsigned(fd) > next) ::close_range(next, unsigned(fd) - 1, 0);
        next = unsigned(fd) + 1;
    }
    ::close_range(next, ~0U, 0);
}

// The terminal's signals reach the whole foreground group and are meant for the shell; a group of
// its own also keeps the relay out of a kill aimed at the shell's group.
void leave_the_shells_group() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : {SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
        ::sigaction(signal, &ignore, nullptr);
    ::setpgid(0, 0);
    ::prctl(PR_SET_NAME, STOP_RELAY_NAME);
}

// Whether `fd` turns readable by `deadline` (of now_ms); a pidfd does once its process has exited.
// The relay and the shell both wait with it.
bool readable_by(int fd, long deadline) {
    for (;;) {
        long const left = deadline - now_ms();
        pollfd watched{fd, POLLIN, 0};
        if (::poll(&watched, 1, left > 0 ? int(left) : 0) > 0) return true;
        if (left <= 0) return false;
    }
}

enum class Request { Interrupt, None, Closed };

// Any byte on the channel asks for the stop's SIGINT, and is answered once it has gone out; the end
// of the channel means the shell let go or died.
Request read_request(int channel) {
    char byte = 0;
    ssize_t const got = ::read(channel, &byte, 1);
    if (got == 1) return Request::Interrupt;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Request::None;
    return Request::Closed;
}

[[noreturn]] void run_relay(RelayPlan const& plan) {
    close_all_but(plan.kernel_pidfd, plan.shell_pidfd, plan.channel);
    leave_the_shells_group();
    long interrupted_at = -1;
    auto interrupt_once = [&] {
        if (interrupted_at >= 0) return;
        send_through(plan.kernel_pidfd, SIGINT);
        interrupted_at = now_ms();
    };
    // The request is looked at before the shell's end: a request sent just before the shell died is
    // readable by the time its pidfd is.
    pollfd watched[] = {{plan.kernel_pidfd, POLLIN, 0}, {plan.channel, POLLIN, 0}, {plan.shell_pidfd, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 3, -1) < 0) continue;
        if (watched[0].revents != 0) ::_exit(0);
        if (watched[1].revents != 0) {
            auto const request = read_request(plan.channel);
            if (request == Request::Interrupt) {
                interrupt_once();
                ::send(plan.channel, &INTERRUPT_SENT, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            if (request == Request::Closed) watched[1].fd = -1;
        }
        if (watched[2].revents != 0) break;
    }
    interrupt_once();
    if (!readable_by(plan.kernel_pidfd, interrupted_at + plan.grace_ms)) send_through(plan.kernel_pidfd, SIGKILL);
    // The group outlives its leader while a member is left, and its id is not reused meanwhile.
    ::kill(-plan.kernel_group, SIGKILL);
    ::_exit(0);
}

// Close-on-exec, as every pidfd. (The C library's own declaration lacks C linkage in C++.)
int open_pidfd(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0U)); }

// In the shell from here on.

bool readable_within(int fd, std::chrono::milliseconds limit) { return readable_by(fd, now_ms() + long(limit.count())); }

bool send_request(int channel) {
    for (;;) {
        ssize_t const sent = ::send(channel, &INTERRUPT_REQUEST, 1, MSG_NOSIGNAL);
        if (sent == 1) return true;
        if (sent < 0 && errno == EINTR) continue;
        return false;
    }
}

// Whether the relay says, within `limit`, that the SIGINT went out; the end of the channel says not.
bool relay_answered(int channel, std::chrono::milliseconds limit) {
    char answer = 0;
    return readable_within(channel, limit) && ::recv(channel, &answer, 1, MSG_DONTWAIT) == 1 &&
           answer == INTERRUPT_SENT;
}

} // namespace

StopRelay::StopRelay(StopRelay&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidfd(std::move(other.m_pidfd)), m_channel(std::move(other.m_channel)) {}

StopRelay& StopRelay::operator=(StopRelay&& other) noexcept {
    if (this == &other) return *this;
    if (m_pid > 0) ::waitpid(m_pid, nullptr, WNOHANG);
    m_pid = std::exchange(other.m_pid, -1);
    m_pidfd = std::move(other.m_pidfd);
    m_channel = std::move(other.m_channel);
    return *this;
}

StopRelay::~StopRelay() {
    if (m_pid > 0) ::waitpid(m_pid, nullptr, WNOHANG);
}

std::expected<StopRelay, int> StopRelay::start(pid_t kernel) {
    UniqueFd kernel_pidfd(open_pidfd(kernel));
    if (!kernel_pidfd) return std::unexpected(errno);
    UniqueFd shell_pidfd(open_pidfd(::getpid()));
    if (!shell_pidfd) return std::unexpected(errno);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::unexpected(errno);
    UniqueFd shell_end(ends[0]);
    UniqueFd relay_end(ends[1]);
    RelayPlan const plan{
        .kernel_pidfd = kernel_pidfd.get(),
        .shell_pidfd = shell_pidfd.get(),
        .channel = relay_end.get(),
        .kernel_group = kernel,
        .grace_ms = long(std::chrono::milliseconds(STOP_GRACE).count()),
    };
    pid_t const pid = ::_Fork();
    if (pid < 0) return std::unexpected(errno);
    if (pid == 0) run_relay(plan);
    // Without it, waiting for the relay's exit takes the whole limit before the kill; nothing worse.
    UniqueFd relay_pidfd(open_pidfd(pid));
    return StopRelay(pid, std::move(relay_pidfd), std::move(shell_end));
}

bool StopRelay::interrupt_kernel() {
    if (m_pid <= 0) return false;
    bool const asked = send_request(m_channel.get());
    if (asked && relay_answered(m_channel.get(), STOP_RELAY_ANSWER_LIMIT)) return true;
    // Stopped, stuck or gone. Once reaped it can send nothing more, so the caller's SIGINT is the only
    // one; but it may have sent its own at the last moment, and then its word is in the channel.
    kill_and_reap();
    return asked && relay_answered(m_channel.get(), std::chrono::milliseconds(0));
}

void StopRelay::wait() {
    if (m_pid <= 0) return;
    if (!readable_within(m_pidfd.get(), STOP_RELAY_ANSWER_LIMIT)) ::kill(m_pid, SIGKILL);
    reap();
    m_channel.reset();
}

void StopRelay::kill_and_reap() {
    ::kill(m_pid, SIGKILL);
    reap();
}

// Prompt after a SIGKILL, which ends even a stopped process.
void StopRelay::reap() {
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    m_pidfd.reset();
}

} // namespace torvelin
