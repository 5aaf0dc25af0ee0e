// The feedback upload against the loopback kit: the identity file, the report document, the
// multipart body and its headers, the answers and the time limit.
#include "1_ground/settings/tests/log_lines.hpp"
#include "4_product/feedback/feedback.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "base/debug_fmt.hpp"
#include "base/ascii.hpp"
#include "base/clock.hpp"
#include "base/crypto.hpp"
#include "fake_http.hpp"
#include "fake_raw.hpp"
#include "gate.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


constexpr std::string_view kToken = "kvisla-beta-0123456789abcdef";  // 28 characters

// Fixture for the upload tests: each test gets its own scratch data folder, a loopback server, a
// clock that moves only by hand, a two-worker runtime and a built application. A test routes an
// answer, calls `send`, and then looks at three things: the returned result, the requests the
// server saw, and the log lines. `server_` and `clock_` are plain members, so they exist before
// SetUp puts the server's address and the clock's pointer into the configuration.
class Feedback : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment variable has to point at the scratch folder before the settings are touched
    // or the application is built; `data_` is where the tests then expect the identity file.
    dir_ = base::testing::scratch_test_dir("kv-feedback");
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    data_ = dir_ / "no.brattelidan.dictation";
    // The language is fixed because it appears in the report: the body test expects
    // `"locale":"nb"`.
    vimse::update_app_settings([](vimse::AppSettings& s) { s.app_language = "nb"; });
    log_ = std::make_shared<vimse::testing::LogLines>(std::string(kFeedbackTarget));
    base::log::add_sink(log_);
    runtime_ = std::make_unique<base::Runtime>(base::RuntimeOptions{.workers = 2});
    shell::AppBuilder builder;
    // Managing a FeedbackConfig replaces the build's address and token. The timeout is not given,
    // so it keeps the header's default of 20 seconds, measured on `clock_`.
    builder.manage(FeedbackConfig{server_.url("/functions/v1/feedback"), std::string(kToken), &clock_});
    shell::AppConfig config;
    config.serve_pages = false;
    app_ = std::move(*builder.build(std::move(config)));
  }
  void TearDown() override {
    // The order matters: the command holds a reference to the application, so the runtime is shut
    // down before `app_` is destroyed. The folder goes last, when neither can use it any more.
    server_.stop();
    runtime_->shutdown();
    app_.reset();
    base::log::remove_sink(log_);
    (void)vimse::testing::remove_scratch_data(dir_);
  }

  void answer(int status, std::string body) {
    server_.route("POST", "/functions/v1/feedback", fakes::Reply::bytes(status, std::move(body)));
  }
  // Runs the command on the runtime and blocks until it ends. `wait` wraps the command's own
  // result in an outer one for the task; if the task itself did not finish, the test fails and
  // gets the text `<task>`, which equals none of the command's error codes.
  base::Result<std::string, std::string> send(std::string melding, std::string kontakt = "") {
    auto done = runtime_->spawn(kvisl_send_tilbakemelding(*app_, std::move(melding), std::move(kontakt))).wait();
    EXPECT_TRUE(done);
    return done ? *done : base::Result<std::string, std::string>(base::err(std::string("<task>")));
  }
  // Reads the identity straight from disk, not through the code under test. Both steps are
  // unchecked, so call it only after a send has created the file.
  Identity stored() { return *base::json::from_str<Identity>(base::testing::slurp(data_ / "feedback-install.json")); }

  fs::path dir_, data_;
  base::ManualClock clock_;
  fakes::FakeHttpServer server_;
  std::unique_ptr<base::Runtime> runtime_;
  std::unique_ptr<shell::App> app_;
  std::shared_ptr<vimse::testing::LogLines> log_;
};

