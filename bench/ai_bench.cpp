// The AI commands against their peers in one run, on the stand-ins of
// tests/ai (the real engine and hub are not available here):
//  - ai_complete, and the first text of ai_chat, through the dispatcher
//    against the same request sent straight with libcurl: the added time at
//    the median;
//  - ai_download_model of a large synthetic model against
//    `curl -s URL | tee f | sha256sum` from the same HTTPS hub stand-in: the
//    throughput ratio, and a resume from half the file (one hash pass over it).
// Run under scripts/with-fixtures on an optimised build:
//   build/ai_bench [megabytes=2048] [requests=200]
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "ai/commands/commands.h"
#include "ai/download/download.h"
#include "ai/engine/engine.h"
#include "connection/child/process.h"
#include "lib/dispatcher.h"
#include "process_run.h"

namespace fs = std::filesystem;
using tazlo::Json;
using Clock = std::chrono::steady_clock;
namespace engine = tazlo::ai::engine;

namespace {

// Fractional milliseconds from the steady clock, so a change of the system time during a run can't
// distort a figure.
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes its vector by value, so sorting leaves the caller's samples in the order they were taken.
// An even count gives the upper of the two middle values: for 1, 2, 3, 4 the index is 4 / 2 = 2
// and the answer is 3. With no samples it answers 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct FirstLine {
    bool seen = false;
};
// A libcurl write callback. Returning size * n reports the whole piece as consumed, so the
// transfer runs on to its end; stopping early is the work of the other callback, which direct()
// installs for first_only.
size_t until_first(char*, size_t size, size_t n, void* user) {
    static_cast<FirstLine*>(user)->seen = true;
    return size * n;
}

