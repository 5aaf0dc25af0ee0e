// The «Slik skriver du» choices of the style page, and the fn-key hint of the main window.
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "7_commands/commands/command_table.hpp"
#include "2_tools/fn_key/fn_key.hpp"
#include "1_ground/product_settings/settings_json.hpp"
#include "1_ground/product_settings/text_settings_json.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace vimse::commands {

namespace {

kvisl::SlikSkriverDu get_slik_skriver_du(shell::App& app) {
  return kvisl::slik_skriver_du_of(settings_of(app).read().kvisl.text);
}

// The six rows and the chosen mark change inside the store's update, so a change another thread
// makes meanwhile is kept; a refusal stores nothing.
base::Result<kvisl::KvislSettings, std::string> set_slik_skriver_du(shell::App& app, kvisl::SlikSkriverDu choices) {
  if (auto field = kvisl::slik_skriver_du_refusal(choices))
    return base::err(fmt::format("helt_uformell is only for meldinger, not {}", *field));
  StoredSettings stored = settings_of(app).update([&](AppSettings& s) {
    kvisl::apply_slik_skriver_du(s.kvisl.text, choices);
    return true;
  });
  TRY_VOID(stored.saved());
  return std::move(stored.settings.kvisl);
}

kvisl::FnKeyStatus kvisl_fn_key_status(shell::App& app) { return kvisl::fn_key_status(settings_of(app).read()); }

// The fn key's own function is chosen in another platform's keyboard settings.
base::Result<void, std::string> kvisl_open_keyboard_settings(shell::App&) {
  return base::err(std::string("only on macOS"));
}

}  // namespace

void register_group(CommandTable& t, group::style) {
  t.immediate<&get_slik_skriver_du>(
      "get_slik_skriver_du",
      " The current \"Slik skriver du\" choices.");
  t.immediate<&set_slik_skriver_du>(
      "set_slik_skriver_du",
      " Saves the four choices in one write and returns the new settings block. `helt_uformell` is\n"
      " accepted for `meldinger` only: for any other step the command fails with \"helt_uformell is only\n"
      " for meldinger, not \" followed by the name of the first such step in the order `jobbchat`,\n"
      " `epost`, `ki_og_andre`, and nothing is saved.",
      "choices");
  t.immediate<&kvisl_fn_key_status>(
      "kvisl_fn_key_status",
      "");
  t.immediate<&kvisl_open_keyboard_settings>(
      "kvisl_open_keyboard_settings",
      " Opens the system's keyboard settings, where the choice \"Trykk på fn-tasten for å\" (what pressing\n"
      " fn does) is made.");
}

}  // namespace vimse::commands
