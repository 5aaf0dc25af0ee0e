/*
 * Turns one question into a cloud request and the service's reply into an answer with dated
 * sources. `meeting_chat` drives it in a fixed order: cut the question, wait a bounded time for
 * the team refresh, gather the context on a blocking thread, build the body, post it, read the
 * reply. A refused token is renewed once and the same body is sent again. Excerpts point into the
 * context's meetings by index and the reply's sources are looked up there by id, so that list must
 * stay unchanged throughout. Only the refresh function outlives a call, in a slot behind a mutex.
 */
#include "4_product/mote/chat/mod.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/core.h>

#include "2_tools/konto/mod.hpp"
#include "4_product/sky/jobs_cloud.hpp"
#include "base/log.hpp"
#include "base/poison.hpp"
#include "base/time_text.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote::chat {

namespace {

constexpr auto kTeamRefreshLimit = std::chrono::seconds(5);
// Applies to each request by itself: a question whose token is renewed can use it twice.
constexpr auto kChatTimeLimit = std::chrono::seconds(85);

base::Task<void> no_team_refresh(shell::App&) { co_return; }

// Allocated once and never freed, so a task still running while the process shuts down finds a
// live mutex.
base::PoisonMutex<TeamRefresh>& team_refresh_slot() {
  static auto* slot = new base::PoisonMutex<TeamRefresh>(TeamRefresh(&no_team_refresh));
  return *slot;
}

// The refresh, dropped when it has not ended after five seconds; its outcome does not matter.
base::Task<void> refresh_team_folders(shell::App& app) {
  // Copies the function and releases the lock at the end of this statement, so the mutex is not
  // held across the awaits below.
  TeamRefresh refresh = *team_refresh_slot().lock();
  // The slot can hold an empty function, and calling one would throw.
  if (!refresh) co_return;
  base::Runtime* runtime = base::detail::current_runtime();
  auto running = runtime->spawn(refresh(app));
  auto limit = [running]() -> base::Task<void> {
    co_await base::sleep_for(kTeamRefreshLimit);
    running.abort();
  };
  // Races the refresh: when the limit passes first, its abort ends the wait below; when the
  // refresh ends first, the timer is aborted instead of sleeping on.
  auto timer = runtime->spawn(std::move(limit));
  (void)co_await std::move(running);
  timer.abort();
}

// Padded with zeros: 5 March 2025 becomes "2025-03-05".
std::string source_date(std::int64_t startet) {
  const auto local = base::local_civil(startet);
  if (!local) return {};
  return fmt::format("{:04}-{:02}-{:02}", local->civil.year, local->civil.month, local->civil.day);
}

// The counts of the info line: excerpts, distinct meetings, characters of the body.
void log_request(const std::vector<SokTreff>& utdrag, std::string_view body) {
  if (!base::log::wanted(base::log::Level::Info, kChatLogTarget)) return;
  std::vector<std::size_t> meetings;
  meetings.reserve(utdrag.size());
  for (const SokTreff& hit : utdrag) meetings.push_back(hit.mote);
  std::sort(meetings.begin(), meetings.end());
  // `unique` drops only equal neighbours, hence the sort: hits in meetings 2, 0, 2 become 0, 2, 2
  // and count as two.
  meetings.erase(std::unique(meetings.begin(), meetings.end()), meetings.end());
  base::log::info(kChatLogTarget, "Meeting chat: {} excerpts from {} meetings, {} characters", utdrag.size(),
                  meetings.size(), base::unicode::char_count(body));
}

}  // namespace

std::string cut_question(std::string_view sporsmal) {
  // Trimmed before the cut, so blanks at the front do not use up the limit.
  return std::string(base::unicode::truncate_chars(base::unicode::trim(sporsmal), kMostQuestionChars));
}

std::optional<ChatTur> keep_chat_turn(const ChatTur& turn) {
  if (turn.rolle != "bruker" && turn.rolle != "assistent") return std::nullopt;
  const std::string_view text = base::unicode::trim(turn.tekst);
  if (text.empty()) return std::nullopt;
  return ChatTur{turn.rolle, std::string(base::unicode::truncate_chars(text, kMostTurnChars))};
}

