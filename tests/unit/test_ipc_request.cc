/*
 * Checks how an HTTP request to the IPC endpoint is judged. screen_ipc_request looks only at the
 * head and checks, in this order, the method, the origin, the content type and then the key. It
 * answers with a variant that is a preflight, a refusal with an HTTP status, a silent drop with a
 * diagnostic, or acceptance. decide_ipc_request builds on that screening: for an accepted head it
 * applies the body size limit, then the nesting limit, then parses JSON, producing an IpcCall.
 * That call holds the command decoded from the path, the arguments, the origin and the window
 * label. Other tests pin down the percent-decoding of the command, the handling of lone
 * surrogates, and that the body is never read for a request that fails on its head.
 */
#include "webshell/detail/ipc_request.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace webshell::detail;

// One value serves both as the key the request carries and as the key it is checked against.
constexpr std::string_view KEY = "00112233445566778899aabbccddeeff";
constexpr std::string_view ORIGIN = "http://127.0.0.1:41234";

// Head fields in order: method, path, origin, key, content type.
IpcRequestHead call_head(std::string_view path = "/shell_ping") {
    return {"POST", path, ORIGIN, KEY, "application/json"};
}

struct HeadCase {
    const char* what;
    IpcRequestHead head;
    // "preflight", "refused", "dropped" or "accepted"
    std::string_view outcome;
};

std::string_view outcome_of(IpcScreening const& screening) {
    // The names must follow the order of the variant's alternatives, since index() picks one of
    // them.
    static constexpr std::string_view names[] = {"preflight", "refused", "dropped", "accepted"};
    return names[screening.index()];
}

TEST(IpcRequest, ScreensMethodOriginContentTypeAndKeyInThatOrder) {
    // The table shows the rules. OPTIONS is a preflight whatever the key. The method is compared
    // case-sensitively. An empty or "null" origin is refused. The content type must be
    // application/json, and parameters may follow it. Any refusal comes before the key is checked,
    // so a GET with a wrong key is refused, not dropped. The key must match exactly, so an empty
    // key or one with a trailing character is dropped.
    HeadCase const cases[] = {
        {"a call", call_head(), "accepted"},
        {"JSON with a charset", {"POST", "/shell_ping", ORIGIN, KEY, "application/json; charset=utf-8"}, "accepted"},
        {"a local page", {"POST", "/shell_ping", "webshell://localhost", KEY, "application/json"}, "accepted"},
        {"a preflight, which bears no key", {"OPTIONS", "/shell_ping", ORIGIN, "", ""}, "preflight"},
        {"GET", {"GET", "/shell_ping", ORIGIN, KEY, "application/json"}, "refused"},
        {"lower-case post", {"post", "/shell_ping", ORIGIN, KEY, "application/json"}, "refused"},
        {"no origin (no-cors)", {"POST", "/shell_ping", "", KEY, "application/json"}, "refused"},
        {"a sandboxed frame", {"POST", "/shell_ping", "null", KEY, "application/json"}, "refused"},
        {"plain text", {"POST", "/shell_ping", ORIGIN, KEY, "text/plain"}, "refused"},
        {"no content type", {"POST", "/shell_ping", ORIGIN, KEY, ""}, "refused"},
        {"refused before the key is looked at", {"GET", "/shell_ping", ORIGIN, "wrong", "application/json"}, "refused"},
        {"a wrong key", {"POST", "/shell_ping", ORIGIN, "ffffffffffffffffffffffffffffffff", "application/json"}, "dropped"},
        {"no key", {"POST", "/shell_ping", ORIGIN, "", "application/json"}, "dropped"},
        {"a key with a suffix", {"POST", "/shell_ping", ORIGIN, "00112233445566778899aabbccddeeff0", "application/json"},
         "dropped"},
    };
    for (auto const& c : cases) EXPECT_EQ(outcome_of(screen_ipc_request(c.head, KEY)), c.outcome) << c.what;
}

TEST(IpcRequest, RefusalAndDropNameTheCommandAsSent) {
    // A refusal is a 403 that names the command as decoded from the path, without the leading
    // slash.
    auto refused = std::get<IpcRefusal>(screen_ipc_request({"GET", "/shell-ping", ORIGIN, KEY, ""}, KEY));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.text, "Command shell-ping not allowed by ACL");

    auto dropped = std::get<IpcDrop>(screen_ipc_request({"POST", "/shell_ping", ORIGIN, "x", "application/json"}, KEY));
    EXPECT_EQ(dropped.diagnostic, "[webshell] IPC call of \"shell_ping\" with a wrong key dropped");
    // A command that is not UTF-8 is still written out, never thrown on.
    dropped = std::get<IpcDrop>(screen_ipc_request({"POST", "/a%FF", ORIGIN, "x", "application/json"}, KEY));
    EXPECT_EQ(dropped.diagnostic, "[webshell] IPC call of \"a\xEF\xBF\xBD\" with a wrong key dropped");
    // ipc_json_text writes the refusal text as a JSON string, with the bad byte replaced as well.
    EXPECT_EQ(ipc_json_text(std::get<IpcRefusal>(screen_ipc_request({"GET", "/%FF", ORIGIN, KEY, ""}, KEY)).text),
              "\"Command \xEF\xBF\xBD not allowed by ACL\"");
}

