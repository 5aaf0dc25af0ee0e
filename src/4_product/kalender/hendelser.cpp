/*
 * Turns the providers' event pages into one ordered list of `Hendelse`. read_events asks for a
 * time window page by page through get_with_bearer, parses each body into page records, and hands
 * each event to the Graph or the Google mapping, which drops it or builds a `Hendelse`. Both
 * mappings reduce participants to `Candidate` entries, so one routine can de-duplicate and count
 * them. After the last page the list is cut to the window, sorted, and cleared of repeated ids, in
 * that order. A failing request or page discards what earlier pages gave, while an event without
 * usable times is just dropped.
 */
#include "4_product/kalender/hendelser.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/json.hpp"
#include "1_ground/net/form.hpp"
#include "1_ground/net/url.hpp"
#include "base/time_text.hpp"
#include "base/unicode.hpp"

// Every key of a page may be missing and then takes its field's default; null only for optionals.
#define KV_PAGE_RECORD(Type, ...)                                      \
  template <>                                                          \
  struct base::json::RecordDesc<kvisl::kalender::Type> {               \
    using T = kvisl::kalender::Type;                                   \
    static constexpr std::string_view name = #Type;                    \
    static constexpr bool default_all = true;                          \
    static constexpr auto fields = field_list(__VA_ARGS__);       \
  };

// The strings are the providers' JSON keys, the pointers the record fields they fill. These
// specialisations must stand before the first from_str that uses them.
KV_PAGE_RECORD(GraphTid, field("dateTime", &T::dateTime), field("timeZone", &T::timeZone))
KV_PAGE_RECORD(GraphSvar, field("response", &T::response))
KV_PAGE_RECORD(GraphAdresse, field("address", &T::address), field("name", &T::name))
KV_PAGE_RECORD(GraphDeltaker, field("type", &T::type), field("emailAddress", &T::emailAddress))
KV_PAGE_RECORD(GraphEvent, field("id", &T::id), field("subject", &T::subject), field("start", &T::start),
               field("end", &T::end), field("isAllDay", &T::isAllDay), field("isCancelled", &T::isCancelled),
               field("responseStatus", &T::responseStatus), field("attendees", &T::attendees),
               field("organizer", &T::organizer))
KV_PAGE_RECORD(GraphSide, field("value", &T::value), field("@odata.nextLink", &T::next_link))
KV_PAGE_RECORD(GoogleTid, field("dateTime", &T::dateTime))
KV_PAGE_RECORD(GoogleDeltaker, field("email", &T::email), field("displayName", &T::displayName),
               field("self", &T::self), field("resource", &T::resource), field("responseStatus", &T::responseStatus))
KV_PAGE_RECORD(GoogleEvent, field("id", &T::id), field("summary", &T::summary), field("status", &T::status),
               field("eventType", &T::eventType), field("start", &T::start), field("end", &T::end),
               field("attendees", &T::attendees))
KV_PAGE_RECORD(GoogleSide, field("items", &T::items), field("nextPageToken", &T::nextPageToken))

#undef KV_PAGE_RECORD

