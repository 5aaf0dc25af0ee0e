#pragma once
#include "1_ground/bindings/typed_events.hpp"
#include "8_startup/startup/cli.hpp"

namespace vimse {

// Builds and runs the desktop application (or the one-shot tool the command line asks for);
// ends the process when the application ends.
[[noreturn]] void run_app(CliArgs cli);

// The typed events whose payloads are described records, for the build step and the pages'
// generated bindings.
bindings::EventCollection typed_events();

}  // namespace vimse
