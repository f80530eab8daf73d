// Fuzzes the decision on one IPC request, from its method, path and headers to the call dispatched.
// The input holds the request's fields one a line: method, path, Origin, key, Content-Type and the
// calling window's label; everything after the sixth line is the body. Besides never crashing, the
// decision must let through only POST calls with the right key and an attributable origin.
#include "webshell/detail/ipc_request.h"

#include <cstddef>
#include <cstdint>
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

    auto decision = decide_ipc_request(head, rest, EXPECTED_KEY, label);
    if (auto* call = std::get_if<IpcCall>(&decision)) check_call(head, label, *call);
    if (auto* refusal = std::get_if<IpcRefusal>(&decision)) ipc_json_text(refusal->text);
    if (std::holds_alternative<IpcDrop>(decision)) require(head.method != "OPTIONS" && head.key != EXPECTED_KEY);
    return 0;
}
