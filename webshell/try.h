#pragma once
// TRY(expression): the value of a std::expected, or an early return of its error from the enclosing
// function, which returns a std::expected whose error can be made from it. For std::expected<void, E>
// it yields nothing. Built on a statement expression (a GNU extension that g++ and clang offer).

#include <expected>
#include <utility>

namespace webshell::try_detail {

template <typename T, typename E>
T value_of(std::expected<T, E>&& result) {
    return std::move(*result);
}

template <typename E>
void value_of(std::expected<void, E>&&) {}

} // namespace webshell::try_detail

#define TRY(expression)                                                                                          \
    ({                                                                                                           \
        auto try_result_ = (expression);                                                                         \
        if (!try_result_) return std::unexpected(std::move(try_result_).error());                                \
        ::webshell::try_detail::value_of(std::move(try_result_));                                                \
    })
