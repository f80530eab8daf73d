#include "src/main/kernel/lookup.h"

#include "src/main/environment.h"

#include <sys/stat.h>

namespace torvelin {

std::vector<std::filesystem::path> kernel_dir_candidates(std::optional<std::filesystem::path> resource_dir) {
    std::vector<std::filesystem::path> candidates;
    // An empty value is kept: it names the working directory, spelled "." so that the kernel can
    // also be started there (a change into "" fails).
    if (auto dev_dir = env_text("TORVELIN_KERNEL_DIR")) candidates.emplace_back(dev_dir->empty() ? "." : *dev_dir);
    if (resource_dir) candidates.push_back(*resource_dir / "kernel");
    candidates.emplace_back("kernel-build/dist/torvelin-kernel");
    return candidates;
}

std::optional<std::filesystem::path> find_kernel_dir(std::vector<std::filesystem::path> const& candidates) {
    for (auto const& dir : candidates) {
        struct stat info {};
        if (::stat((dir / KERNEL_EXE_NAME).c_str(), &info) == 0) return dir;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> find_kernel_dir(webshell::App const& app) {
    return find_kernel_dir(kernel_dir_candidates(app.resource_dir()));
}

} // namespace torvelin
