#pragma once
// Runs a function on the UI thread and waits for its result, from any other thread.

#include "webshell/app.h"

#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace torvelin {

// The function's result, or nothing when the UI thread can no longer take work (the loop has ended)
// and the function was dropped without running. Never call it on the UI thread itself.
template <typename Result>
std::optional<Result> call_on_main_thread(webshell::App const& app, std::function<Result()> function) {
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    bool posted = app.run_on_main_thread([promise, function = std::move(function)] { promise->set_value(function()); });
    if (!posted) return std::nullopt;
    try {
        return future.get();
    } catch (std::future_error const&) {
        return std::nullopt; // the task was destroyed unrun
    }
}

} // namespace torvelin
