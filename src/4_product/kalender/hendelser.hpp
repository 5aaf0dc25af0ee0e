#pragma once
// The providers' event pages and one read of them: the page records of the Graph calendar view
// and the Google events list (every key defaulted, null only for optionals, a repeated key
// failing the page), the providers' times, the titles, and the read that pages through a window
// and maps each event to a `Hendelse` with its participants. A read changes no state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "4_product/kalender/kalender.hpp"
#include "4_product/kalender/oauth.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace kvisl::kalender {

struct GraphTid {
  std::string dateTime;
  std::string timeZone;
};
struct GraphSvar {
  std::string response;
};
struct GraphAdresse {
  std::string address;
  std::string name;
};
struct GraphDeltaker {
  std::string type;
  std::optional<GraphAdresse> emailAddress;
};
struct GraphEvent {
  std::string id;
  std::optional<std::string> subject;
  std::optional<GraphTid> start;
  std::optional<GraphTid> end;
  bool isAllDay = false;
  bool isCancelled = false;
  std::optional<GraphSvar> responseStatus;
  std::vector<GraphDeltaker> attendees;
  std::optional<GraphDeltaker> organizer;
};
struct GraphSide {
  std::vector<GraphEvent> value;
  std::optional<std::string> next_link;  // "@odata.nextLink"
};

struct GoogleTid {
  std::optional<std::string> dateTime;
};
struct GoogleDeltaker {
  std::string email;
  std::string displayName;
  bool self = false;
  bool resource = false;
  std::string responseStatus;
};
struct GoogleEvent {
  std::string id;
  std::optional<std::string> summary;
  std::string status;
  std::string eventType;
  std::optional<GoogleTid> start;
  std::optional<GoogleTid> end;
  std::vector<GoogleDeltaker> attendees;
};
struct GoogleSide {
  std::vector<GoogleEvent> items;
  std::optional<std::string> nextPageToken;
};

// A page body; none when it breaks the page rules.
std::optional<GraphSide> read_graph_page(std::string_view body);
std::optional<GoogleSide> read_google_page(std::string_view body);

// Only in one of the four UTC zone names, as "YYYY-MM-DDTHH:MM:SS" with an optional fraction.
std::optional<std::int64_t> graph_time_ms(const GraphTid& tid);
// An RFC 3339 date-time with its offset; none for an all-day event.
std::optional<std::int64_t> google_time_ms(const GoogleTid* tid);
// The window bounds of the requests: "2026-03-05T09:30:00Z".
std::string format_utc_time(std::int64_t ms);
// White space collapsed to single spaces, trimmed, cut to 120 characters.
std::string clean_title(const std::optional<std::string>& title);
// By start, then slutt; equal events keep their order.
void sort_events(std::vector<Hendelse>& events);

inline constexpr int kPagesPerRead = 5;

// The events of [window_start, window_end) of the connected provider, ordered, one per id; or
// the error of the first request or page that failed.
base::Task<base::Result<std::vector<Hendelse>, RequestError>> read_events(CalendarEndpoints endpoints,
                                                                          Leverandor leverandor,
                                                                          std::string access_token,
                                                                          std::int64_t window_start,
                                                                          std::int64_t window_end,
                                                                          std::optional<std::string> address);

// One GET with the bearer token, "Accept: application/json" and Prefer: outlook.timezone="UTC".
base::Task<base::Result<std::string, RequestError>> get_with_bearer(std::string url, std::string access_token);

// The mappings of one event; none when the event is dropped.
std::optional<Hendelse> map_graph_event(const GraphEvent& event, const std::optional<std::string>& address);
std::optional<Hendelse> map_google_event(const GoogleEvent& event, const std::optional<std::string>& address);

}  // namespace kvisl::kalender
