/*
 * Plays the HTTP side of two calendar providers, so a client can fetch tokens and page through
 * events against canned data. The constructor binds the routes: token requests run through
 * token_answer, event reads through read_answer. The two meet in accepted_, where token_answer
 * puts each access token it issues and read_answer looks up the caller's bearer. Setters and
 * handlers share their state under mutex_, while gates are waited on with the lock released, so a
 * test can still inspect or reconfigure the fake during a held answer.
 */
#include "fake_calendar.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "base/encoding.hpp"
#include "base/json.hpp"

namespace fakes {

namespace {

constexpr std::string_view kGraphPath = "/v1.0/me/calendarView";
constexpr std::string_view kGooglePath = "/calendar/v3/calendars/primary/events";

std::string attendees_json(const std::vector<std::pair<std::string, std::string>>& attendees, bool graph) {
  std::string out = "[";
  for (const auto& [name, address] : attendees) {
    // A size above 1 means something already follows the opening bracket, so no comma precedes the
    // first attendee and an empty list gives "[]".
    if (out.size() > 1) out += ',';
    out += graph ? fmt::format(R"({{"type":"required","emailAddress":{{"name":{},"address":{}}}}})",
                               base::json::quote(name), base::json::quote(address))
                 : fmt::format(R"({{"displayName":{},"email":{}}})", base::json::quote(name), base::json::quote(address));
  }
  return out + "]";
}

Reply json_reply(int status, std::string body) {
  return Reply::bytes(status, std::move(body), {{"Content-Type", "application/json"}});
}

}  // namespace

// Splits at '&' first and decodes afterwards, so an encoded '&' or '=' inside a value survives.
// For "a=1&a=2&b" the result is a="1" and b="": emplace ignores the second a, and a pair without
// '=' gets an empty value. Only the first '=' splits, so "a=b=c" gives a="b=c".
std::map<std::string, std::string> decode_form(std::string_view text) {
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    out.emplace(base::form_decode(pair.substr(0, eq)), eq == std::string_view::npos ? "" : base::form_decode(pair.substr(eq + 1)));
  }
  return out;
}

CalendarTokenReply CalendarTokenReply::tokens(const CalendarTokenFields& f) {
  using base::json::quote;
  std::string body = "{\"access_token\":" + quote(f.access_token) + ",\"token_type\":\"Bearer\"";
  // An unset optional leaves its member out of the JSON altogether rather than writing null, which
  // lets a test play a server that sends no refresh token or lifetime.
  if (f.refresh_token) body += ",\"refresh_token\":" + quote(*f.refresh_token);
  if (f.expires_in) body += fmt::format(",\"expires_in\":{}", *f.expires_in);
  if (f.scope) body += ",\"scope\":" + quote(*f.scope);
  if (f.id_token) body += ",\"id_token\":" + quote(*f.id_token);
  return raw(200, body + "}");
}

CalendarTokenReply CalendarTokenReply::error(int status, std::string code) {
  return raw(status, "{\"error\":" + base::json::quote(code) + "}");
}

