// The files the shell touches around a kernel launch: the executable's mode and kernel.log, both in
// places that others can write to.
#include "src/main/kernel/launch.h"
#include "src/main/kernel/log.h"
#include "tests/unit/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

namespace torvelin {
namespace {

TEST(ExecuteBitRepair, AddsExecuteOnlyWhereReadIs) {
    struct Case {
        mode_t mode;
        std::optional<mode_t> repaired;
    };
    const Case cases[] = {
        {0644, 0755}, {0600, 0700}, {0640, 0750}, {0444, 0555}, {0400, 0500},
        {0200, std::nullopt},            // nobody may read it: execute would not help
        {0000, std::nullopt},
        {0700, std::nullopt}, {0744, std::nullopt}, {0100, std::nullopt}, {0001, std::nullopt},
        {04644, 0755}, {01600, 0700},   // never a set-id program
    };
    for (auto const& c : cases) EXPECT_EQ(repaired_exe_mode(c.mode), c.repaired) << std::oct << c.mode;
}

class KernelLogOpen : public ::testing::Test {
protected:
    static std::string content(std::filesystem::path const& path) {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static bool is_blocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; }

    TempDir m_dir{"kernel-log"};
};

TEST_F(KernelLogOpen, AppendsToARegularFileAndCreatesAMissingOne) {
    auto const log = m_dir / "kernel.log";
    std::ofstream(log) << "earlier\n";
    {
        UniqueFd fd = open_kernel_log(log);
        ASSERT_TRUE(fd);
        EXPECT_TRUE(is_blocking(fd.get()));
        EXPECT_EQ(::write(fd.get(), "later\n", 6), 6);
    }
    EXPECT_EQ(content(log), "earlier\nlater\n");

    auto const fresh = m_dir / "fresh.log";
    EXPECT_TRUE(open_kernel_log(fresh));
    EXPECT_TRUE(std::filesystem::is_regular_file(fresh));
    EXPECT_FALSE(open_kernel_log(m_dir / "missing-dir" / "kernel.log"));
}

// What the kernel prints may be a secret: the log is the user's alone, whatever the umask.
TEST_F(KernelLogOpen, KeepsTheLogToTheUser) {
    struct Case {
        const char* what;
        std::optional<mode_t> earlier; // the mode of a log left by an earlier launch; none: missing
        mode_t mode;
    };
    Case const cases[] = {
        {"created", std::nullopt, 0600},
        {"readable by all", 0644, 0600},
        {"writable by the group", 0660, 0600},
        {"already private", 0600, 0600},
        {"read-only for its owner, left so", 0400, 0400},
    };
    mode_t const umask = ::umask(022);
    for (auto const& c : cases) {
        auto const log = m_dir / (std::string(c.what) + ".log");
        if (c.earlier) {
            std::ofstream(log) << "earlier\n";
            std::filesystem::permissions(log, std::filesystem::perms(*c.earlier));
        }
        EXPECT_TRUE(open_kernel_log(log)) << c.what;
        struct stat info {};
        ASSERT_EQ(::stat(log.c_str(), &info), 0) << c.what;
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.what;
    }
    ::umask(umask);
}

TEST_F(KernelLogOpen, RefusesAFifoWithoutBlocking) {
    auto const fifo = m_dir / "kernel.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(open_kernel_log(fifo)); // no reader: a blocking open would wait for ever
    UniqueFd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    ASSERT_TRUE(reader);
    EXPECT_FALSE(open_kernel_log(fifo)); // with a reader the open succeeds, but it is no file
}

TEST_F(KernelLogOpen, RefusesASymlinkAndLeavesItsTargetAlone) {
    auto const target = m_dir / "elsewhere";
    std::ofstream(target) << "precious\n";
    std::filesystem::create_symlink(target, m_dir / "kernel.log");
    EXPECT_FALSE(open_kernel_log(m_dir / "kernel.log"));
    std::filesystem::create_symlink(m_dir / "nothing", m_dir / "dangling.log");
    EXPECT_FALSE(open_kernel_log(m_dir / "dangling.log"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "nothing"));
    EXPECT_EQ(content(target), "precious\n");
}

TEST_F(KernelLogOpen, RefusesADirectory) {
    std::filesystem::create_directory(m_dir / "kernel.log");
    EXPECT_FALSE(open_kernel_log(m_dir / "kernel.log"));
}

} // namespace
} // namespace torvelin
