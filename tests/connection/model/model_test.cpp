#include "connection/model/model.h"

#include <gtest/gtest.h>

#include "lib/dispatcher.h"

namespace tazlo::connection::model {
namespace {

const std::string kBareWritten =
    R"({"id":"a","name":"n","type":"Basic","username":null,"savePassword":null,"hostname":null,"port":null,)"
    R"("sidOrService":null,"tnsAlias":null,"ldapServer":null,"ldapContext":null,"ldapDbService":null,)"
    R"("jarLocation":null,"customJdbc":null)";

// One text in, either the compact form written back or the exact failure.
TEST(ConnectionModel, ReadsTextAndWritesCompact) {
    struct Case {
        const char* input;
        std::string written;  // compact form, or "" when the read fails
        const char* error;
    };
    const Case cases[] = {
        {R"({"id":"a","name":"n","type":"Basic"})", kBareWritten + "}", ""},
        {R"({"id":"a","name":"n","type":"Basic","port":"5432"})",
         kBareWritten.substr(0, kBareWritten.find(R"("port":null)")) + R"("port":"5432")" +
             kBareWritten.substr(kBareWritten.find(R"("port":null)") + 11) + "}",
         ""},
        {R"({"id":"a","name":"n","type":"Basic","savePassword":null})", kBareWritten + "}", ""},
        {R"({"id":"a","name":"n","type":"Basic","ssh":{}})",
         kBareWritten + R"(,"ssh":{"enabled":false,"host":"","user":"","auth":""}})", ""},
        {R"({"id":"a","name":"n","type":"Basic","proxy":{}})",
         kBareWritten + R"(,"proxy":{"enabled":false,"kind":"","host":""}})", ""},
        {R"({"id":"a","name":"n","type":"Basic","passwordSource":{"kind":"saved"}})",
         kBareWritten + R"(,"passwordSource":{"kind":"saved"}})", ""},
        {R"({"id":"a","name":"n","type":"Basic","passwordSource":{}})",
         kBareWritten + R"(,"passwordSource":{"kind":""}})", ""},
        // null for an optional part is absent; unknown keys are skipped whatever they hold
        {R"({"id":"a","name":"n","type":"Basic","ssh":null,"Port":5,"extra":{"x":[1,{"y":null}]},"extra":1})",
         kBareWritten + "}", ""},
        // key order on reading does not matter; writing has its own order
        {R"({"showAllDatabases":true,"database":"d","type":"URI","uri":"postgres://h","name":"n","id":"a"})",
         R"({"id":"a","name":"n","type":"URI","username":null,"savePassword":null,"hostname":null,"port":null,)"
         R"("sidOrService":null,"tnsAlias":null,"ldapServer":null,"ldapContext":null,"ldapDbService":null,)"
         R"("jarLocation":null,"customJdbc":null,"database":"d","uri":"postgres://h","showAllDatabases":true})",
         ""},
        {R"({"id":"a","name":"n","type":"Basic","port":5432})", "",
         "invalid type: integer `5432`, expected a string at line 1 column 47"},
        {R"({"id":"a","name":"n","type":"Basic","savePassword":"true"})", "",
         "invalid type: string \"true\", expected a boolean at line 1 column 57"},
        {R"({"id":"a","name":"n","type":"Basic","ssh":"x"})", "",
         "invalid type: string \"x\", expected struct SshTunnel at line 1 column 45"},
        {R"({"id":"a","name":"n","type":"Basic","ssh":{"enabled":null}})", "",
         "invalid type: null, expected a boolean at line 1 column 57"},
        {R"({"id":"a","name":"n","type":"Basic","proxy":5})", "",
         "invalid type: integer `5`, expected struct ProxySettings at line 1 column 45"},
        {R"({"id":"a","name":"n","type":"Basic","passwordSource":true})", "",
         "invalid type: boolean `true`, expected struct PasswordSource at line 1 column 57"},
        {R"({"id":null,"name":"n","type":"Basic"})", "", "invalid type: null, expected a string at line 1 column 10"},
        {R"({"id":"a","id":"b","name":"n","type":"Basic"})", "", "duplicate field `id` at line 1 column 14"},
        {"{\"id\":\"a\",\"name\":\"n\",\"type\":\"Basic\",\n \"ssh\":{\"host\":\"h\",\"host\":\"h\"}}", "",
         "duplicate field `host` at line 2 column 25"},
        {R"({"name":"n","type":"Basic"})", "", "missing field `id` at line 1 column 27"},
        {R"({"id":"a","type":"Basic"})", "", "missing field `name` at line 1 column 25"},
        {R"({"type":"Basic"})", "", "missing field `id` at line 1 column 16"},
        {R"({"id":"a","name":"n"})", "", "missing field `type` at line 1 column 21"},
        {R"("a")", "", "invalid type: string \"a\", expected struct Connection at line 1 column 3"},
        {R"(7)", "", "invalid type: integer `7`, expected struct Connection at line 1 column 1"},
        {R"(["a","n"])", "", "invalid length 2, expected struct Connection with 31 elements at line 1 column 9"},
        {R"([1])", "", "invalid type: integer `1`, expected a string at line 1 column 2"},
        // syntax
        {"", "", "EOF while parsing a value at line 1 column 0"},
        {R"({"id":"a",)", "", "EOF while parsing a value at line 1 column 10"},
        {R"({"id":"a",})", "", "trailing comma at line 1 column 11"},
        {R"({"id" "a"})", "", "expected `:` at line 1 column 7"},
        {R"({id:1})", "", "key must be a string at line 1 column 2"},
        {R"({"id":"a"} x)", "", "trailing characters at line 1 column 12"},
        {"{\"id\":\"a\u0001\"}", "", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
        {R"({"id":"\q"})", "", "invalid escape at line 1 column 9"},
        {R"({"id":tru})", "", "expected ident at line 1 column 10"},
        {R"({"id":01})", "", "invalid number at line 1 column 8"},
    };
    for (const auto& c : cases) {
        auto r = read_connection(std::string_view(c.input));
        if (*c.error) {
            ASSERT_FALSE(r) << c.input;
            EXPECT_EQ(r.message(), c.error) << c.input;
        } else {
            ASSERT_TRUE(r) << c.input << ": " << r.message();
            EXPECT_EQ(to_compact(*r), c.written) << c.input;
        }
    }
}

Connection full_profile() {
    Connection c;
    c.id = "p1";
    c.name = "Sales \"main\" \u00e9";
    c.type = "Basic";
    c.username = "app";
    c.password = "pw";
    c.save_password = true;
    c.hostname = "db.example";
    c.port = "5433";
    c.sid_or_service = "sid";
    c.tns_alias = "tns";
    c.ldap_server = "ldap";
    c.ldap_context = "ctx";
    c.ldap_db_service = "svc";
    c.jar_location = "/j.jar";
    c.custom_jdbc = "jdbc:x";
    c.connect_as = "normal";
    c.database = "sales";
    c.ssl_mode = "verify-full";
    c.ssl_root_cert = "/ca.pem";
    c.ssl_cert = "/c.pem";
    c.ssl_key = "/k.pem";
    c.uri = "postgres://u@h/d";
    c.ssh = SshTunnel{true, "bastion", "22", "me", "key", "/id", "phrase", "30"};
    c.proxy = ProxySettings{true, "socks4", "px", "1080", "pu", "ps"};
    c.init_sql = "set search_path = app;\nselect 1";
    c.before_connect = "vpn up";
    c.before_connect_wait = false;
    c.after_disconnect = "vpn down";
    c.show_template_databases = false;
    c.show_all_databases = true;
    c.password_source = PasswordSource{"vault", "r", "pr", "t", "pj", "v", "secret/db", "3", "pw", "cmd"};
    return c;
}

TEST(ConnectionModel, FullProfileRoundTripsByteForByte) {
    Connection c = full_profile();
    std::string pretty = to_pretty(std::vector<Connection>{c, c});
    auto back = read_connections(std::string_view(pretty));
    ASSERT_TRUE(back) << back.message();
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0], c);
    EXPECT_EQ(to_pretty(*back), pretty);
    // the same through an in-memory value, and the compact form
    auto again = read_connection(Json::parse(to_compact(c)));
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(to_compact(*again), to_compact(c));

