#pragma once
// A type's JSON shape, declared once beside the type: its fields in order,
// each with its key, its member and how it reads and writes. The writer
// (lib::to_json) and the reader (lib::FromJson, lib::from_json,
// lib::read_json_text) both follow from it.
//
//   struct Tunnel {
//       std::string host;                 // required
//       std::uint32_t port = 22;          // default when absent
//       std::optional<std::string> user;  // null allowed; written as null when absent
//       std::optional<std::string> key;   // left out of the output when absent
//       std::vector<std::pair<std::string, std::string>> env;  // written as [[name, value], ...]
//   };
//   constexpr auto json_shape(lib::Of<Tunnel>) {   // in Tunnel's own namespace
//       using T = Tunnel;
//       return lib::shape<T>("Tunnel", lib::Rules{.strict = true},
//                            lib::field("host", &T::host, lib::required),
//                            lib::field("port", &T::port),
//                            lib::field("user", &T::user),
//                            lib::field("key", &T::key, lib::omit_empty),
//                            lib::field<lib::AsPairs>("env", &T::env));
//   }
//
//   lib::to_json(Tunnel{"h"})  -> {"host":"h","port":22,"user":null,"env":[]}
//   lib::from_json<Tunnel>(j)  -> Result<Tunnel>, with the texts below
//
// Writing: keys in declared order; std::optional writes null when absent,
// `omit_empty` leaves the key out when the value is absent or empty. Nested
// declared types, vectors, optionals and string maps follow on their own;
// a field with a codec (`field<Codec>`) writes `Codec::write(member)` and
// reads `Codec::read(json)` -- the place for special cases.
//
// Reading takes the object form (members by key, unknown keys skipped) and
// the positional array form (members in declared order). Texts:
//   wrong JSON type      "invalid type: string \"x\", expected struct Tunnel"
//   required key absent  "missing field `host`"
//   too many in array    "invalid length 6, expected struct Tunnel with 5 elements"
// Lenient rules (the default, for command arguments): absent or null keeps
// the member's default. `Rules{.null_is_default = true}` also reads a null
// value as all defaults.
// Strict rules (`Rules{.strict = true}`, for stored documents): null only
// for std::optional members, a key given twice fails with "duplicate field
// `host`" (only text shows it: read_json_text), extra array values fail
// ("trailing characters" in text, "invalid length 6, expected fewer elements
// in array" for a value), and with `full_array` the array form must give
// every field ("invalid length 2, expected struct Tunnel with 5 elements").
// Texts read by read_json_text end " at line {l} column {c}".
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lib/from_json.h"
#include "lib/json.h"
#include "lib/json_text.h"
#include "lib/result.h"

namespace tazlo::lib {

// The tag a declaration is found by (argument-dependent lookup).
template <class T>
struct Of {};

enum FieldFlags : unsigned {
    plain = 0,
    required = 1u << 0,    // reading: absent fails with "missing field `{key}`"
    omit_empty = 1u << 1,  // writing: absent optional or empty container leaves the key out
};

struct Rules {
    bool strict = false;           // see above
    bool full_array = false;       // strict: the array form gives every field
    bool null_is_default = false;  // lenient: null reads as a default value
};

// The default codec: the member's own JSON form.
struct Plain {};

template <class T, class M, class Codec>
struct Field {
    using Owner = T;
    using Member = M;
    using Coder = Codec;
    const char* key;
    M T::*member;
    unsigned flags;
};

template <class Codec = Plain, class T, class M>
constexpr Field<T, M, Codec> field(const char* key, M T::*member, unsigned flags = plain) {
    return Field<T, M, Codec>{key, member, flags};
}

template <class T, class... F>
struct Shape {
    const char* name;  // for "struct {name}"
    Rules rules;
    std::tuple<F...> fields;
    static constexpr std::size_t size = sizeof...(F);
};

template <class T, class... F>
constexpr Shape<T, F...> shape(const char* name, Rules rules, F... fields) {
    static_assert((std::is_same_v<typename F::Owner, T> && ...), "every field belongs to the declared type");
    return Shape<T, F...>{name, rules, std::tuple<F...>{fields...}};
}

template <class T>
concept Declared = requires { json_shape(Of<T>{}); };

template <Declared T>
inline constexpr auto shape_of = json_shape(Of<T>{});

namespace shape_detail {

template <class V>
struct IsOptional : std::false_type {};
template <class V>
struct IsOptional<std::optional<V>> : std::true_type {};

template <class V>
struct IsVector : std::false_type {};
template <class V>
struct IsVector<std::vector<V>> : std::true_type {};

template <class V>
struct IsKeyed : std::false_type {};
template <class V>
struct IsKeyed<std::vector<std::pair<std::string, V>>> : std::true_type {};
template <class V>
struct IsKeyed<std::map<std::string, V>> : std::true_type {};

template <class V>
bool is_empty(const V& v) {
    if constexpr (IsOptional<V>::value) return !v.has_value();
    else if constexpr (requires { v.empty(); }) return v.empty();
    else return false;
}

}  // namespace shape_detail

// Any value in its JSON form: declared types by their shape.
template <class V>
Json to_json(const V& v);

template <class Codec, class M>
Json write_with(const M& v) {
    if constexpr (std::is_same_v<Codec, Plain>) return to_json(v);
    else return Codec::write(v);
}

template <class V>
Json to_json(const V& v) {
    using namespace shape_detail;
    if constexpr (Declared<V>) {
        Json j = Json::object();
        // The object's members sit in a vector whose elements are copied,
        // not moved, when it grows: room for all of them first.
        j.get_ref<Json::object_t&>().reserve(shape_of<V>.size);
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& fd) {
                    using F = std::decay_t<decltype(fd)>;
                    const auto& m = v.*(fd.member);
                    if ((fd.flags & omit_empty) && is_empty(m)) return;
                    j[fd.key] = write_with<typename F::Coder>(m);
                };
                (one(f), ...);
            },
            shape_of<V>.fields);
        return j;
    } else if constexpr (IsOptional<V>::value) {
        return v ? to_json(*v) : Json(nullptr);
    } else if constexpr (std::is_same_v<V, Json>) {
        return v;
    } else if constexpr (IsKeyed<V>::value) {
        Json j = Json::object();
        for (const auto& [k, item] : v) j[k] = to_json(item);
        return j;
    } else if constexpr (IsVector<V>::value && !std::is_same_v<V, std::vector<bool>>) {
        Json j = Json::array();
        j.get_ref<Json::array_t&>().reserve(v.size());
        for (const auto& item : v) j.push_back(to_json(item));
        return j;
    } else {
        return Json(v);
    }
}

