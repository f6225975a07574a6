/*
 * Runs the program as a JSON-RPC server on stdin and stdout, one message a line, when the
 * arguments ask for it. command_line finds the saved profile and has fill_secrets complete it,
 * then hands it to serve, which loops until the input ends or an answer cannot be written. Each
 * line must pass the length, UTF-8, blank and depth checks before it is parsed and given to
 * handle. The loop owns the database session that handle opens and reuses. Only protocol lines go
 * to stdout; messages for a person go to stderr.
 */
#include "mcp/command_line.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <fmt/format.h>

#include "connection/password/password.h"
#include "connection/storage/storage.h"
#include "lib/paths.h"
#include "lib/utf8.h"
#include "mcp/server.h"

namespace tazlo::mcp {

namespace {

namespace password = connection::password;

// 67108864 bytes, not counting the line feed; a line of exactly that size is still accepted.
constexpr std::size_t kLineLimit = 64 << 20;
constexpr int kDepthLimit = 512;

void say(const std::string& text) { std::fputs((text + "\n").c_str(), stderr); }

// Only the served profile's secrets are read: another profile's item, or a
// keyring the client's bare environment cannot reach, must not stop it.
Status fill_secrets(connection::model::Connection& c) {
    // An unset save_password counts as false. The secrets are then cleared and the keyring is not
    // asked.
    if (!c.save_password.value_or(false)) {
        c.password.reset();
        if (c.ssh) c.ssh->secret.reset();
        if (c.proxy) c.proxy->secret.reset();
        return {};
    }
    // Each secret has its own key: for the id a1 these are a1, a1.ssh and a1.proxy.
    TAZLO_TRY(c.password, password::load_password(c.id));
    if (c.ssh) { TAZLO_TRY(c.ssh->secret, password::load_password(c.id + ".ssh")); }
    if (c.proxy) { TAZLO_TRY(c.proxy->secret, password::load_password(c.id + ".proxy")); }
    if (c.password) return {};
    // Absent may mean the keyring was out of reach: say so once, here, rather
    // than as a refused login at every call.
    if (auto session = password::platform::connect(); !session)
        return fail(fmt::format(
            "The desktop keyring could not be reached ({}), and it holds the password of the saved connection {}. "
            "Start the MCP client from a desktop session, or untick Save password for this connection.",
            session.message(), c.name));
    return {};
}

// Deeper than this the line is refused rather than parsed.
bool too_deep(const std::string& line) {
    // Brackets inside strings do not count, and a backslash keeps an escaped quote from ending its
    // string. The 513th open level returns at once. A stray closer can take depth below zero; the
    // parser rejects such a line later.
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : line) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') in_string = true;
        else if (c == '[' || c == '{') { if (++depth > kDepthLimit) return true; }
        else if (c == ']' || c == '}') --depth;
    }
    return false;
}

bool blank(const std::string& line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') return false;
    return true;
}

// The flush sends each answer at once, as stdout to a pipe is buffered and the client may be
// waiting. False means the output is lost, and serve then stops.
bool write_line(const Message& m) {
    std::string text = line_of(m) + "\n";
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

// The id is null because no request id could be read from the line.
Message parse_error(std::string detail) {
    return Message{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", Message{{"code", -32700}, {"message", "Parse error: " + detail}}}};
}

enum class Read { Line, TooLong, End };

Read read_line(std::string& line) {
    line.clear();
    bool too_long = false, any = false;
    for (int c; (c = getc_unlocked(stdin)) != EOF;) {
        any = true;
        if (c == '\n') return too_long ? Read::TooLong : Read::Line;
        // The rest of an overlong line is read and dropped up to its line feed, so that the next
        // call starts at a new message and not in the middle of this one.
        if (too_long) continue;
        line.push_back(char(c));
        if (line.size() > kLineLimit) {
            too_long = true;
            line.clear();
            line.shrink_to_fit();
        }
    }
    // A last line without a line feed still counts as a line; End means that not one byte came
    // before the end of input.
    if (!any) return Read::End;
    return too_long ? Read::TooLong : Read::Line;
}

int serve(const connection::model::Connection& profile, const std::string& name) {
    // Without this, writing to a client that has gone would kill the process. Ignored, the write
    // fails instead, the loop ends and the session is closed below.
    std::signal(SIGPIPE, SIG_IGN);
    db::conn::DbConn::Ptr session;
    std::string line;
    for (;;) {
        Read r = read_line(line);
        if (r == Read::End) break;
        if (r == Read::TooLong) {
            if (!write_line(parse_error(fmt::format("the line is longer than {} bytes", kLineLimit)))) break;
            continue;
        }
        // Each bad line gets its error and the next line is read: only the
        // end of the input ends the server.
        if (!lib::is_utf8(line)) {
            if (!write_line(parse_error("the line is not valid UTF-8"))) break;
            continue;
        }
        if (blank(line)) {
            if (!write_line(parse_error("the line is empty"))) break;
            continue;
        }
        if (too_deep(line)) {
            if (!write_line(parse_error(fmt::format("values are nested deeper than {} levels", kDepthLimit)))) break;
            continue;
        }
        Message msg;
        try {
            msg = Message::parse(line);
        } catch (const nlohmann::json::parse_error& e) {
            std::string what = e.what();
            if (auto p = what.find("] "); p != std::string::npos) what.erase(0, p + 2);
            if (!write_line(parse_error(what))) break;
            continue;
        }
        auto answer = handle(msg, session, profile, name);
        if (answer && !write_line(*answer)) break;
    }
    if (session) session->close();
    return 0;
}

}  // namespace

std::optional<int> command_line(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--mcp") continue;
        if (i + 1 >= args.size()) {
            say("Usage: tazlo-community --mcp <connection id or name>");
            return 2;
        }
        const std::string& wanted = args[i + 1];
        auto dir = connection::storage::config_dir_without_app();
        if (!dir) {
            say("Tazlo's settings folder was not found.");
            return 1;
        }
        lib::paths::set_settings_folder(*dir);
        auto list = connection::storage::load_connections_without_passwords_from(*dir / connection::storage::kFileName);
        if (!list) {
            say(list.message());
            return 1;
        }
        // Points into list, which must outlive serve. The first entry whose id or name matches
        // wins, in the order of the list.
        connection::model::Connection* found = nullptr;
        for (auto& c : *list)
            if (c.id == wanted || c.name == wanted) { found = &c; break; }
        if (!found) {
            say(fmt::format("There is no saved connection {}.", wanted));
            return 1;
        }
        if (auto s = fill_secrets(*found); !s) {
            say(s.message());
            return 1;
        }
        return serve(*found, server_name(found->name));
    }
    return std::nullopt;
}

}  // namespace tazlo::mcp
