#include "connection/model/uri_password.h"

#include <cctype>
#include <vector>

namespace tazlo::connection::model {

namespace {

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool starts_with_scheme(std::string_view t) {
    for (std::string_view scheme : {"postgresql://", "postgres://"}) {
        if (t.size() >= scheme.size()) {
            bool same = true;
            for (std::size_t i = 0; i < scheme.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(t[i])) == scheme[i];
            if (same) return true;
        }
    }
    return false;
}

UriWithoutPassword from_uri(std::string_view t) {
    UriWithoutPassword out;
    std::size_t start = t.find("://") + 3;
    std::size_t end = t.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = t.size();
    std::string_view authority = t.substr(start, end - start);
    std::string head(t.substr(0, start));
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        std::size_t colon = userinfo.find(':');
        if (colon != std::string_view::npos) {
            out.password = percent_decode(userinfo.substr(colon + 1));
            head += std::string(userinfo.substr(0, colon));
        } else {
            head += std::string(userinfo);
        }
        head += std::string(authority.substr(at));
    } else {
        head += std::string(authority);
    }
    std::string_view rest = t.substr(end);
    std::size_t q = rest.find('?');
    if (q == std::string_view::npos) {
        out.uri = head + std::string(rest);
        return out;
    }
    std::size_t hash = rest.find('#', q);
    std::string_view query = rest.substr(q + 1, hash == std::string_view::npos ? std::string_view::npos : hash - q - 1);
    std::vector<std::string_view> kept;
    std::size_t from = 0;
    while (from <= query.size()) {
        std::size_t amp = query.find('&', from);
        std::string_view param = query.substr(from, amp == std::string_view::npos ? std::string_view::npos : amp - from);
        std::size_t eq = param.find('=');
        if (param.substr(0, eq) == "password") out.password = percent_decode(eq == std::string_view::npos ? "" : param.substr(eq + 1));
        else if (!param.empty()) kept.push_back(param);
        if (amp == std::string_view::npos) break;
        from = amp + 1;
    }
    out.uri = head + std::string(rest.substr(0, q));
    for (std::size_t i = 0; i < kept.size(); ++i) out.uri += (i ? "&" : "?") + std::string(kept[i]);
    if (hash != std::string_view::npos) out.uri += std::string(rest.substr(hash));
    return out;
}

// keyword = value entries, values bare or in single quotes with backslash escapes
UriWithoutPassword from_keywords(std::string_view t) {
    UriWithoutPassword out;
    std::string kept;
    std::size_t i = 0, n = t.size();
    while (i < n) {
        std::size_t entry = i;
        while (i < n && is_space(t[i])) ++i;
        std::size_t name_start = i;
        while (i < n && t[i] != '=' && !is_space(t[i])) ++i;
        std::string_view name = t.substr(name_start, i - name_start);
        std::size_t j = i;
        while (j < n && is_space(t[j])) ++j;
        if (j >= n || t[j] != '=') {
            kept += t.substr(entry, i - entry);
            continue;
        }
        ++j;
        while (j < n && is_space(t[j])) ++j;
        std::string value;
        if (j < n && t[j] == '\'') {
            ++j;
            while (j < n && t[j] != '\'') {
                if (t[j] == '\\' && j + 1 < n) ++j;
                value += t[j++];
            }
            if (j < n) ++j;
        } else {
            while (j < n && !is_space(t[j])) value += t[j++];
        }
        if (name == "password") out.password = std::move(value);
        else kept += t.substr(entry, j - entry);
        i = j;
    }
    std::size_t first = kept.find_first_not_of(" \t\n\r\f\v");
    out.uri = first == std::string::npos ? std::string() : kept.substr(first);
    return out;
}

}  // namespace

UriWithoutPassword take_uri_password(std::string_view uri) {
    std::size_t lead = 0;
    while (lead < uri.size() && is_space(uri[lead])) ++lead;
    if (starts_with_scheme(uri.substr(lead))) {
        auto out = from_uri(uri.substr(lead));
        out.uri = std::string(uri.substr(0, lead)) + out.uri;
        return out;
    }
    if (uri.find('=') != std::string_view::npos) {
        auto out = from_keywords(uri);
        if (!out.password) out.uri = std::string(uri);
        return out;
    }
    return {std::string(uri), std::nullopt};
}

}  // namespace tazlo::connection::model
