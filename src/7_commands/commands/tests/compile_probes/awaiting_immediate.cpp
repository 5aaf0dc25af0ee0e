// Must not compile: a body that awaits, declared immediate (built only by its test, which expects
// the command table's assertion).
#include "7_commands/commands/invoke.hpp"

namespace {

base::Task<bool> awaits_something() { co_return true; }

}  // namespace

void declare_probe(vimse::commands::CommandTable& table) {
  table.immediate<&awaits_something>("awaits_something", "");
}
