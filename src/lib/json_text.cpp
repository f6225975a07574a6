/*
 * Parses JSON text into a tree of nodes that carry line and column, and converts between such
 * trees and Json values. The parser is recursive descent with one character of lookahead; it
 * throws at the first syntax error, and parse_text turns that into a failed Result. node_of builds
 * the same kind of tree from a value in memory, without positions, so the strict reader in
 * json_shape.h can walk either. json_of goes back to a plain value for readers that work on Json.
 */
#include "lib/json_text.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "lib/from_json.h"

namespace tazlo::lib::json_text {

// An unknown position adds nothing, so messages about in-memory values end without a place.
std::string at(const Pos& p) {
    if (!p.known()) return "";
    return fmt::format(" at line {} column {}", p.line, p.column);
}

// Containers are named by kind because their `scalar` is not filled in; only the other kinds hold
// their value there.
std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Array: return "sequence";
        case Node::Kind::Object: return "map";
        default: return lib::describe_json_value(n.scalar);
    }
}

namespace {

// Bounds the recursion and so the stack use. The root has depth 0, so 128 nested containers are
// read and the 129th is refused.
constexpr int kMaxDepth = 128;

// Used only inside the parser and caught in parse_text; it lets deeply nested calls stop without
// checking a result at each level.
struct SyntaxError {
    std::string what;
    Pos pos;
};

// Serves a single parse: the cursor only moves forward and is not reset.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // Exactly one value may stand in the text, with whitespace around it; `1 2` fails at the 2.
    Node document() {
        skip_ws();
        Node root = value(0);
        skip_ws();
        if (i_ < s_.size()) throw SyntaxError{"trailing characters", next_pos()};
        return root;
    }

private:
    // A view, not a copy, so the text must outlive the parser.
    std::string_view s_;
    std::size_t i_ = 0;
    int line_ = 1;
    int col_ = 0;  // column of the last consumed character on this line

    bool eof() const { return i_ >= s_.size(); }
    char peek() const { return s_[i_]; }
    Pos here() const { return Pos{line_, col_}; }
    // Place of the character not yet read. After `ab` here() gives column 2 and next_pos() column
    // 3.
    Pos next_pos() const { return Pos{line_, col_ + 1}; }

    // The only function that advances `i_`, which keeps line and column in step with it. Columns
    // count bytes, so a two-byte UTF-8 character adds 2. The caller must have ruled out the end of
    // the text.
    char take() {
        char c = s_[i_++];
        if (c == '\n') {
            ++line_;
            col_ = 0;
        } else {
            ++col_;
        }
        return c;
    }

    void skip_ws() {
        while (!eof()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') take();
            else break;
        }
    }

    // Blames the peeked character that does not fit; fail_here blames the last one consumed, which
    // is also the place reported at the end of the text.
    [[noreturn]] void fail_next(const char* what) { throw SyntaxError{what, next_pos()}; }
    [[noreturn]] void fail_here(const char* what) { throw SyntaxError{what, here()}; }