// Compares one complete request with a body assembled by hand, so a change to key order, spacing,
// line endings or the boundary shows up here. A second send then shows that the identity is
// reused.
TEST_F(Feedback, TheBodyByteForByteAndItsHeaders) {
  // A server that records the request as it came over the wire.
  const std::string svar = R"({"ok":true,"ref":"AB12CD","extra":1})";
  fakes::FakeRawServer raw([&](const fakes::RawRequest&) {
    return fakes::RawReply::bytes(fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}", svar.size(), svar));
  });
  // The managed configuration is changed in place, so both following sends go to the recording
  // server and not to the fixture's `server_`.
  app_->state<FeedbackConfig>().url = raw.url("/functions/v1/feedback");
  // Outer spaces are to be trimmed from both texts, while the inner quotes and the line break must
  // survive as JSON escapes. The non-ASCII letter travels as plain UTF-8.
  ASSERT_EQ(send("  Hei \"der\"\nlinje to \u00e6  ", " kari@example.no "), "AB12CD");
  ASSERT_EQ(send("Igjen"), "AB12CD");
  const Identity id = stored();
  const FeedbackDiag diag = collect_feedback_diag(*app_);
  const std::string meta = fmt::format(
      R"({{"consent":{{"audio":false,"text":false}},"contact":"kari@example.no","diag":{{"app_version":"0.3.14",)"
      R"("chip":{},"locale":"nb","os":{},"ram_gb":{}}},"dictation":null,"install_id":"{}",)"
      R"("install_secret_sha256":"{}","kind":"general","message":"Hei \"der\"\nlinje to )"
      "\u00e6"
      R"(","v":1}})",
      base::json::quote(diag.chip), base::json::quote(diag.os), diag.ram_gb, id.install_id,
      base::sha256_hex(id.install_secret));
  EXPECT_TRUE(diag.os.starts_with("Windows ")) << diag.os;
  const auto requests = raw.requests();
  // One request per send: `requests[0]` is the long message, `requests[1]` the short one.
  ASSERT_EQ(requests.size(), 2u);
  const fakes::RawRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/functions/v1/feedback");
  EXPECT_EQ(r.body,
            "--kvisla-tilbakemelding-7f3a9c\r\n"
            "Content-Disposition: form-data; name=\"meta\"\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "\r\n" +
                meta +
                "\r\n"
                "--kvisla-tilbakemelding-7f3a9c--\r\n");
  // Names are matched without regard to case but collected as sent, so the comparison also pins
  // their spelling and order. The two credentials-style headers `apikey` and `authorization` must
  // be absent from the request.
  std::vector<std::string> ours;
  for (const auto& [name, value] : r.headers) {
    const std::string lower = base::ascii_lower(name);
    if (lower == "x-kvisla-beta" || lower == "content-type") ours.push_back(name + ": " + value);
    EXPECT_NE(lower, "apikey");
    EXPECT_NE(lower, "authorization");
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"x-kvisla-beta: " + std::string(kToken),
                                            "Content-Type: multipart/form-data; boundary=kvisla-tilbakemelding-7f3a9c"}));
  const auto lines = log_->take();
  // One line per report. Only the first is compared whole, as `meta` describes the first message
  // and the second report has another size.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], fmt::format("INFO feedback: sent ref=AB12CD meta_bytes={}", meta.size()));
  // The second report carries the same identity.
  const std::string hash = "\"install_secret_sha256\":\"" + base::sha256_hex(id.install_secret) + "\"";
  for (const auto& request : requests) {
    EXPECT_NE(request.body.find("\"install_id\":\"" + id.install_id + "\""), std::string::npos);
    EXPECT_NE(request.body.find(hash), std::string::npos);
  }
}

// Checks the limits of 5,000 units for the message and 200 for the contact on the document itself,
// without a server. A fixed identity and fixed machine facts keep the rows independent of the
// computer.
TEST_F(Feedback, TextsAreTrimmedAndCutInUtf16Units) {
  const Identity id{"12345678-1234-4234-8234-123456789abc", std::string(64, 'a')};
  const FeedbackDiag diag{"0.3.14", "Windows 6.1.0", "", 0, "nb"};
  // The found member is dereferenced directly, so the key has to be present in the document even
  // when its value is null, as with a blank contact.
  auto field = [&](std::string melding, std::string kontakt, const char* key) {
    auto meta = build_feedback_meta(id, melding, kontakt, diag);
    EXPECT_TRUE(meta);
    return meta ? *base::json::parse(*meta)->find(key) : base::json::Value();
  };
  // Each of these emoji takes four UTF-8 bytes and two UTF-16 units. 2,501 of them make 5,002
  // units, so the last one is dropped whole and 2,500 remain, which is 10,000 bytes.
  std::string emoji;
  for (int i = 0; i < 2501; ++i) emoji += "\U0001F600";
  struct Row {
    const char* what;
    std::string melding, kontakt;
    const char* key;
    base::json::Value expected;
  } rows[] = {
      {"5,001 BMP characters", std::string(5001, 'x'), "", "message", base::json::Value(std::string(5000, 'x'))},
      {"2,501 emoji", emoji, "", "message", base::json::Value(emoji.substr(0, 2500 * 4))},
      {"a 201-character contact", "m", std::string(201, 'k'), "contact", base::json::Value(std::string(200, 'k'))},
      {"a contact of spaces", "m", "   \t ", "contact", base::json::Value()},
      {"no contact", "m", "", "contact", base::json::Value()},
  };
  for (const Row& row : rows) EXPECT_EQ(field(row.melding, row.kontakt, row.key), row.expected) << row.what;
  // The ideographic space U+3000 counts as white space too, and a contact alone does not make a
  // report.
  EXPECT_FALSE(build_feedback_meta(id, " \n\t\u3000 ", "x", diag));
  // `a` takes one unit and the emoji two, three in all against a limit of two. Clipping stops
  // there: `b` is not pulled forward, although it would have fitted.
  EXPECT_EQ(clip_to_utf16_units("a\U0001F600b", 2), "a");
}

