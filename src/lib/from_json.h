#pragma once
// Typed reading of JSON values with a reason text on mismatch
// ("invalid type: string \"x\", expected a boolean").
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace tazlo::lib {

// Short description of a JSON value for reason texts.
std::string describe_json_value(const Json& value);
Error invalid_type(const Json& value, std::string_view expected);

// Declared types (lib/json_shape.h) get theirs from the declaration;
// specialise FromJson<T>::read only for what is no struct.
template <class T, class Enable = void>
struct FromJson;

template <>
struct FromJson<std::string> {
    static Result<std::string> read(const Json& v) {
        if (!v.is_string()) return invalid_type(v, "a string");
        return v.get<std::string>();
    }
};

template <>
struct FromJson<bool> {
    static Result<bool> read(const Json& v) {
        if (!v.is_boolean()) return invalid_type(v, "a boolean");
        return v.get<bool>();
    }
};

// "integer" in the command table: a non-negative whole number.
template <>
struct FromJson<std::uint64_t> {
    static Result<std::uint64_t> read(const Json& v);
};
template <>
struct FromJson<std::uint32_t> {
    static Result<std::uint32_t> read(const Json& v);
};
template <>
struct FromJson<std::uint16_t> {
    static Result<std::uint16_t> read(const Json& v);
};
template <>
struct FromJson<std::int64_t> {
    static Result<std::int64_t> read(const Json& v);
};
template <>
struct FromJson<double> {
    static Result<double> read(const Json& v);
};

template <>
struct FromJson<Json> {
    static Result<Json> read(const Json& v) { return v; }
};

template <class T>
struct FromJson<std::optional<T>> {
    static Result<std::optional<T>> read(const Json& v) {
        if (v.is_null()) return std::optional<T>{};
        auto r = FromJson<T>::read(v);
        if (!r) return std::move(r).error();
        return std::optional<T>(std::move(r).value());
    }
};

template <class T>
struct FromJson<std::vector<T>> {
    static Result<std::vector<T>> read(const Json& v) {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        std::vector<T> out;
        out.reserve(v.size());
        for (const auto& item : v) {
            auto r = FromJson<T>::read(item);
            if (!r) return std::move(r).error();
            out.push_back(std::move(r).value());
        }
        return out;
    }
};

// Objects of texts ("binds"): keys kept in the order given.
template <class T>
struct FromJson<std::vector<std::pair<std::string, T>>> {
    static Result<std::vector<std::pair<std::string, T>>> read(const Json& v) {
        if (!v.is_object()) return invalid_type(v, "a map");
        std::vector<std::pair<std::string, T>> out;
        for (auto it = v.begin(); it != v.end(); ++it) {
            auto r = FromJson<T>::read(it.value());
            if (!r) return std::move(r).error();
            out.emplace_back(it.key(), std::move(r).value());
        }
        return out;
    }
};

template <class T>
struct FromJson<std::map<std::string, T>> {
    static Result<std::map<std::string, T>> read(const Json& v) {
        if (!v.is_object()) return invalid_type(v, "a map");
        std::map<std::string, T> out;
        for (auto it = v.begin(); it != v.end(); ++it) {
            auto r = FromJson<T>::read(it.value());
            if (!r) return std::move(r).error();
            out.emplace(it.key(), std::move(r).value());
        }
        return out;
    }
};

// Struct readers take the object form (members by key) and the array form
// (members by position). Reads member `index`/`key` into `out`; absent or
// null keeps the default. A struct's reader follows from its declaration
// (lib/json_shape.h); these two serve that and what cannot be declared.
template <class T>
Status read_member(const Json& v, std::size_t index, const char* key, T& out) {
    const Json* m = nullptr;
    if (v.is_array()) {
        if (index < v.size()) m = &v[index];
    } else {
        auto it = v.find(key);
        if (it != v.end()) m = &*it;
    }
    if (!m || m->is_null()) return {};
    auto r = FromJson<T>::read(*m);
    if (!r) return fail(r.message());
    out = std::move(r).value();
    return {};
}

// An object, or an array of at most `members` values, for struct `name`.
Status check_struct_shape(const Json& v, std::size_t members, std::string_view name);

template <class T>
Result<T> from_json(const Json& v) {
    return FromJson<T>::read(v);
}

}  // namespace tazlo::lib