namespace kvisl::kalender {

namespace {

constexpr std::size_t kTitleChars = 120;
constexpr std::size_t kNamesPerEvent = 50;
// Must name each event key that GraphEvent reads: a key left out here is not sent and silently
// takes its default, so without isCancelled a cancelled event would pass as a live one.
constexpr std::string_view kGraphSelect = "id,subject,start,end,isAllDay,isCancelled,responseStatus,attendees,organizer";
// The same holds for Google, and for paging too: without nextPageToken in this list the read would
// stop after the first page.
constexpr std::string_view kGoogleFields =
    "items(id,summary,status,eventType,start,end,attendees(email,displayName,self,resource,responseStatus)),"
    "nextPageToken";

// An omitted port becomes the scheme's default, so an https address without a port equals one that
// says 443.
std::optional<std::uint16_t> effective_port(const vimse::net::UrlParts& url) {
  if (url.port) return url.port;
  if (url.scheme == "https") return 443;
  if (url.scheme == "http") return 80;
  return std::nullopt;
}

// A next link is followed only to the configured Graph origin (scheme, host and port).
bool same_origin(std::string_view link, std::string_view origin) {
  auto a = vimse::net::parse_url(link);
  auto b = vimse::net::parse_url(origin);
  // A link that does not parse or carries user info is refused. The check matters because
  // get_with_bearer sends the access token to whatever address it is given.
  return a && b && !a->userinfo && a->scheme == b->scheme && a->host == b->host &&
         effective_port(*a) == effective_port(*b);
}

// A title or a name from the calendar on one line, as a typed one is (no control characters, no
// direction overrides), its words joined by single spaces.
std::string calendar_line(std::string_view text, std::size_t max_chars) {
  return base::unicode::join_words(base::unicode::one_line(text), max_chars);
}

// The views point into the provider's event, so candidates must not outlive it; the mappings use
// them within one call.
struct Candidate {
  std::string_view address;
  std::string_view name;
  bool self = false;
};

// The participants of one event: de-duplicated by address (else name), the user left out and
// counted, at most 50 names.
void fill_participants(Hendelse& out, const std::vector<Candidate>& candidates, const std::optional<std::string>& address,
                       bool google) {
  std::unordered_set<std::string> keys;
  bool user_seen = false;
  for (const Candidate& c : candidates) {
    const std::string address_key = base::unicode::to_lower(base::unicode::trim(c.address));
    const std::string name = calendar_line(c.name, std::string::npos);
    // Binds to one of the two strings without a copy. A participant with an address is keyed by it
    // alone, so one address under two spellings of a name is listed once, with the first name.
    const std::string& key = address_key.empty() ? name : address_key;
    if (key.empty()) continue;
    if (!keys.insert(key).second) continue;
    if (google && c.self) {
      user_seen = true;
      continue;
    }
    // `address` is compared as it stands while address_key is trimmed and lower-cased, so it must
    // arrive in that form to match.
    if (!address_key.empty() && address && address_key == *address) {
      user_seen = true;
      continue;
    }
    // Past 50 the names are dropped but the loop goes on, since the user may still come later and
    // set user_seen.
    if (out.deltakere.size() < kNamesPerEvent) out.deltakere.push_back(name.empty() ? address_key : name);
  }
  if (out.deltakere.empty()) {
    out.antall_deltakere = 0;
  } else {
    // Adds one for the user when the address is known, listed or not, or when the user was seen: 3
    // names then give 4. With 60 others, 50 are listed and the count is 51.
    out.antall_deltakere = static_cast<std::uint32_t>(out.deltakere.size()) + ((address || user_seen) ? 1u : 0u);
  }
}

}  // namespace

namespace {

// The event's record: its title cleaned, an end before the start moved to it, the participants.
Hendelse make_event(const std::string& id, const std::optional<std::string>& title, std::int64_t start,
                    std::int64_t end, const std::vector<Candidate>& candidates,
                    const std::optional<std::string>& address, bool google) {
  Hendelse out;
  out.id = id;
  out.tittel = clean_title(title);
  out.start = start;
  out.slutt = std::max(start, end);
  fill_participants(out, candidates, address, google);
  return out;
}

}  // namespace

std::optional<GraphSide> read_graph_page(std::string_view body) {
  auto page = base::json::from_str<GraphSide>(body);
  if (!page) return std::nullopt;
  return std::move(*page);
}

std::optional<GoogleSide> read_google_page(std::string_view body) {
  auto page = base::json::from_str<GoogleSide>(body);
  if (!page) return std::nullopt;
  return std::move(*page);
}

std::optional<std::int64_t> graph_time_ms(const GraphTid& tid) {
  const std::string_view zone = tid.timeZone;
  // Other zones are refused rather than converted, which drops the event instead of placing it at
  // a wrong hour. The Prefer header in get_with_bearer is what asks Graph for UTC.
  if (zone != "UTC" && zone != "Etc/UTC" && zone != "tzone://Microsoft/Utc" && zone != "Coordinated Universal Time")
    return std::nullopt;
  return base::parse_zoneless_utc_ms(tid.dateTime);
}

std::optional<std::int64_t> google_time_ms(const GoogleTid* tid) {
  // Google gives an all-day event a `date` and no dateTime, so the field stays empty and
  // map_google_event drops the event.
  if (tid == nullptr || !tid->dateTime) return std::nullopt;
  return base::parse_rfc3339_ms(*tid->dateTime);
}

std::string format_utc_time(std::int64_t ms) { return base::format_rfc3339_utc_seconds(ms); }

std::string clean_title(const std::optional<std::string>& title) {
  return title ? calendar_line(*title, kTitleChars) : std::string();
}

void sort_events(std::vector<Hendelse>& events) {
  std::stable_sort(events.begin(), events.end(), [](const Hendelse& a, const Hendelse& b) {
    return a.start != b.start ? a.start < b.start : a.slutt < b.slutt;
  });
}

std::optional<Hendelse> map_graph_event(const GraphEvent& event, const std::optional<std::string>& address) {
  if (event.isCancelled || event.isAllDay) return std::nullopt;
  if (event.responseStatus && event.responseStatus->response == "declined") return std::nullopt;
  const auto start = event.start ? graph_time_ms(*event.start) : std::nullopt;
  const auto end = event.end ? graph_time_ms(*event.end) : std::nullopt;
  if (!start || !end) return std::nullopt;
  std::vector<Candidate> candidates;
  const auto add = [&](const GraphDeltaker& d) {
    if (d.type == "resource" || !d.emailAddress) return;
    candidates.push_back({d.emailAddress->address, d.emailAddress->name, false});
  };
  // The organizer goes first, so when the same address is also an attendee, the organizer's entry
  // is the one fill_participants keeps.
  if (event.organizer) add(*event.organizer);
  for (const GraphDeltaker& d : event.attendees) add(d);
  return make_event(event.id, event.subject, *start, *end, candidates, address, false);
}

std::optional<Hendelse> map_google_event(const GoogleEvent& event, const std::optional<std::string>& address) {
  if (event.status == "cancelled" || event.eventType == "outOfOffice" || event.eventType == "workingLocation")
    return std::nullopt;
  // Only the user's own refusal drops the event; another guest's leaves it, and that guest stays
  // among the participants.
  for (const GoogleDeltaker& d : event.attendees)
    if (d.self && d.responseStatus == "declined") return std::nullopt;
  const auto start = google_time_ms(event.start ? &*event.start : nullptr);
  const auto end = google_time_ms(event.end ? &*event.end : nullptr);
  if (!start || !end) return std::nullopt;
  std::vector<Candidate> candidates;
  for (const GoogleDeltaker& d : event.attendees)
    if (!d.resource) candidates.push_back({d.email, d.displayName, d.self});
  return make_event(event.id, event.summary, *start, *end, candidates, address, true);
}

base::Task<base::Result<std::string, RequestError>> get_with_bearer(std::string url, std::string access_token) {
  vimse::net::HeaderFields headers{{"Authorization", "Bearer " + access_token, true},
                                   {"Accept", "application/json", false},
                                   {"Prefer", "outlook.timezone=\"UTC\"", false}};
  auto answer = co_await calendar_request("GET", std::move(url), std::move(headers), {});
  if (!answer) co_return base::err(std::move(answer).error());
  // An unsuccessful status becomes an error built from the reply; fetch_calendar looks for 401
  // there to renew the token.
  if (!konto::is_success(answer->status)) co_return base::err(reply_error(answer->status, answer->body));
  co_return std::move(answer->body);
}

// Parameters are taken by value, so the coroutine's frame owns them across each co_await, whatever
// the caller does with its own.
base::Task<base::Result<std::vector<Hendelse>, RequestError>> read_events(CalendarEndpoints endpoints,
                                                                          Leverandor leverandor,
                                                                          std::string access_token,
                                                                          std::int64_t window_start,
                                                                          std::int64_t window_end,
                                                                          std::optional<std::string> address) {
  const std::string from = format_utc_time(window_start);
  const std::string to = format_utc_time(window_end);
  std::vector<Hendelse> events;
  if (leverandor == Leverandor::Microsoft) {
    std::optional<std::string> next = endpoints.graph + "/v1.0/me/calendarView?" +
                                      encode_form({{"startDateTime", from},
                                             {"endDateTime", to},
                                             {"$select", std::string(kGraphSelect)},
                                             {"$orderby", "start/dateTime"},
                                             {"$top", "100"}});
    // At most 5 pages of 100 are asked for, so about 500 events at that page size; what lies
    // beyond is not read.
    for (int page = 0; page < kPagesPerRead && next; ++page) {
      auto body = co_await get_with_bearer(std::move(*next), access_token);
      if (!body) co_return base::err(std::move(body).error());
      auto side = read_graph_page(*body);
      if (!side) co_return base::err(RequestError::bad_response());
      for (const GraphEvent& e : side->value)
        if (auto h = map_graph_event(e, address)) events.push_back(std::move(*h));
      // The move above leaves `next` engaged with a moved-from string; without the reset the loop
      // would go on to request it.
      next.reset();
      if (side->next_link && same_origin(*side->next_link, endpoints.graph)) next = std::move(side->next_link);
    }
  } else {
    const std::string base_url = endpoints.google_apis + "/calendar/v3/calendars/primary/events?";
    const FormPairs pairs{{"timeMin", from},          {"timeMax", to},        {"singleEvents", "true"},
                          {"orderBy", "startTime"},   {"maxResults", "250"},  {"fields", std::string(kGoogleFields)}};
    std::optional<std::string> token;
    // Each page repeats the same pairs and adds only the token from the page before; an absent
    // token ends the loop.
    for (int page = 0; page < kPagesPerRead; ++page) {
      FormPairs these = pairs;
      if (page > 0) {
        if (!token) break;
        these.emplace_back("pageToken", *token);
      }
      auto body = co_await get_with_bearer(base_url + encode_form(these), access_token);
      if (!body) co_return base::err(std::move(body).error());
      auto side = read_google_page(*body);
      if (!side) co_return base::err(RequestError::bad_response());
      for (const GoogleEvent& e : side->items)
        if (auto h = map_google_event(e, address)) events.push_back(std::move(*h));
      token = std::move(side->nextPageToken);
    }
  }
  // Keeps what overlaps the window. For [1000, 5000) an event from 500 to 1000 goes, one from 500
  // to 1001 stays, and one starting at 5000 goes.
  std::erase_if(events, [&](const Hendelse& e) { return !(e.slutt > window_start && e.start < window_end); });
  sort_events(events);
  // Runs after the sort, so of several entries sharing an id, which separate pages may bring, the
  // one that starts first stays.
  std::unordered_set<std::string> seen;
  std::erase_if(events, [&](const Hendelse& e) { return !seen.insert(e.id).second; });
  co_return events;
}

}  // namespace kvisl::kalender
