#include "src/main/kernel/log.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace torvelin {

UniqueFd open_kernel_log(std::filesystem::path const& path) {
    UniqueFd log(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666));
    if (!log) return {};
    struct stat info {};
    if (::fstat(log.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    int const flags = ::fcntl(log.get(), F_GETFL);
    if (flags < 0 || ::fcntl(log.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
    return log;
}

} // namespace torvelin
