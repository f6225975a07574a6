// Reading the server's node trees (the text of nodeToString): tokens as the
// server's own reader splits them, nodes and fields by name.
#include <algorithm>
#include <array>
#include <charconv>
#include <fmt/format.h>

#include "db/guard/guard.h"

namespace tazlo::db::guard {

namespace {

// Every node a rewritten SELECT, an SQL function body or a domain check can
// hold. Another name means a statement this reader was not made for.
constexpr std::array kKnownNodes = std::to_array<std::string_view>({
    "AGGREF", "ALIAS", "ARRAYCOERCEEXPR", "ARRAYEXPR", "BOOLEANTEST", "BOOLEXPR", "CASEEXPR", "CASETESTEXPR",
    "CASEWHEN", "COALESCEEXPR", "COERCETODOMAIN", "COERCETODOMAINVALUE", "COERCEVIAIO", "COLLATEEXPR",
    "COMMONTABLEEXPR", "CONST", "CONVERTROWTYPEEXPR", "CTECYCLECLAUSE", "CTESEARCHCLAUSE", "DISTINCTEXPR",
    "FIELDSELECT", "FIELDSTORE", "FROMEXPR", "FUNCEXPR", "GROUPINGFUNC", "GROUPINGSET", "JOINEXPR", "MINMAXEXPR",
    "NAMEDARGEXPR", "NULLIFEXPR", "NULLTEST", "OPEXPR", "PARAM", "QUERY", "RANGETBLENTRY", "RANGETBLFUNCTION",
    "RANGETBLREF", "RELABELTYPE", "ROWCOMPAREEXPR", "ROWEXPR", "ROWMARKCLAUSE", "SCALARARRAYOPEXPR",
    "SETOPERATIONSTMT", "SORTGROUPCLAUSE", "SQLVALUEFUNCTION", "SUBLINK", "SUBSCRIPTINGREF", "TABLEFUNC",
    "TABLESAMPLECLAUSE", "TARGETENTRY", "VAR", "WINDOWCLAUSE", "WINDOWFUNC", "WITHCHECKOPTION", "XMLEXPR",
    // What only a data-changing statement holds (planned, never run).
    "ONCONFLICTEXPR", "INFERENCEELEM", "SETTODEFAULT", "MERGEACTION",
});

// Fields whose values are function, operator or type numbers.
constexpr std::array kFunctionFields = std::to_array<std::string_view>({
    "funcid", "opfuncid", "hashfuncid", "negfuncid", "aggfnoid", "winfnoid", "tsmhandler", "startInRangeFunc",
    "endInRangeFunc",
});
constexpr std::array kOperatorFields = std::to_array<std::string_view>({"opno", "eqop", "sortop", "opnos"});
constexpr std::array kTypeFields = std::to_array<std::string_view>({
    "vartype", "consttype", "paramtype", "aggtype", "aggtranstype", "aggargtypes", "wintype", "funcresulttype",
    "opresulttype", "resulttype", "refcontainertype", "refelemtype", "refrestype", "casetype", "minmaxtype",
    "coalescetype", "array_typeid", "element_typeid", "row_typeid", "typeId", "type", "colTypes", "coltypes",
    "ctecoltypes", "funccoltypes", "cycle_mark_type", "search_seq_type",
});
// Nodes that do more than read, whatever their fields.
constexpr std::array kRefusedNodes = std::to_array<std::string_view>({"NEXTVALUEEXPR", "INTOCLAUSE"});

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// The server's reader: a token ends at unescaped white space or at one of
// ( ) { }, which are tokens of their own; a backslash takes the next byte
// into the token.
struct Token {
    std::string_view raw;
    bool escaped = false;  // began with a backslash: never structure
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : s_(text) {}
    bool next(Token& t) {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
        if (i_ >= s_.size()) return false;
        std::size_t start = i_;
        char c = s_[i_];
        if (c == '(' || c == ')' || c == '{' || c == '}') {
            ++i_;
            t = {s_.substr(start, 1), false};
            return true;
        }
        while (i_ < s_.size()) {
            char d = s_[i_];
            if (d == ' ' || d == '\n' || d == '\t' || d == '\r' || d == '(' || d == ')' || d == '{' || d == '}') break;
            i_ += d == '\\' ? 2 : 1;
        }
        if (i_ > s_.size()) i_ = s_.size();
        t = {s_.substr(start, i_ - start), c == '\\'};
        return true;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

std::optional<std::uint32_t> number(std::string_view s) {
    std::uint32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

class Reader {
public:
    Reader(std::string_view text, Names& out) : lex_(text), out_(out) {}

    void run() {
        Token t;
        if (!lex_.next(t)) return broken("the tree is empty");
        value_from(t, "", "");
        if (lex_.next(t)) broken("text after the tree");
    }

private:
    void broken(std::string what) {
        if (out_.unknown.empty()) out_.unknown = std::move(what);
    }
    bool failed() const { return !out_.unknown.empty(); }

    void note(std::string_view node, std::string_view field, std::string_view value) {
        auto n = number(value);
        if (!n || *n == 0) return;
        if (among(kFunctionFields, field)) out_.functions.insert(*n);
        else if (among(kOperatorFields, field)) out_.operators.insert(*n);
        else if (among(kTypeFields, field)) out_.types.insert(*n);
        else if (node == "RANGETBLENTRY" && field == "relid") out_.relations.insert(*n);
    }

    // One value, whose first token is `t`, of `field` in `node`.
    void value_from(const Token& t, std::string_view node, std::string_view field) {
        if (failed()) return;
        if (++depth_ > 10000) return broken("the tree is nested too deeply");
        if (!t.escaped && t.raw == "{") read_node();
        else if (!t.escaped && t.raw == "(") read_list(node, field);
        else if (!t.escaped && (t.raw == ")" || t.raw == "}")) broken("a stray closing bracket");
        else note(node, field, t.raw);
        --depth_;
    }

    void read_list(std::string_view node, std::string_view field) {
        Token t;
        bool first = true;
        while (lex_.next(t)) {
            if (!t.escaped && t.raw == ")") return;
            // Integer, OID and bitmap lists name their kind first.
            if (first && !t.escaped && (t.raw == "i" || t.raw == "o" || t.raw == "b" || t.raw == "x")) {
                first = false;
                continue;
            }
            first = false;
            value_from(t, node, field);
            if (failed()) return;
        }
        broken("a list without its end");
    }

    void read_node() {
        Token name;
        if (!lex_.next(name) || name.escaped) return broken("a node without its name");
        std::string node(name.raw);
        if (among(kRefusedNodes, node)) {
            if (node == "INTOCLAUSE") out_.utility = true;
            else out_.functions.insert(kNextvalOid);
        } else if (!among(kKnownNodes, node)) {
            return broken(fmt::format("a {} node", node));
        }
        Token t;
        while (lex_.next(t)) {
            if (!t.escaped && t.raw == "}") return;
            if (t.escaped || t.raw.size() < 2 || t.raw[0] != ':') return broken(fmt::format("a {} node read wrong", node));
            std::string field(t.raw.substr(1));
            Token v;
            if (!lex_.next(v)) break;
            if (node == "CONST" && field == "constvalue" && !(v.raw == "<>" && !v.escaped)) {
                // Length, then the bytes in brackets.
                Token b;
                if (!lex_.next(b) || b.raw != "[") return broken("a constant read wrong");
                while (lex_.next(b) && b.raw != "]") {
                }
                continue;
            }
            if (!v.escaped && v.raw == "<>") continue;
            if (node == "QUERY") {
                if (field == "commandType") {
                    if (auto c = number(v.raw)) out_.command_types.insert(int(*c));
                    if (v.raw != "1") out_.all_select = false;
                }
                if (field == "hasModifyingCTE" && v.raw == "true") out_.modifying_cte = true;
                if (field == "hasForUpdate" && v.raw == "true") out_.row_marks = true;
                if (field == "rowMarks") out_.row_marks = true;
                // A utility statement's tree is raw: its nodes are not known here.
                if (field == "utilityStmt") {
                    out_.utility = true;
                    Token name;
                    if (!v.escaped && v.raw == "{" && lex_.next(name)) out_.utility_node = std::string(name.raw);
                    return broken("a utility statement");
                }
            }
            if (node == "ROWMARKCLAUSE") out_.row_marks = true;
            value_from(v, node, field);
            if (failed()) return;
        }
        broken(fmt::format("a {} node without its end", node));
    }

    // nextval(regclass): what a NEXTVALUEEXPR calls.
    static constexpr std::uint32_t kNextvalOid = 1574;

    Lexer lex_;
    Names& out_;
    int depth_ = 0;
};

}  // namespace

Names read_tree(std::string_view tree) {
    Names out;
    Reader(tree, out).run();
    return out;
}

}  // namespace tazlo::db::guard
