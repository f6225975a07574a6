#include "connection/password/session_impl.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>

#include "connection/support/bus.h"

namespace tazlo::connection::password {
namespace {

using test::ScopedBus;

std::string unique_id(const char* base) {
    static int n = 0;
    return std::string(base) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

// Looks at the stored item the way any other keyring client would.
struct Stored {
    int count = 0;
    std::string label;
    std::string content_type;
};

Stored inspect(const std::string& id) {
    Stored out;
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, (gpointer) "application", (gpointer) "Tazlo IDE for PostgreSQL");
    g_hash_table_insert(attrs, (gpointer) "kind", (gpointer) "postgresql-connection-password");
    g_hash_table_insert(attrs, (gpointer) "connection_id", (gpointer) id.c_str());
    auto session = platform::connect();
    EXPECT_TRUE(session) << session.message();
    if (!session) return out;
    SecretService* service = session->impl().service;
    GList* items = secret_service_search_sync(
        service, nullptr, attrs, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, nullptr);
    g_hash_table_unref(attrs);
    out.count = static_cast<int>(g_list_length(items));
    if (items) {
        SecretItem* item = SECRET_ITEM(items->data);
        gchar* label = secret_item_get_label(item);
        out.label = label;
        g_free(label);
        if (SecretValue* v = secret_item_get_secret(item)) {
            out.content_type = secret_value_get_content_type(v);
            secret_value_unref(v);
        }
    }
    g_list_free_full(items, g_object_unref);
    return out;
}

TEST(Keyring, SaveLoadReplaceDeleteOnTheRealKeyring) {
    ScopedBus bus("KEYRING");
    TAZLO_REQUIRE_BUS(bus);
    struct Case {
        const char* suffix;
        std::string secret;
    };
    const Case cases[] = {
        {"", "plain"},
        {".ssh", "with spaces  and\nnew line"},
        {".proxy", "\u00e9t\u00e9 \u2603 \U0001F511"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string id = unique_id("kr") + c.suffix;
        auto none = load_password(id);
        ASSERT_TRUE(none) << none.message();
        EXPECT_FALSE(none->has_value());

        ASSERT_TRUE(save_password(id, "first")) << id;
        auto st = save_password(id, c.secret);  // replaces, never adds a second item
        ASSERT_TRUE(st) << st.message();
        auto got = load_password(id);
        ASSERT_TRUE(got) << got.message();
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ(**got, c.secret);

        Stored s = inspect(id);
        EXPECT_EQ(s.count, 1);
        EXPECT_EQ(s.label, "TazloCommunity.Connection.Password." + id);
        EXPECT_EQ(s.content_type, "text/plain");

        ASSERT_TRUE(delete_password(id));
        EXPECT_EQ(inspect(id).count, 0);
        auto gone = load_password(id);
        ASSERT_TRUE(gone);
        EXPECT_FALSE(gone->has_value());
        EXPECT_TRUE(delete_password(id)) << "deleting nothing succeeds";
    }
    EXPECT_FALSE(platform::unavailable());
}

TEST(Keyring, SecretThatIsNotUtf8FailsTheLoad) {
    ScopedBus bus("KEYRING");
    TAZLO_REQUIRE_BUS(bus);
    std::string id = unique_id("bad-utf8");
    {
        auto session = platform::connect();
        ASSERT_TRUE(session) << session.message();
        SecretService* service = session->impl().service;
        SecretCollection* coll =
            secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
        ASSERT_NE(coll, nullptr);
        GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
        g_hash_table_insert(attrs, (gpointer) "application", (gpointer) "Tazlo IDE for PostgreSQL");
        g_hash_table_insert(attrs, (gpointer) "kind", (gpointer) "postgresql-connection-password");
        g_hash_table_insert(attrs, (gpointer) "connection_id", (gpointer) id.c_str());
        SecretValue* v = secret_value_new("ab\xff\xfe", 4, "application/octet-stream");
        GError* error = nullptr;
        SecretItem* item = secret_item_create_sync(coll, nullptr, attrs, "x", v, SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
        ASSERT_NE(item, nullptr) << (error ? error->message : "");
        g_object_unref(item);
        secret_value_unref(v);
        g_hash_table_unref(attrs);
        g_object_unref(coll);
    }
    auto r = load_password(id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.message(), "Failed to decode password: invalid utf-8 sequence from index 2");
    EXPECT_TRUE(delete_password(id));
}

// A bus where nobody serves the Secret Service: every call fails at once and
// the flag stays unset; loads see an empty keyring.
TEST(Keyring, BusWithoutSecretService) {
    ScopedBus bus("BARE");
    TAZLO_REQUIRE_BUS(bus);
    auto loaded = load_password("any");
    ASSERT_TRUE(loaded) << loaded.message();
    EXPECT_FALSE(loaded->has_value());

    auto saved = save_password("any", "pw");
    ASSERT_FALSE(saved);
    const std::string reason =
        "Saving the password needs the desktop's keyring (GNOME Keyring or KWallet, through the Secret Service), "
        "which is not running on this computer. Untick \"Save passwords in the desktop keyring\" (Authentication) to "
        "save the connection without it.\n\n"
        "Failed to connect to Secret Service: ";
    EXPECT_EQ(saved.message().substr(0, reason.size()), reason) << saved.message();

    auto deleted = delete_password("any");
    ASSERT_FALSE(deleted) << "an unreachable keyring may still hold the secret";
    EXPECT_NE(deleted.message().find("may still be stored"), std::string::npos) << deleted.message();
    EXPECT_TRUE(delete_password("any", Unreachable::Ignore));
    EXPECT_FALSE(platform::unavailable());
}

// A Secret Service that never answers: the first call waits its 5 seconds
// and marks the keyring unavailable; later calls fail at once.
TEST(Keyring, SilentSecretServiceCostsOneWait) {
    ScopedBus bus("SILENT");
    TAZLO_REQUIRE_BUS(bus);
    const std::string reason =
        "Saving the password needs the desktop's keyring (GNOME Keyring or KWallet, through the Secret Service), "
        "which is not running on this computer. Untick \"Save passwords in the desktop keyring\" (Authentication) to "
        "save the connection without it.\n\n";
    auto t0 = std::chrono::steady_clock::now();
    auto first = save_password("any", "pw");
    auto waited = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(first);
    EXPECT_EQ(first.message(), reason + "the Secret Service did not answer within 5 seconds");
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_TRUE(platform::unavailable());

    struct Case {
        const char* what;
        std::function<std::string()> run;
        std::string want;
    };
    const Case cases[] = {
        {"save", [] { return save_password("any", "pw").message(); },
         reason + "the Secret Service did not answer earlier in this session"},
        {"load", [] { auto r = load_password("any"); return r && !r->has_value() ? std::string("absent") : std::string("?"); },
         "absent"},
        {"delete ignoring", [] { return delete_password("any", Unreachable::Ignore) ? std::string("ok") : std::string("?"); },
         "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.want) << c.what;
    auto del = delete_password("any");
    ASSERT_FALSE(del);
    EXPECT_NE(del.message().find("the Secret Service did not answer earlier in this session"), std::string::npos);
}

}  // namespace
}  // namespace tazlo::connection::password
