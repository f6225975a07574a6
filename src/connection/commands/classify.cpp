/*
 * Splits an SQL script into statements and returns each one's text, transaction effect and words
 * as JSON, in script order.
 */
#include "connection/commands/query.h"

namespace tazlo::connection::commands {

std::vector<StatementFacts> statement_facts(std::string_view script) {
    std::vector<StatementFacts> out;
    for (auto& statement : db::query::split_sql_statements(script)) {
        StatementFacts f;
        f.effect = db::sql::transaction_effect(statement);
        f.words = db::sql::words_with_depth(statement);
        // The move must come last: the effect and the words are read from `statement`, which holds
        // no dependable text afterwards.
        f.sql = std::move(statement);
        out.push_back(std::move(f));
    }
    return out;
}

Result<Json> classify_statements(const lib::Args& args) {
    TAZLO_TRY(auto sql, args.required<std::string>("sql"));
    Json list = Json::array();
    for (const auto& f : statement_facts(sql)) list.push_back(lib::to_json(f));
    return list;
}

}  // namespace tazlo::connection::commands
