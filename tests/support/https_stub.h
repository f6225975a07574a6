#pragma once
// The HTTPS stand-in (tests/support/stubs/https_stub.py) with its own test CA,
// started for the object's life.
#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace tazlo::test {

class HttpsStub {
public:
    HttpsStub();
    ~HttpsStub();
    HttpsStub(const HttpsStub&) = delete;
    HttpsStub& operator=(const HttpsStub&) = delete;

    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string site() const { return "localhost:" + std::to_string(port_); }
    std::filesystem::path ca() const { return dir_.path() / "ca.crt"; }
    std::filesystem::path other_ca() const { return dir_.path() / "other-ca.crt"; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    // The next answers: status and body.
    void answer(int status, const std::string& body) const;
    // A file served for GET /name.
    void serve(const std::string& name, const std::string& bytes) const;
    // The body of the last request ("" when none came).
    std::string last_body() const;
    // Number of requests seen.
    int requests() const;

private:
    TempDir dir_;
    int pid_ = -1;
    int port_ = 0;
};

}  // namespace tazlo::test
