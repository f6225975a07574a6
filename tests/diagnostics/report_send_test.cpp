/*
 * Sends problem reports to a local HTTPS stub and checks both ends of the exchange: the JSON body
 * that reached the stub, and the reference or failure text that came back to the caller. A test
 * sets the stub's next answer where it needs a particular one, sends a report built by sample(),
 * then reads the result or parses stub.last_body(). The fixture owns the stub, so each test starts
 * with a new one and an empty last_body() means that nothing arrived in that test.
 */
#include "diagnostics/report_send.h"

#include <gtest/gtest.h>

#include <fstream>

#include "diagnostics/diagnostics.h"
#include "lib/json.h"
#include "support/https_stub.h"

namespace tazlo::diagnostics {
namespace {

ProblemReport sample(std::string report = "the report") {
    ProblemReport r;
    r.kind = "problem";
    r.version = "26.1.2";
    r.description = "It broke";
    r.reply_to = "me@example.org";
    r.report = std::move(report);
    return r;
}

class ReportSend : public ::testing::Test {
protected:
    test::HttpsStub stub;
    // Pairs the stub's site with the CA its certificate verifies against. The certificate test
    // builds its own target with another CA to get a refusal.
    ReportTarget target() const { return {stub.site(), stub.ca().string()}; }
    // A fatal failure in SetUp keeps the test body from running, so no test sends to a stub that
    // did not start.
    void SetUp() override { ASSERT_TRUE(stub.ok()) << "the HTTPS stand-in did not start"; }
};

TEST_F(ReportSend, LongReportIsCutToCharactersAndKeysAreSorted) {
    // 250,000 characters, each two bytes: a byte cut would split one.
    std::string report;
    for (int i = 0; i < 250000; ++i) report += "\xc3\xa9";
    stub.answer(200, R"({"ok":true,"reference":"R-17"})");
    auto sent = send_problem_report(target(), sample(report));
    ASSERT_TRUE(sent) << sent.message();
    EXPECT_EQ(*sent, "R-17");
    std::string body = stub.last_body();
    Json j = Json::parse(body);
    // 400,000 bytes are 200,000 characters of two bytes, so the limit counts characters. The
    // 250,000 characters put in were 500,000 bytes.
    EXPECT_EQ(j["report"].get<std::string>().size(), 400000u);
    // sample() sets no product; the value is expected to be there all the same.
    EXPECT_EQ(j["product"], "postgresql");
    std::vector<std::string> order;
    // The report text holds nothing but é, so the first match of a quoted name is the key itself.
    // The offsets become numbers again before they are compared, since as text "9" would sort
    // after "10".
    for (const char* k : {"\"description\"", "\"kind\"", "\"product\"", "\"replyTo\"", "\"report\"", "\"version\""})
        order.push_back(std::to_string(body.find(k)));
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_LT(std::stoul(order[i - 1]), std::stoul(order[i])) << "keys out of order in " << body.substr(0, 120);
}

TEST_F(ReportSend, AnswersOfTheEndpoint) {
    struct Case {
        int status;
        std::string body;
        bool ok;
        std::string text;  // the reference, or the failure text
    };
    // The answer may be an object or an array of success, reference and message. Success without a
    // reference gives empty text. A message from the server is passed on alone; JSON without one
    // gives the HTTP status. A body that is not JSON is quoted with each run of whitespace made
    // one space, and an empty body leaves the quote out.
    const Case cases[] = {
        {200, R"({"ok":true})", true, ""},
        {200, R"({"ok":true,"reference":"T-9","extra":[1]})", true, "T-9"},
        {200, R"([true,"A-1","fine"])", true, "A-1"},
        {200, R"([false,"","Too many reports today."])", false, "Too many reports today."},
        {500, R"({"ok":false})", false,
         "The report could not be sent (HTTP 500 Internal Server Error). Please use Send by e-mail instead."},
        {400, R"({"ok":false,"message":"The report is empty."})", false, "The report is empty."},
        {502, "<html>\n<head><title>502</title></head>\n<body>  Bad   gateway </body></html>", false,
         "The report could not be sent (the server answered HTTP 502 Bad Gateway: <html> <head><title>502</title></head> "
         "<body> Bad gateway </body></html>). Please use Send by e-mail instead."},
        {503, "", false, "The report could not be sent (the server answered HTTP 503 Service Unavailable). Please use "
                         "Send by e-mail instead."},
    };
    for (const auto& c : cases) {
        stub.answer(c.status, c.body);
        auto sent = send_problem_report(target(), sample());
        ASSERT_EQ(bool(sent), c.ok) << c.body << " -> " << (sent ? *sent : sent.message());
        EXPECT_EQ(sent ? *sent : sent.message(), c.text) << c.body;
    }
}

TEST_F(ReportSend, HtmlSnippetIsCutTo160Characters) {
    std::string page = "<html><body>";
    // Each round adds six characters in seven bytes, so the page is far longer than 160 by either
    // count.
    for (int i = 0; i < 100; ++i) page += "word\xc3\xa9 ";
    stub.answer(502, page + "</body></html>");
    auto sent = send_problem_report(target(), sample());
    ASSERT_FALSE(sent);
    std::string m = sent.message();
    // 13 is the length of "Bad Gateway: ", which puts the start just behind it.
    auto from = m.find("Bad Gateway: ") + 13;
    auto to = m.find("). Please use");
    std::string snippet = m.substr(from, to - from);
    // The first check shows that the snippet has at most 160 characters. The second adds one and
    // gets the same text back, so it has no fewer than 160 either.
    EXPECT_EQ(snippet, cut_chars(snippet, 160));
    EXPECT_EQ(cut_chars(snippet + "x", 160), snippet);
}

TEST_F(ReportSend, UntrustedCertificateAndUnknownHostGiveTheAdvice) {
    auto untrusted = send_problem_report({stub.site(), stub.other_ca().string()}, sample());
    ASSERT_FALSE(untrusted);
    // rfind with position 0 can match only at the start, which makes this a test of the message's
    // opening words.
    EXPECT_EQ(untrusted.message().rfind("Tazlo IDE could not reach localhost. Use Send by e-mail instead.\n\n", 0), 0u)
        << untrusted.message();
    EXPECT_NE(untrusted.message().find("certificate was not trusted"), std::string::npos) << untrusted.message();
    EXPECT_EQ(stub.last_body(), "") << "nothing may be sent to an unverified peer";

    // Names under .invalid are reserved and never resolve, so the failure comes from the lookup
    // and not from a connection.
    auto unknown = send_problem_report({"nonexistent.invalid", ""}, sample());
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.message().find("Tazlo IDE could not reach nonexistent.invalid."), std::string::npos);
    EXPECT_NE(unknown.message().find("(DNS)"), std::string::npos) << unknown.message();
}

TEST_F(ReportSend, SecretsInTheReportArriveRedacted) {
    test::ScopedHome home;
    auto dir = log_dir();
    create_private_dir(dir);
    ASSERT_TRUE(append_log(dir, "error", "connect failed: host=db password=hunter2 user=app"));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // report reads it.
    std::ofstream(dir / "crash.log") << "panic: {\"token\": \"abc.def\"}\n";
    Json report = diagnostics_report();
    std::string text = report["logTail"].get<std::string>() + "\n" + report["crashTail"].get<std::string>();
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("abc.def"), std::string::npos) << text;
    // Only the value is replaced, so the line keeps its JSON form; the newline at the end of the
    // file is dropped.
    EXPECT_EQ(crash_report_pending(), "panic: {\"token\": \"[redacted]\"}");