    // Expects leading whitespace to be skipped already and stops right after the value. `depth` is
    // the number of containers around it.
    Node value(int depth) {
        if (eof()) fail_here("EOF while parsing a value");
        char c = peek();
        Node n;
        // Taken before anything is consumed, while `end` is the last consumed character, so both
        // are inclusive: in `[1, 22]` the 22 starts at column 5 and ends at column 6.
        n.start = next_pos();
        switch (c) {
            case 'n': literal("null"); n.kind = Node::Kind::Null; n.scalar = nullptr; break;
            case 't': literal("true"); n.kind = Node::Kind::Bool; n.scalar = true; break;
            case 'f': literal("false"); n.kind = Node::Kind::Bool; n.scalar = false; break;
            case '"':
                take();
                n.kind = Node::Kind::String;
                n.scalar = string_body();
                break;
            case '[':
                if (depth >= kMaxDepth) fail_next("recursion limit exceeded");
                take();
                array(n, depth + 1);
                break;
            case '{':
                if (depth >= kMaxDepth) fail_next("recursion limit exceeded");
                take();
                object(n, depth + 1);
                break;
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    n.kind = Node::Kind::Number;
                    n.scalar = number();
                } else {
                    fail_next("expected value");
                }
        }
        n.end = here();
        return n;
    }

    // Stops at the first differing character, so `nulx` fails at column 4. What follows the word
    // is not looked at: `nullx` reads as null and then fails as trailing characters.
    void literal(std::string_view word) {
        for (char w : word) {
            if (eof()) fail_here("EOF while parsing a value");
            if (peek() != w) fail_next("expected ident");
            take();
        }
    }

    // Walks the number grammar by hand to place errors exactly, then leaves the conversion to the
    // library. That also picks the stored type: 5 is unsigned, -5 signed, 5.0 floating point.
    Json number() {
        std::size_t from = i_;
        if (peek() == '-') take();
        if (eof()) fail_here("EOF while parsing a value");
        if (peek() == '0') {
            take();
            // A leading zero must stand alone: `0.5` is fine, `01` fails at the 1.
            if (!eof() && peek() >= '0' && peek() <= '9') fail_next("invalid number");
        } else if (peek() >= '1' && peek() <= '9') {
            while (!eof() && peek() >= '0' && peek() <= '9') take();
        } else {
            fail_next("invalid number");
        }
        if (!eof() && peek() == '.') {
            take();
            if (eof()) fail_here("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9')) fail_next("invalid number");
            while (!eof() && peek() >= '0' && peek() <= '9') take();
        }
        if (!eof() && (peek() == 'e' || peek() == 'E')) {
            take();
            if (!eof() && (peek() == '+' || peek() == '-')) take();
            if (eof()) fail_here("EOF while parsing a value");
            if (!(peek() >= '0' && peek() <= '9')) fail_next("invalid number");
            while (!eof() && peek() >= '0' && peek() <= '9') take();
        }
        std::string text(s_.substr(from, i_ - from));
        try {
            // An integer too large for 64 bits becomes a floating point value here; a number such
            // as 1e999 overflows and is refused. The SyntaxError thrown inside this block is not a
            // library exception, so it passes the catch below.
            Json j = Json::parse(text);
            if (j.is_number_float() && !std::isfinite(j.get<double>())) fail_here("number out of range");
            return j;
        } catch (const nlohmann::json::exception&) {
            fail_here("number out of range");
        }
    }

    // Reads exactly four digits, high one first: `00e9` gives 14 * 16 + 9 = 233.
    unsigned hex4() {
        unsigned v = 0;
        for (int k = 0; k < 4; ++k) {
            if (eof()) fail_here("EOF while parsing a string");
            char c = peek();
            unsigned d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else fail_next("invalid escape");
            take();
            v = v * 16 + d;
        }
        return v;
    }

    // Each continuation byte carries six bits, the lead byte the rest: U+00E9 becomes C3 A9. The
    // caller has already refused or combined surrogates, so none is encoded.
    static void put_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // After the opening quote; consumes the closing one.
    std::string string_body() {
        std::string out;
        for (;;) {
            if (eof()) fail_here("EOF while parsing a string");
            char c = peek();
            if (c == '"') {
                take();
                return out;
            }
            // Without the cast a signed char would make bytes from 0x80 up negative, and non-ASCII
            // text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                // Consumed first so that the error points at the control character itself; for a
                // raw newline that is column 0 of the next line.
                take();
                fail_here("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c != '\\') {
                out += take();
                continue;
            }
            take();
            if (eof()) fail_here("EOF while parsing a string");
            char e = take();
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    std::uint32_t cp = hex4();
                    // A low surrogate is valid only as the second half of a pair, which is read
                    // below.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) fail_here("invalid unicode code point");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (eof()) fail_here("EOF while parsing a string");
                        if (peek() != '\\') fail_here("lone leading surrogate in hex escape");
                        take();
                        if (eof()) fail_here("EOF while parsing a string");
                        if (peek() != 'u') fail_here("lone leading surrogate in hex escape");
                        take();
                        std::uint32_t lo = hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) fail_here("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    put_utf8(out, cp);
                    break;
                }
                default: fail_here("invalid escape");
            }
        }
    }

    // Entered after the opening bracket; `depth` already counts this array and is passed on to its
    // elements.
    void array(Node& n, int depth) {
        n.kind = Node::Kind::Array;
        skip_ws();
        if (eof()) fail_here("EOF while parsing a list");
        if (peek() == ']') {
            take();
            return;
        }
        for (;;) {
            n.items.push_back(value(depth));
            skip_ws();
            if (eof()) fail_here("EOF while parsing a list");
            char c = peek();
            if (c == ']') {
                take();
                return;
            }
            if (c != ',') fail_next("expected `,` or `]`");
            take();
            skip_ws();
            if (eof()) fail_here("EOF while parsing a value");
            // Checked here because value() would report the bracket only as "expected value".
            if (peek() == ']') fail_next("trailing comma");
        }
    }

    // `keys`, `key_ends` and `items` grow together, one entry per member at the same index. A
    // repeated key is kept as its own entry, which is how the strict reader can detect it.
    void object(Node& n, int depth) {
        n.kind = Node::Kind::Object;
        skip_ws();
        if (eof()) fail_here("EOF while parsing an object");
        if (peek() == '}') {
            take();
            return;
        }
        for (;;) {
            if (eof()) fail_here("EOF while parsing a value");
            if (peek() != '"') fail_next("key must be a string");
            take();
            n.keys.push_back(string_body());
            // Column of the closing quote, where a duplicate field is reported.
            n.key_ends.push_back(here());
            skip_ws();
            if (eof()) fail_here("EOF while parsing an object");
            if (peek() != ':') fail_next("expected `:`");
            take();
            skip_ws();
            n.items.push_back(value(depth));
            skip_ws();
            if (eof()) fail_here("EOF while parsing an object");
            char c = peek();
            if (c == '}') {
                take();
                return;
            }
            if (c != ',') fail_next("expected `,` or `}`");
            take();
            skip_ws();
            if (eof()) fail_here("EOF while parsing a value");
            if (peek() == '}') fail_next("trailing comma");
        }
    }
};

}  // namespace

