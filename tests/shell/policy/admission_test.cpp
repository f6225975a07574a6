/*
 * Checks, as tables of cases, who may call the application's commands, which command a window may
 * use, and which addresses and file paths a command accepts. The first four tests run against the
 * built-in grant, so a change to that grant can make their rows fail. Each of the four checks has
 * refusals compared word for word, and the path check also hands back the resolved path on
 * success. The last test drives the glob matcher alone, without a grant. Tests share no mutable
 * state; the path test builds its own folder tree.
 */
#include "shell/policy/admission.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/fixtures.h"

namespace tazlo::shell::policy {
namespace {

namespace fs = std::filesystem;
const app_context::Grant& grant() { return app_context::builtin_grant(); }

// Each refused row breaks one condition only, the label or the address, so the table does not fix
// which is checked first. Both are compared case-sensitively, and the host must be exactly "app":
// "app.example" and "application" share its first letters and are still refused.
TEST(Admission, CallersAreOurPagesInGrantedWindows) {
    struct Case {
        const char* label;
        const char* uri;
        const char* refusal;  // nullptr: admitted
    } cases[] = {
        {"main", "tazlo://app/index.html", nullptr},
        {"main", "tazlo://app/", nullptr},
        {"main", "tazlo://app", nullptr},
        {"debugger", "tazlo://app/index.html?view=debugger", nullptr},
        {"other", "tazlo://app/index.html", "The window \"other\" may not call the application's commands."},
        {"Main", "tazlo://app/index.html", "The window \"Main\" may not call the application's commands."},
        {"main", "http://127.0.0.1:1420/", "Only the application's own pages may call its commands."},
        {"main", "https://app/index.html", "Only the application's own pages may call its commands."},
        {"main", "tazlo://app.example/index.html", "Only the application's own pages may call its commands."},
        {"main", "tazlo://application/", "Only the application's own pages may call its commands."},
        {"main", "TAZLO://app/", "Only the application's own pages may call its commands."},
        {"main", "about:blank", "Only the application's own pages may call its commands."},
        {"main", "data:text/html,x", "Only the application's own pages may call its commands."},
        {"main", "", "Only the application's own pages may call its commands."},
    };
    for (const auto& c : cases) {
        auto st = admit_caller(grant(), c.label, c.uri);
        EXPECT_EQ(st.ok(), c.refusal == nullptr) << c.label << " " << c.uri;
        // The null test matters: an unexpected refusal of an admitted row would otherwise compare
        // the message with a null string. That mismatch is already reported by the line before.
        if (!st && c.refusal) {
            EXPECT_EQ(st.message(), c.refusal);
        }
    }
}

// Two refusals are told apart: a command with no entry at all, such as minimize, and one that has
// an entry but not for this window. Only the second names the window, so "show" from "other" must
// not read like an unknown command.
TEST(Admission, PluginCommandsNeedAGrantEntryForTheWindow) {
    struct Case {
        const char* command;
        const char* label;
        const char* refusal;
    } cases[] = {
        {"plugin:window|show", "main", nullptr},
        {"plugin:window|show", "debugger", nullptr},
        {"plugin:window|maximize", "main", nullptr},
        {"plugin:window|unmaximize", "main", nullptr},
        {"plugin:window|set_size", "main", nullptr},
        {"plugin:webview|create_webview_window", "main", nullptr},
        {"plugin:fs|read_text_file", "debugger", nullptr},
        {"plugin:opener|open_url", "main", nullptr},
        {"plugin:window|minimize", "main", "plugin:window|minimize is not permitted."},
        {"plugin:window|set_position", "main", "plugin:window|set_position is not permitted."},
        {"plugin:fs|remove", "main", "plugin:fs|remove is not permitted."},
        {"plugin:window|Show", "main", "plugin:window|Show is not permitted."},
        {"plugin:window|show", "other", "plugin:window|show is not permitted in the window \"other\"."},
        {"plugin:window|show", "", "plugin:window|show is not permitted in the window \"\"."},
    };
    for (const auto& c : cases) {
        auto st = admit_command(grant(), c.command, c.label);
        EXPECT_EQ(st.ok(), c.refusal == nullptr) << c.command << " " << c.label;
        if (!st && c.refusal) {
            EXPECT_EQ(st.message(), c.refusal);
        }
    }
}

TEST(Admission, OpenerTakesOnlyWebMailAndPhoneAddresses) {
    struct Case {
        const char* command;
        const char* url;
        bool ok;
    } cases[] = {
        {"plugin:opener|open_url", "mailto:support@example.com", true},
        {"plugin:opener|open_url", "tel:+3612345678", true},
        {"plugin:opener|open_url", "http://127.0.0.1/", true},
        {"plugin:opener|open_url", "https://www.postgresql.org/docs/", true},
        {"plugin:opener|open_url", "file:///etc/passwd", false},
        {"plugin:opener|open_url", "javascript:alert(1)", false},
        {"plugin:opener|open_url", "ftp://example.com/", false},
        {"plugin:opener|open_url", "/etc/passwd", false},
        {"plugin:opener|open_url", "httpx://a", false},
        {"plugin:opener|open_url", "", false},
        {"plugin:opener|reveal_item_in_dir", "/any/where", true},  // no scope
    };
    for (const auto& c : cases) {
        auto st = admit_url(grant(), c.command, c.url);
        EXPECT_EQ(st.ok(), c.ok) << c.url;
        if (!st) {
            // The command can be fixed in the expected text because every refused row uses
            // open_url. An empty address leaves nothing between "address " and the full stop.
            EXPECT_EQ(st.message(), std::string("plugin:opener|open_url is not permitted for the address ") + c.url + ".");
        }
    }
}

// The binary commands are held to the application data folder, while the text commands may use the
// whole home folder. So notes.txt in the home folder is refused for read and admitted for
// read_text_file.
TEST(Admission, FileCommandsStayInTheirScopes) {
    test::TempDir tmp;
    // Made canonical up front because results are compared as strings: if the temporary folder is
    // itself reached through a link, the expected paths must already have that link resolved. The
    // weak form is needed since the folder does not exist yet.
    fs::path home = fs::weakly_canonical(tmp.path() / "home");
    fs::path appdata = home / ".local/share/com.halvane.tazlocommunity";
    fs::path outside = fs::weakly_canonical(tmp.path() / "outside");
    fs::create_directories(appdata / "sub");
    fs::create_directories(outside);
    // A sibling whose name begins with "home", to catch a scope check that compares prefixes
    // without regard to the folder boundary.
    fs::create_directories(tmp.path() / "homelike");
    fs::create_symlink(outside, appdata / "out");
    fs::create_symlink(outside / "gone.txt", appdata / "dangling");
    fs::create_symlink(appdata, home / "data-link");
    Places places{appdata, home};
    // Plain strings let a row append text without a separator: a + "x/sibling" names a neighbour
    // of the data folder, where the path operator would go inside it.
    std::string h = home.string(), a = appdata.string(), o = outside.string();

    struct Case {
        const char* command;
        std::string path;
        bool ok;
        std::string resolved;  // when admitted
    } cases[] = {
        {"plugin:fs|read", a + "/state.json", true, a + "/state.json"},
        {"plugin:fs|read", a + "/sub/deeper/x.bin", true, a + "/sub/deeper/x.bin"},
        {"plugin:fs|mkdir", a, true, a},
        {"plugin:fs|write", a + "/./sub/../y.bin", true, a + "/y.bin"},
        {"plugin:fs|exists", h + "/data-link/x", true, a + "/x"},  // a link into the scope is fine
        {"plugin:fs|read", h + "/notes.txt", false, ""},
        {"plugin:fs|write", a + "/../escape.bin", false, ""},
        {"plugin:fs|write", a + "/out/evil.bin", false, ""},  // a link out of the scope is not
        {"plugin:fs|write", a + "/dangling", true, a + "/dangling"},
        {"plugin:fs|mkdir", a + "x/sibling", false, ""},
        {"plugin:fs|read_text_file", h + "/notes.txt", true, h + "/notes.txt"},
        {"plugin:fs|write_text_file", h + "/a/b/c.sql", true, h + "/a/b/c.sql"},
        {"plugin:fs|read_text_file", h, true, h},
        {"plugin:fs|read_text_file", o + "/secret.txt", false, ""},
        {"plugin:fs|read_text_file", tmp.path().string() + "/homelike/x", false, ""},
        {"plugin:fs|read_text_file", h + "like/x", false, ""},
        {"plugin:fs|read_text_file", "/etc/passwd", false, ""},
        {"plugin:fs|read_text_file", "notes.txt", false, ""},
        {"plugin:fs|read_text_file", "", false, ""},
        {"plugin:fs|remove", a + "/x", false, ""},
    };
    for (const auto& c : cases) {
        auto r = admit_path(grant(), c.command, c.path, places);
        EXPECT_EQ(r.ok(), c.ok) << c.command << " " << c.path << (r ? "" : ": " + r.message());
        // The resolved path is read only when the call succeeded and was meant to; refused rows
        // leave that field empty.
        if (r && c.ok) {
            EXPECT_EQ(r->string(), c.resolved) << c.path;
        }
    }
    // The table checks only success or failure for refusals, so one refused row is repeated here
    // for its wording.
    auto r = admit_path(grant(), "plugin:fs|read", h + "/notes.txt", places);
    EXPECT_EQ(r.message(), "plugin:fs|read is not permitted on " + h +
                               "/notes.txt: it lies outside the folders this command may use.");
    // Without a known home folder nothing matches "$HOME/**".
    EXPECT_FALSE(admit_path(grant(), "plugin:fs|read_text_file", h + "/x", Places{appdata, {}}));
}

TEST(Admission, GlobPatterns) {
    struct Case {
        const char* pattern;
        const char* text;
        bool path_mode;
        bool match;
    } cases[] = {
        {"**", "a/b/c", true, true},     {"*", "a/b", true, false},   {"*", "ab", true, true},
        {"*.sql", "x.sql", true, true},  {"*.sql", "d/x.sql", true, false},
        {"**/*.sql", "d/e/x.sql", true, true},
        {"http://*", "http://a/b?c", false, true}, {"http://*", "https://a", false, false},
        {"mailto:*", "mailto:", false, true},      {"a*c", "abbbc", false, true},
        {"a*c", "abbb", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.text, c.path_mode), c.match) << c.pattern << " " << c.text;
}

}  // namespace
}  // namespace tazlo::shell::policy
