/*
 * Answers the HTTP requests of a client under test from state that the test sets up beforehand.
 * Scripted routes go through answer(), which picks the next reply of a script; tables, remote
 * functions and the user endpoint go through rest(), which finds the user by bearer token and
 * hands the request on. Both check the request's frame first and turn a chosen BackendReply into
 * the server's Reply with to_reply(). One mutex guards the scripts, tables, users and faults,
 * since handlers and the test both use them. It is not recursive, so a method that locks it must
 * not be called with it held.
 */
#include "fake_backend.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "base/encoding.hpp"
#include "base/json.hpp"

namespace fakes {

namespace {

// Walks the pairs between '&' and returns the text after the first '=' of the first pair with that
// name, still percent-encoded. From "a=1&grant_type=pkce" the name grant_type gives "pkce". A name
// without '=' and an absent name both give an empty string.
std::string query_param(std::string_view query, std::string_view name) {
  std::size_t at = 0;
  while (at <= query.size()) {
    // find gives npos at the last pair; min turns that into the query's end, so at becomes size +
    // 1 and the loop stops.
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, end - at);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    at = end + 1;
  }
  return {};
}

}  // namespace

// Sets no Content-Type here; to_reply() adds it when no header of that name was given.
BackendReply BackendReply::json(int status, std::string body) {
  BackendReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

BackendReply BackendReply::redirect(int status, std::string location) {
  BackendReply r = json(status, "");
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Appends without looking for an earlier header of the same name. Returning the reply itself lets
// calls be chained.
BackendReply& BackendReply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

BackendReply& BackendReply::with_delay(std::chrono::milliseconds d) {
  delay = d;
  return *this;
}

BackendReply& BackendReply::with_head_held(std::shared_ptr<Gate> gate) {
  hold_head = std::move(gate);
  return *this;
}

// Builds the text by hand so that absent members leave no trace. The strings are quoted and
// escaped, but metadata goes in verbatim, so it must be valid JSON itself. email and metadata
// belong to the user object and are dropped when with_user is false.
std::string token_json(const TokenFields& f) {
  using base::json::quote;
  std::string out = "{\"access_token\":" + quote(f.access_token);
  if (f.expires_in) out += fmt::format(",\"expires_in\":{}", *f.expires_in);
  if (f.expires_at) out += fmt::format(",\"expires_at\":{}", *f.expires_at);
  out += ",\"refresh_token\":" + quote(f.refresh_token) + ",\"token_type\":\"bearer\"";
  if (f.with_user) {
    out += ",\"user\":{\"id\":" + quote(f.user_id);
    if (f.email) out += ",\"email\":" + quote(*f.email);
    if (!f.metadata.empty()) out += ",\"user_metadata\":" + f.metadata;
    out += "}";
  }
  return out + "}";
}

// These two routes exist from the start because script_token() and script_verify() store a script
// without registering a route.
FakeBackend::FakeBackend(std::string key) : key_(std::move(key)) {
  ensure_route("POST", "/auth/v1/token");
  ensure_route("POST", "/auth/v1/verify");
}

// The explicit stop matters because server_ is declared before mutex_ and the scripts: members are
// destroyed in reverse order, so those would be gone while the server still existed with handlers
// that use them.
FakeBackend::~FakeBackend() { stop(); }

void FakeBackend::stop() { server_.stop(); }

// The server's address for "/" ends in a slash; it is removed so that a path such as
// "/auth/v1/token" can be appended directly.
std::string FakeBackend::base_url() const {
  std::string url = server_.url("/");
  url.pop_back();
  return url;
}

// Registers a route once, however often it is scripted. It takes the mutex itself, so callers call
// it before they lock.
void FakeBackend::ensure_route(const std::string& method, const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (routed_[method + " " + path]) return;
    routed_[method + " " + path] = true;
  }
  server_.route(method, path, [this, method, path](const RecordedRequest& request) {
    std::string key = method + " " + path;
    // The token endpoint has one route but a script per grant type, so the grant joins the key:
    // "POST /auth/v1/token?refresh_token". The key must match the one script_token() builds.
    if (path == "/auth/v1/token") key += "?" + query_param(request.query, "grant_type");
    return answer(key, request);
  });
}

// Collects all the wrong headers of a request into one line, such as "POST /auth/v1/verify:
// apikey, Accept", or returns nothing when the frame holds. A missing header counts as wrong. It
// reads just the request and key_ and takes no lock, so callers may hold the mutex.
std::optional<std::string> FakeBackend::frame_fault(const RecordedRequest& request) const {
  std::vector<std::string> wrong;
  if (request.header("apikey") != key_) wrong.push_back("apikey");
  if (request.header("accept") != "application/json") wrong.push_back("Accept");
  // This holds for every method, so a GET without a body must send the zero length too.
  if (request.body.empty() && request.header("content-length") != "0") wrong.push_back("Content-Length: 0");
  // The comparison is exact: a value with a charset parameter is a fault.
  if (!request.body.empty() && request.header("content-type") != "application/json") wrong.push_back("Content-Type");
  if (wrong.empty()) return std::nullopt;
  std::string all;
  for (const auto& w : wrong) all += (all.empty() ? "" : ", ") + w;
  return fmt::format("{} {}: {}", request.method, request.target, all);
}

// Takes no lock, which is why it can be called both with the mutex held and without it.
Reply FakeBackend::to_reply(const BackendReply& chosen) const {
  Reply reply = Reply::bytes(chosen.status, chosen.body, chosen.headers);
  bool typed = false;
  // Header names are case-insensitive in HTTP, so a script's "content-type" also suppresses the
  // default.
  for (const auto& [name, value] : chosen.headers) typed = typed || base::ascii_equal_ignoring_case(name, "content-type");
  if (!typed) reply.with_header("Content-Type", "application/json");
  if (chosen.delay.count() > 0) reply.with_delay(chosen.delay);
  if (chosen.hold_head) reply.with_head_held(chosen.hold_head);
  return reply;
}

// Looks up the script under the key the route built. The 404 stays as the answer when there is no
// script or its list is empty.
Reply FakeBackend::answer(const std::string& key, const RecordedRequest& request) {
  BackendReply chosen = BackendReply::json(404, R"({"error_code":"not_found","msg":"no such route"})");
  {
    std::lock_guard lock(mutex_);
    // A request with a fault returns before the script is touched, so it does not use up a reply.
    if (auto fault = loose_[key] ? std::nullopt : frame_fault(request)) {
      faults_.push_back(std::move(*fault));
      return Reply::bytes(400, R"({"error_code":"bad_frame"})", {{"Content-Type", "application/json"}});
    }
    auto it = scripts_.find(key);
    if (it != scripts_.end() && !it->second.replies.empty()) {
      Script& s = it->second;
      // next keeps counting past the end and min holds the index at the last entry: with two
      // replies, requests get entries 0, 1, 1 and so on. The reply is copied, so it outlives the
      // lock even if the script is replaced meanwhile.
      chosen = s.replies[std::min(s.next, s.replies.size() - 1)];
      ++s.next;
    }
  }
  return to_reply(chosen);
}

void FakeBackend::script_token(std::string grant_type, std::vector<BackendReply> replies) {
  std::lock_guard lock(mutex_);
  // Scripting the same grant again replaces the old list and starts at its first reply.
  scripts_["POST /auth/v1/token?" + grant_type] = Script{std::move(replies), 0};
}

void FakeBackend::script_verify(std::vector<BackendReply> replies) {
  std::lock_guard lock(mutex_);
  scripts_["POST /auth/v1/verify"] = Script{std::move(replies), 0};
}

void FakeBackend::script(std::string method, std::string path, std::vector<BackendReply> replies) {
  ensure_route(method, path);
  std::lock_guard lock(mutex_);
  scripts_[method + " " + path] = Script{std::move(replies), 0};
}

// The flag and the script are set under one lock, so no request sees the new script while still
// being held to the frame.
void FakeBackend::script_loose(std::string method, std::string path, std::vector<BackendReply> replies) {
  ensure_route(method, path);
  std::lock_guard lock(mutex_);
  loose_[method + " " + path] = true;
  scripts_[method + " " + path] = Script{std::move(replies), 0};
}

std::vector<RecordedRequest> FakeBackend::requests() const { return server_.requests(); }

std::size_t FakeBackend::count(std::string_view path, std::string_view grant_type) const {
  std::size_t n = 0;
  for (const auto& r : server_.requests()) {
    // The target carries the query, so it is cut at '?' before the comparison; without one, find
    // gives npos and the whole target is compared.
    if (r.target.substr(0, r.target.find('?')) != path) continue;
    if (!grant_type.empty() && query_param(r.query, "grant_type") != grant_type) continue;
    ++n;
  }
  return n;
}

void FakeBackend::wait_requests(std::size_t n) const { server_.wait_requests(n); }

std::vector<std::string> FakeBackend::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

}  // namespace fakes

