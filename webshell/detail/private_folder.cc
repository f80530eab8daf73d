/*
 * Creates a folder with mode 0700, or tightens an existing one to 0700. After mkdir, all checks
 * and changes go through one opened descriptor, so they hit the same folder. A small holder closes
 * that descriptor on every return path.
 */
#include "webshell/detail/private_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace webshell::detail {
namespace {

constexpr mode_t PRIVATE_FOLDER_MODE = 0700;

// The folder's descriptor, closed however the function returns.
struct FolderFd {
    int fd;
    ~FolderFd() {
        if (fd >= 0) ::close(fd);
    }
};

bool is_symlink(std::string const& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::unexpected<std::string> failure(std::string const& path, int error) {
    return std::unexpected("could not make " + path + " private (" + std::strerror(error) + ")");
}

} // namespace

std::expected<void, std::string> keep_folder_private(std::string const& path) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // EEXIST covers a folder, a file or a symlink already in place; the open below sorts out
    // which.
    if (::mkdir(path.c_str(), PRIVATE_FOLDER_MODE) != 0 && errno != EEXIST) return failure(path, errno);
    // Opened, not named, from here on: what is checked and changed is the folder that was opened.
    FolderFd folder{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (folder.fd < 0) {
        int const error = errno;
        // O_NOFOLLOW makes the open fail on a symlink, and that case is left untouched and
        // reported as success.
        if (is_symlink(path)) return {};
        return failure(path, error);
    }
    struct stat info {};
    if (::fstat(folder.fd, &info) != 0) return failure(path, errno);
    // Masking with 07777 also keeps the setuid, setgid and sticky bits, so 0755 or 01700 gets an
    // fchmod while exactly 0700 skips it.
    if ((info.st_mode & 07777) != PRIVATE_FOLDER_MODE && ::fchmod(folder.fd, PRIVATE_FOLDER_MODE) != 0)
        return failure(path, errno);
    return {};
}

} // namespace webshell::detail