// Special cases, as codecs.
// Text pairs as [[a, b], ...].
struct AsPairs {
    static Json write(const std::vector<std::pair<std::string, std::string>>& pairs) {
        Json out = Json::array();
        for (const auto& [a, b] : pairs) out.push_back(Json::array({a, b}));
        return out;
    }
    static Result<std::vector<std::pair<std::string, std::string>>> read(const Json& v) {
        if (!v.is_array()) return invalid_type(v, "a sequence");
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& item : v) {
            if (!item.is_array() || item.size() != 2) return invalid_type(item, "a tuple of size 2");
            auto a = FromJson<std::string>::read(item[0]);
            if (!a) return std::move(a).error();
            auto b = FromJson<std::string>::read(item[1]);
            if (!b) return std::move(b).error();
            out.emplace_back(std::move(*a), std::move(*b));
        }
        return out;
    }
};

template <class Codec, class M>
Result<M> read_with(const Json& v) {
    if constexpr (std::is_same_v<Codec, Plain>) return FromJson<M>::read(v);
    else return Codec::read(v);
}

namespace shape_detail {

// Lenient reading of command arguments.
template <class T>
Result<T> read_lenient(const Json& v) {
    constexpr const auto& s = shape_of<T>;
    T out{};
    if (s.rules.null_is_default && v.is_null()) return out;
    TAZLO_CHECK(check_struct_shape(v, s.size, s.name));
    Status status;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
            auto one = [&](const auto& fd) {
                using F = std::decay_t<decltype(fd)>;
                std::size_t i = index++;
                if (!status) return;
                const Json* m = nullptr;
                if (v.is_array()) {
                    if (i < v.size()) m = &v[i];
                } else if (auto it = v.find(fd.key); it != v.end()) {
                    m = &*it;
                }
                if (!m || m->is_null()) {
                    if (fd.flags & required) status = fail(fmt::format("missing field `{}`", fd.key));
                    return;
                }
                auto r = read_with<typename F::Coder, typename F::Member>(*m);
                if (!r) {
                    status = fail(r.message());
                    return;
                }
                out.*(fd.member) = std::move(r).value();
            };
            (one(f), ...);
        },
        s.fields);
    if (!status) return std::move(status).error();
    return out;
}

// Strict reading: one walk over a position-aware tree, so the same rules
// and texts serve JSON text (with positions) and in-memory values.
struct ReadError {
    std::string message;
    json_text::Pos pos;
};

[[noreturn]] inline void invalid(const json_text::Node& n, std::string_view expected) {
    using K = json_text::Node::Kind;
    bool container = n.kind == K::Array || n.kind == K::Object;
    throw ReadError{fmt::format("invalid type: {}, expected {}", json_text::describe(n), expected),
                    container ? n.start : n.end};
}

template <class T>
T read_struct(const json_text::Node& n);

