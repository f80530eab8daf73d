#include "webshell/detail/ipc_request.h"

#include "webshell/acl/refusal.h"

#include <optional>

namespace webshell::detail {
namespace {

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

bool is_json(std::string_view content_type) {
    return content_type.starts_with("application/json");
}

// Requests without an engine-set origin (no-cors mode, sandboxed frames) cannot be attributed.
bool is_attributable(std::string_view origin) {
    return !origin.empty() && origin != "null";
}

// Whether arrays and objects nest more than `limit` levels deep in `text`, counting the brackets
// outside strings; it stops at the first one too many.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

// The code unit of the escape "\uXXXX" at `at` of `text`, or -1 when none stands there.
int escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int const digit = hex_value(text[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A page's JSON.stringify writes a lone surrogate of its text as an escape ("\ud83d" alone), which
// the JSON reader refuses. It is read as U+FFFD, as a raw one is (the shell's world replaces those
// before it posts the call, see ipc_world.js): `text` with every escaped lone surrogate replaced by
// "\ufffd", or nothing when it has none (the usual case, which copies nothing).
std::optional<std::string> with_lone_surrogates_replaced(std::string_view text) {
    std::optional<std::string> replaced;
    std::size_t copied = 0;
    for (std::size_t i = text.find('\\'); i < text.size(); i = text.find('\\', i)) {
        int const unit = escaped_unit(text, i);
        if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
            i += 12;
            continue;
        }
        if (!is_high_surrogate(unit) && !is_low_surrogate(unit)) {
            i += 2; // any other escape, an escaped backslash among them
            continue;
        }
        if (!replaced) replaced.emplace().reserve(text.size());
        replaced->append(text.substr(copied, i - copied)).append("\\ufffd");
        copied = i += 6;
    }
    if (replaced) replaced->append(text.substr(copied));
    return replaced;
}

// The call's arguments as the page gave them; an empty body means none. Nothing when the body is not
// JSON: running the command without its arguments would hide the fault, or do something else.
std::optional<nlohmann::json> arguments_of(std::string_view body) {
    if (body.empty()) return nlohmann::json::object();
    auto const repaired = with_lone_surrogates_replaced(body);
    auto args = nlohmann::json::parse(repaired ? std::string_view(*repaired) : body, nullptr, false);
    if (args.is_discarded()) return std::nullopt;
    return args;
}

IpcRefusal body_refusal(int status, std::string const& command, std::string const& what) {
    return {status, "IPC request body of " + command + " " + what};
}

} // namespace

std::string ipc_command_of(std::string_view path) {
    if (path.starts_with('/')) path.remove_prefix(1);
    std::string command;
    command.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            command += path[i];
            continue;
        }
        int high = i + 2 < path.size() ? hex_value(path[i + 1]) : -1;
        int low = i + 2 < path.size() ? hex_value(path[i + 2]) : -1;
        if (high < 0 || low < 0) return {};
        command += char(high * 16 + low);
        i += 2;
    }
    return command.find('\0') == std::string::npos ? command : std::string{};
}

IpcScreening screen_ipc_request(IpcRequestHead const& head, std::string_view expected_key) {
    if (head.method == "OPTIONS") return IpcPreflight{};
    auto command = ipc_command_of(head.path);
    if (head.method != "POST" || !is_attributable(head.origin) || !is_json(head.content_type))
        return IpcRefusal{403, refusal_text(command)};
    if (head.key != expected_key)
        return IpcDrop{"[webshell] IPC call of " + ipc_json_text(command) + " with a wrong key dropped"};
    return IpcAccepted{std::move(command), std::string(head.origin)};
}

IpcBodyVerdict ipc_call_from_body(IpcAccepted accepted, std::string_view body, std::string window_label) {
    if (body.size() > IPC_BODY_LIMIT)
        return body_refusal(413, accepted.command, "is larger than " + std::to_string(IPC_BODY_LIMIT) + " bytes");
    if (nests_deeper_than(body, IPC_DEPTH_LIMIT))
        return body_refusal(413, accepted.command,
                            "is nested deeper than " + std::to_string(IPC_DEPTH_LIMIT) + " levels");
    auto args = arguments_of(body);
    if (!args) return body_refusal(400, accepted.command, "is not JSON");
    return IpcCall{std::move(accepted.command), std::move(*args), std::move(accepted.origin), std::move(window_label)};
}

IpcDecision decide_ipc_request(IpcRequestHead const& head, std::string_view body, std::string_view expected_key,
                               std::string_view window_label) {
    auto screening = screen_ipc_request(head, expected_key);
    if (std::holds_alternative<IpcPreflight>(screening)) return IpcPreflight{};
    if (auto* refusal = std::get_if<IpcRefusal>(&screening)) return std::move(*refusal);
    if (auto* drop = std::get_if<IpcDrop>(&screening)) return std::move(*drop);
    auto verdict = ipc_call_from_body(std::get<IpcAccepted>(std::move(screening)), body, std::string(window_label));
    if (auto* refusal = std::get_if<IpcRefusal>(&verdict)) return std::move(*refusal);
    return std::get<IpcCall>(std::move(verdict));
}

std::string ipc_json_text(nlohmann::json const& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace webshell::detail
