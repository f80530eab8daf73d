// Fuzzes the decision on one IPC request, from its method, path and headers to the call dispatched.
// The input holds the request's fields one a line: method, path, Origin, key, Content-Type and the
// calling window's label; everything after the sixth line is the body. Besides never crashing, the
// decision must let through only POST calls with the right key and an attributable origin, and a
// body that is JSON as it stands must arrive unchanged (the reading of lone surrogates touches no
// other text).
//
// An input of a few kilobytes cannot nest deep enough to matter, so each body is decided a second
// time wrapped in arrays or objects, at the depth limit, just past it, or far past it: a body past it
// must be refused, and whatever is let through must be safe to write, copy and compare.
#include "webshell/detail/ipc_request.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace webshell::detail;

namespace {

constexpr std::string_view EXPECTED_KEY = "00112233445566778899aabbccddeeff";

std::string_view next_field(std::string_view& rest) {
    auto end = rest.find('\n');
    auto field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return field;
}

void require(bool holds) {
    if (!holds) __builtin_trap();
}

void check_call(IpcRequestHead const& head, std::string_view label, IpcCall const& call) {
    require(head.method == "POST" && head.key == EXPECTED_KEY);
    require(!head.origin.empty() && head.origin != "null" && call.origin == head.origin);
    require(call.command == ipc_command_of(head.path) && call.window_label == label);
    require(!call.args.is_discarded());
    ipc_json_text(call.args);
    auto const copy = call.args;
    require(copy == call.args);
}

IpcDecision checked_decision(IpcRequestHead const& head, std::string_view body, std::string_view label) {
    auto decision = decide_ipc_request(head, body, EXPECTED_KEY, label);
    if (auto* call = std::get_if<IpcCall>(&decision)) check_call(head, label, *call);
    if (auto* refusal = std::get_if<IpcRefusal>(&decision)) ipc_json_text(refusal->text);
    if (std::holds_alternative<IpcDrop>(decision)) require(head.method != "OPTIONS" && head.key != EXPECTED_KEY);
    return decision;
}

void check_json_body(IpcDecision const& decision, std::string_view body) {
    auto const parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return;
    if (auto* call = std::get_if<IpcCall>(&decision)) require(call->args == parsed);
    if (auto* refusal = std::get_if<IpcRefusal>(&decision)) require(!refusal->text.ends_with(" is not JSON"));
}

// `body` inside `levels` arrays, or inside objects that hold it under "a".
std::string wrapped(std::string_view body, std::size_t levels, bool objects) {
    std::string text;
    text.reserve(body.size() + levels * 6);
    for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
    text += body;
    text.append(levels, objects ? '}' : ']');
    return text;
}

void check_wrapped(IpcRequestHead const& head, std::string_view body, std::string_view label, std::size_t seed) {
    static constexpr std::size_t LEVELS[] = {IPC_DEPTH_LIMIT - 1, IPC_DEPTH_LIMIT, IPC_DEPTH_LIMIT + 1, 100000};
    auto const levels = LEVELS[seed % 4];
    auto const decision = checked_decision(head, wrapped(body, levels, seed / 4 % 2 == 1), label);
    require(levels <= IPC_DEPTH_LIMIT || !std::holds_alternative<IpcCall>(decision));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    IpcRequestHead head;
    head.method = next_field(rest);
    head.path = next_field(rest);
    head.origin = next_field(rest);
    head.key = next_field(rest);
    head.content_type = next_field(rest);
    auto label = next_field(rest);

    check_json_body(checked_decision(head, rest, label), rest);
    check_wrapped(head, rest, label, size);
    return 0;
}
