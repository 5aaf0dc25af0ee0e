/*
 * Keeps the calendar's events current: calendar_refresh_task sleeps until a deadline or a signal,
 * calls fetch_calendar, and sets the next deadline from the outcome. A fetch copies the connection
 * into a Snapshot under the state's lock, talks to the provider without that lock, then locks
 * again to write back. Since the connection can be cleared in between, each write-back first
 * compares the state's generation with the snapshot's and drops the result when they differ. A
 * separate fetch lock, held for the whole fetch, keeps two from overlapping.
 */
#include "4_product/kalender/fetch.hpp"

#include <algorithm>
#include <limits>

#include "4_product/kalender/hendelser.hpp"
#include "4_product/kalender/oauth.hpp"
#include "2_tools/konto/store.hpp"
#include "base/log.hpp"

namespace kvisl::kalender {

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstFetch = 15s;
constexpr auto kPeriod = 900s;
// The deadline is compared with state.now() at least this often, so a jump of that clock is
// noticed within 30 s.
constexpr auto kLongestSleep = 30s;
constexpr auto kTokenMargin = 120s;

void count_failure(CalendarFields& fields) {
  if (fields.failures < std::numeric_limits<std::uint32_t>::max()) ++fields.failures;
}

// The provider's answer that ends the connection: the refresh token is no longer good.
bool connection_ended(const RequestError& e) {
  // Status and code must both match: a 400 with another code, or a 401 without one, counts as a
  // passing failure and keeps the connection.
  return e.kind == RequestError::Kind::Rejected && (e.status == 400 || e.status == 401) && e.code &&
         (*e.code == "invalid_grant" || *e.code == "invalid_client" || *e.code == "unauthorized_client");
}

struct Snapshot {
  std::uint64_t generation = 0;
  Lagret lagret;
  std::optional<std::string> access_token;
};

// Under the lock: none without a connection.
std::optional<Snapshot> take_snapshot(KalenderTilstand& state) {
  const base::WallTime now = state.now();
  auto fields = state.lock();
  if (!fields->lagret) return std::nullopt;
  Snapshot s{state.generation.load(), *fields->lagret, std::nullopt};
  // A token with 120 s or less left stays out of the snapshot, which makes fetch_calendar renew it
  // before the read.
  if (fields->access_token && fields->access_expiry > now + kTokenMargin) s.access_token = fields->access_token;
  return s;
}

enum class Renewal : std::uint8_t { Renewed, Failed, Nothing, Ended };

// Stores what the refresh gave, while the connection is still the snapshot's.
Renewal apply_renewal(KalenderTilstand& state, const Snapshot& snap, base::Result<Tokens, RequestError>& renewed,
                      std::string& token_out) {
  const base::WallTime now = state.now();
  auto fields = state.lock();
  // clear_connection raises the generation, so a reply that arrives after it must not put tokens
  // back into an emptied state.
  if (state.generation.load() != snap.generation || !fields->lagret) return Renewal::Nothing;
  if (renewed) {
    const auto expiry = token_expiry(now, renewed->expires_in);
    if (!expiry) {
      // A lifetime past every representable time: a failed refresh, tried again later.
      count_failure(*fields);
      base::log::debug(kLogTarget, "kalender: refresh failed ({}); later", RequestError::bad_response().debug_text());
      return Renewal::Failed;
    }
    fields->access_token = renewed->access_token;
    fields->access_expiry = *expiry;
    // A provider may rotate the refresh token, and without this write the next start would load
    // the old one. A failed write is only logged; the new token stays in use in memory.
    if (renewed->refresh_token && !renewed->refresh_token->empty() &&
        *renewed->refresh_token != fields->lagret->refresh_token) {
      fields->lagret->refresh_token = *renewed->refresh_token;
      if (auto written = state.entry().write_secret(stored_form(*fields->lagret)); !written)
        base::log::warn(kLogTarget, "kalender: {}", written.error());
    }
    token_out = renewed->access_token;
    return Renewal::Renewed;
  }
  if (connection_ended(renewed.error())) {
    base::log::info(kLogTarget, "kalender: the provider ended the connection");
    // `fields` is still locked here, as clear_connection needs. The stored secret goes too, or the
    // next start would load the ended connection again.
    clear_connection(state, *fields, true);
    if (auto deleted = state.entry().delete_secret(); !deleted)
      base::log::warn(kLogTarget, "kalender: {}", deleted.error());
    return Renewal::Ended;
  }
  count_failure(*fields);
  base::log::debug(kLogTarget, "kalender: refresh failed ({}); later", renewed.error().debug_text());
  return Renewal::Failed;
}

// Stores a read's events when the connection is still the snapshot's; whether they changed.
bool store_events(KalenderTilstand& state, std::uint64_t generation, std::vector<Hendelse> events) {
  const std::int64_t now = state.now_ms();
  auto fields = state.lock();
  if (state.generation.load() != generation || !fields->lagret) return false;
  // The first read counts as a change even with no events. An equal later read still moves
  // `hentet` and resets the failures, but no status is emitted.
  const bool changed = !fields->hentet || fields->hendelser != events;
  fields->hendelser = std::move(events);
  fields->hentet = now;
  fields->failures = 0;
  return changed;
}

}  // namespace

