#pragma once
// The access rules the window shell decides every IPC call by: only the window "main", on a page of
// the local scheme or an http page of 127.0.0.1 or localhost (any port), may call commands, and only
// the commands its capability grants.

#include "webshell/acl/authority.h"

namespace torvelin {

// Builds the manifests and the grants from the fixed tables. The tables are part of the program,
// so a failure here is a defect: it writes a diagnostic to standard error and aborts.
webshell::CommandAuthority build_command_authority();

} // namespace torvelin
