#include "webshell/resolver.h"

#include <mutex>
#include <utility>

namespace webshell {

struct Resolver::Slot {
    std::mutex mutex;
    Reply reply; // empty once it has been sent
    std::optional<Answer> if_dropped;

    // Only the last copy gets here, so nothing else touches the slot any more.
    ~Slot() {
        if (reply) reply(std::move(if_dropped));
    }

    Reply take() {
        std::lock_guard lock(mutex);
        return std::exchange(reply, nullptr);
    }
};

Resolver::Resolver(Reply reply) : m_slot(std::make_shared<Slot>()) { m_slot->reply = std::move(reply); }

void Resolver::settle(Result result) const {
    if (result) return resolve(std::move(*result));
    reject(std::move(result).error());
}

void Resolver::send(Answer answer) const {
    if (!m_slot) return;
    // Sent outside the lock: a reply may settle other calls, or let go of this resolver.
    if (auto reply = m_slot->take()) reply(std::move(answer));
}

void Resolver::answer_if_dropped(Answer answer) const {
    if (!m_slot) return;
    std::lock_guard lock(m_slot->mutex);
    m_slot->if_dropped = std::move(answer);
}

} // namespace webshell
