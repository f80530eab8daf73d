#pragma once

#include "webshell/app.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace torvelin {

inline constexpr const char* KERNEL_EXE_NAME = "torvelin-kernel";

// The places a kernel may be, in the order they are tried.
std::vector<std::filesystem::path> kernel_dir_candidates(std::optional<std::filesystem::path> resource_dir);

// The first candidate holding an entry named torvelin-kernel (of any kind, links followed).
std::optional<std::filesystem::path> find_kernel_dir(std::vector<std::filesystem::path> const& candidates);
std::optional<std::filesystem::path> find_kernel_dir(webshell::App const& app);

} // namespace torvelin
