/*
 * Turns internal error texts into a sentence for the user. The app language picks one of two
 * constant text tables, and marker phrases searched for in the error text pick the sentence; an
 * error with no known marker gets a general one. The markers must therefore match the wording of
 * the errors where they are made. The keyboard diagnostic at the end does no work and returns its
 * fixed error.
 */
#include "1_ground/settings/user_errors.hpp"

#include <fmt/core.h>

#include "1_ground/context/config.hpp"
#include "base/unicode.hpp"

namespace vimse {

namespace {

// Every text of this module, Norwegian first.
struct Texts {
  std::string_view updated;         // {} the product name
  std::string_view try_again;       // {} the product name
  std::string_view already_used;    // {} the binding's name
  std::string_view press_keys;
  std::string_view not_accepted;
  std::string_view binding_transcribe;
  std::string_view binding_post_process;
  std::string_view binding_cancel;
  std::string_view binding_other;
};

// Filled by position: all fields have the same type, so a text out of order here or in kEnglish
// would compile and show the wrong sentence.
constexpr Texts kNorwegian = {
    "{} er oppdatert. Start på nytt for å bruke den nye versjonen.",
    "Prøv igjen. Skjer det igjen, start {} på nytt.",
    "tastene brukes allerede til {}.",
    "trykk tastene du vil bruke.",
    "systemet godtok ikke de tastene. Prøv en annen kombinasjon.",
    "diktering",
    "diktering med etterbehandling",
    "avbryt",
    "noe annet",
};

constexpr Texts kEnglish = {
    "{} was updated. Restart to use the new version.",
    "Try again. If it happens again, restart {}.",
    "those keys are already used for {}.",
    "press the keys you want to use.",
    "the system did not accept those keys. Try another combination.",
    "dictation",
    "dictation with post-processing",
    "cancel",
    "something else",
};

constexpr std::string_view kUpdatedMarker = "was updated or moved while it was running";
// The spaces are part of the match, and what follows the marker is read as the binding's id.
constexpr std::string_view kAlreadyUsedMarker = " is already used by ";
constexpr std::string_view kEmptyMarker = "cannot be empty";

const Texts& texts_for(const AppSettings& settings) {
  return ui_language_is_norwegian(settings) ? kNorwegian : kEnglish;
}

// An unknown or empty id gives the "something else" text, so the sentence is complete for any id.
std::string_view binding_display_name(const Texts& t, std::string_view id) {
  if (id == "transcribe") return t.binding_transcribe;
  if (id == "transcribe_with_post_process") return t.binding_post_process;
  if (id == "cancel") return t.binding_cancel;
  return t.binding_other;
}

}  // namespace

bool ui_language_is_norwegian(const AppSettings& settings) {
  std::string language = base::unicode::to_lower(settings.app_language);
  return language.starts_with("nb") || language.starts_with("no") || language.starts_with("nn");
}

std::string dictation_failure_line(const AppSettings& settings, std::string_view error_text) {
  const Texts& t = texts_for(settings);
  std::string_view line = error_text.find(kUpdatedMarker) != std::string_view::npos ? t.updated : t.try_again;
  // The format is picked at run time, so the compiler does not check it; a second {} in a table
  // text would throw here.
  return fmt::format(fmt::runtime(line), context::kProductName);
}

std::string shortcut_error_text(std::string_view error_text, const AppSettings& settings) {
  const Texts& t = texts_for(settings);
  if (std::size_t at = error_text.find(kAlreadyUsedMarker); at != std::string_view::npos) {
    // The rest of the text must be the id alone, apart from surrounding space: "... is already
    // used by cancel" gives "cancel", shown in English as "those keys are already used for
    // cancel.".
    std::string_view id = base::unicode::trim(error_text.substr(at + kAlreadyUsedMarker.size()));
    return fmt::format(fmt::runtime(t.already_used), binding_display_name(t, id));
  }
  if (error_text.find(kEmptyMarker) != std::string_view::npos) return std::string(t.press_keys);
  return std::string(t.not_accepted);
}

base::Result<secure_input::KeyboardDiagnosticReport, std::string> run_keyboard_diagnostic(std::optional<std::uint32_t>) {
  return base::err(std::string(kKeyboardDiagnosticUnsupported));
}

}  // namespace vimse
