#pragma once

#include "webshell/app.h"

#include <functional>
#include <string>
#include <vector>

namespace torvelin {

using SecondInstanceCallback =
    std::function<void(webshell::App const&, std::vector<std::string> argv, std::string cwd)>;

// The desktop services, in the order they must be initialised: the single-instance check first.
void register_services(webshell::Builder& builder, SecondInstanceCallback on_second_instance);

} // namespace torvelin
