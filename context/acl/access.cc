/*
 * Builds the command authority in two steps: first the manifest map from the fixed tables, then
 * the main capability resolved against that map, which is why the order is fixed. Either step's
 * error message goes to standard error and the process aborts.
 */
#include "context/acl/access.h"

#include "context/acl/acl_builder.h"

#include <cstdio>
#include <cstdlib>

namespace torvelin {
namespace {

[[noreturn]] void abort_with(std::string const& reason) {
    std::fprintf(stderr, "building the access rules failed: %s\n", reason.c_str());
    std::abort();
}

} // namespace

webshell::CommandAuthority build_command_authority() {
    auto manifests = acl::build_acl_manifests(acl::manifest_tables());
    if (!manifests)
        abort_with(manifests.error());
    auto grants = acl::resolve_capability(acl::main_capability(), *manifests);
    if (!grants)
        abort_with(grants.error());
    return webshell::CommandAuthority(std::move(*manifests), std::move(grants->allowed), std::move(grants->denied),
                                      webshell::CommandScopeStore{}, true);
}

} // namespace torvelin
