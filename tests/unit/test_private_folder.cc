// The web engine's data and cache folders: private to the user however they were left, without
// ever touching a parent or a folder that a symlink leads to.
#include "webshell/detail/private_folder.h"
#include "tests/unit/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using webshell::detail::keep_folder_private;

mode_t mode_of(fs::path const& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(PrivateFolder, MakesOrTightensTheFolderAndNothingElse) {
    TempDir dir("private-folder");
    mode_t const umask = ::umask(022);

    // Missing, with a missing parent: the parent gets the umask's mode.
    EXPECT_TRUE(keep_folder_private(dir / "home" / "app"));
    EXPECT_EQ(mode_of(dir / "home" / "app"), 0700u);
    EXPECT_EQ(mode_of(dir / "home"), 0755u);

    // Left readable by all, or with a set-id bit, by an earlier launch.
    for (mode_t earlier : {0755u, 0777u, 02750u, 0500u}) {
        fs::create_directory(dir / "loose");
        ::chmod((dir / "loose").c_str(), earlier);
        EXPECT_TRUE(keep_folder_private(dir / "loose"));
        EXPECT_EQ(mode_of(dir / "loose"), 0700u) << std::oct << earlier;
        fs::remove(dir / "loose");
    }

    // A symlink to a folder elsewhere: the user's choice, kept, silently; the folder it names too.
    fs::create_directory(dir / "elsewhere");
    ::chmod((dir / "elsewhere").c_str(), 0755);
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    EXPECT_TRUE(keep_folder_private(dir / "linked"));
    EXPECT_TRUE(fs::is_symlink(dir / "linked"));
    EXPECT_EQ(mode_of(dir / "elsewhere"), 0755u);
    fs::create_directory_symlink(dir / "nothing", dir / "dangling");
    EXPECT_TRUE(keep_folder_private(dir / "dangling"));
    EXPECT_FALSE(fs::exists(dir / "nothing"));

    ::umask(umask);
}

TEST(PrivateFolder, SaysWhyWhenItCannot) {
    TempDir dir("private-folder");
    std::ofstream(dir / "file") << "not a folder\n";
    auto const path = (dir / "file").string();
    EXPECT_EQ(keep_folder_private(path).error(), "could not make " + path + " private (Not a directory)");
    auto const below = (dir / "file" / "app").string();
    EXPECT_EQ(keep_folder_private(below).error(), "could not make " + below + " private (Not a directory)");
}

} // namespace
