/*
 * Carries either a value or an error as a return value, and the macros at the end pass errors up
 * to the caller. A function returns a plain value or fail(...), which converts implicitly; the
 * caller tests ok() before reading either side.
 */
#pragma once
// Failures are values: a Result holds either the value or its failure, by
// default one finished message (Error); a layer that must tell more about a
// failure names its own error type.
#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tazlo {

struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T, class E = Error>
class [[nodiscard]] Result {
public:
    // The alternative is chosen by index, so 0 means value and 1 means error, which is what ok()
    // tests.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}
    // Accepts whatever T can be built from, such as a string literal for Result<std::string>. E
    // and Result itself are excluded so that errors and copies reach their own constructors.
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, E> &&
                                                !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Requires ok(). With asserts compiled out, std::get still throws std::bad_variant_access on
    // the wrong side.
    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { assert(!ok()); return std::get<1>(v_); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }
    // Needs an E with a `message` member, but only where it is called, since unused template
    // members are not instantiated.
    const std::string& message() const { return error().message; }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, E> v_;
};

// Success has nothing to store, so an empty optional stands for it and `return {};` means success.
template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : e_(std::move(error)) {}
    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    const E& error() const& { assert(!ok()); return *e_; }
    E&& error() && { assert(!ok()); return std::move(*e_); }
    const std::string& message() const { return error().message; }

private:
    std::optional<E> e_;
};

using Status = Result<void>;

}  // namespace tazlo

// Unwraps a Result into `decl` or returns its error from the enclosing function.
#define TAZLO_CONCAT_(a, b) a##b
// The extra step lets __LINE__ expand before ## joins it; directly it would give the literal name
// tazlo_try___LINE__.
#define TAZLO_CONCAT(a, b) TAZLO_CONCAT_(a, b)
// Expands to several statements, because `decl` must stay visible afterwards, so it needs braces
// under an if.
#define TAZLO_TRY_IMPL(tmp, decl, expr) \
    auto tmp = (expr);                  \
    if (!tmp) return std::move(tmp).error(); \
    decl = std::move(tmp).value()
#define TAZLO_TRY(decl, expr) TAZLO_TRY_IMPL(TAZLO_CONCAT(tazlo_try_, __LINE__), decl, expr)
// For Result<void>.
#define TAZLO_CHECK(expr)                                   \
    do {                                                    \
        auto tazlo_chk_ = (expr);                           \
        if (!tazlo_chk_) return std::move(tazlo_chk_).error(); \
    } while (0)
