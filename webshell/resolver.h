#pragma once
// The one-shot answer of an IPC call.
//
// A call is answered exactly once, by construction. The resolver owns the reply that carries the
// answer to the page; copies share it. The first settle sends its answer, later ones are ignored,
// and when the last copy goes unanswered the reply still gets one: the answer the handler chose for
// that case, or, when it chose none, no answer at all (the transport then ends the call unanswered).
// A handler that hands its call to a dialog or another thread therefore never leaves it pending by
// accident. Usable from any thread; the reply is sent on the thread that settles or lets go.

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace webshell {

enum class Outcome { Resolved, Rejected };

struct Answer {
    Outcome outcome;
    nlohmann::json value;

    static Answer resolved(nlohmann::json value) { return {Outcome::Resolved, std::move(value)}; }
    static Answer rejected(nlohmann::json value) { return {Outcome::Rejected, std::move(value)}; }
};

// What a command computes at once: a value that resolves, or an error text that rejects.
using Result = std::expected<nlohmann::json, std::string>;

// The result of an action that answers nothing of its own: null once done, else its error text.
inline Result null_or_error(std::expected<void, std::string> const& outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return nullptr;
}

class Resolver {
public:
    // Called exactly once: with the answer, or with none when the call is to end unanswered.
    using Reply = std::move_only_function<void(std::optional<Answer>)>;

    // Answers nothing.
    Resolver() = default;
    explicit Resolver(Reply reply);

    void resolve(nlohmann::json value) const { send(Answer::resolved(std::move(value))); }
    void reject(nlohmann::json value) const { send(Answer::rejected(std::move(value))); }
    void settle(Result result) const;
    void send(Answer answer) const;

    // The answer sent when the last copy goes unanswered; without one the call ends with no answer.
    void answer_if_dropped(Answer answer) const;

private:
    struct Slot;
    std::shared_ptr<Slot> m_slot;
};

} // namespace webshell
