// The git operations and the parsing of their output.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "connection/commands/query.h"
#include "vcs/git/git.h"

namespace tazlo::vcs::git {

namespace fs = std::filesystem;

namespace {

// A text shorter than the prefix compares unequal, since substr stops at its end. "## " therefore
// fails on "##" without reading past it.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Reads a whole decimal number, with one leading "+" allowed because from_chars does not accept
// it. Empty text, a trailing character or a value beyond 32 bits gives 0, so "12" gives 12 and
// "12x" gives 0.
std::uint32_t count_of(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return n;
}

// Takes the branch line without its "## ". For "main...origin/main [ahead 2, behind 1]" the head
// is "main...origin/main" and the tail "ahead 2, behind 1", which sets branch "main", ahead 2 and
// behind 1. Without a bracket the tail stays empty and both counts keep their defaults.
void read_branch_line(std::string_view line, RepositoryStatus& st) {
    std::string_view head = line, tail;
    if (auto bracket = line.find(" ["); bracket != std::string_view::npos) {
        head = line.substr(0, bracket);
        tail = line.substr(bracket + 2);
        while (!tail.empty() && tail.back() == ']') tail.remove_suffix(1);
    }
    // With no upstream there is no "...", find gives npos, and substr then keeps the whole head as
    // the branch.
    std::string_view branch = head.substr(0, head.find("..."));
    while (starts_with(branch, "No commits yet on ")) branch.remove_prefix(18);
    st.branch = std::string(branch);
    // Each turn cuts one piece off the tail. After the last comma the tail becomes empty, which
    // ends the loop.
    while (!tail.empty()) {
        auto comma = tail.find(", ");
        std::string_view piece = tail.substr(0, comma);
        tail = comma == std::string_view::npos ? std::string_view() : tail.substr(comma + 2);
        // Pieces too short to hold a count, such as "gone" for a deleted upstream, are passed
        // over.
        if (piece.size() <= 5) continue;
        if (starts_with(piece, "ahead ")) st.ahead = count_of(piece.substr(6));
        else if (starts_with(piece, "behind ")) st.behind = count_of(piece.substr(7));
    }
}

}  // namespace

// Turns the NUL-separated output that status() asks for into a RepositoryStatus. It first splits
// the text, then walks the pieces by index, because a rename takes up two of them. The views in
// the list point into the output, so whatever is kept is copied into strings.
RepositoryStatus parse_status(std::string_view output, std::string root) {
    RepositoryStatus st;
    st.root = std::move(root);
    std::vector<std::string_view> pieces;
    while (!output.empty()) {
        auto nul = output.find('\0');
        std::string_view piece = output.substr(0, nul);
        if (!piece.empty()) pieces.push_back(piece);
        // The last piece may lack its closing NUL. Stopping here also keeps nul + 1 from wrapping
        // round to 0, which would never shorten the output.
        if (nul == std::string_view::npos) break;
        output.remove_prefix(nul + 1);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view p = pieces[i];
        if (p.size() < 3) continue;
        if (starts_with(p, "## ")) {
            read_branch_line(p.substr(3), st);
            continue;
        }
        if (p.size() == 3) continue;
        // An entry is two state letters, a space and the path: " M a.txt" gives the path "a.txt"
        // with the states " " and "M". The first letter is the index, the second the work tree.
        // With -z the path comes unquoted, so it needs no unescaping.
        FileStatus f{std::string(p.substr(3)), std::string(1, p[0]), std::string(1, p[1])};
        // The source path of a rename or copy follows as its own piece.
        if ((p[0] == 'R' || p[0] == 'C') && ++i < pieces.size()) f.from = std::string(pieces[i]);
        st.files.push_back(std::move(f));
    }
    return st;
}

// Reads one commit per line in the field order that log() sets in its --format: hash, author,
// date, subject. That format string and this parser must change together.
std::vector<Commit> parse_log(std::string_view output) {
    std::vector<Commit> out;
    while (!output.empty()) {
        auto nl = output.find('\n');
        std::string_view line = output.substr(0, nl);
        output = nl == std::string_view::npos ? std::string_view() : output.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        // Splits on the unit separator, which leaves spaces, commas and tabs in names and subjects
        // alone. "a", "b" and "c" joined by two separators give three fields, and an empty line
        // gives one empty field.
        for (;;) {
            auto sep = rest.find('\x1f');
            fields.push_back(rest.substr(0, sep));
            if (sep == std::string_view::npos) break;
            rest.remove_prefix(sep + 1);
        }
        if (fields.size() < 3) continue;  // fewer than two separators
        // A line with three fields still counts as a commit, with an empty subject.
        Commit c{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                 fields.size() > 3 ? std::string(fields[3]) : std::string()};
        out.push_back(std::move(c));
    }
    return out;
}

// Finds the top folder of the repository that holds a file or folder. Null means git ran and did
// not succeed, as it does outside a repository; a git that cannot be started or runs out of time
// is an error instead.
Result<std::optional<std::string>> repository(const std::string& path, const std::optional<std::string>& executable) {
    std::error_code ec;
    std::string folder = path;
    // The error_code overload does not throw, so a path that is missing or cannot be examined
    // counts as a non-directory and its parent is used. "/a/b.sql" is looked up from "/a". A bare
    // name has no parent and stays as it is.
    if (!fs::is_directory(path, ec)) {
        fs::path parent = fs::path(path).parent_path();
        if (!parent.empty()) folder = parent.string();
    }
    TAZLO_TRY(Ran ran, git(executable, folder, {"rev-parse", "--show-toplevel"}));
    if (!ran.ok()) return std::optional<std::string>{};
    // Git ends the printed path with a newline, which must not become part of the folder name.
    return std::optional<std::string>(db::query::trim(ran.out));
}

// The options fix the format that parse_status reads: version 1 entries, NUL between them, and the
// "## " branch line. Untracked files are listed one by one rather than as their folder, and
// uncommitted edits inside a submodule do not mark it as changed.
Result<RepositoryStatus> status(const std::string& root, const std::optional<std::string>& executable) {
    TAZLO_TRY(std::string out, checked(git(executable, root,
                                           {"status", "--porcelain=v1", "-z", "--branch", "--untracked-files=all",
                                            "--ignore-submodules=dirty"})));
    return parse_status(out, root);
}

Result<std::vector<Commit>> log(const std::string& root, const std::string& path, std::uint32_t limit,
                                const std::optional<std::string>& executable) {
    // A limit of 0 becomes 1, and one above kMaxLog becomes kMaxLog.
    limit = std::clamp<std::uint32_t>(limit, 1, kMaxLog);
    // The "--" before the path keeps git from taking a file name for a revision or an option.
    TAZLO_TRY(std::string out, checked(git(executable, root,
                                           {"log", fmt::format("-n{}", limit), "--no-ext-diff", "--no-textconv",
                                            "--date=format:%Y-%m-%d %H:%M", "--format=%H%x1f%an%x1f%ad%x1f%s", "--",
                                            path})));
    return parse_log(out);
}

// Reads a file as it stands at a revision; an empty revision makes the argument ":path", the
// version in the index. A failed read is followed by up to two more git calls, which tell a file
// that is absent there from a real error.
Result<std::optional<std::string>> show(const std::string& root, const std::string& revision, const std::string& path,
                                        const std::optional<std::string>& executable) {
    // The revision starts the argument given to git show, so a leading "-" would make git read it
    // as an option.
    if (starts_with(revision, "-")) return fail("Invalid revision.");
    TAZLO_TRY(Ran ran, git(executable, root, {"show", "--no-ext-diff", "--no-textconv", revision + ":" + path}));
    if (ran.ok()) return std::optional<std::string>(std::move(ran.out));
    // Null only when the file is not at a revision that exists (or HEAD
    // has no commits yet); any other failure is git's own message.
    auto fails = [&](const std::vector<std::string>& args) -> Result<bool> {
        // True when git ran and did not succeed. If it could not be run, the error leaves through
        // TAZLO_TRY and is not mistaken for an answer.
        TAZLO_TRY(Ran r, git(executable, root, args));
        return !r.ok();
    };
    bool absent = false;
    // A git ended by a signal proves nothing about the file, so the questions are skipped and the
    // failure is reported.
    if (!ran.signal) {
        TAZLO_TRY(bool no_repository, fails({"rev-parse", "--git-dir"}));
        if (!no_repository && !revision.empty()) {
            // The "^{commit}" suffix makes git look the object up and reach a commit; --verify
            // alone accepts any full-length hash. A known revision gives null for the missing
            // file, while a mistyped branch name gives git's error.
            TAZLO_TRY(bool unknown, fails({"rev-parse", "--verify", "--quiet", revision + "^{commit}"}));
            absent = !unknown || revision == "HEAD";  // an unknown HEAD: no commits yet
        } else {
            absent = !no_repository;  // the staged version
        }
    }
    if (absent) return std::optional<std::string>{};
    // The run is known to have failed here, so checked() holds an error and error() may be called
    // on it.
    return checked(std::move(ran)).error();
}

// Stages the chosen files, then commits those same paths. The add is needed because git commit
// does not accept an untracked file as a path. Changes staged for other files stay staged and do
// not enter this commit.
Result<std::string> commit(const std::string& root, const std::vector<std::string>& paths, const std::string& message,
                           const std::optional<std::string>& executable) {
    if (paths.empty() || db::query::trim(message).empty()) return fail("Choose files and write a message.");
    // Literal pathspecs: a file name such as "*.sql" or ":/" names that one file.
    std::vector<std::string> add{"--literal-pathspecs", "add", "--"};
    add.insert(add.end(), paths.begin(), paths.end());
    TAZLO_TRY(std::string added, checked(git(executable, root, add)));
    (void)added;
    // --literal-pathspecs is a global option and has to stand before the subcommand.
    std::vector<std::string> args{"--literal-pathspecs", "commit", "-m", message, "--"};
    args.insert(args.end(), paths.begin(), paths.end());
    return checked(git(executable, root, args));
}

}  // namespace tazlo::vcs::git