// The REST layer.
namespace fakes {

namespace {

// Keeps the order and repeats of the query's pairs, so two filters on one column both apply. An
// empty query gives no pairs.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t at = 0;
  while (at < query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, end - at);
    const std::size_t eq = pair.find('=');
    // Decoding comes after the cut, so an encoded '&' or '=' inside a value does not split it.
    pairs.emplace_back(base::form_decode(pair.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : base::form_decode(pair.substr(eq + 1)));
    at = end + 1;
  }
  return pairs;
}

// Keeps empty parts, and an empty text gives one empty part, so the result has at least one
// element.
std::vector<std::string> split(std::string_view text, char by) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(by, at), text.size());
    parts.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// A column's value as the filters and the order compare it.
std::string column_text(const base::json::Value& row, const std::string& column) {
  const base::json::Value* v = row.find(column);
  if (v == nullptr || v->is_null()) return {};
  return v->is_string() ? v->as_string() : base::json::to_string(*v);
}

// The owner column, where a row does not hold it, is the user whose rows these are.
bool matches(const base::json::Value& row, const std::vector<std::pair<std::string, std::string>>& filters,
             const std::string& user) {
  // All filters must hold, so a row passes when there are none.
  for (const auto& [column, expr] : filters) {
    const std::string value = column == "user_id" && row.find(column) == nullptr ? user : column_text(row, column);
    if (expr.rfind("eq.", 0) == 0) {
      if (value != expr.substr(3)) return false;
    } else if (expr.rfind("in.(", 0) == 0 && expr.back() == ')') {
      bool any = false;
      // The offsets drop "in.(" and the closing bracket: "in.(a,b)" has 8 characters, so 3 are
      // taken from position 4, giving "a,b".
      for (const auto& option : split(std::string_view(expr).substr(4, expr.size() - 5), ','))
        any = any || option == value;
      if (!any) return false;
    } else {
      // An operator other than these two matches no row, so a DELETE with one removes nothing.
      return false;
    }
  }
  return true;
}