CalendarTokenReply CalendarTokenReply::raw(int status, std::string body, std::string content_type) {
  CalendarTokenReply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

// The payload is encoded as given, without being parsed, so malformed JSON can be wrapped too.
std::string id_token_with(std::string_view payload_json) {
  return base::base64url_encode(std::string_view(R"({"alg":"none"})")) + "." + base::base64url_encode(payload_json) +
         ".signature";
}

std::string graph_event(std::string_view id, std::string_view subject, std::string_view start, std::string_view end,
                        const std::vector<std::pair<std::string, std::string>>& attendees) {
  using base::json::quote;
  // The zone is a separate field here, so start and end are expected without an offset. Doubled
  // braces are fmt's escape for literal ones.
  return fmt::format(
      R"({{"id":{},"subject":{},"start":{{"dateTime":{},"timeZone":"UTC"}},"end":{{"dateTime":{},"timeZone":"UTC"}},)"
      R"("isAllDay":false,"isCancelled":false,"responseStatus":{{"response":"accepted"}},"attendees":{}}})",
      quote(id), quote(subject), quote(start), quote(end), attendees_json(attendees, true));
}

std::string google_event(std::string_view id, std::string_view summary, std::string_view start, std::string_view end,
                         const std::vector<std::pair<std::string, std::string>>& attendees) {
  using base::json::quote;
  // No zone field is written, so each time string has to carry its own offset.
  return fmt::format(R"({{"id":{},"summary":{},"status":"confirmed","start":{{"dateTime":{}}},"end":{{"dateTime":{}}},)"
                     R"("attendees":{}}})",
                     quote(id), quote(summary), quote(start), quote(end), attendees_json(attendees, false));
}

FakeCalendar::FakeCalendar() {
  // Starts with one default success, so token requests work before any script is set. token_answer
  // needs at least one entry: its at() throws on an empty script.
  token_script_.push_back(CalendarTokenReply::tokens({}));
  // Both token paths share one handler, and with it one script position and one list of recorded
  // forms.
  for (const char* path : {"/common/oauth2/v2.0/token", "/token"})
    server_.route("POST", path, [this](const RecordedRequest& r) { return token_answer(r); });
  server_.route("POST", "/revoke", [this](const RecordedRequest& r) {
    std::lock_guard lock(mutex_);
    revoke_forms_.push_back(decode_form(r.body));
    return json_reply(200, "{}");
  });
  server_.route("GET", std::string(kGraphPath), [this](const RecordedRequest& r) { return read_answer(r, true); });
  server_.route("GET", std::string(kGooglePath), [this](const RecordedRequest& r) { return read_answer(r, false); });
}

// server_ is declared first and therefore destroyed last. Stopping it here keeps its handlers,
// which capture this, from running after mutex_ and the lists are gone.
FakeCalendar::~FakeCalendar() { stop(); }

std::string FakeCalendar::origin() const { return server_.url(""); }

void FakeCalendar::script_tokens(std::vector<CalendarTokenReply> replies) {
  std::lock_guard lock(mutex_);
  token_script_ = std::move(replies);
  // Without the reset a new script would begin at the old position and skip its first entries.
  token_next_ = 0;
}

std::vector<std::map<std::string, std::string>> FakeCalendar::token_forms() const {
  std::lock_guard lock(mutex_);
  return token_forms_;
}

std::vector<std::map<std::string, std::string>> FakeCalendar::revoke_forms() const {
  std::lock_guard lock(mutex_);
  return revoke_forms_;
}

// page_size must be at least 1: with 0 each page is empty, yet a next link is still offered as
// long as there are events.
void FakeCalendar::set_graph_events(std::vector<std::string> events, std::size_t page_size) {
  std::lock_guard lock(mutex_);
  graph_events_ = std::move(events);
  graph_page_ = page_size;
}

void FakeCalendar::set_google_events(std::vector<std::string> events, std::size_t page_size) {
  std::lock_guard lock(mutex_);
  google_events_ = std::move(events);
  google_page_ = page_size;
}

void FakeCalendar::set_graph_next_link_origin(std::string origin) {
  std::lock_guard lock(mutex_);
  next_link_origin_ = std::move(origin);
}

// Replaces whatever statuses are still unused; an empty list ends the failures.
void FakeCalendar::fail_reads(std::vector<int> statuses) {
  std::lock_guard lock(mutex_);
  read_failures_ = std::move(statuses);
}

// Affects reads that arrive from now on. A read already waiting holds its own reference to the
// earlier gate; null lets later reads through.
void FakeCalendar::hold_reads(std::shared_ptr<Gate> gate) {
  std::lock_guard lock(mutex_);
  read_hold_ = std::move(gate);
}

void FakeCalendar::accept_token(std::string token) {
  std::lock_guard lock(mutex_);
  accepted_.push_back(std::move(token));
}

std::vector<RecordedRequest> FakeCalendar::requests() const { return server_.requests(); }

std::size_t FakeCalendar::count(std::string_view path) const {
  const auto all = server_.requests();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const RecordedRequest& r) { return r.target == path; }));
}

void FakeCalendar::wait_requests(std::size_t n) const { server_.wait_requests(n); }

void FakeCalendar::stop() { server_.stop(); }

