#pragma once

#include <filesystem>

namespace torvelin {

// The directory of runtime.json and kernel.log, computed afresh from the environment on every call.
// The shell never creates it: the kernel does.
std::filesystem::path config_home();

std::filesystem::path runtime_file_path();

} // namespace torvelin
