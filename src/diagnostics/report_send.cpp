/*
 * Posts a problem report as JSON over HTTPS and turns whatever comes back into a reference text or
 * a failure text for the user. The sender redacts its own copy of the report, has report_body
 * build the JSON, runs one blocking libcurl request whose reply on_data gathers into a string, and
 * hands that string to parse_answer. A failed request without any HTTP status gives the "could not
 * reach" text; otherwise the reply's own ok, reference and message decide, and the status only
 * helps to word a failure.
 */
#include "diagnostics/report_send.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>
#include <sstream>

#include "diagnostics/diagnostics.h"
#include "lib/json.h"
#include "lib/secret_keys.h"
#include "lib/utf8.h"

namespace tazlo::diagnostics {

namespace {

// 1,048,576 bytes, the most that one reply may take in memory.
constexpr std::size_t kMaxAnswer = 1 << 20;

size_t on_data(char* p, size_t size, size_t n, void* user) {
    auto* body = static_cast<std::string*>(user);
    // Returning fewer bytes than were handed in makes libcurl stop the transfer with a write
    // error. The chunk that would pass the limit is dropped whole; the chunks before it stay in
    // body.
    if (body->size() + size * n > kMaxAnswer) return 0;
    body->append(p, size * n);
    return size * n;
}

const char* reason_phrase(long status) {
    switch (status) {
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 204: return "No Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "";
    }
}

// A status without a phrase stands as the bare number: 503 gives "503 Service Unavailable", 418
// gives "418".
std::string status_text(long status) {
    std::string phrase = reason_phrase(status);
    return phrase.empty() ? std::to_string(status) : fmt::format("{} {}", status, phrase);
}

struct Answer {
    bool ok = false;
    std::string reference, message;
};

// The answer as an object or as the array [ok, reference, message]; members
// may be missing, others are ignored.
std::optional<Answer> parse_answer(const std::string& body) {
    // With exceptions turned off, text that is not JSON becomes a discarded value, which is
    // neither object nor array and so ends at the last nullopt.
    Json j = Json::parse(body, nullptr, false);
    Answer a;
    // A null counts as missing and leaves the text empty; any other non-string rejects the whole
    // answer.
    auto text = [](const Json& v, std::string& out) {
        if (v.is_null()) return true;
        if (!v.is_string()) return false;
        out = v.get<std::string>();
        return true;
    };
    if (j.is_object()) {
        if (auto it = j.find("ok"); it != j.end()) {
            if (!it->is_boolean()) return std::nullopt;
            a.ok = it->get<bool>();
        }
        if (auto it = j.find("reference"); it != j.end() && !text(*it, a.reference)) return std::nullopt;
        if (auto it = j.find("message"); it != j.end() && !text(*it, a.message)) return std::nullopt;
        return a;
    }
    if (j.is_array()) {
        // [true, "R-7"] gives ok and the reference with an empty message; [] gives ok false and no
        // texts.
        if (j.size() > 3) return std::nullopt;
        if (j.size() > 0) {
            if (!j[0].is_boolean()) return std::nullopt;
            a.ok = j[0].get<bool>();
        }
        if (j.size() > 1 && !text(j[1], a.reference)) return std::nullopt;
        if (j.size() > 2 && !text(j[2], a.message)) return std::nullopt;
        return a;
    }
    return std::nullopt;
}

// Joins the words with single spaces, so that a reply spread over many lines, such as an HTML
// error page, fits into one sentence.
std::string collapse_white(std::string_view s) {
    std::istringstream in{std::string(s)};
    std::string word, out;
    while (in >> word) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

std::string host_of(const std::string& site) {
    auto colon = site.rfind(':');
    return colon == std::string::npos ? site : site.substr(0, colon);
}

}  // namespace

std::string cut_chars(std::string_view text, std::size_t n) {
    std::size_t count = 0, i = 0;
    while (i < text.size()) {
        if (count == n) return std::string(text.substr(0, i));
        auto c = static_cast<unsigned char>(text[i]);
        // The lead byte alone tells the length: 0xC3 >> 5 is 6, so two bytes. A stray continuation
        // byte counts as one character. For "aéb" and n = 2, i goes 0, 1, 3 and the first three
        // bytes are returned, so the é stays whole.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        i += len;
        ++count;
    }
    return std::string(text);
}

std::string report_body(const ProblemReport& r) {
    // nlohmann's object keeps keys sorted: the body's keys come out in order.
    Json body = Json::object();
    // dump() throws on invalid UTF-8, hence the lossy conversion.
    body["description"] = lib::utf8_lossy(r.description);
    body["kind"] = lib::utf8_lossy(r.kind);
    body["product"] = r.product;
    body["replyTo"] = lib::utf8_lossy(r.reply_to);
    // Converted before the cut, because cut_chars relies on the lead bytes being right.
    body["report"] = cut_chars(lib::utf8_lossy(r.report), kReportMaxChars);
    body["version"] = lib::utf8_lossy(r.version);
    return body.dump();
}

Result<std::string> send_problem_report(const ReportTarget& target, ProblemReport r) {
    static std::once_flag init;
    // libcurl's global setup has to run once before the first handle is made, even when several
    // threads send at the same time.
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // What the user read in the dialog is what is sent: redacted by the same rule.
    r.description = lib::redact_secrets(r.description);
    // Redacts the full text before report_body shortens it; a secret split by the cut might no
    // longer be recognised.
    r.report = lib::redact_secrets(r.report);
    std::string body = report_body(r);
    std::string host = host_of(target.site);

    CURL* curl = curl_easy_init();
    if (!curl) return fail("The report could not be sent: the HTTPS client could not start.");
    std::string url = fmt::format("https://{}/api/report.php", target.site);
    std::string answer;
    char err[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!target.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, target.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer without copying the data, so body must stay alive and unchanged
    // until the request is done.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, err);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tazlo-community/" TAZLO_VERSION);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // Status 0 means no HTTP response arrived. An error after a status, such as on_data stopping
    // the transfer, goes on to the parsing below.
    if (rc != CURLE_OK && status == 0) {
        std::vector<std::string> chain = {"error sending request for url (" + url + ")", curl_easy_strerror(rc), err};
        if (rc == CURLE_COULDNT_RESOLVE_HOST) chain.push_back("dns error: failed to lookup address information");
        return fail(fmt::format("Tazlo IDE could not reach {}. Use Send by e-mail instead.\n\n{}", host,
                                unreachable(chain, host)));
    }
    // A body cut off by the size limit or a read failure reads as text anyway.
    auto parsed = parse_answer(answer);
    if (!parsed) {
        // The raw reply may hold any bytes, so it is made valid UTF-8 before it is cut to 160
        // characters.
        std::string snippet = cut_chars(collapse_white(lib::utf8_lossy(answer)), 160);
        return fail(fmt::format(
            "The report could not be sent (the server answered HTTP {}{}). Please use Send by e-mail instead.",
            status_text(status), snippet.empty() ? "" : ": " + snippet));
    }
    // Needs ok to be true in the reply itself: {} with HTTP 200 still ends in the general failure
    // text below.
    if (parsed->ok) return parsed->reference;
    if (!parsed->message.empty()) return fail(parsed->message);
    return fail(
        fmt::format("The report could not be sent (HTTP {}). Please use Send by e-mail instead.", status_text(status)));
}

}  // namespace tazlo::diagnostics
