#include "src/main/kernel/log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace torvelin {
namespace {

constexpr mode_t PRIVATE_LOG_MODE = 0600;

// A log that an earlier launch left readable by others is tightened; one that cannot be is still
// used, with a warning.
void keep_private(int log, struct stat const& info, std::filesystem::path const& path) {
    if ((info.st_mode & 077) == 0 || ::fchmod(log, PRIVATE_LOG_MODE) == 0) return;
    std::fprintf(stderr, "[shell] could not make %s private (%s)\n", path.c_str(), std::strerror(errno));
}

} // namespace

UniqueFd open_kernel_log(std::filesystem::path const& path) {
    UniqueFd log(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW,
                        PRIVATE_LOG_MODE));
    if (!log) return {};
    struct stat info {};
    if (::fstat(log.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    keep_private(log.get(), info, path);
    int const flags = ::fcntl(log.get(), F_GETFL);
    if (flags < 0 || ::fcntl(log.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
    return log;
}

} // namespace torvelin
