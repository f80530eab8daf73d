/*
 * Tests that a Resolver gives its callback exactly one answer, whichever comes first of resolve,
 * reject, settle or being dropped, across copies and threads. Each case builds a resolver whose
 * callback appends to a shared Sent record and hands it to the case's action. After every copy is
 * gone, the test checks what was recorded. One test races eight threads to settle a single
 * resolver, and another checks that a default-constructed resolver accepts calls without a
 * callback.
 */
#include "webshell/resolver.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace webshell {
namespace {

using nlohmann::json;

// Everything a reply received; a reply may be called from any thread.
struct Sent {
    std::mutex mutex;
    std::vector<std::optional<Answer>> answers;
};

// The lambda holds its own share of sent, so the record stays alive as long as any copy of the
// resolver does, even on another thread.
Resolver recording(std::shared_ptr<Sent> const& sent) {
    return Resolver([sent](std::optional<Answer> answer) {
        std::lock_guard lock(sent->mutex);
        sent->answers.push_back(std::move(answer));
    });
}

struct ResolverCase {
    const char* name;
    std::function<void(Resolver)> use; // takes the only copy; the resolver is gone once it returns
    std::optional<Answer> expected;    // none: the call ends without an answer
};

TEST(Resolver, EveryCallGetsExactlyOneAnswer) {
    std::vector<ResolverCase> const cases = {
        {"resolve", [](Resolver r) { r.resolve("pong"); }, Answer::resolved("pong")},
        {"reject", [](Resolver r) { r.reject("no"); }, Answer::rejected("no")},
        {"settle a value", [](Resolver r) { r.settle(json{{"a", 1}}); }, Answer::resolved(json{{"a", 1}})},
        {"settle an error", [](Resolver r) { r.settle(std::unexpected("bad")); }, Answer::rejected("bad")},
        {"settle null after an action",
         [](Resolver r) { r.settle(null_or_error({})); }, Answer::resolved(nullptr)},
        {"settle the error of an action",
         [](Resolver r) { r.settle(null_or_error(std::unexpected("failed"))); }, Answer::rejected("failed")},
        {"drop without a drop answer", [](Resolver) {}, std::nullopt},
        {"drop with a drop answer",
         [](Resolver r) { r.answer_if_dropped(Answer::resolved(false)); }, Answer::resolved(false)},
        {"drop from a copy that outlives the first",
         [](Resolver r) {
             // The lambda stored in later holds a second copy. Resetting r leaves that copy as the
             // last one, so the drop answer is sent only when later is destroyed at the end of
             // this action.
             r.answer_if_dropped(Answer::resolved(nullptr));
             std::function<void()> later = [copy = r] {};
             r = Resolver();
         },
         Answer::resolved(nullptr)},
        {"the drop answer is not sent once answered",
         [](Resolver r) {
             r.answer_if_dropped(Answer::resolved(nullptr));
             r.reject("first");
         },
         Answer::rejected("first")},
        {"settle twice",
         [](Resolver r) {
             // Only the first settle counts: the rejection and the second resolve are ignored.
             r.resolve(1);
             r.reject(2);
             r.resolve(3);
         },
         Answer::resolved(1)},
        {"settle twice through copies",
         [](Resolver r) {
             auto copy = r;
             copy.reject("copy");
             r.resolve("original");
         },
         Answer::rejected("copy")},
        {"settle from another thread",
         [](Resolver r) { std::thread([r = std::move(r)] { r.resolve("far"); }).join(); }, Answer::resolved("far")},
        {"drop on another thread",
         [](Resolver r) {
             r.answer_if_dropped(Answer::rejected("gone"));
             // The moved resolver is destroyed on the new thread, so the drop answer is sent from
             // there before join returns.
             std::thread([r = std::move(r)] {}).join();
         },
         Answer::rejected("gone")},
    };
    for (auto const& c : cases) {
        auto sent = std::make_shared<Sent>();
        // The resolver is a temporary moved into use, so no copy remains once use returns, and the
        // answer (or a drop without one) must already be recorded.
        c.use(recording(sent));
        ASSERT_EQ(sent->answers.size(), 1u) << c.name;
        auto const& answer = sent->answers.front();
        ASSERT_EQ(answer.has_value(), c.expected.has_value()) << c.name;
        // A drop without a drop answer records an empty optional, which leaves nothing more to
        // compare.
        if (!answer) continue;
        EXPECT_EQ(answer->outcome, c.expected->outcome) << c.name;
        EXPECT_EQ(answer->value, c.expected->value) << c.name;
    }
}

TEST(Resolver, ThreadsRacingToSettleSendOneAnswer) {
    // Fifty rounds vary how the threads interleave.
    for (int round = 0; round < 50; ++round) {
        auto sent = std::make_shared<Sent>();
        auto resolver = recording(sent);
        // The drop answer must never win: some thread always resolves first, so the single
        // recorded answer is a resolution.
        resolver.answer_if_dropped(Answer::rejected("dropped"));
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) threads.emplace_back([resolver, i] { resolver.resolve(i); });
        // Releasing this copy while the threads run lets the last copy die on any of them.
        resolver = Resolver();
        for (auto& thread : threads) thread.join();
        ASSERT_EQ(sent->answers.size(), 1u);
        ASSERT_TRUE(sent->answers.front());
        EXPECT_EQ(sent->answers.front()->outcome, Outcome::Resolved);
    }
}

// A default resolver has no callback; the test passes if these calls return without crashing.
TEST(Resolver, ADefaultResolverAnswersNothingAndDoesNotFail) {
    Resolver nothing;
    nothing.answer_if_dropped(Answer::resolved(nullptr));
    nothing.resolve(1);
    nothing.settle(std::unexpected("no"));
}

} // namespace
} // namespace webshell
