#include "src/main/kernel/config_home.h"

#include "src/main/environment.h"

namespace torvelin {

std::filesystem::path config_home() {
    if (auto explicit_home = env_text("TORVELIN_CONFIG_HOME"); explicit_home && !explicit_home->empty())
        return *explicit_home;
    if (auto xdg = env_text("XDG_CONFIG_HOME"); xdg && !xdg->empty()) return std::filesystem::path(*xdg) / "TORVELIN";
    // HOME is appended to as text, so a trailing slash stays and an empty HOME names the root.
    auto home = env_text("HOME").value_or(".");
    return std::filesystem::path(home + "/.config") / "TORVELIN";
}

std::filesystem::path runtime_file_path() { return config_home() / "runtime.json"; }

} // namespace torvelin
