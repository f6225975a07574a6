#include <fmt/format.h>

#include "db/tls/tls.h"

namespace tazlo::db::tls {

namespace {
bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trim(std::string_view s) {
    // ASCII white space plus the no-break and other Unicode spaces seen in pasted text.
    auto strip_front = [](std::string_view v) {
        for (;;) {
            if (!v.empty() && is_blank(static_cast<unsigned char>(v.front()))) { v.remove_prefix(1); continue; }
            if (v.size() >= 2 && static_cast<unsigned char>(v[0]) == 0xC2 && static_cast<unsigned char>(v[1]) == 0xA0) {
                v.remove_prefix(2); continue;
            }
            return v;
        }
    };
    auto strip_back = [](std::string_view v) {
        for (;;) {
            if (!v.empty() && is_blank(static_cast<unsigned char>(v.back()))) { v.remove_suffix(1); continue; }
            if (v.size() >= 2 && static_cast<unsigned char>(v[v.size() - 2]) == 0xC2 &&
                static_cast<unsigned char>(v.back()) == 0xA0) {
                v.remove_suffix(2); continue;
            }
            return v;
        }
    };
    return std::string(strip_back(strip_front(s)));
}
}  // namespace

Result<SslMode> parse_ssl_mode(const std::optional<std::string>& text) {
    if (!text) return SslMode::Prefer;
    std::string s = trim(*text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (s.empty()) return SslMode::Prefer;
    static constexpr SslMode kAll[] = {SslMode::Disable, SslMode::Allow, SslMode::Prefer,
                                       SslMode::Require, SslMode::VerifyCa, SslMode::VerifyFull};
    for (SslMode m : kAll)
        if (s == name_of(m)) return m;
    return fail(fmt::format(
        "Unknown SSL mode \"{}\": use disable, allow, prefer, require, verify-ca or verify-full.", s));
}

std::string_view name_of(SslMode mode) {
    switch (mode) {
        case SslMode::Disable: return "disable";
        case SslMode::Allow: return "allow";
        case SslMode::Prefer: return "prefer";
        case SslMode::Require: return "require";
        case SslMode::VerifyCa: return "verify-ca";
        case SslMode::VerifyFull: return "verify-full";
    }
    return "prefer";
}

ClientMode client_mode_of(SslMode mode) {
    switch (mode) {
        case SslMode::Disable: return ClientMode::Disable;
        case SslMode::Allow:
        case SslMode::Prefer: return ClientMode::Prefer;
        default: return ClientMode::Require;
    }
}

}  // namespace tazlo::db::tls