    // A report edited by hand is redacted again before it leaves.
    auto r = sample("log: ALTER ROLE app PASSWORD 'sw0rdfish'; apikey: k-123");
    r.description = "my pwd=letmein";
    ASSERT_TRUE(send_problem_report(target(), r));
    Json sent = Json::parse(stub.last_body());
    EXPECT_EQ(sent["report"], "log: ALTER ROLE app PASSWORD '[redacted]'; apikey: [redacted]");
    EXPECT_EQ(sent["description"], "my pwd=[redacted]");
}

TEST_F(ReportSend, HostileTextArrivesAsValidJson) {
    // The length is passed because a plain C string would end at the NUL byte.
    auto r = sample(std::string("a\0b \xff\xfe end", 10));
    r.description = std::string("nul\0here", 8);
    r.reply_to = "\xc3";
    ASSERT_TRUE(send_problem_report(target(), r));
    Json sent = Json::parse(stub.last_body());
    EXPECT_EQ(sent["description"], std::string("nul\0here", 8));
    // Each of the two invalid bytes becomes the three bytes of U+FFFD, so 10 bytes grow to 14. The
    // NUL is valid and stays.
    EXPECT_EQ(sent["report"], std::string("a\0b \xef\xbf\xbd\xef\xbf\xbd end", 14));
    EXPECT_EQ(sent["replyTo"], "\xef\xbf\xbd");
}

}  // namespace
}  // namespace tazlo::diagnostics
