/*
 * Tests that format_shell_token writes each byte as two lower-case hex digits in order, and that
 * new_shell_token yields distinct tokens of 2 * SHELL_TOKEN_BYTES such digits. It also checks that
 * new_shell_token aborts when getrandom fails, forced by a seccomp filter installed only in child
 * processes.
 */
#include "src/main/shell_token.h"

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cerrno>
#include <cstddef>
#include <vector>

namespace torvelin {
namespace {

TEST(ShellToken, FormatsBytesInOrderHighHalfFirst) {
    std::vector<std::uint8_t> const bytes = {0x0a, 0x00, 0xff, 0x10, 0x9c, 0x01};
    EXPECT_EQ(format_shell_token(bytes), "0a00ff109c01");
    EXPECT_EQ(format_shell_token({}), "");
}

TEST(ShellToken, FreshTokensAreDistinctLowerCaseHex) {
    std::string const first = new_shell_token();
    std::string const second = new_shell_token();
    EXPECT_NE(first, second);
    for (std::string const& token : {first, second}) {
        EXPECT_EQ(token.size(), 2 * SHELL_TOKEN_BYTES);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    }
}

// Makes getrandom(2) fail with ENOSYS in this process from now on, as on a kernel without it.
bool break_getrandom() {
    // On a process that is not x86-64, the first jump falls through to allow everything. Otherwise
    // getrandom returns ENOSYS and every other call is allowed.
    std::array filter = {
        sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        sock_filter BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // An unprivileged process may install a seccomp filter only after PR_SET_NO_NEW_PRIVS, and the
    // filter cannot be removed once set.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

bool can_break_getrandom() {
    pid_t const child = ::fork();
    // The probe runs in a forked child because the filter is permanent for the process that
    // installs it.
    if (child == 0) ::_exit(break_getrandom() ? 0 : 1);
    int status = 1;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ShellTokenDeathTest, AbortsWhenTheRandomSourceFails) {
    if (!can_break_getrandom()) GTEST_SKIP() << "seccomp filters are not available";
    // The death-test statement runs in a child process, so the filter installed there leaves this
    // process's random source working.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            break_getrandom();
            new_shell_token();
        },
        ::testing::KilledBySignal(SIGABRT),
        "os rng.*Function not implemented \\(os error 38\\)");
}

}  // namespace
}  // namespace torvelin
