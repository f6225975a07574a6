// An archive's table of contents as pg_restore lists it.
#include <array>
#include <thread>

#include "connection/child/child.h"
#include "lib/json_shape_text.h"
#include "lib/paths.h"
#include "lib/utf8.h"
#include "pgtools/pgtools.h"

namespace tazlo::pgtools {

namespace {

// Compound kinds come before the kinds they begin with.
constexpr std::array<const char*, 48> kKinds = {
    "TABLE DATA", "SEQUENCE SET", "SEQUENCE OWNED BY", "MATERIALIZED VIEW DATA", "MATERIALIZED VIEW",
    "FK CONSTRAINT", "DEFAULT ACL", "TEXT SEARCH CONFIGURATION", "TEXT SEARCH DICTIONARY", "FOREIGN TABLE",
    "FOREIGN DATA WRAPPER", "FOREIGN SERVER", "USER MAPPING", "EVENT TRIGGER", "LARGE OBJECT", "BLOB DATA",
    "PUBLICATION TABLE", "ROW SECURITY", "SCHEMA", "TABLE", "VIEW", "INDEX", "CONSTRAINT", "SEQUENCE",
    "FUNCTION", "PROCEDURE", "AGGREGATE", "TRIGGER", "TYPE", "DOMAIN", "EXTENSION", "COMMENT", "ACL", "DEFAULT",
    "RULE", "POLICY", "PUBLICATION", "SUBSCRIPTION", "COLLATION", "CONVERSION", "OPERATOR", "CAST", "STATISTICS",
    "SERVER", "ENCODING", "STDSTRINGS", "SEARCHPATH", "DATABASE"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\n'; }

std::string_view ltrim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    return s;
}
std::string_view trim(std::string_view s) {
    s = ltrim(s);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// Reads lines of the form "id; number number KIND schema name owner" and skips those without that
// start. For "215; 1259 16385 TABLE public users postgres" the id is 215, the kind TABLE, the
// schema public, the name users and the owner postgres. item.line keeps the line whole, apart from
// a final carriage return, because apply_toc compares it with the archive's entry.
std::vector<ArchiveItem> parse_list(std::string_view text) {
    std::vector<ArchiveItem> items;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view lead = ltrim(line);
        if (lead.empty() || lead.front() == ';') continue;
        auto semi = line.find(';');
        if (semi == std::string_view::npos) continue;
        ArchiveItem item;
        item.line = std::string(line);
        item.id = std::string(trim(line.substr(0, semi)));
        std::string_view rest = ltrim(line.substr(semi + 1));
        auto s1 = rest.find(' ');
        if (s1 == std::string_view::npos) continue;
        auto s2 = rest.find(' ', s1 + 1);
        if (s2 == std::string_view::npos) continue;
        std::string_view tail = rest.substr(s2 + 1);
        const char* kind = nullptr;
        for (const char* k : kKinds) {
            std::string_view kv(k);
            // The blank required after the kind keeps "TABLESPACE" from being read as TABLE, and
            // the list's order lets TABLE DATA match ahead of TABLE.
            if (tail.size() > kv.size() && tail.starts_with(kv) && tail[kv.size()] == ' ') {
                kind = k;
                break;
            }
        }
        std::string_view object;
        if (kind) {
            item.kind = kind;
            object = ltrim(tail.substr(std::string_view(kind).size()));
        } else {
            // A kind of a newer or older server (BLOB, SHELL TYPE, ACCESS
            // METHOD, ...) stays choosable: its name is the tail before the owner.
            item.kind = "OTHER";
            // "BLOB - 16390 postgres" becomes the name "BLOB - 16390" with owner postgres and no
            // schema.
            object = tail;
        }
        // The owner is what follows the last blank. A line that ends in a blank has an empty
        // owner, so trimming the line's right end would turn part of the name into the owner.
        auto last = object.rfind(' ');
        std::string_view remainder;
        if (last == std::string_view::npos) {
            item.owner = std::string(object);
        } else {
            item.owner = std::string(object.substr(last + 1));
            remainder = object.substr(0, last);
        }
        if (!kind) {
            item.name = std::string(remainder);
        } else {
            // The first blank ends the schema and the rest is the name, which may hold blanks:
            // "public my table" gives public and "my table". A schema that holds a blank itself
            // can't be told apart here; that is left to apply_toc.
            auto sp = remainder.find(' ');
            if (sp == std::string_view::npos) {
                item.name = std::string(remainder);
            } else {
                item.schema = std::string(remainder.substr(0, sp));
                item.name = std::string(remainder.substr(sp + 1));
            }
            // The listing writes a dash where an object has no schema.
            if (item.schema == "-") item.schema.clear();
        }
        items.push_back(std::move(item));
    }
    return items;
}

// With 25000 items the parts hold 10000, 10000 and 5000, with a pause before the second and the
// third. The pauses block the calling thread. An empty list sends nothing and answers 0.
std::size_t send_item_parts(std::vector<ArchiveItem>&& items, const lib::Channel& events) {
    for (std::size_t from = 0; from < items.size(); from += kItemPart) {
        const std::size_t to = std::min(items.size(), from + kItemPart);
        ArchiveItemColumns part;
        for (auto* column : {&part.line, &part.id, &part.kind, &part.schema, &part.name, &part.owner})
            column->reserve(to - from);
        // Each column gets one text per item, even an empty one, so index i stays the same item in
        // all columns.
        for (std::size_t i = from; i < to; ++i) {
            ArchiveItem& item = items[i];
            part.line.push_back(std::move(item.line));
            part.id.push_back(std::move(item.id));
            part.kind.push_back(std::move(item.kind));
            part.schema.push_back(std::move(item.schema));
            part.name.push_back(std::move(item.name));
            part.owner.push_back(std::move(item.owner));
        }
        std::string text;
        lib::append_json_text(text, part);
        // A frame's time between parts: the page reads each on its own and
        // draws between them, instead of all in one go.
        if (from > 0) std::this_thread::sleep_for(kPartPace);
        (void)events.send_text(std::move(text));
    }
    // Moving the texts out leaves the vector's size as it was.
    return items.size();
}

// Checks the path, then the file's kind, and looks for pg_restore last, so an unsuitable file is
// reported even when no client tools are installed.
Result<std::vector<ArchiveItem>> pg_restore_list(std::string_view file, const std::optional<std::string>& tools_folder) {
    std::string path(trim(file));
    // As C text the path would end at the NUL and name another file.
    if (lib::paths::has_nul(path)) return fail(lib::paths::kNulInPath);
    TAZLO_CHECK(archive_is_readable(path));
    if (is_plain_script(path))
        return fail(
            "This is a plain SQL script: it is restored whole (psql runs it). Only an archive of pg_dump (custom, "
            "directory or tar) lists its items.");
    ToolInfo tool = find_tool("pg_restore", tools_folder);
    if (!tool.path) return fail(not_found("pg_restore"));
    connection::child::RunOptions o;
    o.capture_stdout = true;
    o.stdout_limit = std::size_t(1) << 30;
    o.capture_stderr = true;
    o.stderr_limit = 1 << 20;
    o.lossy_text = true;
    o.time_limit = std::chrono::hours(1);
    // The one positional argument: a name beginning with "-" is no option.
    std::string arg = path.starts_with("-") ? "./" + path : path;
    auto done = connection::child::run({*tool.path, "--list", arg}, o);
    if (!done) return std::move(done).error();
    // A run that ended without an exit code counts as failed, too.
    if (done->exit_code && *done->exit_code == 0) {
        auto items = parse_list(done->out);
        // An optional step: when the contents can't be read, the fields parsed from the text stay.
        if (auto toc = read_toc(path)) apply_toc(items, *toc);
        return items;
    }
    // What pg_restore wrote to its error stream becomes the message.
    return fail(std::string(trim(done->err)));
}

}  // namespace tazlo::pgtools
