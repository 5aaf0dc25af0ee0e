/*
 * Passes the calls of the meeting job on to what does the work: the local pipeline, the remote
 * route and the account's session. The instance in use is the app's managed one, or else a single
 * shared product instance that has no fields of its own. A remote failure leaves here as a plain
 * code and number, and the naming function turns that pair back into the remote route's reason
 * text.
 */
#include "4_product/mote/jobb/engines.hpp"

#include <array>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "2_tools/konto/mod.hpp"
#include "2_tools/referat/local_minutes.hpp"
#include "2_tools/referat/model_check.hpp"
#include "4_product/referat_sky/call.hpp"
#include "4_product/referat_sky/remote_minutes.hpp"
#include "4_product/sky/jobs_cloud.hpp"

namespace kvisl::mote {

namespace {

// The account's renewals, the local pipeline with its model check, and the remote route through the
// back end.
class ProductMinutesEngines final : public MinutesEngines {
 public:
  std::optional<SidecarConfig> minutes_model_on_disk() override { return referat::minutes_model_on_disk(); }
  std::optional<referat::Referat> make_minutes(const std::shared_ptr<Sidecar>& server,
                                               const std::function<bool()>& keep_going,
                                               const std::vector<referat::TranscriptSegment>& segments,
                                               const MinutesContext& context) override {
    return referat::make_minutes(referat::LocalModelContext{server, keep_going}, segments, context);
  }
  base::Result<referat::Referat, CloudMinutesError> make_minutes_with_cloud_llm(
      const sky::SkyClient& client, CloudLastError& last_error, const std::string& meeting_id,
      const std::vector<referat::TranscriptSegment>& segments, const MinutesContext& context,
      const base::Clock& clock) override {
    auto made = referat::sky::make_minutes_through_back_end(client, last_error, meeting_id, segments, context, clock);
    // The detail travels in the status field, and cloud_minutes_error_name hands it back from
    // there: code 3 with detail 502 reads "http_502".
    if (!made) return base::err(CloudMinutesError{static_cast<std::uint8_t>(made.error().code), made.error().detail});
    return std::move(*made);
  }
  void refresh_access_token_blocking(shell::App& app) override { sky::refresh_access_token_blocking(app); }
  void refresh_after_unauthorized(shell::App& app) override {
    konto::AccountState& state = konto::account_state();
    // The session is loaded before the account is asked for; with nobody signed in there is no
    // token to renew and the call returns.
    state.ensure_session_loaded(state.now());
    auto current = state.current_account();
    if (!current) return;
    // The refused token passed as stale makes the renewal happen whatever its expiry says.
    (void)std::move(state.runtime().spawn(konto::fresh_access_token(app, current->access_token))).wait();
  }
};

}  // namespace

std::string cloud_minutes_error_name(const CloudMinutesError& error) {
  using Code = referat::sky::RemoteMinutesError::Code;
  // An unknown code reads as the first, "ingen_nokkel".
  const Code code = error.code <= static_cast<std::uint8_t>(Code::for_lang) ? static_cast<Code>(error.code) : Code::ingen_nokkel;
  return referat::sky::remote_minutes_reason({code, error.status});
}

std::shared_ptr<MinutesEngines> product_minutes_engines() {
  // Built on the first call and kept until the program ends, so the reference minutes_engines
  // returns outlives the temporary pointer it came from.
  static const auto engines = std::make_shared<ProductMinutesEngines>();
  return engines;
}

MinutesEngines& minutes_engines(shell::App& app) {
  // A managed entry holding a null pointer counts as none.
  if (auto managed = app.try_state<std::shared_ptr<MinutesEngines>>(); managed && *managed) return **managed;
  return *product_minutes_engines();
}

}  // namespace kvisl::mote
