#pragma once
// One IPC call from a page: the command, its JSON arguments, who made it, and the one-shot means to answer it.

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace webshell {

class App;

// Answers one call exactly once; later answers are ignored. Usable from any thread: the answer is
// handed to the UI thread, which delivers it to the page.
class Resolver {
public:
    using Deliver = std::function<void(bool ok, nlohmann::json value)>;

    Resolver() = default;
    explicit Resolver(Deliver deliver);

    void resolve(nlohmann::json value) const { settle(true, std::move(value)); }
    void reject(nlohmann::json value) const { settle(false, std::move(value)); }
    void settle(bool ok, nlohmann::json value) const;

private:
    struct Slot;
    std::shared_ptr<Slot> m_slot;
};

struct InvokeMessage {
    std::string command;
    nlohmann::json payload; // the argument object
    std::string window_label;
    std::string webview_label;
};

class Invoke {
public:
    InvokeMessage message;
    Resolver resolver;

    // Argument readers: the error text names the command and the key, and is the call's answer.
    std::expected<std::string, std::string> required_string(std::string const& key) const;
    // Missing and null both count as absent; any other type but a string is an error.
    std::expected<std::optional<std::string>, std::string> optional_string(std::string const& key) const;
    // The same for a key of a nested argument object.
    std::expected<std::optional<std::string>, std::string> optional_string_in(nlohmann::json const& object,
                                                                               std::string const& key) const;

    std::string argument_error(std::string const& key, std::string const& reason) const;
};

// Answers the program's own commands; returns false for a name it does not know, and then the call
// is answered "Command <name> not found" by the shell. Called on the main thread with the application
// the call reached; a handler that answers later may move the call out of its argument.
using CommandHandler = std::function<bool(App const&, Invoke&)>;

} // namespace webshell
