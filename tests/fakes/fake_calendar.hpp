#pragma once
// A loopback stand-in for both calendar providers at one origin (127.0.0.1, a free port): the
// token endpoints of both ("/common/oauth2/v2.0/token" and "/token"), which capture every form
// and answer a script (the last entry repeats); Google's "/revoke"; the Graph calendar view
// ("/v1.0/me/calendarView"), paged by "@odata.nextLink"; and the Google events list
// ("/calendar/v3/calendars/primary/events"), paged by "pageToken". A read answers 401 unless it
// carries the bearer of the last access token handed out (or one a test names).
//
//   fakes::FakeCalendar cal;
//   cal.script_tokens({fakes::CalendarTokenReply::tokens({.refresh_token = "r-2"})});
//   cal.set_graph_events({fakes::graph_event("e1", "Standup", "2026-03-05T09:30:00", "2026-03-05T10:00:00")}, 2);
//   ... KalenderTilstand with CalendarEndpoints::all_at(cal.origin()) ...
//   EXPECT_EQ(cal.token_forms().at(0).at("grant_type"), "refresh_token");
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_http.hpp"
#include "gate.hpp"

namespace fakes {

struct CalendarTokenFields {
  std::string access_token = "access-1";
  std::optional<std::string> refresh_token = "refresh-1";
  std::optional<std::int64_t> expires_in = 3600;
  std::optional<std::string> scope;
  std::optional<std::string> id_token;
};

struct CalendarTokenReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // The answer waits for this gate.
  std::shared_ptr<Gate> hold;

  static CalendarTokenReply tokens(const CalendarTokenFields& fields);
  // An error answer: {"error": code} (or any other body a test writes).
  static CalendarTokenReply error(int status, std::string code);
  static CalendarTokenReply raw(int status, std::string body, std::string content_type = "application/json");
};

// An application/x-www-form-urlencoded text (a body or a query) as its pairs; a name given twice keeps
// its first value.
std::map<std::string, std::string> decode_form(std::string_view text);

// An ID token whose payload is the given JSON (header and signature are fixed texts).
std::string id_token_with(std::string_view payload_json);

// One Graph event in UTC; attendees as (name, address) pairs.
std::string graph_event(std::string_view id, std::string_view subject, std::string_view start, std::string_view end,
                        const std::vector<std::pair<std::string, std::string>>& attendees = {});
// One Google event with RFC 3339 times; attendees as (name, address) pairs.
std::string google_event(std::string_view id, std::string_view summary, std::string_view start, std::string_view end,
                         const std::vector<std::pair<std::string, std::string>>& attendees = {});

class FakeCalendar {
 public:
  FakeCalendar();
  ~FakeCalendar();
  FakeCalendar(const FakeCalendar&) = delete;
  FakeCalendar& operator=(const FakeCalendar&) = delete;

  // "http://127.0.0.1:{port}": every provider origin of a test's calendar.
  std::string origin() const;

  void script_tokens(std::vector<CalendarTokenReply> replies);
  // The decoded forms the token endpoints received, in order.
  std::vector<std::map<std::string, std::string>> token_forms() const;
  std::vector<std::map<std::string, std::string>> revoke_forms() const;

  // Events as JSON objects, served `page_size` to a page.
  void set_graph_events(std::vector<std::string> events, std::size_t page_size = 100);
  void set_google_events(std::vector<std::string> events, std::size_t page_size = 250);
  // The next Graph link points here instead of the fake's own page (a foreign host or scheme).
  void set_graph_next_link_origin(std::string origin);
  // The next reads (either provider) answer these statuses in order, then the pages again.
  void fail_reads(std::vector<int> statuses);
  // A read waits at this gate before it answers.
  void hold_reads(std::shared_ptr<Gate> gate);
  // A read accepts this bearer too.
  void accept_token(std::string token);

  std::vector<RecordedRequest> requests() const;
  // Requests of a path.
  std::size_t count(std::string_view path) const;
  void wait_requests(std::size_t n) const;
  FakeHttpServer& http() { return server_; }
  void stop();

 private:
  Reply token_answer(const RecordedRequest& request);
  Reply read_answer(const RecordedRequest& request, bool graph);

  FakeHttpServer server_;
  mutable std::mutex mutex_;
  std::vector<CalendarTokenReply> token_script_;
  std::size_t token_next_ = 0;
  std::vector<std::map<std::string, std::string>> token_forms_;
  std::vector<std::map<std::string, std::string>> revoke_forms_;
  std::vector<std::string> graph_events_;
  std::size_t graph_page_ = 100;
  std::vector<std::string> google_events_;
  std::size_t google_page_ = 250;
  std::optional<std::string> next_link_origin_;
  std::vector<int> read_failures_;
  std::shared_ptr<Gate> read_hold_;
  std::vector<std::string> accepted_;
};

}  // namespace fakes