// Empty or blank text is an error, not a null value.
Result<Node> parse_text(std::string_view text) {
    Parser p(text);
    try {
        return p.document();
    } catch (const SyntaxError& e) {
        return fail(e.what + at(e.pos));
    }
}

// Copies the value recursively and leaves all positions at their default, which the strict reader
// uses to choose texts without a place.
Node node_of(const Json& v) {
    Node n;
    switch (v.type()) {
        case Json::value_t::array:
            n.kind = Node::Kind::Array;
            n.items.reserve(v.size());
            for (const auto& item : v) n.items.push_back(node_of(item));
            break;
        case Json::value_t::object:
            n.kind = Node::Kind::Object;
            for (auto it = v.begin(); it != v.end(); ++it) {
                n.keys.push_back(it.key());
                // A placeholder that keeps the three lists equally long.
                n.key_ends.push_back(Pos{});
                n.items.push_back(node_of(it.value()));
            }
            break;
        case Json::value_t::boolean: n.kind = Node::Kind::Bool; n.scalar = v; break;
        case Json::value_t::string: n.kind = Node::Kind::String; n.scalar = v; break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: n.kind = Node::Kind::Number; n.scalar = v; break;
        // Besides null this takes the library's remaining kinds, such as binary, which JSON text
        // cannot express.
        default: n.kind = Node::Kind::Null; n.scalar = nullptr; break;
    }
    return n;
}

Json json_of(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Array: {
            Json out = Json::array();
            for (const auto& item : n.items) out.push_back(json_of(item));
            return out;
        }
        case Node::Kind::Object: {
            Json out = Json::object();
            // A repeated key keeps its first place but takes the last value: `{"a":1,"b":2,"a":3}`
            // becomes `{"a":3,"b":2}`.
            for (std::size_t i = 0; i < n.items.size(); ++i) out[n.keys[i]] = json_of(n.items[i]);
            return out;
        }
        default: return n.scalar;
    }
}

}  // namespace tazlo::lib::json_text
