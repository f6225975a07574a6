/*
 * Keeps in process memory which logins have been unlocked, and answers whether a connection is
 * still locked. unlock stores a token under the profile's id together with the login's identity;
 * later calls bring that token back, and locked compares both with the entry once the settings say
 * the connection is read-only. A changed login therefore no longer matches its old token. One
 * mutex guards the registry in each function that touches it.
 */
#include <fmt/format.h>

#include <map>
#include <mutex>
#include <random>

#include "connection/protection/protection.h"

namespace tazlo::connection::protection {

namespace {

// What identifies a login, exactly (databases and roles are case-sensitive).
std::string identity_of(const model::Connection& p) {
    std::string out = p.type;
    for (const auto* field : {&p.hostname, &p.port, &p.database, &p.uri, &p.username, &p.ssl_mode}) {
        // The separator is added for absent fields too, so host "ab" without a port differs from
        // host "a" with port "b".
        out += '\0';
        if (*field) out += **field;
    }
    return out;
}

struct Unlock {
    std::string identity;
    std::string token;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, Unlock, std::less<>> by_id;
};

Registry& REGISTRY() {
    // Never deleted, so the mutex and the map stay usable while static objects are destroyed at
    // exit.
    static Registry* r = new Registry();
    return *r;
}

std::string new_token() {
    std::random_device device;
    std::string out;
    // Zero padding keeps the length at 4 × 8 = 32 digits: a value of 255 gives 000000ff.
    for (int i = 0; i < 4; ++i) out += fmt::format("{:08x}", static_cast<std::uint32_t>(device()));
    return out;
}

}  // namespace

std::string unlock(const model::Connection& profile) {
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    // A new entry starts with an empty token, which the check below takes as a reason to make one.
    auto& entry = r.by_id[profile.id];
    const std::string identity = identity_of(profile);
    // The same login keeps its token, so that calls already under way still hold.
    if (entry.token.empty() || entry.identity != identity) entry = Unlock{identity, new_token()};
    return entry.token;
}

void end_unlocks(std::string_view connection_id) {
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    const bool base = connection_id.find("#db:") == std::string_view::npos;
    for (auto it = r.by_id.begin(); it != r.by_id.end();) {
        const std::string_view id = it->first;
        // Ending c1 also ends c1#db:sales but not c10, where the marker does not follow; ending
        // c1#db:sales leaves c1 alone.
        if (id == connection_id || (base && id.size() > connection_id.size() &&
                                    id.substr(0, connection_id.size()) == connection_id &&
                                    id.substr(connection_id.size(), 4) == "#db:"))
            it = r.by_id.erase(it);
        else
            ++it;
    }
}

bool holds_unlock(const model::Connection& profile, std::string_view token) {
    if (token.empty()) return false;
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    auto it = r.by_id.find(profile.id);
    return it != r.by_id.end() && it->second.token == token && it->second.identity == identity_of(profile);
}

bool login_unlocked(const model::Connection& profile) {
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    auto it = r.by_id.find(profile.id);
    return it != r.by_id.end() && it->second.identity == identity_of(profile);
}

bool locked(const model::Connection& profile, std::optional<std::string_view> token) {
    if (!read_only_until_unlocked(profile.id)) return false;
    return !(token && holds_unlock(profile, *token));
}

bool locked(const model::Connection& profile, const lib::Args& args) {
    // The view points into text held by args. An unlock value that is not a string counts as no
    // token.
    std::optional<std::string_view> token;
    if (args.raw().is_object())
        if (auto it = args.raw().find("unlock"); it != args.raw().end() && it->is_string())
            token = it->get_ref<const std::string&>();
    return locked(profile, token);
}

std::string refusal(std::string_view what) {
    return fmt::format("{}, and {} can write to it: nothing was run. Unlock the connection first (for this login, "
                       "until you log off).",
                       kLockedPrefix, what);
}

// Call this before any write, since the message says that nothing was run. An empty Status lets
// the work go on.
Status refuse_when_locked(const model::Connection& profile, const lib::Args& args, std::string_view what) {
    if (locked(profile, args)) return fail(refusal(what));
    return {};
}

}  // namespace tazlo::connection::protection