// The doubled braces are literal braces for fmt; code and message are quoted as JSON strings.
BackendReply rest_error(int status, std::string_view code, std::string_view message) {
  return BackendReply::json(status, fmt::format(R"({{"code":{},"message":{}}})", base::json::quote(code),
                                                base::json::quote(message)));
}

}  // namespace

void FakeBackend::add_user(std::string token, std::string user_id) {
  std::lock_guard lock(mutex_);
  users_[std::move(token)] = std::move(user_id);
}

void FakeBackend::add_table(std::string name, std::vector<std::string> key_columns) {
  const std::string path = "/rest/v1/" + name;
  {
    std::lock_guard lock(mutex_);
    // Sets the keys and leaves the rows alone, so rows put in before the table was added stay.
    tables_[name].keys = std::move(key_columns);
  }
  // PATCH has no handling in table_answer(), so it is routed just to get the 405 there.
  for (const char* method : {"GET", "POST", "DELETE", "PATCH"}) {
    server_.route(method, path, [this, method = std::string(method), path](const RecordedRequest& request) {
      return rest(method, path, request);
    });
  }
}

// The text must be valid JSON, since the parse result is dereferenced unchecked. Key columns are
// not compared, so a second row with the same key is simply appended.
void FakeBackend::put_row(const std::string& table, const std::string& user, std::string_view row_json) {
  std::lock_guard lock(mutex_);
  tables_[table].rows[user].push_back(*base::json::parse(row_json));
}

