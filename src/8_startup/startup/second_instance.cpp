/*
 * Acts on the command line passed on by a second start of the program, and works out whether a
 * start came from the user's login. For the latter, probe_launch_signals asks the platform,
 * launch_signals keeps that answer for the process, signaler_for joins it with the command line's
 * flag, and is_login_start decides.
 */
#include "8_startup/startup/second_instance.hpp"

#include <algorithm>
#include <vector>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "7_commands/commands/command_table.hpp"
#include "base/log.hpp"
#include "8_startup/startup/main_window.hpp"
#include "base/once_cell.hpp"
#include "5_desktop/shortcut/operation_cancel.hpp"
#include "platform/package_identity.hpp"

namespace vimse {

namespace {

bool has_arg(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

// The main window to the user; its page's first address may be spent or expired by now.
void bring_main_window(shell::App& app) {
  show_main_window(app);
  print_main_window_address(app);
}

}  // namespace

// Only the first matching flag acts, in the order tested: "--toggle-transcription" together with
// "--cancel" toggles and cancels nothing. Unknown arguments bring the window forward, while
// "--login-item" without an earlier flag does nothing.
void handle_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string&) {
  if (args.empty()) {
    bring_main_window(app);
  } else if (has_arg(args, "--toggle-transcription")) {
    commands::send_binding_toggle(app, "transcribe", "CLI");
  } else if (has_arg(args, "--toggle-post-process")) {
    commands::send_binding_toggle(app, "transcribe_with_post_process", "CLI");
  } else if (has_arg(args, "--cancel")) {
    cancel_current_operation(app);
  } else if (!has_arg(args, "--login-item")) {
    bring_main_window(app);
  }
}

std::string signaler_debug(const Signaler& s) {
  return fmt::format(
      "Signaler {{ argument: {}, apple_event: {}, innloggingsobjekt: {}, rett_etter_innlogging: {}, "
      "oppstartsoppgave: {} }}",
      s.argument, s.apple_event ? fmt::format("Some({})", *s.apple_event) : std::string("None"), s.innloggingsobjekt,
      s.rett_etter_innlogging, s.oppstartsoppgave);
}

LaunchSignals probe_launch_signals(const platform::PackageIdentity& identity) {
  LaunchSignals signals;
  std::uint32_t length = 0;
  // A zero length and no buffer suffice, since only the return code matters: without a package the
  // activation kind is not asked for and the signals keep their defaults.
  if (identity.current_package_full_name(&length, nullptr) == platform::kAppModelErrorNoPackage) return signals;
  auto kind = identity.activation_kind();
  // An activation kind that cannot be had counts as no startup task.
  signals.oppstartsoppgave = kind && *kind == platform::kActivationStartupTask;
  return signals;
}

const LaunchSignals& launch_signals() {
  static base::OnceCell<LaunchSignals> cell;
  return cell.get_or_init([] { return probe_launch_signals(*platform::package_identity()); });
}

Signaler signaler_for(const CliArgs& cli, const LaunchSignals& signals) {
  Signaler s;
  s.argument = cli.login_item;
  s.innloggingsobjekt = signals.innloggingsobjekt;
  s.rett_etter_innlogging = signals.rett_etter_innlogging;
  s.oppstartsoppgave = signals.oppstartsoppgave;
  return s;
}

bool is_login_start(const Signaler& s) {
  // The login item counts only together with a recent login; the argument or the startup task is
  // enough alone. So innloggingsobjekt true with the other three false gives false.
  return s.argument || s.oppstartsoppgave || (s.innloggingsobjekt && s.rett_etter_innlogging);
}

}  // namespace vimse