// The identity is made even when the message turns out to be blank, so the file must exist after a
// refusal that reached no server.
TEST_F(Feedback, AnEmptyMessageSendsNothingButLeavesAnIdentity) {
  // A good answer is ready on purpose: had the report been sent, the result would be a reference
  // and not `tom`.
  answer(200, R"({"ok":true,"ref":"AB12CD"})");
  EXPECT_EQ(send("  \n \r\n "), base::err(std::string("tom")));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(identity_is_valid(stored()));
  struct stat st {};
  ASSERT_EQ(::stat((data_ / "feedback-install.json").c_str(), &st), 0);
  // The mask leaves the permission bits and drops the file type. Only the owner may read or write
  // the file, as it holds the secret itself.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(log_->take().empty());
}

// Runs the loader over one file content per row. `kept` means the stored identity is used as it
// is, `warned` that replacing it is logged. A missing file is an ordinary first start and gives no
// warning.
TEST_F(Feedback, TheIdentityFile) {
  // A folder of its own: the settings store saves into the data folder in the background, and
  // removing that folder under it would race its write.
  const fs::path folder = dir_ / "identity";
  const fs::path file = folder / "feedback-install.json";
  const std::string secret(64, 'b');
  struct Row {
    const char* what;
    std::optional<std::string> content;
    bool kept;
    bool warned;
  } rows[] = {
      {"missing", std::nullopt, false, false},
      {"an empty object", "{}", false, true},
      {"an upper-case secret", R"({"install_id":"12345678-1234-4234-8234-123456789abc","install_secret":")" +
                                   std::string(63, 'b') + R"(B"})",
       false, true},
      {"an upper-case id", R"({"install_id":"12345678-ABCD-4234-8234-123456789ABC","install_secret":")" + secret +
                               R"(","other":1})",
       true, false},
      {"a short id group", R"({"install_id":"1234567-1234-4234-8234-123456789abc","install_secret":")" + secret + R"("})",
       false, true},
      {"text after the object", R"({"install_id":"12345678-1234-4234-8234-123456789abc","install_secret":")" + secret +
                                      R"("} x)",
       false, true},
  };
  // Every row starts without the folder. It is created only for rows with content, so the
  // `missing` row also shows that the loader creates the folder itself.
  for (const Row& row : rows) {
    fs::remove_all(folder);
    if (row.content) {
      fs::create_directories(folder);
      base::testing::spit(file, *row.content);
    }
    auto identity = load_or_create_identity(folder);
    ASSERT_TRUE(identity) << row.what;
    EXPECT_TRUE(identity_is_valid(*identity)) << row.what;
    if (row.kept) EXPECT_EQ(identity->install_id, "12345678-ABCD-4234-8234-123456789ABC") << row.what;
    const auto lines = log_->take();
    EXPECT_EQ(lines, row.warned ? std::vector<std::string>{"WARN feedback: install file unreadable, making a new one"}
                                : std::vector<std::string>{})
        << row.what;
    if (!row.kept) {
      // A replacement is written compactly, id first and secret second, and must match what the
      // call returned.
      EXPECT_EQ(base::testing::slurp(file), fmt::format(R"({{"install_id":"{}","install_secret":"{}"}})", identity->install_id,
                                             identity->install_secret));
      // In the 8-4-4-4-12 form, index 14 is the first digit of the third group (8+1+4+1) and holds
      // the version, here 4. Index 19 starts the fourth group and holds the variant, one of 8, 9,
      // a or b.
      EXPECT_EQ(identity->install_id[14], '4') << row.what;
      EXPECT_NE(std::string("89ab").find(identity->install_id[19]), std::string::npos) << row.what;
    }
    // The next call reads the same identity.
    EXPECT_EQ(load_or_create_identity(folder), *identity) << row.what;
  }

  // Two first calls at once end with one identity.
  fs::remove_all(folder);
  // Each thread writes its own variable, and both are read only after the join, so the test adds
  // no race of its own.
  std::optional<Identity> a, b;
  std::thread t([&] { a = *load_or_create_identity(folder); });
  b = *load_or_create_identity(folder);
  t.join();
  EXPECT_EQ(a, b);
}

