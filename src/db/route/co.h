/*
 * Unwraps a Result inside a coroutine, or ends the coroutine with its error.
 */
#pragma once
// TAZLO_TRY / TAZLO_CHECK for coroutines (co_return instead of return).
#include "lib/result.h"

// Expands to several statements, so that decl stays visible afterwards; it therefore needs braces
// under an if. The expression is evaluated once.
#define TAZLO_CO_TRY_IMPL(tmp, decl, expr)          \
    auto tmp = (expr);                              \
    if (!tmp) co_return std::move(tmp).error();     \
    decl = std::move(tmp).value()
#define TAZLO_CO_TRY(decl, expr) TAZLO_CO_TRY_IMPL(TAZLO_CONCAT(tazlo_co_try_, __LINE__), decl, expr)
#define TAZLO_CO_CHECK(expr)                                       \
    do {                                                           \
        auto tazlo_co_chk_ = (expr);                               \
        if (!tazlo_co_chk_) co_return std::move(tazlo_co_chk_).error(); \
    } while (0)