    // every key in table order, secrets included (the model writes them; storage strips them)
    const char* order[] = {"id", "name", "type", "username", "password", "savePassword", "hostname", "port",
                           "sidOrService", "tnsAlias", "ldapServer", "ldapContext", "ldapDbService", "jarLocation",
                           "customJdbc", "connectAs", "database", "sslMode", "sslRootCert", "sslCert", "sslKey",
                           "uri", "ssh", "proxy", "initSql", "beforeConnect", "beforeConnectWait",
                           "afterDisconnect", "showTemplateDatabases", "showAllDatabases", "passwordSource"};
    Json j = to_json(c);
    ASSERT_EQ(j.size(), 31u);
    std::size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) EXPECT_EQ(it.key(), order[i]);

    EXPECT_EQ(to_compact(*c.ssh),
              R"({"enabled":true,"host":"bastion","port":"22","user":"me","auth":"key","keyFile":"/id",)"
              R"("secret":"phrase","keepAlive":"30"})");
    EXPECT_EQ(to_compact(*c.proxy),
              R"({"enabled":true,"kind":"socks4","host":"px","port":"1080","user":"pu","secret":"ps"})");
    EXPECT_EQ(to_compact(*c.password_source),
              R"({"kind":"vault","region":"r","profile":"pr","tenant":"t","project":"pj","vault":"v",)"
              R"("secret":"secret/db","version":"3","field":"pw","command":"cmd"})");
    EXPECT_EQ(to_compact(std::optional<SshTunnel>{}), "null");

