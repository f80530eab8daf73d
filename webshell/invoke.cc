#include "webshell/invoke.h"

#include <atomic>

namespace webshell {

struct Resolver::Slot {
    Deliver deliver;
    std::atomic<bool> settled = false;
};

Resolver::Resolver(Deliver deliver) : m_slot(std::make_shared<Slot>()) {
    m_slot->deliver = std::move(deliver);
}

void Resolver::settle(bool ok, nlohmann::json value) const {
    if (!m_slot || m_slot->settled.exchange(true)) return;
    m_slot->deliver(ok, std::move(value));
}

std::string Invoke::argument_error(std::string const& key, std::string const& reason) const {
    return "invalid args `" + key + "` for command `" + message.command + "`: " + reason;
}

std::expected<std::string, std::string> Invoke::required_string(std::string const& key) const {
    auto const& args = message.payload;
    if (!args.is_object() || !args.contains(key) || args.at(key).is_null())
        return std::unexpected(argument_error(key, "command " + message.command + " missing required key " + key));
    auto const& value = args.at(key);
    if (!value.is_string())
        return std::unexpected(argument_error(key, "invalid type: " + std::string(value.type_name()) + ", expected a string"));
    return value.get<std::string>();
}

std::expected<std::optional<std::string>, std::string> Invoke::optional_string(std::string const& key) const {
    return optional_string_in(message.payload, key);
}

std::expected<std::optional<std::string>, std::string> Invoke::optional_string_in(nlohmann::json const& object,
                                                                                  std::string const& key) const {
    if (!object.is_object() || !object.contains(key) || object.at(key).is_null()) return std::optional<std::string>{};
    auto const& value = object.at(key);
    if (!value.is_string())
        return std::unexpected(argument_error(key, "invalid type: " + std::string(value.type_name()) + ", expected a string"));
    return std::optional<std::string>{value.get<std::string>()};
}

} // namespace webshell
