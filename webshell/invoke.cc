/*
 * Typed readers for the JSON arguments of one call. Each reader looks its key up through
 * `argument`, which yields the same null value for a missing key, an explicit null and a payload
 * that is not an object. On a type mismatch it returns the text built by `argument_error`, ready
 * to reject the call with. No reader throws: every value is type-checked before `get` converts it.
 */
#include "webshell/invoke.h"

namespace webshell {
namespace {

std::string missing(std::string const& command, std::string const& key) {
    return "command " + command + " missing required key " + key;
}

std::string invalid_type(nlohmann::json const& value, std::string const& expected) {
    return "invalid type: " + std::string(value.type_name()) + ", expected " + expected;
}

} // namespace

std::string Invoke::argument_error(std::string const& key, std::string const& reason) const {
    return "invalid args `" + key + "` for command `" + message.command + "`: " + reason;
}

nlohmann::json const& Invoke::argument(std::string const& key) const {
    // A function-local static, so the reference handed back for an absent key stays valid for the
    // whole program.
    static nlohmann::json const absent;
    auto const& args = message.payload;
    if (!args.is_object()) return absent;
    auto found = args.find(key);
    return found == args.end() ? absent : *found;
}

Argument<std::string> Invoke::required_string(std::string const& key) const {
    auto const& value = argument(key);
    // Null covers both a missing key and an explicit null. For key "path" of command "read" the
    // text is: invalid args `path` for command `read`: command read missing required key path.
    if (value.is_null()) return std::unexpected(argument_error(key, missing(message.command, key)));
    if (!value.is_string()) return std::unexpected(argument_error(key, invalid_type(value, "a string")));
    return value.get<std::string>();
}

Argument<std::optional<std::string>> Invoke::optional_string(std::string const& key) const {
    return optional_string_in(message.payload, key);
}

Argument<std::optional<std::string>> Invoke::optional_string_in(nlohmann::json const& object,
                                                                std::string const& key) const {
    if (!object.is_object() || !object.contains(key) || object.at(key).is_null()) return std::optional<std::string>{};
    auto const& value = object.at(key);
    if (!value.is_string()) return std::unexpected(argument_error(key, invalid_type(value, "a string")));
    return std::optional<std::string>{value.get<std::string>()};
}

Argument<std::uint64_t> Invoke::required_unsigned(std::string const& key) const {
    auto const& value = argument(key);
    if (value.is_null()) return std::unexpected(argument_error(key, missing(message.command, key)));
    // The JSON library keeps a parsed non-negative integer as unsigned. So 7 passes, while -1 and
    // 7.0 (stored as a float) are rejected.
    if (!value.is_number_unsigned())
        return std::unexpected(argument_error(key, invalid_type(value, "a non-negative integer")));
    return value.get<std::uint64_t>();
}

Argument<bool> Invoke::required_bool(std::string const& key) const {
    auto const& value = argument(key);
    // A missing key is not told apart from a wrong type here: both give the same text.
    if (!value.is_boolean()) return std::unexpected(argument_error(key, "expected true or false"));
    return value.get<bool>();
}

Argument<double> Invoke::required_number(std::string const& key) const {
    auto const& value = argument(key);
    // Integers pass as well and are converted to double.
    if (!value.is_number()) return std::unexpected(argument_error(key, "expected a number"));
    return value.get<double>();
}

Argument<std::vector<std::string>> Invoke::string_array(std::string const& key) const {
    auto const& value = argument(key);
    // One text serves both a non-array and a bad item. The first non-string item ends the read,
    // and no partial vector is returned.
    auto error = [&] { return std::unexpected(argument_error(key, "expected an array of strings")); };
    if (!value.is_array()) return error();
    std::vector<std::string> out;
    for (auto const& each : value) {
        if (!each.is_string()) return error();
        out.push_back(each.get<std::string>());
    }
    return out;
}

Argument<std::vector<std::uint8_t>> Invoke::byte_array(std::string const& key) const {
    auto const& value = argument(key);
    if (!value.is_array()) return std::unexpected(argument_error(key, "expected an array of bytes"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (auto const& each : value) {
        // Negatives and floats fail the unsigned test, and anything above 255 fails the range
        // test. So [0, 255] is read, while [256] or [1.5] reject the whole array.
        if (!each.is_number_unsigned() || each.get<std::uint64_t>() > 255)
            return std::unexpected(argument_error(key, "expected an array of bytes (integers from 0 to 255)"));
        bytes.push_back(std::uint8_t(each.get<std::uint64_t>()));
    }
    return bytes;
}

} // namespace webshell
