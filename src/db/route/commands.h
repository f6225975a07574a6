#pragma once
// Commands of the network routes.
#include "lib/dispatcher.h"

namespace tazlo::db::route::commands {

// {host, port?, fingerprint?} -> null: trusts the pending key of the server.
Result<Json> trust_ssh_host_key(const lib::Args& args);

}  // namespace tazlo::db::route::commands
