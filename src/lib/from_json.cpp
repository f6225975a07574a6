/*
 * Converts JSON numbers to fixed-width types without wrapping or truncating, and builds the reason
 * texts for values that do not fit. The unsigned readers share one helper that takes the type's
 * upper bound and its name, then narrow the checked result. Errors come back as Result or Status,
 * so a reader up the chain can pass them on unchanged.
 */
#include "lib/from_json.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace tazlo::lib {

std::string describe_json_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
        // Dumping the text as JSON adds the quotes and escapes inner ones, so a"b shows as "a\"b".
        case Json::value_t::string: return fmt::format("string {}", Json(v.get<std::string>()).dump());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "value";
    }
}

Error invalid_type(const Json& value, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

namespace {
// `max` is the inclusive bound of the target type, and `name` appears only in the texts. A value
// of the right kind but out of range gives "invalid value", another kind "invalid type".
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view name) {
    // Tested before is_number_integer, which is also true for unsigned values: read as int64, one
    // above 2^63-1 would turn negative.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > max) return fail(fmt::format("invalid value: integer `{}`, expected {}", n, name));
        return n;
    }
    if (v.is_number_integer()) {
        auto n = v.get<std::int64_t>();
        if (n < 0) return fail(fmt::format("invalid value: integer `{}`, expected {}", n, name));
        // The cast is sound only after the sign check, since -1 would become 2^64-1.
        if (static_cast<std::uint64_t>(n) > max)
            return fail(fmt::format("invalid value: integer `{}`, expected {}", n, name));
        return static_cast<std::uint64_t>(n);
    }
    // A fraction of zero is accepted: 3.0 reads as 3, while 3.5 passes both tests below and ends
    // as "invalid type".
    if (v.is_number_float()) {
        double d = v.get<double>();
        if (d >= 0 && d == static_cast<double>(static_cast<std::uint64_t>(d)) &&
            d <= static_cast<double>(max))
            return static_cast<std::uint64_t>(d);
        // A whole number outside the range is refused as an integer would be.
        if (d == std::floor(d) && (d < 0 || d > static_cast<double>(max)))
            return fail(fmt::format("invalid value: {}, expected {}", describe_json_value(v), name));
    }
    return invalid_type(v, name);
}
}  // namespace

Result<std::uint64_t> FromJson<std::uint64_t>::read(const Json& v) {
    return read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::uint32_t> FromJson<std::uint32_t>::read(const Json& v) {
    auto r = read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!r) return std::move(r).error();
    // The helper has already bounded the value, so the narrowing loses nothing.
    return static_cast<std::uint32_t>(*r);
}

Result<std::uint16_t> FromJson<std::uint16_t>::read(const Json& v) {
    auto r = read_unsigned(v, std::numeric_limits<std::uint16_t>::max(), "u16");
    if (!r) return std::move(r).error();
    return static_cast<std::uint16_t>(*r);
}

Result<std::int64_t> FromJson<std::int64_t>::read(const Json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(fmt::format("invalid value: integer `{}`, expected i64", n));
        return static_cast<std::int64_t>(n);
    }
    return invalid_type(v, "i64");
}

Result<double> FromJson<double>::read(const Json& v) {
    // Integers are accepted too; above 2^53 they may be rounded to the nearest double.
    if (v.is_number()) return v.get<double>();
    return invalid_type(v, "f64");
}

// Checks only the outer form; keys and member values are left to the caller.
Status check_struct_shape(const Json& v, std::size_t members, std::string_view name) {
    if (v.is_object()) return {};
    if (v.is_array()) {
        // Only surplus values fail here: with 5 members an array of 6 is refused and one of 2
        // passes, leaving the absent positions to the member readers.
        if (v.size() > members)
            return fail(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), name, members));
        return {};
    }
    return invalid_type(v, fmt::format("struct {}", name));
}

}  // namespace tazlo::lib
