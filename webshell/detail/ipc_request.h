#pragma once
// What one IPC request asks for, decided from what arrived with it and nothing else.
//
// The scheme handler reads the method, path and headers, screens them (`screen_ipc_request`), reads
// the body of an accepted request, and turns it into the call to dispatch (`ipc_call_from_body`).
// Both steps are pure, know no GTK or WebKit type and may run on any thread, so that they can be
// tested and fuzzed on their own; `decide_ipc_request` is the two in a row.

#include "webshell/detail/internal.h"
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace webshell::detail {

// The largest body read; one past it is refused unread.
inline constexpr std::size_t IPC_BODY_LIMIT = std::size_t(64) * 1024 * 1024;

// The deepest nesting of arrays and objects taken in a body; a deeper one is refused before it is
// parsed. Writing, copying and comparing a JSON value recurse once per level, and a body of a few
// hundred kilobytes could otherwise nest deep enough to overflow the stack of whichever thread
// walks it. No real payload comes near this.
inline constexpr std::size_t IPC_DEPTH_LIMIT = 512;

struct IpcRequestHead {
    std::string_view method;
    std::string_view path;         // the URI path, still percent-encoded: "/<command>"
    std::string_view origin;       // the engine-set Origin header; empty when absent
    std::string_view key;          // the IPC key header; empty when absent
    std::string_view content_type; // empty when absent
};

// A CORS preflight: answered 204 with the CORS headers alone.
struct IpcPreflight {};

// Answered with `status` and `text` as a JSON string.
struct IpcRefusal {
    int status = 0;
    std::string text;
};

// Not answered at all; `diagnostic` is the line for standard error.
struct IpcDrop {
    std::string diagnostic;
};

// A request whose body is to be read.
struct IpcAccepted {
    std::string command;
    std::string origin;
};

struct IpcCall {
    std::string command;
    nlohmann::json args; // the parsed body; an empty one counts as an empty object
    std::string origin;
    std::string window_label;
};

using IpcScreening = std::variant<IpcPreflight, IpcRefusal, IpcDrop, IpcAccepted>;
using IpcBodyVerdict = std::variant<IpcRefusal, IpcCall>;
using IpcDecision = std::variant<IpcPreflight, IpcRefusal, IpcDrop, IpcCall>;

// The command named by the path: percent-decoded, or empty when an escape is malformed or decodes
// to a NUL.
std::string ipc_command_of(std::string_view path);

IpcScreening screen_ipc_request(IpcRequestHead const& head, std::string_view expected_key);

// `body` may be cut one byte past IPC_BODY_LIMIT: the reader stops there. Its nesting is counted in
// the text, so a body that is not JSON but opens more than IPC_DEPTH_LIMIT brackets is refused too.
// An escaped lone surrogate in it is read as U+FFFD; a body that is still not JSON is refused.
IpcBodyVerdict ipc_call_from_body(IpcAccepted accepted, std::string_view body, std::string window_label);

IpcDecision decide_ipc_request(IpcRequestHead const& head, std::string_view body, std::string_view expected_key,
                               std::string_view window_label);

// A JSON text of `value` that never throws: bytes that are not UTF-8 become U+FFFD.
std::string ipc_json_text(nlohmann::json const& value);

} // namespace webshell::detail