std::vector<std::string> FakeBackend::table_rows(const std::string& table, const std::string& user) const {
  std::lock_guard lock(mutex_);
  // Looks up with find rather than operator[], so asking about an unknown table or user gives an
  // empty list and creates nothing.
  auto t = tables_.find(table);
  if (t == tables_.end()) return {};
  auto rows = t->second.rows.find(user);
  std::vector<std::string> out;
  if (rows != t->second.rows.end())
    for (const auto& row : rows->second) out.push_back(base::json::to_string(row));
  return out;
}

void FakeBackend::add_function(std::string name, RpcHandler handler) {
  const std::string path = "/rest/v1/rpc/" + name;
  {
    std::lock_guard lock(mutex_);
    functions_[path] = std::move(handler);
  }
  server_.route("POST", path, [this, path](const RecordedRequest& request) { return rest("POST", path, request); });
}

// The script and its own mutex are shared with the handler, because rest() runs copies of the
// handler without holding mutex_; shared pointers let all copies advance one index.
void FakeBackend::script_function(std::string name, std::vector<BackendReply> replies) {
  auto script = std::make_shared<Script>(Script{std::move(replies), 0});
  auto mutex = std::make_shared<std::mutex>();
  add_function(std::move(name), [script, mutex](const std::string&, const RecordedRequest&) {
    std::lock_guard lock(*mutex);
    if (script->replies.empty()) return BackendReply::json(404, R"({"code":"PGRST202","message":"no such function"})");
    const BackendReply& chosen = script->replies[std::min(script->next, script->replies.size() - 1)];
    ++script->next;
    return chosen;
  });
}

void FakeBackend::intercept(std::string method, std::string path, Intercept fn) {
  std::lock_guard lock(mutex_);
  intercepts_[method + " " + path] = std::move(fn);
}

// Works in a fixed order: frame check, interception, token, then user endpoint, function or table.
// What it needs is copied under the lock, and the interception and function run after it is
// released, so they may call this object's methods without a deadlock.
Reply FakeBackend::rest(const std::string& method, const std::string& path, const RecordedRequest& request) {
  Intercept intercept;
  std::size_t nth = 0;
  RpcHandler function;
  std::string user;
  {
    std::lock_guard lock(mutex_);
    if (auto fault = frame_fault(request)) {
      faults_.push_back(std::move(*fault));
      return Reply::bytes(400, R"({"error_code":"bad_frame"})", {{"Content-Type", "application/json"}});
    }
    const std::string key = method + " " + path;
    // Counts from the first well-formed request of this method and path, whether or not an
    // interception was set then. One added after two requests first sees nth as 2. Requests with a
    // fault are not counted.
    nth = seen_[key]++;
    if (auto it = intercepts_.find(key); it != intercepts_.end()) intercept = it->second;
    if (auto it = functions_.find(path); it != functions_.end()) function = it->second;
    const auto auth = request.header("authorization").value_or("");
    if (auth.rfind("Bearer ", 0) == 0) {
      if (auto u = users_.find(auth.substr(7)); u != users_.end()) user = u->second;
    }
  }
  if (intercept) {
    // This comes before the token check, so an interception can also answer a request with an
    // unknown token. When it returns nothing, the request goes on as usual.
    if (auto reply = intercept(request, nth)) return to_reply(*reply);
  }
  // An empty user stands for a missing header, another scheme or an unknown token, so a token must
  // not be registered with an empty user id.
  if (user.empty()) return to_reply(rest_error(401, "PGRST301", "JWT invalid"));
  if (path == "/auth/v1/user") return auth_user_answer(method, user, request);
  if (function) return to_reply(function(user, request));
  // Paths that get here were registered by add_table(), so the prefix is there to be cut off.
  return table_answer(method, path.substr(std::string_view("/rest/v1/").size()), user, request);
}

