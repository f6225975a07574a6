#pragma once
// Answering one page request from the asset table: the address becomes a
// path, the path and its fallbacks are looked up, the first hit answers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_context/asset_table.h"
#include "lib/result.h"

namespace tazlo::shell::policy {

struct AssetResponse {
    std::vector<std::uint8_t> body;
    std::string content_type;
    std::string served_path;  // the entry that answered ("/index.html")
};

// The path of a request address without query or fragment, one trailing "/"
// removed, percent escapes decoded (invalid UTF-8 becomes U+FFFD), the
// leading "/" dropped; "index.html" when nothing is left.
std::string request_path(std::string_view uri);

// The path itself, then with ".html", then with "/index.html", then the main
// page; fails with "asset not found: {path}" only when even that is missing.
Result<AssetResponse> resolve_asset(const app_context::AssetTable& table, std::string_view uri);

// The content type of a path's extension; empty when it has no known one.
std::string_view content_type(std::string_view path);

}  // namespace tazlo::shell::policy
