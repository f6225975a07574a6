#pragma once
// The libsecret side of a Session; only this module's sources include it.
#include <libsecret/secret.h>

#include "connection/password/password.h"

namespace tazlo::connection::password::platform {

struct Session::Impl {
    SecretService* service = nullptr;
    ~Impl();
};

}  // namespace tazlo::connection::password::platform
