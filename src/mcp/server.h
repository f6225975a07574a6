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

// "tazlo-" and the profile's name lowered, each character that is not an
// ASCII letter or digit a hyphen.
std::string server_name(std::string_view profile_name);

// The answer to one message; nothing for a notification.
std::optional<Message> handle(const Message& message, db::conn::DbConn::Ptr& session,
                              const connection::model::Connection& profile, const std::string& name);

// The five tool definitions.
Message tools();

// Runs a tool on an open session: its text, or its failure text.
Result<std::string> run_tool(db::conn::DbConn& session, std::string_view tool, const Message& arguments);

// One compact line (without its line feed); invalid UTF-8 shown as U+FFFD.
std::string line_of(const Message& message);

// The failure text of a connect, with the profile's secrets masked.
std::string connect_failure(const connection::model::Connection& profile, std::string_view message);

}  // namespace tazlo::mcp
