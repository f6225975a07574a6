/*
 * Runs a Python HTTPS server as a child process and exchanges data with it through files in a temp
 * folder. The constructor makes the certificates, writes a first answer, forks the server and
 * waits for its port file. If a step fails the port stays 0, which ok() reports.
 */
#include "support/https_stub.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace tazlo::test {

namespace fs = std::filesystem;

namespace {
std::string read_all(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}
}  // namespace

HttpsStub::HttpsStub() {
    fs::path stubs = fs::path(TAZLO_SOURCE_DIR) / "tests/support/stubs";
    std::string cmd = (stubs / "make_tls.sh").string() + " '" + dir_.path().string() + "'";
    if (std::system(cmd.c_str()) != 0) return;
    fs::create_directories(dir_.path() / "files");
    answer(200, "{\"ok\":true}");
    pid_ = ::fork();
    if (pid_ == 0) {
        std::string script = (stubs / "https_stub.py").string();
        std::string root = dir_.path().string();
        std::string cert = (dir_.path() / "server.crt").string();
        std::string key = (dir_.path() / "server.key").string();
        ::execlp("python3", "python3", script.c_str(), root.c_str(), cert.c_str(), key.c_str(), nullptr);
        ::_exit(127);
    }
    // Waits at most about 5 seconds (200 times 25 ms); a child that could not start python3 just
    // uses up this wait.
    for (int i = 0; i < 200 && port_ == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::string p = read_all(dir_.path() / "port");
        if (!p.empty()) port_ = std::stoi(p);
    }
}

HttpsStub::~HttpsStub() {
    // pid_ is still -1 when the certificates failed, and kill with -1 would signal every process
    // it may reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

void HttpsStub::answer(int status, const std::string& body) const {
    std::ofstream(dir_.path() / "answer.tmp", std::ios::binary) << status << "\n" << body;
    // The rename swaps the file in one step, so the server never reads a half-written answer.
    fs::rename(dir_.path() / "answer.tmp", dir_.path() / "answer");
}

void HttpsStub::serve(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_.path() / "files" / name, std::ios::binary) << bytes;
}

std::string HttpsStub::last_body() const {
    std::string r = read_all(dir_.path() / "last_request");
    // Only the first blank line splits head from body; later ones stay in the body.
    auto p = r.find("\n\n");
    return p == std::string::npos ? "" : r.substr(p + 2);
}

int HttpsStub::requests() const {
    std::string r = read_all(dir_.path() / "requests");
    int n = 0;
    for (char c : r) n += c == '\n';
    return n;
}

}  // namespace tazlo::test
