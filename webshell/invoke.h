#pragma once
// One IPC call from a page: the command, its JSON arguments, who made it, and the one-shot means to answer it.

#include "webshell/resolver.h"
#include "webshell/try.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace webshell {

class App;

struct InvokeMessage {
    std::string command;
    nlohmann::json payload; // the argument object
    std::string window_label;
    std::string webview_label;
};

// Every reader's error text names the command and the key, and is meant as the call's answer.
template <typename T>
using Argument = std::expected<T, std::string>;

class Invoke {
public:
    InvokeMessage message;
    Resolver resolver;

    // The argument under `key`; null when it is absent.
    nlohmann::json const& argument(std::string const& key) const;

    // Missing and null are an error.
    Argument<std::string> required_string(std::string const& key) const;
    // Missing and null both count as absent; any other type but a string is an error.
    Argument<std::optional<std::string>> optional_string(std::string const& key) const;
    // The same for a key of a nested argument object.
    Argument<std::optional<std::string>> optional_string_in(nlohmann::json const& object, std::string const& key) const;
    // An id or another count: a non-negative integer. Missing and null are an error.
    Argument<std::uint64_t> required_unsigned(std::string const& key) const;
    // Exactly true or false.
    Argument<bool> required_bool(std::string const& key) const;
    // Any JSON number.
    Argument<double> required_number(std::string const& key) const;
    // An array whose items are all strings.
    Argument<std::vector<std::string>> string_array(std::string const& key) const;
    // An array of integers from 0 to 255.
    Argument<std::vector<std::uint8_t>> byte_array(std::string const& key) const;

    std::string argument_error(std::string const& key, std::string const& reason) const;
};

// Answers the program's own commands; returns false for a name it does not know, and then the call
// is answered "Command <name> not found" by the shell. Called on the main thread with the application
// the call reached; a handler that answers later may move the call out of its argument.
using CommandHandler = std::function<bool(App const&, Invoke&)>;

} // namespace webshell