Reply FakeCalendar::token_answer(const RecordedRequest& request) {
  CalendarTokenReply chosen;
  {
    std::lock_guard lock(mutex_);
    token_forms_.push_back(decode_form(request.body));
    // Clamps to the last entry: a script of two answers successive calls with entries 0, 1, 1, 1.
    chosen = token_script_.at(std::min(token_next_, token_script_.size() - 1));
    ++token_next_;
    // Only a 200 whose body is a JSON object with a string access_token adds a bearer. Earlier
    // ones stay accepted, so a refresh does not invalidate the previous token.
    if (chosen.status == 200) {
      if (auto parsed = base::json::parse(chosen.body); parsed && parsed->is_object())
        if (const auto* token = parsed->find("access_token"); token && token->is_string())
          accepted_.push_back(token->as_string());
    }
  }
  // Waits outside the lock. The form is already recorded by now, so a test can see the request
  // through token_forms() before it opens the gate.
  if (chosen.hold) chosen.hold->pass();
  return Reply::bytes(chosen.status, chosen.body, {{"Content-Type", chosen.content_type}});
}

Reply FakeCalendar::read_answer(const RecordedRequest& request, bool graph) {
  std::shared_ptr<Gate> hold;
  {
    std::lock_guard lock(mutex_);
    // Copies the pointer under the lock and waits without it; holding mutex_ at the gate would
    // block the setters and every other handler.
    hold = read_hold_;
  }
  if (hold) hold->pass();
  std::lock_guard lock(mutex_);
  // Checked before the bearer, so a scripted status is sent even to a caller with an unknown
  // token. Each read uses up one entry, whichever provider it addresses.
  if (!read_failures_.empty()) {
    const int status = read_failures_.front();
    read_failures_.erase(read_failures_.begin());
    return json_reply(status, R"({"error":{"code":"scripted"}})");
  }
  // A missing header becomes "", which cannot equal "Bearer " plus a token, so it ends in the 401
  // below.
  const auto bearer = request.header("authorization").value_or("");
  const bool known = std::any_of(accepted_.begin(), accepted_.end(), [&](const std::string& t) { return bearer == "Bearer " + t; });
  if (!known) return json_reply(401, R"({"error":{"code":"InvalidAuthenticationToken"}})");
  // Only the page parameter is used; other query parameters do not filter the events.
  const auto params = decode_form(request.query);
  std::size_t page = 0;
  if (graph) {
    if (auto it = params.find("page"); it != params.end()) page = std::stoul(it->second);
  } else if (auto it = params.find("pageToken"); it != params.end()) {
    // Takes the number after the dash: "page-2" gives 2. Without a dash, npos + 1 wraps to 0 and
    // the whole text is parsed. stoul throws when there is no number.
    page = std::stoul(it->second.substr(it->second.find('-') + 1));
  }
  const auto& events = graph ? graph_events_ : google_events_;
  const std::size_t size = graph ? graph_page_ : google_page_;
  std::string list = "[";
  // Pages count from 0. With 5 events and size 2, page 1 serves indexes 2 and 3, and page 2 serves
  // index 4 alone because min stops at the end. A page past the end is an empty list.
  for (std::size_t i = page * size; i < std::min(events.size(), (page + 1) * size); ++i) {
    if (list.size() > 1) list += ',';
    list += events[i];
  }
  list += "]";
  // True only if an event lies beyond this page: with 5 events and size 2, page 1 gives 4 < 5,
  // page 2 gives 6 < 5. An exactly filled last page therefore offers no further one.
  const bool more = (page + 1) * size < events.size();
  if (graph) {
    std::string body = "{\"value\":" + list;
    if (more) {
      // Only the origin can be replaced; the path and page number remain those of the real next
      // page.
      const std::string origin = next_link_origin_.value_or(server_.url(""));
      body += ",\"@odata.nextLink\":" + base::json::quote(fmt::format("{}{}?page={}", origin, kGraphPath, page + 1));
    }
    return json_reply(200, body + "}");
  }
  std::string body = "{\"items\":" + list;
  if (more) body += fmt::format(",\"nextPageToken\":\"page-{}\"", page + 1);
  return json_reply(200, body + "}");
}

}  // namespace fakes
