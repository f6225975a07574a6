/*
 * Decides from the preferences whether a connection is read-only until it is unlocked. The
 * overload that takes only an id loads and parses the preferences file, then hands the document to
 * the other one, which picks the connection, workspace and user layers and reads its three
 * settings through them. The layers are pointers into that document, so it must outlive them.
 * Nothing is kept here between calls.
 */
#include "connection/protection/protection.h"
#include "preferences/file/file.h"

namespace tazlo::connection::protection {

namespace {

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(key));
    return it == object.end() ? nullptr : &*it;
}

std::string trimmed(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

// The layers as the interface reads them: connection › workspace › user.
struct Layers {
    const Json* connection = nullptr;
    const Json* workspace = nullptr;
    const Json* user = nullptr;

    // The first layer with a non-null value wins, whatever its type: with readOnly false on the
    // connection and true for the user, the answer is false. A null counts as unset and falls
    // through.
    const Json* value(std::string_view key) const {
        for (const Json* layer : {connection, workspace, user})
            if (layer)
                if (const Json* v = member(*layer, key); v && !v->is_null()) return v;
        return nullptr;
    }
    // A value that is not a string gives the fallback, without trying the layers below it.
    std::string text(std::string_view key, std::string_view fallback) const {
        const Json* v = value(key);
        return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
    }
};

Layers layers_of(const Json& doc, std::string_view connection_id) {
    Layers out;
    if (!doc.is_object()) return out;
    // A file from before the layers holds the user's values at its top.
    const bool layered = member(doc, "user") || member(doc, "workspaces") || member(doc, "connections");
    out.user = layered ? member(doc, "user") : &doc;
    std::string workspace = "default";
    // The name comes from the user layer alone, since it decides which workspace layer is used.
    if (out.user)
        if (const Json* name = member(*out.user, "general.startup.workspace"); name && name->is_string())
            if (auto t = trimmed(name->get<std::string>()); !t.empty()) workspace = t;
    if (const Json* all = member(doc, "workspaces")) out.workspace = member(*all, workspace);
    // The id "c1#db:sales" is looked up as "c1"; without the marker, find gives npos and substr
    // keeps the whole id.
    const std::string_view base = connection_id.substr(0, connection_id.find("#db:"));
    if (const Json* all = member(doc, "connections")) out.connection = member(*all, base);
    return out;
}

}  // namespace

bool read_only_until_unlocked(const Json& preferences, std::string_view connection_id) {
    if (connection_id.empty()) return false;
    const Layers l = layers_of(preferences, connection_id);
    const Json* read_only = l.value("security.production.readOnly");
    if (!read_only || !read_only->is_boolean() || !read_only->get<bool>()) return false;
    const std::string environment = trimmed(l.text("connection.environment", "none"));
    if (environment.empty() || environment == "none") return false;
    const std::string scope = l.text("security.protectedEnvironments", "production");
    // uat counts only under the scopes productionUat and all, and other names only under all:
    // "staging" with the default scope is not read-only.
    return environment == "production" || (environment == "uat" && scope == "productionUat") || scope == "all";
}

bool read_only_until_unlocked(std::string_view connection_id) {
    auto loaded = preferences::file::load();
    if (!loaded || !loaded->content) return false;
    Json doc = Json::parse(*loaded->content, nullptr, false);
    if (doc.is_discarded()) return false;
    return read_only_until_unlocked(doc, connection_id);
}

}  // namespace tazlo::connection::protection
