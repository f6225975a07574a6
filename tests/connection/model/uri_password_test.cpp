#include "connection/model/uri_password.h"

#include <gtest/gtest.h>

namespace tazlo::connection::model {
namespace {

TEST(UriPassword, TakenOutOfEveryForm) {
    struct Case {
        const char* uri;
        const char* rest;
        std::optional<std::string> password;
    };
    const Case cases[] = {
        {"postgresql://app:s3cret@db.example.com:5432/sales?sslmode=require", "postgresql://app@db.example.com:5432/sales?sslmode=require", "s3cret"},
        {"postgres://app:p%40ss%3Aw%2Fd@h1,h2:5433/db", "postgres://app@h1,h2:5433/db", "p@ss:w/d"},
        {"POSTGRESQL://app:@host/db", "POSTGRESQL://app@host/db", ""},
        {"postgresql://host/db?user=app&password=x%20y&application_name=t", "postgresql://host/db?user=app&application_name=t", "x y"},
        {"postgresql://host/db?password=only", "postgresql://host/db", "only"},
        {"postgresql://app@host/db?connect_timeout=5#frag", "postgresql://app@host/db?connect_timeout=5#frag", std::nullopt},
        {"postgresql://[::1]:5432/db", "postgresql://[::1]:5432/db", std::nullopt},
        {"  postgresql://u:pw@host", "  postgresql://u@host", "pw"},
        {"host=db user=app password='it\\'s x' dbname=sales", "host=db user=app dbname=sales", "it's x"},
        {"password=plain host=db", "host=db", "plain"},
        {"host=db user=app", "host=db user=app", std::nullopt},
        {"not a uri", "not a uri", std::nullopt},
        {"", "", std::nullopt},
        // bytes the text may hold pass through unchanged
        {"postgresql://u:p%00w%FF@h/d\xff", "postgresql://u@h/d\xff", std::string("p\0w\xff", 4)},
        {"postgresql://u:pw@", "postgresql://u@", "pw"},
        {"postgresql://:@/", "postgresql://@/", ""},
    };
    for (const auto& c : cases) {
        auto got = take_uri_password(c.uri);
        EXPECT_EQ(got.uri, c.rest) << c.uri;
        EXPECT_EQ(got.password, c.password) << c.uri;
    }
}

}  // namespace
}  // namespace tazlo::connection::model