// One POST straight to the engine; with `first_only` it stops at the first piece.
double direct(std::uint16_t port, const std::string& key, const std::string& path, const std::string& body,
              bool first_only) {
    // A new handle for each request means a new connection too, so the direct figure includes the
    // TCP connect.
    CURL* c = curl_easy_init();
    std::string url = fmt::format("http://127.0.0.1:{}{}", port, path);
    std::string auth = "Authorization: Bearer " + key;
    curl_slist* h = curl_slist_append(nullptr, auth.c_str());
    h = curl_slist_append(h, "Content-Type: application/json");
    FirstLine first;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    // libcurl keeps only the pointer here, so body must stay alive until the transfer is over. No
    // size is set, so the length is found with strlen. Setting this option also turns the request
    // into a POST.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    // The star switches off any proxy named in the environment, which would otherwise stand
    // between the benchmark and the local port.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, until_first);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &first);
    // The clock starts once the handle is set up, so building strings and options isn't counted.
    auto t = Clock::now();
    // This replaces the write callback set above. Answering 0 for a piece that holds data makes
    // libcurl abort the transfer, so curl_easy_perform returns as soon as the first piece has
    // arrived. In this mode its error code is the expected outcome.
    if (first_only) {
        // Stop at the first piece, as the chat's first text is measured.
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) -> size_t {
            (void)s;
            (void)n;
            return 0;
        });
    }
    curl_easy_perform(c);
    double ms = ms_since(t);
    // The handle refers to the header list without copying it, so the list may be freed only after
    // the transfer.
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mb = argc > 1 ? std::stoull(argv[1]) : 2048;
    int requests = argc > 2 ? std::stoi(argv[2]) : 200;
    // Without the variable the working directory is taken as the source tree, and tests/ai is
    // looked up below it.
    std::string src = bench::env("TAZLO_SOURCE_DIR");
    if (src.empty()) src = fs::current_path().string();
    std::string ca = bench::env("TAZLO_TEST_TLS_CA");
    if (ca.empty()) {
        std::fprintf(stderr, "Run under scripts/with-fixtures (needs the test CA).\n");
        return 2;
    }
    // The process id keeps the directories of two runs at the same time apart.
    fs::path work = fs::temp_directory_path() / fmt::format("tazlo-ai-bench-{}", ::getpid());
    fs::create_directories(work / "engine");
    fs::create_directories(work / "hub");
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    fs::copy_file(fs::path(src) / "tests/ai/engine_standin.py", work / "engine/llama-server");
    fs::permissions(work / "engine/llama-server", fs::perms(0755));
    tazlo::ai::commands::set_engine_dir_for_tests(work / "engine");
    // The temporary stream is closed at the end of this statement, so the model file is complete
    // before anything opens it.
    std::ofstream(work / "m.gguf") << "GGUF";
    Json config = {{"modelPath", (work / "m.gguf").string()}, {"threads", 0}, {"gpu", false}, {"context", 2048},
                   {"idleMinutes", 0}};
    const auto& d = tazlo::app::dispatcher();

    // Latency.
    auto ready = d.call("ai_test", {{"config", config}});
    if (!ready) {
        std::fprintf(stderr, "ai_test: %s\n", ready.message().c_str());
        return 1;
    }
    // The model path and the context size repeat those of the JSON config above; keep the two in
    // step, or the direct calls and the commands ask for different engines.
    engine::EngineConfig cfg;
    cfg.model_path = config["modelPath"];
    cfg.context = 2048;
    auto port_key = engine::ensure_ready(engine::Role::Suggestions, work / "engine/llama-server", cfg,
                                         std::chrono::seconds(10));
    // The request is a positional array. It is turned into the engine's body once, outside the
    // loop, so the direct side doesn't pay for the conversion in its time.
    Json request = Json::array({"-- p\n", "select ", "\n", Json::array(), 16, 500});
    std::string body = engine::infill_body(*tazlo::lib::from_json<engine::InfillRequest>(request)).dump();
    std::vector<double> ours, peer;
    // The two sides take turns within each round, so a slow spell of the machine falls on both
    // sets of samples.
    for (int i = 0; i < requests; ++i) {
        peer.push_back(direct(port_key->port, port_key->key, "/infill", body, false));
        auto t = Clock::now();
        auto r = d.call("ai_complete", {{"config", config}, {"request", request}, {"id", 1000000 + i}});
        ours.push_back(ms_since(t));
        if (!r) return 1;
    }
    // The added time is the difference of the two medians, not the median of the differences per
    // round: 1.9 ms against 1.5 ms is printed as 0.4 ms.
    fmt::print("ai_complete: median {:.3f} ms, direct libcurl {:.3f} ms, added {:.3f} ms\n", median(ours),
               median(peer), median(ours) - median(peer));

    Json messages = Json::array({Json::array({"user", "hi"})});
    // One chat ahead of the measured ones; its result is dropped, and its channel accepts each
    // event without looking at it.
    auto chat_ready = d.call("ai_chat", {{"config", config}, {"messages", messages}, {"maxTokens", 16}, {"events", 1}},
                             {"", [](const Json&) { return tazlo::lib::Channel([](const Json&) { return true; }); }});
    auto opt = engine::ensure_ready(engine::Role::Optimizer, work / "engine/llama-server", cfg, std::chrono::seconds(10));
    std::string chat_body = engine::chat_body({{"user", "hi"}}, 16).dump();
    std::vector<double> chat_ours, chat_peer;
    // Half as many rounds as above: the default of 200 requests gives 100 chats on each side.
    for (int i = 0; i < requests / 2; ++i) {
        chat_peer.push_back(direct(opt->port, opt->key, "/v1/chat/completions", chat_body, true));
        auto t = Clock::now();
        // Zero means that no text has arrived yet, so later pieces don't overwrite the first time.
        // The handlers below hold this variable and t by reference, so they are valid only within
        // this round.
        std::atomic<double> first{0};
        tazlo::lib::CallContext ctx;
        ctx.make_channel = [&](const Json&) {
            return tazlo::lib::Channel([&](const Json& r) {
                // Events of other kinds don't count as the first text.
                if (r["kind"] == "text" && first.load() == 0) first = ms_since(t);
                return true;
            });
        };
        auto r = d.call("ai_chat", {{"config", config}, {"messages", messages}, {"maxTokens", 16}, {"events", 1}}, ctx);
        if (!r) return 1;
        chat_ours.push_back(first.load());
    }
    (void)chat_ready;
    fmt::print("ai_chat first text: median {:.3f} ms, direct libcurl {:.3f} ms, added {:.3f} ms\n", median(chat_ours),
               median(chat_peer), median(chat_ours) - median(chat_peer));
    // The engines are stopped here so that they don't take processor time from the download
    // measurements.
    engine::stop_all();

    // Download throughput.
    std::uint64_t size = mb << 20;
    {
        // The inner scope closes the stream, so the file is fully written out before it is hashed.
        std::ofstream out(work / "hub/big.gguf", std::ios::binary);
        std::vector<char> block(1 << 20);
        // A fixed seed gives the same bytes, and so the same digest, for the same size on each
        // run.
        std::mt19937_64 rng(1);
        for (auto& c : block) c = static_cast<char>(rng());
        // One random block of 1 MiB is written again and again with its first byte changed to the
        // block number. That byte wraps, so block 256 equals block 0.
        for (std::uint64_t i = 0; i < mb; ++i) {
            block[0] = static_cast<char>(i);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    auto digest = tazlo::ai::download::sha256_of(work / "hub/big.gguf");
    std::string sha = digest->finish_hex();
    fs::path dir = fs::path(ca).parent_path();
    auto hub = tazlo::connection::child::Process::start(
        {"/usr/bin/python3", src + "/tests/ai/hub_standin.py", (work / "hub").string(),
         bench::env("TAZLO_TEST_TLS_SERVER_CERT"), bench::env("TAZLO_TEST_TLS_SERVER_KEY"), (work / "ports").string()},
        {});
    // The hub has picked its port once this file exists. The wait is at most 200 times 20 ms,
    // about 4 seconds.
    for (int i = 0; i < 200 && !fs::exists(work / "ports"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int port = 0;
    std::ifstream(work / "ports") >> port;
    std::string url = fmt::format("https://127.0.0.1:{}/f/big.gguf", port);
    tazlo::ai::download::client::set_test_hooks({ca, std::chrono::seconds(60)});
    Json model = {{"file", "big.gguf"}, {"urls", {url}}, {"sha256", sha}, {"size", size}};
    tazlo::lib::CallContext quiet{"", [](const Json&) { return tazlo::lib::Channel([](const Json&) { return true; }); }};
    // This path lies under the XDG_DATA_HOME set at the start, so clearing it doesn't touch the
    // user's own models.
    fs::path models = work / "data/tazlo/models";
    double ours_s = 0, peer_s = 0;
    // Two rounds, of which only the second is kept; the first is a warm-up for both sides.
    for (int round = 0; round < 2; ++round) {
        // Without this the second round would find the model of the first and wouldn't have to
        // fetch it whole.
        fs::remove_all(models);
        auto t = Clock::now();
        auto r = d.call("ai_download_model", {{"model", model}, {"events", 1}}, quiet);
        double s = ms_since(t) / 1000;
        if (!r) {
            std::fprintf(stderr, "download: %s\n", r.message().c_str());
            return 1;
        }
        // The peer's time covers the whole pipeline, including the start of the shell and its
        // three programs. The single quotes keep paths with spaces in one piece.
        auto peer_run = bench::spawn({"/bin/sh", "-c",
                                      fmt::format("curl -s --cacert '{}' '{}' | tee '{}' | sha256sum >/dev/null", ca,
                                                  url, (work / "peer.gguf").string())},
                                     bench::kExit);
        if (round == 1) {
            ours_s = s;
            peer_s = peer_run.ms / 1000;
        }
        fs::remove(work / "peer.gguf");
    }
    // The ratio is the peer's time over ours, so more than 1 means the command is faster: 10 s
    // against 8 s gives 1.25.
    fmt::print("download {} MiB: ai_download_model {:.2f} s ({:.0f} MiB/s), curl|tee|sha256sum {:.2f} s ({:.0f} MiB/s), "
               "throughput ratio {:.2f}\n",
               mb, ours_s, mb / ours_s, peer_s, mb / peer_s, peer_s / ours_s);
    // Resume from half: the partial file is hashed once, the rest fetched.
    fs::remove_all(models);
    fs::create_directories(models);
    {
        std::ifstream in(work / "hub/big.gguf", std::ios::binary);
        std::ofstream out(models / "big.gguf.part", std::ios::binary);
        std::vector<char> block(1 << 20);
        // Whole blocks only, with the half rounded down: 2048 gives 1024 MiB, and 5 would give 2.
        for (std::uint64_t i = 0; i < mb / 2; ++i) {
            in.read(block.data(), static_cast<std::streamsize>(block.size()));
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    // Times one hash pass over the half by itself, as a part of the sum that the resume is held
    // against. The digest isn't needed.
    auto hash_t = Clock::now();
    (void)tazlo::ai::download::sha256_of(models / "big.gguf.part");
    double hash_s = ms_since(hash_t) / 1000;
    auto t = Clock::now();
    auto resumed = d.call("ai_download_model", {{"model", model}, {"events", 1}}, quiet);
    double resume_s = ms_since(t) / 1000;
    // With a full download of 8 s and a hash pass of 1.5 s the expected resume is 1.5 + 4 = 5.5 s;
    // a second pass over the half would show as about 1.5 s more. A failed resume prints its
    // message in place of ok.
    fmt::print("resume from {} MiB: {:.2f} s (one hash pass of the half {:.2f} s + half the transfer {:.2f} s = {:.2f} s) {}\n",
               mb / 2, resume_s, hash_s, ours_s / 2, hash_s + ours_s / 2, resumed ? "ok" : resumed.message());
    // The hub goes first, as it serves files out of the directory that is removed next.
    hub->kill_and_reap();
    fs::remove_all(work);
    return 0;
}
