/*
 * Turns the JSON arguments of a plugin call into typed values, with failures that name the command
 * and the argument. Handlers normally go through TAZLO_ARG, which either declares the value or
 * replies with the error and returns from the handler.
 */
#pragma once
// Reading the arguments of plugin commands.
#include <fmt/format.h>

#include <optional>
#include <string>

#include "lib/from_json.h"
#include "shell/shell_impl.h"

namespace tazlo::shell::plugins {

template <class T>
Result<T> arg(const PluginCall& call, const char* key) {
    // An explicit null counts as present here and goes on to the reader.
    if (!call.args.contains(key)) return fail(fmt::format("{} needs the argument {}", call.command, key));
    auto r = lib::FromJson<T>::read(call.args[key]);
    if (!r) return fail(fmt::format("{}: the argument {} is not valid: {}", call.command, key, r.message()));
    return r;
}

template <class T>
Result<std::optional<T>> opt_arg(const PluginCall& call, const char* key) {
    // A missing key and a null both succeed with an empty optional.
    if (!call.args.contains(key) || call.args[key].is_null()) return std::optional<T>{};
    auto r = lib::FromJson<T>::read(call.args[key]);
    if (!r) return fail(fmt::format("{}: the argument {} is not valid: {}", call.command, key, r.message()));
    return std::optional<T>(std::move(r).value());
}

// Unwraps or answers the failure to the caller.
#define TAZLO_ARG(decl, expr, reply)         \
    auto TAZLO_CONCAT(arg_, __LINE__) = (expr); \
    if (!TAZLO_CONCAT(arg_, __LINE__)) return reply(std::move(TAZLO_CONCAT(arg_, __LINE__)).error()); \
    decl = std::move(TAZLO_CONCAT(arg_, __LINE__)).value()

}  // namespace tazlo::shell::plugins
