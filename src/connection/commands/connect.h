#pragma once
// "Test" and "Connect" of a profile.
#include "lib/dispatcher.h"

namespace tazlo::connection::commands {

// test_connection {connection}: opens a session of its own, asks the
// server's version, closes it.
Result<Json> test_connection(const lib::Args& args);
// connect_to_database {connection}: makes sure a pooled session is ready.
Result<Json> connect_to_database(const lib::Args& args);

}  // namespace tazlo::connection::commands
