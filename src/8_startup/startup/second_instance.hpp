#pragma once
// A later start of the program hands its arguments to the running instance, which acts on the
// remote commands (`--toggle-transcription`, `--toggle-post-process`, `--cancel`), ignores the
// start at login (`--login-item`) and otherwise brings the main window to the front.
//
// Also here: the launch signals of this process (`Signaler`) and the rule for a start at login.
#include <optional>
#include <string>
#include <vector>

#include "8_startup/startup/cli.hpp"

namespace shell {
class App;
}
namespace platform {
class PackageIdentity;
}

namespace vimse {

// The single-instance callback: the later start's whole argument list (program path first) and
// its working folder (not used). Runs on the thread that delivers the hand-over. Each switch is
// looked for in the whole list before the next is tried, as an exact, whole text.
void handle_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

struct Signaler {
  bool argument = false;                    // the start carried --login-item
  std::optional<bool> apple_event;          // none on this platform
  bool innloggingsobjekt = false;           // launched as a login item: never on this platform
  bool rett_etter_innlogging = false;       // launched right after login: never on this platform
  bool oppstartsoppgave = false;            // activated as a startup task
  friend bool operator==(const Signaler&, const Signaler&) = default;
};

// "Signaler { argument: true, apple_event: None, innloggingsobjekt: false, ... }".
std::string signaler_debug(const Signaler& s);

// The platform's launch signals.
struct LaunchSignals {
  bool innloggingsobjekt = false;
  bool rett_etter_innlogging = false;
  bool oppstartsoppgave = false;
  friend bool operator==(const LaunchSignals&, const LaunchSignals&) = default;
};

// Without a package identity (error 15700) all false; otherwise oppstartsoppgave says whether the
// process was activated as a startup task, false on any failure.
LaunchSignals probe_launch_signals(const platform::PackageIdentity& identity);
// Probed once per process (over the process's package identity); later reads get the same values.
const LaunchSignals& launch_signals();

Signaler signaler_for(const CliArgs& cli, const LaunchSignals& signals);
// argument, or oppstartsoppgave, or both innloggingsobjekt and rett_etter_innlogging.
bool is_login_start(const Signaler& s);

}  // namespace vimse
