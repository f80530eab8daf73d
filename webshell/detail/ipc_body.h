#pragma once
// Reads the body of an IPC request on the main loop, in chunks, without ever blocking it.

#include "webshell/detail/internal.h"

#include "webshell/detail/glib_ptr.h"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace webshell::detail {

// The body, or why it could not be read.
using BodyRead = std::function<void(std::expected<std::string, std::string>)>;

// Reads `stream` (none: an empty body) to its end, or stops as soon as it holds one byte more than
// `limit`; `done` is called once, on the main thread.
void read_body_async(GObjectPtr<GInputStream> stream, std::size_t limit, BodyRead done);

} // namespace webshell::detail