template <class M, class Codec = Plain>
M read_node(const json_text::Node& n) {
    using K = json_text::Node::Kind;
    if constexpr (std::is_same_v<Codec, Plain> && IsOptional<M>::value) {
        if (n.kind == K::Null) return std::nullopt;
        return M(read_node<typename M::value_type>(n));
    } else if constexpr (std::is_same_v<Codec, Plain> && Declared<M>) {
        if constexpr (shape_of<M>.rules.strict) return read_struct<M>(n);
        else return read_node<M, FromJson<M>>(n);
    } else if constexpr (std::is_same_v<Codec, Plain> && IsVector<M>::value && !IsKeyed<M>::value) {
        if (n.kind != K::Array) invalid(n, "a sequence");
        M out;
        out.reserve(n.items.size());
        for (const auto& item : n.items) out.push_back(read_node<typename M::value_type>(item));
        return out;
    } else {
        auto r = read_with<Codec, M>(json_text::json_of(n));
        if (!r) {
            bool container = n.kind == K::Array || n.kind == K::Object;
            throw ReadError{r.message(), container ? n.start : n.end};
        }
        return std::move(r).value();
    }
}

template <class T>
T read_struct(const json_text::Node& n) {
    using K = json_text::Node::Kind;
    constexpr const auto& s = shape_of<T>;
    constexpr std::size_t size = s.size;
    T out{};
    // Reads the value of field `which` into `out`.
    auto read_field = [&](std::size_t which, const json_text::Node& value) {
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& fd) {
                    using F = std::decay_t<decltype(fd)>;
                    if (index++ != which) return;
                    out.*(fd.member) = read_node<typename F::Member, typename F::Coder>(value);
                };
                (one(f), ...);
            },
            s.fields);
    };
    auto key_of = [&](std::size_t which) {
        const char* found = "";
        std::size_t index = 0;
        std::apply([&](const auto&... f) { ((index++ == which ? (void)(found = f.key) : (void)0), ...); },
                   s.fields);
        return found;
    };
    if (n.kind == K::Object) {
        bool seen[size + 1] = {};
        for (std::size_t i = 0; i < n.keys.size(); ++i) {
            std::size_t f = 0;
            while (f < size && n.keys[i] != key_of(f)) ++f;
            if (f == size) continue;  // unknown keys are skipped, whatever their value
            if (seen[f]) throw ReadError{fmt::format("duplicate field `{}`", key_of(f)), n.key_ends[i]};
            seen[f] = true;
            read_field(f, n.items[i]);
        }
        std::size_t index = 0;
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& fd) {
                    std::size_t i = index++;
                    if ((fd.flags & required) && !seen[i])
                        throw ReadError{fmt::format("missing field `{}`", fd.key), n.end};
                };
                (one(f), ...);
            },
            s.fields);
        return out;
    }
    if (n.kind == K::Array) {
        std::size_t count = std::min(n.items.size(), size);
        for (std::size_t i = 0; i < count; ++i) read_field(i, n.items[i]);
        // Without full_array the array still gives every required field.
        std::size_t minimum = 0;
        if (s.rules.full_array) {
            minimum = size;
        } else {
            std::size_t index = 0;
            std::apply([&](const auto&... f) { ((++index, (f.flags & required) ? (void)(minimum = index) : (void)0), ...); },
                       s.fields);
        }
        if (n.items.size() < minimum)
            throw ReadError{fmt::format("invalid length {}, expected struct {} with {} elements", n.items.size(),
                                        s.name, minimum),
                            n.end};
        if (n.items.size() > size) {
            if (n.start.known()) throw ReadError{"trailing characters", n.items[size].start};
            throw ReadError{fmt::format("invalid length {}, expected fewer elements in array", n.items.size()),
                            json_text::Pos{}};
        }
        return out;
    }
    invalid(n, fmt::format("struct {}", s.name));
}

template <class V>
Result<V> read_guarded(const json_text::Node& root) {
    try {
        return read_node<V>(root);
    } catch (const ReadError& e) {
        return fail(e.message + json_text::at(e.pos));
    }
}

}  // namespace shape_detail

// A declared type from a JSON value, by its rules.
template <Declared T>
struct FromJson<T> {
    static Result<T> read(const Json& v) {
        if constexpr (shape_of<T>.rules.strict) return shape_detail::read_guarded<T>(json_text::node_of(v));
        else return shape_detail::read_lenient<T>(v);
    }
};

// A value (a declared type, or a list or optional of one) from JSON text:
// strict declared types see keys given twice, and texts carry positions.
template <class V>
Result<V> read_json_text(std::string_view text) {
    TAZLO_TRY(json_text::Node root, json_text::parse_text(text));
    return shape_detail::read_guarded<V>(root);
}

}  // namespace tazlo::lib
