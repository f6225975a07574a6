/*
 * Turns a request address into asset bytes with a content type. request_path reduces the address
 * to a bare path, resolve_asset tries that path and its fallbacks in the table, and content_type
 * names the type from the extension. No state is kept between calls.
 */
#include "shell/policy/asset_request.h"
#include "lib/utf8.h"

#include <array>
#include <utility>

namespace tazlo::shell::policy {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string request_path(std::string_view uri) {
    std::string_view p = uri;
    if (auto scheme = p.find("://"); scheme != std::string_view::npos && scheme < p.find('/')) {
        p.remove_prefix(scheme + 3);
        auto slash = p.find_first_of("/?#");
        p.remove_prefix(slash == std::string_view::npos ? p.size() : slash);
    }
    if (auto q = p.find_first_of("?#"); q != std::string_view::npos) p = p.substr(0, q);
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string decoded;
    decoded.reserve(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '%' && i + 2 < p.size() && hex_value(p[i + 1]) >= 0 && hex_value(p[i + 2]) >= 0) {
            decoded += static_cast<char>(hex_value(p[i + 1]) * 16 + hex_value(p[i + 2]));
            i += 2;
        } else {
            decoded += p[i];
        }
    }
    decoded = lib::utf8_lossy(decoded);
    if (decoded.empty()) return "index.html";
    if (decoded[0] == '/') decoded.erase(0, 1);
    return decoded;
}

std::string_view content_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".ttf", "font/ttf"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    }};
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string_view ext = path.substr(dot);
    for (const auto& [e, type] : kTypes)
        if (e == ext) return type;
    return {};
}

Result<AssetResponse> resolve_asset(const app_context::AssetTable& table, std::string_view uri) {
    std::string path = request_path(uri);
    // For "settings" these are "/settings", "/settings.html", "/settings/index.html" and
    // "/index.html"; the order decides which entry wins.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (const auto& c : candidates) {
        auto bytes = table.lookup(c);
        if (!bytes) continue;
        AssetResponse r;
        r.body = std::move(*bytes);
        r.served_path = c;
        // The requested path's type; a fallback page of a path without a known
        // extension keeps its own.
        std::string_view type = content_type(path);
        // "settings" answered by "/settings.html" has no type of its own and becomes "text/html".
        if (type.empty()) type = content_type(c);
        r.content_type = type.empty() ? "application/octet-stream" : std::string(type);
        return r;
    }
    return fail("asset not found: " + path);
}

}  // namespace tazlo::shell::policy
