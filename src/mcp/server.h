#pragma once
// The MCP server: one message at a time, answered over stdio, on one
// read-only database session opened at the first tool call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "lib/result.h"

namespace tazlo::mcp {

// Members of every object come out in ascending order of their names.
using Message = nlohmann::json;

inline constexpr int kRowLimit = 500;
inline constexpr int kStatementMs = 30000;
// An answer's text stops before this many bytes, with the note the row cap gives.
inline constexpr std::size_t kAnswerBytes = 8u << 20;
// A value is cut after this many characters; with many columns, sooner (a
// row's values together get at most kRowChars).
inline constexpr std::size_t kCellChars = 65536;
inline constexpr std::size_t kRowChars = 1u << 20;
// What one fetch of rows may hold at most, at four bytes a character.
inline constexpr std::size_t kFetchBytes = 32u << 20;

// "tazlo-" and the profile's name lowered, each character that is not an
// ASCII letter or digit a hyphen.
std::string server_name(std::string_view profile_name);

// The answer to one message; nothing for a notification.
std::optional<Message> handle(const Message& message, db::conn::DbConn::Ptr& session,
                              const connection::model::Connection& profile, const std::string& name);

// The -32600 answer (id null) for a line that is JSON but no request.
Message invalid_request(std::string detail);

// The five tool definitions.
Message tools();

// Runs a tool on an open session: its text, or its failure text.
Result<std::string> run_tool(db::conn::DbConn& session, std::string_view tool, const Message& arguments);

// One compact line (without its line feed); invalid UTF-8 shown as U+FFFD.
std::string line_of(const Message& message);

// The failure text of a connect, with the profile's secrets masked.
std::string connect_failure(const connection::model::Connection& profile, std::string_view message);

}  // namespace tazlo::mcp
