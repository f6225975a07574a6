/*
 * Opens a job's connection and applies one session setting, returning the first error from either
 * step.
 */
#include "copy/session.h"

namespace tazlo::copy {

Result<db::conn::DbConn::Ptr> open_job_session(const connection::model::Connection& profile) {
    TAZLO_TRY(auto session, db::conn::DbConn::open(profile));
    TAZLO_CHECK(session->batch("set standard_conforming_strings = on"));
    return session;
}

}  // namespace tazlo::copy
