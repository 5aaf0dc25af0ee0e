#pragma once
// The whole-text chain's entry: the whole dictation in one request to the polish server, weighed
// against the second hearing and passed through the guards before it may replace the text.
#include <cstdint>
#include <optional>
#include <string>

#include "base/channel.hpp"
#include "base/clock.hpp"
#include "2_tools/polish/helhet/term_group.hpp"
#include "2_tools/polish/second_hearing.hpp"

namespace kvisl {

struct Sidecar;

// What one whole-text polish did, for its report line.
struct HelhetReport {
  // The hearing's own time, once its result arrived; the model step's, once it began; the
  // guards', once they ran (whole milliseconds).
  std::optional<std::uint64_t> hearing_ms;
  std::optional<std::uint64_t> model_ms;
  std::optional<std::uint64_t> guard_ms;
  // "vakt_feil", "sen", "modell_sen", "modell_feil", "hoering_feil", "hoering_sen", "ingen_hoering"
  // (and the entry's own "ingen_modell", "server_ikke_klar"); none when the answer was used.
  std::optional<std::string> label;
  double waited_ms = 0;  // from the call's start to the end of the hearing wait
  std::uint32_t sentences_kept = 0;
  std::uint32_t sentences_total = 0;
  std::uint32_t salvaged = 0;
  std::uint32_t heard = 0;
  std::uint32_t etter = 0;
};

struct WholeTextResult {
  std::string text;  // the guarded answer on success, else the dictated text
  HelhetReport report;
};

// Never fails: every problem gives back `text` with a labelled report. Waits for the hearing, the
// request lock and the answer no later than `deadline` (one already past is a single look at the
// hearing; one beyond the clock's range waits without limit). Times are read on `clock`.
WholeTextResult polish_whole_text(Sidecar& sidecar, std::string text,
                                  std::optional<base::Receiver<vimse::HearingResult>> hearing, const WordForms& terms,
                                  bool keep_spoken_forms, base::Instant deadline, const base::Clock& clock);
// The same on polish's clock.
WholeTextResult polish_whole_text(Sidecar& sidecar, std::string text,
                                  std::optional<base::Receiver<vimse::HearingResult>> hearing, const WordForms& terms,
                                  bool keep_spoken_forms, base::Instant deadline);

}  // namespace kvisl