    // a copy is deep: changing it leaves the original alone
    Connection copy = c;
    copy.ssh->secret = "other";
    EXPECT_EQ(c.ssh->secret, "phrase");
}

TEST(ConnectionModel, PrettyFormLayout) {
    Connection c;
    c.id = "a";
    c.name = "n";
    c.type = "Basic";
    c.ssh = SshTunnel{};
    EXPECT_EQ(to_pretty(std::vector<Connection>{}), "[]");
    std::string p = to_pretty(std::vector<Connection>{c});
    EXPECT_EQ(p.substr(0, 30), "[\n  {\n    \"id\": \"a\",\n    \"name");
    EXPECT_NE(p.find("    \"ssh\": {\n      \"enabled\": false,\n      \"host\": \"\",\n"), std::string::npos) << p;
    EXPECT_EQ(p.substr(p.size() - 7), "}\n  }\n]");
}

// The array form of the parts: missing trailing values take their defaults,
// more values than keys fail.
TEST(ConnectionModel, ArrayForms) {
    struct Case {
        const char* ssh;  // the `ssh` value inside a profile
        const char* written;
        const char* error;
    };
    const Case cases[] = {
        {R"([true,"h"])", R"({"enabled":true,"host":"h","user":"","auth":""})", ""},
        {R"([false,"h","22","u","agent",null,null,"15"])",
         R"({"enabled":false,"host":"h","port":"22","user":"u","auth":"agent","keepAlive":"15"})", ""},
        {R"([])", R"({"enabled":false,"host":"","user":"","auth":""})", ""},
        {R"([true,"h",null,"u","a",null,null,null,"x"])", "", "trailing characters at line 1 column 81"},
        {R"(["yes"])", "", "invalid type: string \"yes\", expected a boolean at line 1 column 48"},
    };
    for (const auto& c : cases) {
        std::string text = std::string(R"({"id":"a","name":"n","type":"Basic","ssh":)") + c.ssh + "}";
        auto r = read_connection(std::string_view(text));
        if (*c.error) {
            ASSERT_FALSE(r) << text;
            EXPECT_EQ(r.message(), c.error) << text;
        } else {
            ASSERT_TRUE(r) << text << ": " << r.message();
            EXPECT_EQ(to_compact(*r->ssh), c.written);
        }
    }
    // a whole profile as 31 values
    Connection full = full_profile();
    Json values = Json::array();
    const Json object = to_json(full);
    for (const auto& v : object) values.push_back(v);
    auto r = read_connection(std::string_view(dump_compact(values)));
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(*r, full);
}

