/*
 * Moves the caller's text straight into the result and labels the report, leaving its counts at
 * zero.
 */
#include "kvisl/polish/helhet/whole_text.hpp"

namespace kvisl {

WholeTextResult polish_whole_text(Sidecar&, std::string text, std::optional<base::Receiver<vimse::HearingResult>>,
                                  const WordForms&, bool, base::Instant) {
  WholeTextResult result{std::move(text), {}};
  result.report.label = "modell_feil";
  return result;
}

}  // namespace kvisl
