#pragma once
// A declared type written straight to JSON text, without building the JSON
// value first: the same text as json_text_of(to_json(v)), byte for byte, at
// a fraction of the cost for large values (result pages).
#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>

#include "lib/json_shape.h"
#include "lib/json_write.h"

namespace tazlo::lib {

// Appends a string as the writer writes it (invalid UTF-8 repaired).
void append_json_string(std::string& out, std::string_view text);

template <class V>
void append_json_text(std::string& out, const V& v);

namespace shape_detail {

template <class Codec, class M>
void append_with(std::string& out, const M& v) {
    if constexpr (std::is_same_v<Codec, Plain>) append_json_text(out, v);
    else out += json_text_of(Codec::write(v));
}

}  // namespace shape_detail

template <class V>
void append_json_text(std::string& out, const V& v) {
    using namespace shape_detail;
    if constexpr (Declared<V>) {
        out += '{';
        bool first = true;
        std::apply(
            [&](const auto&... f) {
                auto one = [&](const auto& fd) {
                    using F = std::decay_t<decltype(fd)>;
                    const auto& m = v.*(fd.member);
                    if ((fd.flags & omit_empty) && is_empty(m)) return;
                    if (!first) out += ',';
                    first = false;
                    append_json_string(out, fd.key);
                    out += ':';
                    append_with<typename F::Coder>(out, m);
                };
                (one(f), ...);
            },
            shape_of<V>.fields);
        out += '}';
    } else if constexpr (IsOptional<V>::value) {
        if (v) append_json_text(out, *v);
        else out += "null";
    } else if constexpr (IsVector<V>::value && !std::is_same_v<V, std::vector<bool>> && !IsKeyed<V>::value) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ',';
            append_json_text(out, v[i]);
        }
        out += ']';
    } else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) {
        append_json_string(out, v);
    } else if constexpr (std::is_same_v<V, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<V>) {
        char buf[24];
        auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        out.append(buf, end);
    } else {
        // Keyed lists (a key given twice keeps its first place), numbers with
        // a fraction and anything else: through the JSON value.
        out += json_text_of(to_json(v));
    }
}

// The JSON text of a value, as json_text_of(to_json(v)) writes it.
template <class V>
std::string json_text_of_shape(const V& v) {
    std::string out;
    append_json_text(out, v);
    return out;
}

}  // namespace tazlo::lib
