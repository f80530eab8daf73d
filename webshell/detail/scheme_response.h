#pragma once

#include "webshell/detail/internal.h"
#include <webkit2/webkit2.h>

#include <string>

namespace webshell::detail {

// Answers a request of one of the shell's schemes with `body`. Takes ownership of `headers`.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string body,
                           std::string const& content_type, SoupMessageHeaders* headers = nullptr);

} // namespace webshell::detail