// From an in-memory value (the `connection` argument): the same rules, no
// positions, and the dispatcher's wrapping of argument failures.
TEST(ConnectionModel, ReadsValuesAsCommandArguments) {
    lib::Dispatcher d;
    EXPECT_TRUE(d.add({"take_connection", lib::Mode::Sync, [](const lib::Args& a) -> Result<Json> {
               TAZLO_TRY(auto c, a.required<Connection>("connection"));
               return Json(to_compact(c));
           }}).ok());
    EXPECT_TRUE(d.add({"take_connections", lib::Mode::Sync, [](const lib::Args& a) -> Result<Json> {
               TAZLO_TRY(auto list, a.required<std::vector<Connection>>("connections"));
               return Json(list.size());
           }}).ok());
    struct Case {
        const char* command;
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"take_connection", R"({"connection":{"id":"a","name":"n","type":"Basic"}})", ""},
        {"take_connection", R"({"connection":{"id":"a","name":"n"}})",
         "invalid args `connection` for command `take_connection`: missing field `type`"},
        {"take_connection", R"({"connection":{"id":"a","name":"n","type":"Basic","port":1}})",
         "invalid args `connection` for command `take_connection`: invalid type: integer `1`, expected a string"},
        {"take_connection", R"({"connection":"x"})",
         "invalid args `connection` for command `take_connection`: invalid type: string \"x\", expected struct "
         "Connection"},
        {"take_connection", R"({"connection":{"id":"a","name":"n","type":"Basic","proxy":[true,"http","h",null,null,null,1]}})",
         "invalid args `connection` for command `take_connection`: invalid length 7, expected fewer elements in "
         "array"},
        {"take_connections", R"({"connections":[{"id":"a","name":"n","type":"Basic"}]})", ""},
        {"take_connections", R"({"connections":{}})",
         "invalid args `connections` for command `take_connections`: invalid type: map, expected a sequence"},
        {"take_connections", R"({"connections":[{"id":"a","name":"n","type":"Basic"},{"id":"b"}]})",
         "invalid args `connections` for command `take_connections`: missing field `name`"},
    };
    for (const auto& c : cases) {
        auto r = d.call(c.command, Json::parse(c.args));
        if (*c.error) {
            ASSERT_FALSE(r) << c.args;
            EXPECT_EQ(r.message(), c.error);
        } else {
            EXPECT_TRUE(r) << c.args << ": " << r.message();
        }
    }
}

TEST(ConnectionModel, ListFromTextAndSummaries) {
    auto list = read_connections(std::string_view(
        R"([{"id":"a","name":"A","type":"Basic","username":"u","savePassword":true,"password":"x"},)"
        "\n" R"({"id":"b","name":"B","type":"URI"}])"));
    ASSERT_TRUE(list) << list.message();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ(to_compact(summary_of((*list)[0])), R"({"id":"a","name":"A","type":"Basic","username":"u","savePassword":true})");
    EXPECT_EQ(to_compact(summary_of((*list)[1])), R"({"id":"b","name":"B","type":"URI","username":null,"savePassword":false})");

    auto bad = read_connections(std::string_view("[{\"id\":\"a\",\"name\":\"A\",\"type\":\"Basic\"},\n{\"id\":\"b\"}]"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.message(), "missing field `name` at line 2 column 10");
    auto notlist = read_connections(std::string_view("{}"));
    ASSERT_FALSE(notlist);
    EXPECT_EQ(notlist.message(), "invalid type: map, expected a sequence at line 1 column 1");
}

}  // namespace
}  // namespace tazlo::connection::model
