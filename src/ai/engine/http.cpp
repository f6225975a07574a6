#include "ai/engine/http.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

namespace tazlo::ai::engine::http {

namespace {

// Held as a function static in perform, so curl's global set-up runs once, before the first
// handle, even when several threads call at the same time.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct Transfer {
    const Request* request;
    Response response;
    bool head_done = false;
};

// Error bodies are collected even when on_data is set, so the caller can still read the reason. A
// return value other than the length makes curl fail the transfer; stopped is set first so that
// perform can tell this from a real failure.
size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t len = size * n;
    t->head_done = true;
    if (t->request->on_data && t->response.status >= 200 && t->response.status < 300) {
        if (!t->request->on_data(std::string_view(data, len))) {
            t->response.stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return len;
    }
    t->response.body.append(data, len);
    return len;
}

// Runs once per header line. A later status line replaces an earlier one, so an interim 100 gives
// way to the final status. "HTTP/1.1 503 Service Unavailable" gives 503.
size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
        auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            long code = 0;
            for (std::size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                code = code * 10 + (line[i] - '0');
            t->response.status = code;
        }
    }
    return size * n;
}

}  // namespace

// A status outside the table is given as its bare number, such as "418".
std::string status_text(long status) {
    static const std::pair<long, const char*> kReasons[] = {
        {200, "OK"}, {201, "Created"}, {204, "No Content"}, {206, "Partial Content"},
        {301, "Moved Permanently"}, {302, "Found"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
        {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {408, "Request Timeout"}, {409, "Conflict"},
        {410, "Gone"}, {413, "Payload Too Large"}, {416, "Range Not Satisfiable"}, {429, "Too Many Requests"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
    for (const auto& [code, text] : kReasons)
        if (code == status) return fmt::format("{} {}", status, text);
    return fmt::format("{}", status);
}

Result<Response> perform(const Request& r, bool* broken_after_head) {
    static CurlGlobal global;
    if (broken_after_head) *broken_after_head = false;
    std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi(curl_multi_init(), curl_multi_cleanup);
    if (!easy || !multi) return fail("the HTTP client could not be created");
    CURL* c = easy.get();
    Transfer t{&r, {}, false};
    char err[CURL_ERROR_SIZE] = "";
    std::string url = fmt::format("http://127.0.0.1:{}{}", r.port, r.path);
    std::string auth = "Authorization: Bearer " + r.key;
    curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
    if (r.method == "POST") headers = curl_slist_append(headers, "Content-Type: application/json");
    // curl keeps only a pointer to the list, so this owner has to outlive the transfer.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(headers, curl_slist_free_all);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
    // An empty string, unlike an unset option, also overrides a proxy named in the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 2000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // Keeps curl from using signals for its time-outs, which would disturb a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    if (r.method == "POST") {
        // curl does not copy the body, so the request must stay unchanged until the loop ends. The
        // explicit size sends a body with a NUL byte whole.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    }
    curl_multi_add_handle(multi.get(), c);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi.get(), &running);
        int left = 0;
        bool done = false;
        while (CURLMsg* m = curl_multi_info_read(multi.get(), &left)) {
            if (m->msg == CURLMSG_DONE) {
                result = m->data.result;
                done = true;
            }
        }
        if (done || running == 0) break;
        if (r.abort && r.abort()) {
            t.response.aborted = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, 15, nullptr);
    }
    curl_multi_remove_handle(multi.get(), c);
    // Checked before the result, because a stop by on_data also reaches curl as a write error.
    if (t.response.aborted || t.response.stopped) return std::move(t.response);
    if (result != CURLE_OK) {
        // A status other than 0 means that a status line had arrived before the connection failed.
        if (broken_after_head) *broken_after_head = t.response.status != 0;
        return fail(err[0] ? std::string(err) : std::string(curl_easy_strerror(result)));
    }
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (code) t.response.status = code;
    return std::move(t.response);
}

}  // namespace tazlo::ai::engine::http
