#include "kvisl/oppdatering/updates.hpp"

#include "application.hpp"
#include "runtime.hpp"

namespace kvisl::oppdatering {

void run_update_checks(shell::App&) {}

void check_for_update(shell::App&) {}

void listen_for_update_requests(shell::App& app) {
  // The payload carries nothing the check needs.
  app.listen("check-for-updates", [&app](std::string_view) {
    (void)base::shared_runtime().spawn([&app] { check_for_update(app); });
  });
}

}  // namespace kvisl::oppdatering
