/*
 * Carries out the status, disconnect and coming-events commands and wakes or starts the reader.
 * Loading the connection and deleting the credential run on a blocking worker while the coroutine
 * awaits. Disconnect gets the taken connection back from that worker and revokes its token only
 * after the local forgetting.
 */
#include "4_product/kalender/commands.hpp"

#include <algorithm>

#include "4_product/kalender/fetch.hpp"
#include "4_product/kalender/oauth.hpp"
#include "2_tools/konto/errors.hpp"
#include "2_tools/konto/store.hpp"
#include "base/log.hpp"

namespace kvisl::kalender {

namespace {

struct Forgotten {
  std::optional<Lagret> taken;
  bool deleted = true;
};

// On a blocking worker: the stored connection loaded, a waiting connect ended, then the state
// cleared and the credential deleted under the lock.
Forgotten forget_connection(KalenderTilstand& state) {
  // Loaded first, so a connection not yet in memory is also taken out and its refresh token can be
  // revoked.
  ensure_connection_loaded(state);
  state.connect_generation.fetch_add(1);
  Forgotten out;
  auto fields = state.lock();
  // Must be moved out before the fields are cleared.
  out.taken = std::move(fields->lagret);
  clear_connection(state, *fields, false);
  if (auto deleted = state.entry().delete_secret(); !deleted) {
    base::log::warn(kLogTarget, "kalender: {}", deleted.error());
    out.deleted = false;
  }
  return out;
}

}  // namespace

base::Task<KalenderStatus> calendar_status(KalenderTilstand& state) {
  (void)co_await state.runtime().spawn_blocking([&state] { ensure_connection_loaded(state); });
  co_return build_kalender_status(state);
}

base::Task<base::Result<KalenderStatus, konto::AuthError>> disconnect_calendar(KalenderTilstand& state,
                                                                           CalendarLinks links) {
  auto forgotten = co_await state.runtime().spawn_blocking([&state] { return forget_connection(state); });
  if (!forgotten) co_return base::err(konto::AuthError::Internal);
  // The revocation is spawned and its result dropped, so disconnecting does not wait for the
  // network.
  if (forgotten->taken && forgotten->taken->leverandor == Leverandor::Google)
    (void)state.runtime().spawn(revoke_google_token(state.config(), std::move(forgotten->taken->refresh_token)));
  base::log::info(kLogTarget, "kalender: disconnected");
  emit_kalender_status(state, links);
  // By now the state is cleared and the status sent out; the error reports only the undeleted
  // credential.
  if (!forgotten->deleted) co_return base::err(konto::AuthError::Keychain);
  co_return build_kalender_status(state);
}

std::vector<Hendelse> coming_events(KalenderTilstand& state, std::uint32_t antall, std::int64_t now_ms) {
  // An antall of 25 gives 10, and 0 gives an empty list.
  const std::size_t n = std::min(antall, kMostComing);
  std::vector<Hendelse> out;
  auto fields = state.lock();
  for (const Hendelse& e : fields->hendelser) {
    if (out.size() >= n) break;
    // Ended events are skipped without counting. With n = 2, now 10 and ends 5, 10, 20, 30, the
    // events ending at 20 and 30 are returned.
    if (e.slutt > now_ms) out.push_back(e);
  }
  return out;
}

void wake_calendar_reader(KalenderTilstand& state) { state.refresh_signal.notify(); }

base::Task<void> calendar_refresh_task(shell::App& app) {
  return calendar_refresh_task(calendar_state(), app_calendar_links(app));
}

}  // namespace kvisl::kalender
