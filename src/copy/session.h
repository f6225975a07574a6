#pragma once
// The job's own session.
#include "connection/model/model.h"
#include "db/conn/conn.h"
#include "lib/result.h"

namespace tazlo::copy {

// A new session from the profile (never pooled), with standard strings on
// after the profile's start-up SQL: the job's literals and the WHERE check
// read backslashes as the server then reads them.
Result<db::conn::DbConn::Ptr> open_job_session(const connection::model::Connection& profile);

}  // namespace tazlo::copy
