// Which pooled work leaves the session changed, judged by its words outside
// literals and comments.
#include "db/pool/pool.h"
#include "db/sql/sql.h"

namespace tazlo::db::pool {

bool changes_session(std::string_view sql) {
    auto words = db::sql::words_outside_literals(sql);
    if (words.empty()) return false;
    const std::string& first = words.front();
    if (first == "SET" || first == "RESET" || first == "DISCARD") return true;
    bool guard = false;       // ON, DO, ALTER or UPDATE seen
    bool creating = false;    // CREATE or INTO seen
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (i > 0 && w == "SET" && !guard) return true;
        if (w == "LISTEN" || w == "PREPARE" || w == "DECLARE" || w == "SET_CONFIG") return true;
        // Temporary objects and session-level advisory locks outlive the work.
        if (creating && (w == "TEMP" || w == "TEMPORARY" || w == "PG_TEMP")) return true;
        if (w.rfind("PG_ADVISORY_LOCK", 0) == 0 || w.rfind("PG_TRY_ADVISORY_LOCK", 0) == 0) return true;
        if (w == "ON" || w == "DO" || w == "ALTER" || w == "UPDATE") guard = true;
        if (w == "CREATE" || w == "INTO") creating = true;
    }
    return false;
}

}  // namespace tazlo::db::pool