// Maps answers to results. Success needs exactly status 200, `ok` true and a `ref`; 201 with the
// same body is `server`. 400 and 413 give `avvist`, 429 gives `grense`, and the other statuses
// listed give `server`.
TEST_F(Feedback, TheAnswers) {
  struct Row {
    int status;
    const char* body;
    base::Result<std::string, std::string> result;
  } rows[] = {
      {200, R"({"ok":true,"ref":"AB12CD"})", std::string("AB12CD")},
      // A reference that would forge a log line of its own.
      {200, R"({"ok":true,"ref":"AB12CD\nERROR kvisla: forged"})", std::string("AB12CD\nERROR kvisla: forged")},
      {200, R"({"ok":true})", base::err(std::string("server"))},
      {200, R"({"ok":false,"ref":"AB12CD"})", base::err(std::string("server"))},
      {200, R"({"ref":"AB12CD"})", base::err(std::string("server"))},
      {200, "not json", base::err(std::string("server"))},
      {201, R"({"ok":true,"ref":"AB12CD"})", base::err(std::string("server"))},
      {400, "{}", base::err(std::string("avvist"))},
      {413, "{}", base::err(std::string("avvist"))},
      {429, "{}", base::err(std::string("grense"))},
      {401, "{}", base::err(std::string("server"))},
      {403, "{}", base::err(std::string("server"))},
      {404, "{}", base::err(std::string("server"))},
      {500, "{}", base::err(std::string("server"))},
      {503, "{}", base::err(std::string("server"))},
  };
  for (const Row& row : rows) {
    answer(row.status, row.body);
    EXPECT_EQ(send("Hei"), row.result) << row.status << " " << row.body;
    const auto lines = log_->take();
    ASSERT_EQ(lines.size(), 1u);
    // A 200 whose body is not accepted is logged as refused as well, with status 200.
    if (!row.result) EXPECT_EQ(lines[0], fmt::format("WARN feedback: refused, status {}", row.status));
    else EXPECT_TRUE(lines[0].starts_with("INFO feedback: sent ref=" + base::log_safe_text(*row.result, 200) + " "))
        << lines[0];
    // The caller gets the reference unchanged, line break included, while the log gets an escaped
    // form. A reference therefore cannot start a second log line.
    EXPECT_EQ(lines[0].find('\n'), std::string::npos) << lines[0];
  }
}

// Tells the two ways to `nett` apart by the log line: the time limit passing, and a connection
// that cannot be made.
TEST_F(Feedback, TwentySecondsWithoutAnAnswerIsNett) {
  auto hold = std::make_shared<fakes::Gate>();
  server_.route("POST", "/functions/v1/feedback",
                fakes::Reply::bytes(200, R"({"ok":true,"ref":"AB12CD"})").with_head_held(hold));
  auto sent = runtime_->spawn(kvisl_send_tilbakemelding(*app_, "Hei", ""));
  // The clock may move only once the request has reached the server and is being held there.
  // Advanced earlier, it could pass before the command has started its wait.
  hold->wait_reached();
  // Exactly the default limit, so reaching 20 seconds is already a time-out; no real time is spent
  // waiting.
  clock_.advance(20s);
  auto done = std::move(sent).wait();
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, base::err(std::string("nett")));
  EXPECT_EQ(log_->take(), std::vector<std::string>{"WARN feedback: not sent (timeout=true)"});
  // The held reply is released before the server is stopped.
  hold->open();

  // A refused connection is no time-out.
  server_.stop();
  EXPECT_EQ(send("Hei"), base::err(std::string("nett")));
  EXPECT_EQ(log_->take(), std::vector<std::string>{"WARN feedback: not sent (timeout=false)"});
}

}  // namespace
}  // namespace kvisl
