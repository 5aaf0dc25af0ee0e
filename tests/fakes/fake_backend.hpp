#pragma once
// A loopback stand-in for the hosted back end (127.0.0.1, a free port): the Auth API's token
// endpoint ("/auth/v1/token?grant_type=...") and code check ("/auth/v1/verify"), its sign-up,
// resend, one-time code, recovery, password-change, authorize and logout routes, the account
// deletion's function, the "epostreise" calls, and any other route a test scripts, each
// answering its script in order (the last entry repeats; an unscripted route answers 404). Every
// request is recorded and checked against the client's frame: the publishable key as "apikey",
// "Accept: application/json", and "Content-Length: 0" when there is no body; what breaks it is
// answered 400 and listed in faults(). A loose route (what a browser or a bare probe sends) is
// only recorded.
//
//   fakes::FakeBackend backend;
//   backend.script_token("refresh_token", {fakes::BackendReply::json(200, fakes::token_json({.access_token = "A"}))});
//   ... client with BackendConfig{backend.base_url(), fakes::FakeBackend::kKey} ...
//   EXPECT_EQ(backend.count("/auth/v1/token", "refresh_token"), 1u);
//   EXPECT_TRUE(backend.faults().empty());
//
// Besides, a REST layer of tables and remote functions: each table keeps JSON rows per user of the
// bearer token (an unknown token answers 401), unique on its key columns, and answers GET with
// `select`, `order`, `limit`, `offset` and the filters `eq.` and `in.()`, DELETE with the filters,
// and POST of an array (or one object) with `on_conflict` and `Prefer: resolution=merge-duplicates`
// (a repeated key without it answers 409) and `return=representation|minimal`. An interception
// answers in place of the table where it gives a reply (a status, a stall, a bad body).
//
//   backend.add_user("token-1", "user-1");
//   backend.add_table("ordliste", {"nokkel"});
//   backend.put_row("ordliste", "user-1", R"({"nokkel":"ki","skrevet":"KI","uttale":[],"type":"ord","pa":true})");
//   backend.intercept("GET", "/rest/v1/ordliste", [](const fakes::RecordedRequest&, std::size_t nth) {
//     return nth == 2 ? std::optional(fakes::BackendReply::json(503, "{}")) : std::nullopt; });
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_http.hpp"
#include "base/json.hpp"
#include "gate.hpp"

namespace fakes {

struct BackendReply {
  int status = 200;
  std::string body;
  HeaderList headers;  // "Content-Type: application/json" unless given
  std::chrono::milliseconds delay{0};
  // The head waits for this gate (a back end that holds its answer until the test says so).
  std::shared_ptr<Gate> hold_head;

  static BackendReply json(int status, std::string body);
  // A redirect with no body, as the authorize address answers.
  static BackendReply redirect(int status, std::string location);
  BackendReply& with_header(std::string name, std::string value);
  BackendReply& with_delay(std::chrono::milliseconds d);
  BackendReply& with_head_held(std::shared_ptr<Gate> gate);
};

// A token answer's members; absent optionals are left out of the text.
struct TokenFields {
  std::string access_token = "access-1";
  std::string refresh_token = "refresh-1";
  std::optional<std::int64_t> expires_in = 3600;
  std::optional<std::int64_t> expires_at;
  bool with_user = true;
  std::string user_id = "user-1";
  std::optional<std::string> email;
  // The user's "user_metadata" as JSON text; empty: left out.
  std::string metadata;
};
std::string token_json(const TokenFields& fields);

class FakeBackend {
 public:
  // The key a client of a build without its own key sends.
  static constexpr std::string_view kKey = "kvisla_publishable_test_key_000000000000000000";

  explicit FakeBackend(std::string key = std::string(kKey));
  ~FakeBackend();
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;

  // "http://127.0.0.1:{port}": the project address of a test's BackendConfig.
  std::string base_url() const;

  void script_token(std::string grant_type, std::vector<BackendReply> replies);
  void script_verify(std::vector<BackendReply> replies);
  // The Auth API's other routes the sign-in commands call: the sign-up, a new confirmation code,
  // the one-time code, the recovery code (all POST) and the password change (PUT /auth/v1/user).
  void script_signup(std::vector<BackendReply> replies) { script("POST", "/auth/v1/signup", std::move(replies)); }
  void script_resend(std::vector<BackendReply> replies) { script("POST", "/auth/v1/resend", std::move(replies)); }
  void script_otp(std::vector<BackendReply> replies) { script("POST", "/auth/v1/otp", std::move(replies)); }
  void script_recover(std::vector<BackendReply> replies) { script("POST", "/auth/v1/recover", std::move(replies)); }
  void script_user_update(std::vector<BackendReply> replies) { script("PUT", "/auth/v1/user", std::move(replies)); }
  // Another route (exact path, no query), for the Parts that add their calls.
  void script(std::string method, std::string path, std::vector<BackendReply> replies);
  // A route whose requests are recorded but not held to the client's frame: what a browser or a
  // bare probe sends (the test reads their headers itself).
  void script_loose(std::string method, std::string path, std::vector<BackendReply> replies);
  // The browser sign-in's routes: the authorize address (the frame not checked) and the sign-out
  // of one session.
  void script_authorize(std::vector<BackendReply> replies) {
    script_loose("GET", "/auth/v1/authorize", std::move(replies));
  }
  void script_logout(std::vector<BackendReply> replies) { script("POST", "/auth/v1/logout", std::move(replies)); }
  // The account deletion's server function.
  void script_delete_account(std::vector<BackendReply> replies) {
    script("POST", "/rest/v1/rpc/kvisla_slett_konto", std::move(replies));
  }
  // "/functions/v1/epostreise/{name}": "kanal", "nyheter" (loose: its signed-out call sends no
  // Accept), "samtykke".
  void script_epostreise(const std::string& name, std::vector<BackendReply> replies) {
    if (name == "nyheter") script_loose("POST", "/functions/v1/epostreise/" + name, std::move(replies));
    else script("POST", "/functions/v1/epostreise/" + name, std::move(replies));
  }

