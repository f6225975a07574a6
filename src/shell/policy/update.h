#pragma once
// The update flow without the window: reading the signed feed, downloading
// an artifact that must verify against the build's key, and replacing the
// executable. Addresses, key and trust file are parameters so that tests aim
// them at stand-ins.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/result.h"

namespace tazlo::shell::policy {

struct UpdateSource {
    std::string feed;     // https:// address of the feed
    std::string pubkey;   // Base64 of a minisign public-key file
    std::string ca_file;  // the only trust anchor when set, else the system store
};

struct UpdateOffer {
    std::string version, current_version;
    std::optional<std::string> date, body;
    std::string url, signature;  // the artifact and its minisign signature (Base64)
};

// Semantic version order of "major.minor.patch" (a leading "v" allowed).
int compare_versions(const std::string& a, const std::string& b);

// Body of an HTTPS GET; other schemes, also on redirects, are refused before
// any request.
Result<std::string> https_get(const std::string& url, const std::string& ca_file, long timeout_s, std::size_t limit);

// Nothing when `current` is the newest version.
Result<std::optional<UpdateOffer>> check_feed(const UpdateSource& src, const std::string& current, long timeout_s);

// The artifact's bytes, only when its signature verifies against src.pubkey.
Result<std::string> download_verified(const UpdateSource& src, const UpdateOffer& offer, long timeout_s);

// Writes the new file beside `target`, syncs it, then renames it over `target`.
Status install_file(const std::string& bytes, const std::filesystem::path& target);

}  // namespace tazlo::shell::policy