void FakeBackend::add_auth_user_endpoint() {
  for (const char* method : {"GET", "PUT"}) {
    server_.route(method, "/auth/v1/user", [this, method = std::string(method)](const RecordedRequest& request) {
      return rest(method, "/auth/v1/user", request);
    });
  }
}

// Replaces the whole metadata, unlike the PUT, which merges. The text must be valid JSON, as the
// parse result is dereferenced unchecked.
void FakeBackend::set_user_metadata(const std::string& user, std::string_view object_json) {
  std::lock_guard lock(mutex_);
  metadata_[user] = *base::json::parse(object_json);
}

std::string FakeBackend::user_metadata(const std::string& user) const {
  std::lock_guard lock(mutex_);
  auto it = metadata_.find(user);
  return it == metadata_.end() ? "{}" : base::json::to_string(it->second);
}

Reply FakeBackend::auth_user_answer(const std::string& method, const std::string& user, const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  base::json::Value& metadata = metadata_[user];
  // A user without stored metadata has a fresh, non-object value here, so it becomes an empty
  // object before members are set on it.
  if (!metadata.is_object()) metadata = base::json::Value::object();
  if (method == "PUT") {
    auto body = base::json::parse(request.body);
    const base::json::Value* data = body && body->is_object() ? body->find("data") : nullptr;
    if (data == nullptr || !data->is_object())
      return to_reply(BackendReply::json(400, R"({"error_code":"validation_failed","msg":"no data"})"));
    // The merge goes one level deep: with {"a":1,"b":{"x":1}} stored, sending {"b":{"y":2}} leaves
    // a and replaces b whole.
    for (const auto& member : data->as_object()) metadata.set(member.key, member.value);
  }
  base::json::Value out = base::json::Value::object();
  out.set("id", user);
  out.set("aud", "authenticated");
  out.set("user_metadata", metadata);
  return to_reply(BackendReply::json(200, base::json::to_string(out)));
}