base::Nanos failure_delay(std::uint32_t failures) {
  if (failures <= 1) return 60s;
  if (failures >= 6) return 1800s;
  // 30 s shifted by the count: 2 gives 120 s, 4 gives 480 s. The two returns above keep the shift
  // between 2 and 5.
  return std::chrono::seconds(30LL << failures);
}

base::Task<FetchOutcome> fetch_calendar(KalenderTilstand& state, CalendarLinks links) {
  auto held = co_await state.fetch_lock.lock();
  // The second pass serves a 401 on the read: the first drops the access token, so the next
  // snapshot has none and a refresh follows. A second 401 counts as a failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<Snapshot> snap = take_snapshot(state);
    if (!snap) co_return FetchOutcome::Nothing;
    if (client_config(state.config(), snap->lagret.leverandor) == nullptr) co_return FetchOutcome::Nothing;
    std::string token;
    if (snap->access_token) {
      token = *snap->access_token;
    } else {
      auto renewed = co_await refresh_tokens(state.config(), snap->lagret.leverandor, snap->lagret.refresh_token);
      switch (apply_renewal(state, *snap, renewed, token)) {
        case Renewal::Renewed: break;
        case Renewal::Failed: co_return FetchOutcome::Failed;
        case Renewal::Nothing: co_return FetchOutcome::Nothing;
        case Renewal::Ended:
          emit_kalender_status(state, links);
          co_return FetchOutcome::Ended;
      }
    }
    const std::int64_t now = state.now_ms();
    auto read = co_await read_events(state.config().endpoints, snap->lagret.leverandor, token, now - kWindowBeforeMs,
                                     now + kWindowAfterMs, snap->lagret.epost);
    if (!read) {
      const RequestError& e = read.error();
      if (attempt == 0 && e.kind == RequestError::Kind::Rejected && e.status == 401) {
        auto fields = state.lock();
        if (state.generation.load() == snap->generation) fields->access_token.reset();
        continue;
      }
      base::log::debug(kLogTarget, "kalender: read failed ({})", e.debug_text());
      auto fields = state.lock();
      if (state.generation.load() == snap->generation) count_failure(*fields);
      co_return FetchOutcome::Failed;
    }
    if (store_events(state, snap->generation, std::move(*read))) emit_kalender_status(state, links);
    co_return FetchOutcome::Read;
  }
  co_return FetchOutcome::Failed;
}

base::Task<void> calendar_refresh_task(KalenderTilstand& state, CalendarLinks links) {
  (void)co_await state.runtime().spawn_blocking([&state] { ensure_connection_loaded(state); });
  if (build_kalender_status(state).tilkoblet) emit_kalender_status(state, links);
  base::WallTime deadline = state.now() + kFirstFetch;
  for (;;) {
    for (;;) {
      const auto left = deadline - state.now();
      if (left <= base::Nanos::zero()) break;
      if (co_await state.refresh_signal.wait_for(std::min<base::Nanos>(left, kLongestSleep))) break;
    }
    // Deadlines count from the start of the fetch, so its own duration does not stretch the
    // period.
    const base::WallTime last_start = state.now();
    const FetchOutcome outcome = co_await fetch_calendar(state, links);
    if (outcome == FetchOutcome::Failed) {
      // A failure under an outdated generation is not counted, so this may be 0, which gives 60 s.
      const std::uint32_t n = state.lock()->failures;
      deadline = last_start + failure_delay(n);
    } else {
      deadline = last_start + kPeriod;
    }
  }
}

}  // namespace kvisl::kalender