  std::vector<RecordedRequest> requests() const;
  // Requests of a path (and, when given, of a grant type).
  std::size_t count(std::string_view path, std::string_view grant_type = {}) const;
  void wait_requests(std::size_t n) const;
  std::vector<std::string> faults() const;

  // Bearer token -> user of the REST layer.
  void add_user(std::string token, std::string user_id);
  // A table at "/rest/v1/{name}", unique per user on the key columns.
  void add_table(std::string name, std::vector<std::string> key_columns);
  // A row as JSON text (an object), stored as given.
  void put_row(const std::string& table, const std::string& user, std::string_view row_json);
  // The user's rows as compact JSON texts, in the table's order (insertion, replacements in place).
  std::vector<std::string> table_rows(const std::string& table, const std::string& user) const;
  // A remote function at "/rest/v1/rpc/{name}" (POST), answered by the handler with the token's user.
  using RpcHandler = std::function<BackendReply(const std::string& user, const RecordedRequest&)>;
  void add_function(std::string name, RpcHandler handler);
  // The notes table "notat", unique per user on "id" (the sync's conflict target "user_id,id").
  void add_notes_table() { add_table("notat", {"id"}); }
  // The minutes table "mote_referat", unique on "user_id,mote_id". A table whose key columns hold
  // "user_id" keeps that column as the token's user; a filter on it compares with that user.
  void add_minutes_table() { add_table("mote_referat", {"user_id", "mote_id"}); }
  // A remote function that answers its replies in order (the last repeats), whoever calls; the
  // team functions "kvisla_team_mapper" and "kvisla_team_referater" among them.
  void script_function(std::string name, std::vector<BackendReply> replies);
  // "/auth/v1/user" of the REST layer's users: GET answers the token's user with its metadata;
  // PUT {"data": {...}} merges those members into the metadata and answers the user.
  void add_auth_user_endpoint();
  // A user's metadata as a JSON object text ("{}" until set).
  void set_user_metadata(const std::string& user, std::string_view object_json);
  std::string user_metadata(const std::string& user) const;
  // Asked before a table or function answers its nth request (from 0) of that method and path.
  using Intercept = std::function<std::optional<BackendReply>(const RecordedRequest&, std::size_t nth)>;
  void intercept(std::string method, std::string path, Intercept fn);

  FakeHttpServer& http() { return server_; }
  // Opens every held head and stops the server.
  void stop();

 private:
  void ensure_route(const std::string& method, const std::string& path);
  Reply answer(const std::string& key, const RecordedRequest& request);

  Reply rest(const std::string& method, const std::string& path, const RecordedRequest& request);
  Reply table_answer(const std::string& method, const std::string& table, const std::string& user,
                     const RecordedRequest& request);
  Reply auth_user_answer(const std::string& method, const std::string& user, const RecordedRequest& request);
  Reply to_reply(const BackendReply& chosen) const;
  std::optional<std::string> frame_fault(const RecordedRequest& request) const;

  struct Table {
    std::vector<std::string> keys;
    std::map<std::string, std::vector<base::json::Value>> rows;  // user -> rows
  };

  std::string key_;
  FakeHttpServer server_;
  std::map<std::string, std::string> users_;
  std::map<std::string, Table> tables_;
  std::map<std::string, RpcHandler> functions_;
  std::map<std::string, base::json::Value> metadata_;  // user -> user_metadata
  std::map<std::string, Intercept> intercepts_;
  std::map<std::string, std::size_t> seen_;
  mutable std::mutex mutex_;
  // Scripts by "METHOD path" or "METHOD path?grant", with the index of the next answer.
  struct Script {
    std::vector<BackendReply> replies;
    std::size_t next = 0;
  };
  std::map<std::string, Script> scripts_;
  std::map<std::string, bool> routed_;
  std::map<std::string, bool> loose_;
  std::vector<std::string> faults_;
};

}  // namespace fakes
