// Load, save and delete of one keyring item per id.
#include <fmt/format.h>

#include "connection/password/session_impl.h"

namespace tazlo::connection::password {

namespace {

constexpr const char* kApplication = "Tazlo IDE for PostgreSQL";
constexpr const char* kKind = "postgresql-connection-password";
constexpr const char* kLabelPrefix = "TazloCommunity.Connection.Password";

constexpr const char* kSaveReason =
    "Saving the password needs the desktop's keyring (GNOME Keyring or KWallet, through the Secret Service), "
    "which is not running on this computer. Untick \"Save passwords in the desktop keyring\" (Authentication) to "
    "save the connection without it.";
constexpr const char* kDeleteReason =
    "The saved password could not be deleted: the desktop's keyring (GNOME Keyring or KWallet, through the "
    "Secret Service) did not answer, so the password may still be stored there. Start the keyring and try "
    "again.";

std::string take_message(GError* error) {
    std::string m = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return m;
}

struct Attributes {
    GHashTable* table;
    explicit Attributes(std::string_view id) : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)) {
        g_hash_table_insert(table, g_strdup("application"), g_strdup(kApplication));
        g_hash_table_insert(table, g_strdup("kind"), g_strdup(kKind));
        g_hash_table_insert(table, g_strdup("connection_id"), g_strndup(id.data(), id.size()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

Result<void> search(SecretService* service, std::string_view id, ItemList& out) {
    Attributes attrs(id);
    GError* error = nullptr;
    out.items = secret_service_search_sync(service, nullptr, attrs.table, SECRET_SEARCH_ALL, nullptr, &error);
    if (error) return fail("Failed to search password: " + take_message(error));
    return {};
}

Status unlock(SecretService* service, gpointer object, const char* what) {
    GList one{object, nullptr, nullptr};
    GError* error = nullptr;
    secret_service_unlock_sync(service, &one, nullptr, nullptr, &error);
    if (error) return fail(fmt::format("{}: {}", what, take_message(error)));
    return {};
}

// Where UTF-8 validation stopped, in the words of a decoding error.
std::string utf8_problem(const char* data, std::size_t size) {
    const gchar* end = nullptr;
    g_utf8_validate(data, static_cast<gssize>(size), &end);
    std::size_t index = static_cast<std::size_t>(end - data);
    return fmt::format("invalid utf-8 sequence from index {}", index);
}

}  // namespace

Result<std::optional<std::string>> load_password(std::string_view item_id) {
    auto session = platform::connect();
    if (!session) return std::optional<std::string>{};
    SecretService* service = session->impl().service;
    ItemList found;
    TAZLO_CHECK(search(service, item_id, found));
    SecretItem* chosen = nullptr;
    for (GList* l = found.items; l; l = l->next)
        if (!secret_item_get_locked(SECRET_ITEM(l->data))) {
            chosen = SECRET_ITEM(l->data);
            break;
        }
    if (!chosen && found.items) {
        chosen = SECRET_ITEM(found.items->data);
        TAZLO_CHECK(unlock(service, chosen, "Failed to unlock password"));
    }
    if (!chosen) return std::optional<std::string>{};
    GError* error = nullptr;
    if (!secret_item_load_secret_sync(chosen, nullptr, &error))
        return fail("Failed to read password: " + take_message(error));
    SecretValue* value = secret_item_get_secret(chosen);
    if (!value) return fail("Failed to read password: the keyring gave no secret");
    gsize size = 0;
    const gchar* data = secret_value_get(value, &size);
    std::optional<std::string> out;
    if (g_utf8_validate(data, static_cast<gssize>(size), nullptr)) {
        out.emplace(data, size);
    } else {
        std::string problem = utf8_problem(data, size);
        secret_value_unref(value);
        return fail("Failed to decode password: " + problem);
    }
    secret_value_unref(value);
    return out;
}

Status save_password(std::string_view item_id, std::string_view secret) {
    auto session = platform::connect();
    if (!session) return fail(fmt::format("{}\n\n{}", kSaveReason, session.message()));
    SecretService* service = session->impl().service;
    GError* error = nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (!collection) {
        std::string why = error ? take_message(error) : "the keyring has no default collection";
        return fail(fmt::format("{}\n\nFailed to open the default collection: {}", kSaveReason, why));
    }
    if (secret_collection_get_locked(collection)) {
        auto st = unlock(service, collection, "Failed to unlock the keyring");
        if (!st) {
            g_object_unref(collection);
            return st;
        }
    }
    Attributes attrs(item_id);
    std::string label = fmt::format("{}.{}", kLabelPrefix, item_id);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    SecretItem* item = secret_item_create_sync(collection, nullptr, attrs.table, label.c_str(), value,
                                               SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    secret_value_unref(value);
    g_object_unref(collection);
    if (!item) return fail("Failed to save password: " + take_message(error));
    g_object_unref(item);
    return {};
}

Status delete_password(std::string_view item_id, Unreachable unreachable) {
    auto session = platform::connect();
    if (!session) {
        if (unreachable == Unreachable::Ignore) return {};
        return fail(fmt::format("{}\n\n{}", kDeleteReason, session.message()));
    }
    SecretService* service = session->impl().service;
    ItemList found;
    TAZLO_CHECK(search(service, item_id, found));
    // Unlocked ones first, then the locked ones after unlocking them; the
    // first failure is kept but the others are still tried.
    std::optional<Error> first;
    for (int pass = 0; pass < 2; ++pass) {
        for (GList* l = found.items; l; l = l->next) {
            SecretItem* item = SECRET_ITEM(l->data);
            bool locked = secret_item_get_locked(item);
            if ((pass == 0) == locked) continue;
            if (locked) {
                auto st = unlock(service, item, "Failed to unlock password");
                if (!st) {
                    if (!first) first = std::move(st).error();
                    continue;
                }
            }
            GError* error = nullptr;
            if (!secret_item_delete_sync(item, nullptr, &error) && !first)
                first = fail("Failed to delete password: " + take_message(error));
            else if (error)
                g_error_free(error);
        }
    }
    if (first) return std::move(*first);
    return {};
}

}  // namespace tazlo::connection::password
