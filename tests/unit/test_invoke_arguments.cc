/*
 * Checks the argument readers of Invoke, which pull typed values out of a call's JSON arguments.
 * Each reader returns an Argument<T> holding either the value or an error text. The Reader lambdas
 * turn every result into one string, so a single table can cover missing keys, nulls, wrong types
 * and good values for every reader. Other tests cover reading inside a nested object and the raw
 * argument lookup. A last test checks that TRY passes the first failing read on unchanged and
 * stops the steps after it.
 */
#include "webshell/invoke.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace webshell {
namespace {

using nlohmann::json;

// Each reader turned into text: the value it read, or "error: " and its error.
using Reader = std::function<std::string(Invoke const&)>;

// `read` converts to true when it holds a value, which `show` turns into text; otherwise the text
// is "error: " and the error.
template <typename T>
std::string shown(Argument<T> const& read, std::function<std::string(T const&)> const& show) {
    return read ? show(*read) : "error: " + read.error();
}

std::string text(std::string const& value) { return value; }
std::string maybe_text(std::optional<std::string> const& value) { return value.value_or("<none>"); }

// Every reader in the table reads the key "k".
Reader const REQUIRED_STRING = [](Invoke const& c) { return shown<std::string>(c.required_string("k"), text); };
Reader const OPTIONAL_STRING = [](Invoke const& c) {
    return shown<std::optional<std::string>>(c.optional_string("k"), maybe_text);
};
Reader const REQUIRED_UNSIGNED = [](Invoke const& c) {
    return shown<std::uint64_t>(c.required_unsigned("k"), [](auto v) { return std::to_string(v); });
};
Reader const REQUIRED_BOOL = [](Invoke const& c) {
    return shown<bool>(c.required_bool("k"), [](bool v) { return std::string(v ? "true" : "false"); });
};
Reader const REQUIRED_NUMBER = [](Invoke const& c) {
    // Dumping a double through json writes whole numbers with ".0", so -2 reads back as "-2.0".
    return shown<double>(c.required_number("k"), [](double v) { return json(v).dump(); });
};
Reader const STRING_ARRAY = [](Invoke const& c) {
    return shown<std::vector<std::string>>(c.string_array("k"), [](auto const& v) { return json(v).dump(); });
};
Reader const BYTE_ARRAY = [](Invoke const& c) {
    return shown<std::vector<std::uint8_t>>(c.byte_array("k"), [](auto const& v) { return json(v).dump(); });
};

struct ArgumentCase {
    const char* reader_name;
    // A reference is enough because every Reader is a namespace-scope constant that outlives the
    // table.
    Reader const& reader;
    const char* payload; // as the page sends it
    std::string expected;
};

// Errors from the readers begin with the key and the command, as given to Invoke.
constexpr const char* PREFIX = "error: invalid args `k` for command `plugin:x|y`: ";

std::string error(std::string const& reason) { return PREFIX + reason; }

TEST(InvokeArguments, ReadersAnswerMissingNullWrongTypeAndGood) {
    std::string const missing = error("command plugin:x|y missing required key k");
    // The table shows each reader's rules. required_string treats null, and arguments that are not
    // an object, as a missing key. required_unsigned refuses negative numbers, fractions and
    // numeric strings, but takes the full 64-bit maximum. required_bool, required_number and the
    // array readers give one fixed message whether the key is absent, null or of the wrong type.
    // byte_array refuses 256, -1 and even 1.0.
    std::vector<ArgumentCase> const cases = {
        {"required_string", REQUIRED_STRING, "{}", missing},
        {"required_string", REQUIRED_STRING, R"({"k":null})", missing},
        {"required_string", REQUIRED_STRING, R"({"k":5})", error("invalid type: number, expected a string")},
        {"required_string", REQUIRED_STRING, R"({"k":[]})", error("invalid type: array, expected a string")},
        {"required_string", REQUIRED_STRING, R"({"k":""})", ""},
        {"required_string", REQUIRED_STRING, R"({"k":"text"})", "text"},
        // Arguments that are not an object have no keys at all.
        {"required_string", REQUIRED_STRING, R"(["k"])", missing},
        {"required_string", REQUIRED_STRING, "null", missing},

        {"optional_string", OPTIONAL_STRING, "{}", "<none>"},
        {"optional_string", OPTIONAL_STRING, R"({"k":null})", "<none>"},
        {"optional_string", OPTIONAL_STRING, R"({"k":true})", error("invalid type: boolean, expected a string")},
        {"optional_string", OPTIONAL_STRING, R"({"k":"text"})", "text"},

        {"required_unsigned", REQUIRED_UNSIGNED, "{}", missing},
        {"required_unsigned", REQUIRED_UNSIGNED, R"({"k":null})", missing},
        {"required_unsigned", REQUIRED_UNSIGNED, R"({"k":-1})",
         error("invalid type: number, expected a non-negative integer")},
        {"required_unsigned", REQUIRED_UNSIGNED, R"({"k":1.5})",
         error("invalid type: number, expected a non-negative integer")},
        {"required_unsigned", REQUIRED_UNSIGNED, R"({"k":"7"})",
         error("invalid type: string, expected a non-negative integer")},
        {"required_unsigned", REQUIRED_UNSIGNED, R"({"k":0})", "0"},
        {"required_unsigned", REQUIRED_UNSIGNED, R"({"k":18446744073709551615})", "18446744073709551615"},

        {"required_bool", REQUIRED_BOOL, "{}", error("expected true or false")},
        {"required_bool", REQUIRED_BOOL, R"({"k":null})", error("expected true or false")},
        {"required_bool", REQUIRED_BOOL, R"({"k":1})", error("expected true or false")},
        {"required_bool", REQUIRED_BOOL, R"({"k":false})", "false"},

        {"required_number", REQUIRED_NUMBER, "{}", error("expected a number")},
        {"required_number", REQUIRED_NUMBER, R"({"k":null})", error("expected a number")},
        {"required_number", REQUIRED_NUMBER, R"({"k":"1"})", error("expected a number")},
        {"required_number", REQUIRED_NUMBER, R"({"k":-2})", "-2.0"},
        {"required_number", REQUIRED_NUMBER, R"({"k":0.5})", "0.5"},

        {"string_array", STRING_ARRAY, "{}", error("expected an array of strings")},
        {"string_array", STRING_ARRAY, R"({"k":null})", error("expected an array of strings")},
        {"string_array", STRING_ARRAY, R"({"k":"a"})", error("expected an array of strings")},
        {"string_array", STRING_ARRAY, R"({"k":["a",1]})", error("expected an array of strings")},
        {"string_array", STRING_ARRAY, R"({"k":[]})", "[]"},
        {"string_array", STRING_ARRAY, R"({"k":["a",""]})", R"(["a",""])"},

        {"byte_array", BYTE_ARRAY, "{}", error("expected an array of bytes")},
        {"byte_array", BYTE_ARRAY, R"({"k":null})", error("expected an array of bytes")},
        {"byte_array", BYTE_ARRAY, R"({"k":"abc"})", error("expected an array of bytes")},
        {"byte_array", BYTE_ARRAY, R"({"k":[0,256]})", error("expected an array of bytes (integers from 0 to 255)")},
        {"byte_array", BYTE_ARRAY, R"({"k":[-1]})", error("expected an array of bytes (integers from 0 to 255)")},
        {"byte_array", BYTE_ARRAY, R"({"k":[1.0]})", error("expected an array of bytes (integers from 0 to 255)")},
        {"byte_array", BYTE_ARRAY, R"({"k":[0,255]})", "[0,255]"},
    };
    for (auto const& c : cases) {
        // The payload is parsed fresh for every case, so no case depends on another.
        Invoke call{{"plugin:x|y", json::parse(c.payload), "main", "main"}, Resolver()};
        EXPECT_EQ(c.reader(call), c.expected) << c.reader_name << " of " << c.payload;
    }
}

TEST(InvokeArguments, NestedOptionalStringAndPlainArgument) {
    Invoke call{{"cmd", json::parse(R"({"options": {"title": 3, "body": "b"}, "payload": [1, 2]})"), "main", "main"},
                Resolver()};
    // argument gives the raw JSON under a key. optional_string_in then reads inside that object,
    // and its errors name the inner key.
    auto const& options = call.argument("options");
    EXPECT_EQ(call.optional_string_in(options, "body").value(), "b");
    // A key absent from the inner object succeeds with an empty optional.
    EXPECT_EQ(call.optional_string_in(options, "none").value(), std::nullopt);
    EXPECT_EQ(call.optional_string_in(options, "title").error(),
              "invalid args `title` for command `cmd`: invalid type: number, expected a string");
    EXPECT_EQ(call.argument("payload"), json({1, 2}));
    // A key not present reads as JSON null, not as an error.
    EXPECT_TRUE(call.argument("absent").is_null());
}

// TRY hands an error on unchanged and a value through; a failed step stops the steps after it.
std::expected<int, std::string> sum_of_two(Invoke const& call, int& steps) {
    auto first = TRY(call.required_unsigned("a"));
    ++steps;
    auto second = TRY(call.required_unsigned("b"));
    ++steps;
    // Converting to int is exact for the small values these tests pass in.
    return int(first + second);
}

TEST(InvokeArguments, TryForwardsTheFirstError) {
    int steps = 0;
    Invoke good{{"add", json::parse(R"({"a": 2, "b": 3})"), "", ""}, Resolver()};
    EXPECT_EQ(sum_of_two(good, steps), 5);
    EXPECT_EQ(steps, 2);

    steps = 0;
    Invoke bad{{"add", json::parse(R"({"a": 2, "b": "3"})"), "", ""}, Resolver()};
    // The error is the one from "b", unchanged, and steps of 1 shows the first read succeeded and
    // nothing ran after the second failed.
    EXPECT_EQ(sum_of_two(bad, steps).error(),
              "invalid args `b` for command `add`: invalid type: string, expected a non-negative integer");
    EXPECT_EQ(steps, 1);
}

} // namespace
} // namespace webshell