// Reads the query and Prefer header first, then works on the user's rows under the lock until the
// reply is built, so each request sees and leaves a consistent table. Rows of other users are out
// of reach, as the lookup starts from the token's user.
Reply FakeBackend::table_answer(const std::string& method, const std::string& table, const std::string& user,
                                const RecordedRequest& request) {
  std::vector<std::pair<std::string, std::string>> filters;
  std::vector<std::string> select;
  std::string order;
  std::optional<std::size_t> limit;
  std::size_t offset = 0;
  std::vector<std::string> conflict;
  for (auto& [name, value] : query_pairs(request.query)) {
    if (name == "select") {
      // An empty select means whole rows, which is also what "*" asks for.
      if (value != "*") select = split(value, ',');
    } else if (name == "order") {
      order = value;
    } else if (name == "limit") {
      limit = std::stoul(value);
    } else if (name == "offset") {
      offset = std::stoul(value);
    } else if (name == "on_conflict") {
      conflict = split(value, ',');
    } else {
      // Any name not known above is taken as a column to filter on.
      filters.emplace_back(name, value);
    }
  }
  const std::string prefer = request.header("prefer").value_or("");
  const bool merge = prefer.find("resolution=merge-duplicates") != std::string::npos;
  const bool representation = prefer.find("return=representation") != std::string::npos;

  std::lock_guard lock(mutex_);
  Table& t = tables_[table];
  std::vector<base::json::Value>& rows = t.rows[user];

  // Columns come out in the order of the select, and one the row lacks is left out rather than set
  // to null.
  auto project = [&](const base::json::Value& row) {
    if (select.empty()) return row;
    base::json::Value out = base::json::Value::object();
    for (const auto& column : select)
      if (const auto* v = row.find(column)) out.set(column, *v);
    return out;
  };

  if (method == "GET") {
    // Pointers avoid copying rows for the sort; they stay valid because the lock is held and rows
    // does not change in this branch.
    std::vector<const base::json::Value*> chosen;
    for (const auto& row : rows)
      if (matches(row, filters, user)) chosen.push_back(&row);
    if (!order.empty()) {
      auto parts = split(order, '.');
      const bool desc = parts.size() > 1 && parts[1] == "desc";
      // Values compare as text, so "10" sorts before "9". Descending swaps the operands instead of
      // reversing the result, so rows with equal values keep their insertion order either way.
      std::stable_sort(chosen.begin(), chosen.end(), [&](const auto& a, const auto& b) {
        return desc ? column_text(*b, parts[0]) < column_text(*a, parts[0])
                    : column_text(*a, parts[0]) < column_text(*b, parts[0]);
      });
    }
    base::json::Value out = base::json::Value::array();
    // Offset and limit apply after filtering and sorting: with five matches, offset 1 and limit 2
    // give the second and third.
    for (std::size_t i = offset; i < chosen.size() && (!limit || i < offset + *limit); ++i)
      out.as_array().push_back(project(*chosen[i]));
    return to_reply(BackendReply::json(200, base::json::to_string(out)));
  }
  if (method == "DELETE") {
    base::json::Value removed = base::json::Value::array();
    std::vector<base::json::Value> kept;
    for (auto& row : rows) {
      // The match is tested before the row is moved to either list. Without filters every row
      // matches, so the user's table is emptied.
      if (matches(row, filters, user)) {
        removed.as_array().push_back(std::move(row));
      } else {
        kept.push_back(std::move(row));
      }
    }
    rows = std::move(kept);
    return representation ? to_reply(BackendReply::json(200, base::json::to_string(removed)))
                          : to_reply(BackendReply::json(204, ""));
  }
  if (method == "POST") {
    auto body = base::json::parse(request.body);
    if (!body || !(body->is_array() || body->is_object())) return to_reply(rest_error(400, "PGRST102", "Empty or invalid json"));
    // A single object becomes a batch of one, so both forms take the same path below.
    std::vector<base::json::Value> sent = body->is_array() ? body->as_array() : std::vector<base::json::Value>{*body};
    // The owner column is the token's user's, whatever the row says.
    std::vector<std::string> keys;
    // user_id is left out of the comparison because these rows already belong to one user: a
    // conflict target "user_id,id" compares just id.
    for (const auto& c : conflict.empty() ? t.keys : conflict)
      if (c != "user_id") keys.push_back(c);
    const bool keeps_owner = std::find(t.keys.begin(), t.keys.end(), "user_id") != t.keys.end();
    auto same_key = [&](const base::json::Value& a, const base::json::Value& b) {
      for (const auto& k : keys)
        if (column_text(a, k) != column_text(b, k)) return false;
      // With no key columns left, no two rows count as the same and each one sent is appended.
      return !keys.empty();
    };
    // One batch is one transaction: a refused row keeps every row of it out.
    std::vector<base::json::Value> next = rows;
    base::json::Value written = base::json::Value::array();
    for (auto& row : sent) {
      if (!row.is_object()) return to_reply(rest_error(400, "PGRST102", "All object keys must match"));
      if (keeps_owner) {
        row.set("user_id", base::json::Value(user));
      } else {
        row.erase("user_id");
      }
      bool replaced = false;
      for (std::size_t i = 0; i < next.size(); ++i) {
        // next also holds the rows already taken from this batch, so a key repeated within one
        // batch is a duplicate too: a 409 without merge, otherwise the later row wins.
        if (!same_key(next[i], row)) continue;
        if (!merge) return to_reply(rest_error(409, "23505", "duplicate key value violates unique constraint"));
        // Merging puts the new row whole in the old one's place, so columns that the new row lacks
        // are gone afterwards.
        next[i] = row;
        replaced = true;
        break;
      }
      if (!replaced) next.push_back(row);
      written.as_array().push_back(row);
    }
    // Reached when the whole batch was accepted; the error returns above leave rows as they were.
    rows = std::move(next);
    return representation ? to_reply(BackendReply::json(201, base::json::to_string(written)))
                          : to_reply(BackendReply::json(201, ""));
  }
  return to_reply(rest_error(405, "PGRST117", "Unsupported HTTP method"));
}

}  // namespace fakes