std::string build_chat_body(std::string_view sporsmal, const std::vector<ChatTur>& historikk,
                            const std::vector<SokMote>& moter, const std::vector<SokTreff>& utdrag) {
  using base::json::Value;
  std::vector<ChatTur> kept;
  for (const ChatTur& turn : historikk)
    if (auto k = keep_chat_turn(turn)) kept.push_back(std::move(*k));
  // Counted after the filter, so dropped turns take no place: of eight kept turns the first two
  // go.
  if (kept.size() > kMostTurns) kept.erase(kept.begin(), kept.end() - kMostTurns);

  Value turns = Value::array();
  for (ChatTur& turn : kept) {
    Value t = Value::object();
    t.set("rolle", Value(std::move(turn.rolle)));
    t.set("tekst", Value(std::move(turn.tekst)));
    turns.as_array().push_back(std::move(t));
  }
  Value excerpts = Value::array();
  for (const SokTreff& hit : utdrag) {
    // `at` throws on an index outside `moter`: the excerpts must come from a ranking of this same
    // list.
    const SokMote& meeting = moter.at(hit.mote);
    Value e = Value::object();
    e.set("dato", Value(meeting.dato));
    e.set("mote_id", Value(meeting.id));
    e.set("tekst", Value(hit.tekst));
    e.set("tittel", Value(std::string(base::unicode::truncate_chars(meeting.tittel, kMostTitleChars))));
    excerpts.as_array().push_back(std::move(e));
  }
  Value body = Value::object();
  body.set("historikk", std::move(turns));
  body.set("sporsmal", Value(std::string(sporsmal)));
  body.set("utdrag", std::move(excerpts));
  body.sort_keys();
  return base::json::to_string(body);
}

base::Result<ChatSvar, std::string> read_chat_answer(std::string_view body, const std::vector<SokMote>& moter) {
  auto raw = base::json::from_str<RaaSvar>(body);
  if (!raw) return base::err(std::string("feil"));
  ChatSvar answer;
  answer.svar = std::string(base::unicode::trim(raw->svar));
  if (answer.svar.empty()) return base::err(std::string("feil"));
  // Sources keep the order of their first mention, and ids that match no meeting are passed over:
  // with a and b known, "b", "x", "b", "a" gives b, a. Title and date come from the local meeting,
  // not from the reply.
  for (const std::string& id : raw->kilder) {
    const bool named = std::any_of(answer.kilder.begin(), answer.kilder.end(), [&](const ChatKilde& k) { return k.id == id; });
    if (named) continue;
    const auto meeting = std::find_if(moter.begin(), moter.end(), [&](const SokMote& m) { return m.id == id; });
    if (meeting == moter.end()) continue;
    answer.kilder.push_back({meeting->id, meeting->tittel, source_date(meeting->startet)});
  }
  return answer;
}

void set_team_refresh(TeamRefresh refresh) { *team_refresh_slot().lock() = std::move(refresh); }

base::Task<base::Result<ChatSvar, std::string>> meeting_chat(shell::App& app, std::string sporsmal,
                                                             std::vector<ChatTur> historikk) {
  const std::string question = cut_question(sporsmal);
  if (question.empty()) co_return base::err(std::string("tom"));
  // Comes before the gathering, which reads the shared minutes.
  co_await refresh_team_folders(app);

  base::Runtime* runtime = base::detail::current_runtime();
  // Named jobs: the compiler mishandles a capturing temporary inside the co_await.
  auto gather = [&app, question] { return gather_chat_context(app, question); };
  // Two results are nested: the outer one tells whether the job itself completed, the inner one
  // carries the gathering's own error code, which is passed on as it is.
  auto gathered = co_await runtime->spawn_blocking(std::move(gather));
  if (!gathered) co_return base::err(std::string("feil"));
  if (!*gathered) co_return base::err(gathered->error());
  ChatKontekst context = std::move(**gathered);

  const std::string body = build_chat_body(question, historikk, context.chat_moter, context.chat_utdrag);
  log_request(context.chat_utdrag, body);
  // The client is not moved here, because its token is read again below if the service refuses it.
  auto answer = co_await sky::sky_request(context.sky_klient, std::string(kChatPath), sky::SkyMethod::Post, body,
                                          std::nullopt, kChatTimeLimit, NetPurpose::MeetingNotes);
  if (!answer && answer.error().kind == sky::SkyError::Kind::Http && answer.error().status == 401) {
    // Waits for the account's task, so it must run on a blocking thread. The renewal's outcome is
    // ignored: the client built next yields the error, if there is one.
    auto renew = [&app, refused = context.sky_klient.token] {
      konto::AccountState& state = konto::account_state();
      (void)std::move(state.runtime().spawn(konto::fresh_access_token(app, refused))).wait();
      return sky::signed_in_sky_client(app);
    };
    auto renewed = co_await runtime->spawn_blocking(std::move(renew));
    if (!renewed) co_return base::err(std::string("feil"));
    if (!*renewed) co_return base::err(chat_code(renewed->error()));
    answer = co_await sky::sky_request(std::move(**renewed), std::string(kChatPath), sky::SkyMethod::Post, body,
                                       std::nullopt, kChatTimeLimit, NetPurpose::MeetingNotes);
  }
  // Reached by a failure of either attempt; a second 401 is not renewed again.
  if (!answer) {
    base::log::warn(kChatLogTarget, "Meeting chat: no answer ({})", sky::sky_error_code(answer.error()));
    co_return base::err(chat_code(answer.error()));
  }
  co_return read_chat_answer(*answer, context.chat_moter);
}

}  // namespace kvisl::mote::chat