TEST(IpcRequest, DecodesTheCommandAsGLibDoes) {
    const char* paths[] = {"/shell_ping", "/plugin%3Apath%7Cjoin", "/plugin:path|join", "/%e2%82%ac", "/%FF",
                           "/a%2Fb", "/%41%4a%4A", "/%", "/%4", "/%zz", "/%4g", "/a%00b", "/", "", "shell_ping",
                           "//x", "/a+b%20c"};
    for (const char* path : paths) {
        // Only one leading slash is stripped, so "//x" is compared as "/x" and a path without a
        // slash is passed whole.
        std::string escaped = *path == '/' ? path + 1 : path;
        gchar* unescaped = g_uri_unescape_string(escaped.c_str(), nullptr);
        // Where GLib returns null for an escape it rejects, ipc_command_of must give an empty
        // command. "+" stays a plus sign, as in GLib.
        EXPECT_EQ(ipc_command_of(path), unescaped ? unescaped : "") << path;
        g_free(unescaped);
    }
}

TEST(IpcRequest, TurnsTheBodyIntoTheCallsArguments) {
    struct BodyCase {
        std::string_view body;
        nlohmann::json args;
    };
    // An empty body becomes an empty object. Any other JSON value, including an array or null,
    // becomes the arguments as it is.
    BodyCase const cases[] = {
        {R"({"url":"http://localhost:1/"})", {{"url", "http://localhost:1/"}}},
        {"", nlohmann::json::object()}, // a call without arguments
        {"[1,2]", {1, 2}},
        {"null", nullptr},
    };
    for (auto const& c : cases) {
        // "plugin%3Aapp%7Cname" decodes to "plugin:app|name". The origin comes from the head, and
        // the window label is the one passed in.
        auto call = std::get<IpcCall>(decide_ipc_request(call_head("/plugin%3Aapp%7Cname"), c.body, KEY, "main"));
        EXPECT_EQ(call.args, c.args) << c.body;
        EXPECT_EQ(call.command, "plugin:app|name");
        EXPECT_EQ(call.origin, ORIGIN);
        EXPECT_EQ(call.window_label, "main");
    }
}

// A lone surrogate is read as U+FFFD, so the rest of the arguments arrive; a body that is still not
// JSON is refused, never run as a call without arguments.
TEST(IpcRequest, ReadsALoneSurrogateAsAReplacementAndRefusesWhatIsNotJson) {
    struct SurrogateCase {
        const char* what;
        std::string_view body;
        std::string_view text; // the text of "t" that arrives; empty: refused
    };
    SurrogateCase const cases[] = {
        {"a high surrogate alone", R"({"t":"Save \ud83d","n":1})", "Save \xEF\xBF\xBD"},
        {"in upper case, at the end", R"({"t":"a\uD83D"})", "a\xEF\xBF\xBD"},
        {"a low surrogate alone", R"({"t":"\udc00x"})", "\xEF\xBF\xBDx"},
        {"a pair", R"({"t":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        {"a high surrogate before a pair", R"({"t":"\ud83d\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"a pair reversed", R"({"t":"\ude00\ud83d"})", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a high surrogate before another escape", R"({"t":"\ud83d\u0041\n"})", "\xEF\xBF\xBD" "A\n"},
        {"an escaped backslash, then text", R"({"t":"\\ud83d"})", "\\ud83d"},
        {"an escape cut short", R"({"t":"\ud83"})", ""},
        {"an unfinished body", "{", ""},
        {"text after the value", "{} trailing", ""},
        {"bytes that are not UTF-8", "{\"t\":\"\xFF\"}", ""},
        {"white space alone", " ", ""},
    };
    for (auto const& c : cases) {
        auto decision = decide_ipc_request(call_head("/plugin%3Amenu%7Cnew"), c.body, KEY, "main");
        // An empty expected text marks a case that must be refused.
        if (c.text.empty()) {
            ASSERT_TRUE(std::holds_alternative<IpcRefusal>(decision)) << c.what;
            EXPECT_EQ(std::get<IpcRefusal>(decision).text, "IPC request body of plugin:menu|new is not JSON") << c.what;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<IpcCall>(decision)) << c.what;
        EXPECT_EQ(std::get<IpcCall>(decision).args["t"], c.text) << c.what;
    }
}

TEST(IpcRequest, RefusesABodyPastTheLimitAndTakesOneAtIt) {
    // Spaces followed by "[]" make a valid body exactly IPC_BODY_LIMIT bytes long, which must be
    // accepted.
    std::string at_limit(IPC_BODY_LIMIT - 2, ' ');
    at_limit += "[]";
    auto call = std::get<IpcCall>(decide_ipc_request(call_head(), at_limit, KEY, "main"));
    EXPECT_EQ(call.args, nlohmann::json::array());

    // One more byte must be refused with 413 before any parsing; the message shows the limit as
    // 67108864 bytes.
    at_limit += ' ';
    auto refused = std::get<IpcRefusal>(decide_ipc_request(call_head(), at_limit, KEY, "main"));
    EXPECT_EQ(refused.status, 413);
    EXPECT_EQ(refused.text, "IPC request body of shell_ping is larger than 67108864 bytes");
}

// `inner` inside `levels` arrays, or objects that hold it under "a".
std::string nested(std::size_t levels, bool objects, std::string_view inner = "1") {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += objects ? "{\"a\":" : "[";
    text += inner;
    text.append(levels, objects ? '}' : ']');
    return text;
}

TEST(IpcRequest, RefusesABodyNestedPastTheLimitBeforeParsingIt) {
    constexpr std::size_t LIMIT = IPC_DEPTH_LIMIT;
    struct DepthCase {
        const char* what;
        std::string body;
        bool refused;
    };
    // Depth counts open arrays and objects together and takes the deepest point, not the total:
    // siblings each at the limit pass. Brackets inside strings do not count, and an escaped quote
    // does not end a string. In the escaped-backslash case the string ends after "\\", so the
    // inner [] is seen and the depth reaches LIMIT + 1. Bodies that are not JSON are still refused
    // by depth, with 413. A closing bracket at depth zero does not push the count below zero.
    DepthCase const cases[] = {
        {"arrays at the limit", nested(LIMIT, false), false},
        {"objects at the limit", nested(LIMIT, true), false},
        {"arrays one past", nested(LIMIT + 1, false), true},
        {"objects one past", nested(LIMIT + 1, true), true},
        {"both kinds, one past", nested(LIMIT / 2, true, nested(LIMIT / 2 + 1, false)), true},
        {"a payload of a page script, 100,000 deep", nested(1, true, nested(100000, false)), true},
        {"siblings at the limit", "[" + nested(LIMIT - 1, false) + "," + nested(LIMIT - 1, true) + "]", false},
        {"brackets in strings", nested(LIMIT, false, R"("[[{{")"), false},
        {"an escaped quote does not end a string", nested(LIMIT, false, R"("\"[[")"), false},
        {"an escaped backslash does", nested(LIMIT - 1, false, R"(["\\", []])"), true},
        {"not JSON, opened too deep", std::string(LIMIT + 1, '['), true},
        {"a closing bracket first lowers no count below zero", "]" + std::string(LIMIT + 1, '['), true},
    };
    for (auto const& c : cases) {
        auto decision = decide_ipc_request(call_head("/plugin%3Aevent%7Cemit"), c.body, KEY, "main");
        if (!c.refused) {
            ASSERT_TRUE(std::holds_alternative<IpcCall>(decision)) << c.what;
            auto const& call = std::get<IpcCall>(decision);
            // What the shell does with arguments later: copy, compare and write them.
            auto copy = call.args;
            EXPECT_EQ(copy, call.args) << c.what;
            EXPECT_FALSE(ipc_json_text(copy).empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<IpcRefusal>(decision)) << c.what;
        auto const& refused = std::get<IpcRefusal>(decision);
        EXPECT_EQ(refused.status, 413) << c.what;
        // The message names the command and the limit of 512 levels.
        EXPECT_EQ(refused.text, "IPC request body of plugin:event|emit is nested deeper than 512 levels") << c.what;
    }
}

TEST(IpcRequest, NeverReadsTheBodyOfARequestThatIsNotACall) {
    // One byte over the limit; the body would be refused if it were ever checked.
    std::string huge(IPC_BODY_LIMIT + 1, 'x');
    // The head decides first: a wrong key is dropped, PUT is refused with 403, and OPTIONS is a
    // preflight, each without the size of the body mattering.
    EXPECT_TRUE(std::holds_alternative<IpcDrop>(
        decide_ipc_request({"POST", "/shell_ping", ORIGIN, "x", "application/json"}, huge, KEY, "main")));
    EXPECT_EQ(std::get<IpcRefusal>(decide_ipc_request({"PUT", "/shell_ping", ORIGIN, KEY, ""}, huge, KEY, "main")).status,
              403);
    EXPECT_TRUE(std::holds_alternative<IpcPreflight>(
        decide_ipc_request({"OPTIONS", "/shell_ping", ORIGIN, "", ""}, huge, KEY, "main")));
}

} // namespace
