// Where the shell looks for its config home and its kernel: both follow the environment exactly.
#include "src/main/kernel/config_home.h"
#include "src/main/kernel/lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace torvelin {
namespace {

// Sets or unsets a variable for one test and restores it afterwards.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv or unsetenv runs, because those calls
    // may invalidate the pointer getenv returned; a nullopt value unsets the variable rather than
    // setting it empty.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    // A variable that was unset before stays unset afterwards instead of becoming an empty string,
    // which config_home treats differently.
    ~ScopedEnv() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* m_name;
    std::optional<std::string> m_old;
};

// The three optionals are TORVELIN_CONFIG_HOME, XDG_CONFIG_HOME and HOME in that order; nullopt
// means the variable is unset.
struct ConfigHomeCase {
    std::optional<std::string> torvelin, xdg, home;
    std::string expected;
};

// An empty TORVELIN_CONFIG_HOME or XDG_CONFIG_HOME falls through to the next variable. The HOME
// result keeps a trailing slash as given ("/h/" gives "/h//.config/TORVELIN"), while XDG's does
// not double it.
TEST(ConfigHome, FollowsTheEnvironmentInOrder) {
    const ConfigHomeCase cases[] = {
        {"/t", "/x", "/h", "/t"},
        {"rel/t", std::nullopt, std::nullopt, "rel/t"},
        {"", "/x/", "/h", "/x/TORVELIN"},
        {std::nullopt, "/x", "/h", "/x/TORVELIN"},
        {std::nullopt, "relx", "/h", "relx/TORVELIN"},
        {std::nullopt, "", "/h", "/h/.config/TORVELIN"},
        {std::nullopt, std::nullopt, "/h/", "/h//.config/TORVELIN"},
        {std::nullopt, std::nullopt, "", "/.config/TORVELIN"},
        {std::nullopt, std::nullopt, std::nullopt, "./.config/TORVELIN"},
        {"\xff\xfe", std::nullopt, "/h", "/h/.config/TORVELIN"}, // not valid UTF-8: counts as unset
    };
    for (auto const& c : cases) {
        // New guards are made for each case, and they are destroyed at the end of the iteration,
        // so no case sees the previous one's environment.
        ScopedEnv t("TORVELIN_CONFIG_HOME", c.torvelin), x("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
        EXPECT_EQ(config_home().string(), c.expected) << "expected " << c.expected;
    }
}

// Each test runs with a fresh temporary directory as its working directory, so relative candidates
// such as the build output resolve inside it.
class KernelLookup : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kernel-lookup-XXXXXX";
        m_root = ::mkdtemp(pattern);
        m_old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(m_root);
    }
    // The old working directory is restored before the tree is removed, so the process is never
    // left in a deleted directory.
    void TearDown() override {
        std::filesystem::current_path(m_old_cwd);
        std::filesystem::remove_all(m_root);
    }
    // The kernel file is only a script header and is not made executable. The returned path is
    // still relative, matching what find_kernel_dir returns for relative candidates.
    std::filesystem::path with_kernel(std::filesystem::path const& dir) {
        std::filesystem::create_directories(m_root / dir);
        std::ofstream(m_root / dir / "torvelin-kernel") << "#!/bin/sh\n";
        return dir;
    }
    std::filesystem::path m_root, m_old_cwd;
};

// Each kernel added outranks those before it: build output, then resources, then the dev dir. A
// missing resource dir drops that candidate.
TEST_F(KernelLookup, TriesDevDirThenResourcesThenBuildOutput) {
    auto resources = m_root / "res";
    auto build_output = std::filesystem::path("kernel-build/dist/torvelin-kernel");
    ScopedEnv dev("TORVELIN_KERNEL_DIR", (m_root / "dev").string());

    EXPECT_EQ(find_kernel_dir(kernel_dir_candidates(resources)), std::nullopt);
    with_kernel(build_output);
    EXPECT_EQ(find_kernel_dir(kernel_dir_candidates(resources)), build_output);
    with_kernel("res/kernel");
    EXPECT_EQ(find_kernel_dir(kernel_dir_candidates(resources)), resources / "kernel");
    EXPECT_EQ(find_kernel_dir(kernel_dir_candidates(std::nullopt)), build_output); // no resource dir: skipped
    with_kernel("dev");
    EXPECT_EQ(find_kernel_dir(kernel_dir_candidates(resources)), m_root / "dev");
}

TEST_F(KernelLookup, EmptyDevDirNamesTheWorkingDirectory) {
    ScopedEnv dev("TORVELIN_KERNEL_DIR", "");
    with_kernel(".");
    EXPECT_EQ(find_kernel_dir(kernel_dir_candidates(std::nullopt)), std::filesystem::path("."));
}

// The inner guard is destroyed first and puts back the outer one's value.
TEST_F(KernelLookup, AcceptsAnyKindOfEntryAndFollowsLinks) {
    ScopedEnv dev("TORVELIN_KERNEL_DIR", (m_root / "dev").string());
    std::filesystem::create_directories(m_root / "dev" / "torvelin-kernel"); // a directory still counts
    EXPECT_EQ(find_kernel_dir(kernel_dir_candidates(std::nullopt)), m_root / "dev");

    ScopedEnv link_dev("TORVELIN_KERNEL_DIR", (m_root / "linked").string());
    std::filesystem::create_directories(m_root / "linked");
    std::filesystem::create_symlink(m_root / "missing", m_root / "linked" / "torvelin-kernel");
    // A link that leads nowhere does not count as a kernel.
    EXPECT_EQ(find_kernel_dir(kernel_dir_candidates(std::nullopt)), std::nullopt); // dangling link
}

} // namespace
} // namespace torvelin
