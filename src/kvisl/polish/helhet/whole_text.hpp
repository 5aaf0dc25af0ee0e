#pragma once
// The whole-text chain's entry: the whole dictation in one request to the polish server, weighed
// against the second hearing and passed through the guards before it may replace the text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "channel.hpp"
#include "managers/transcription/live_stream_slots.hpp"
#include "clock.hpp"
#include "kvisl/polish/helhet/term_group.hpp"

namespace kvisl {

struct Sidecar;

// What one whole-text polish did, for its report line.
struct HelhetReport {
  std::optional<std::uint64_t> hearing_ms;
  std::optional<std::uint64_t> model_ms;
  std::optional<std::uint64_t> guard_ms;
  // "vakt_feil", "modell_sen", "modell_feil", "hoering_feil", "hoering_sen", "ingen_hoering";
  // none when the answer was used.
  std::optional<std::string> label;
  double waited_ms = 0;
  std::uint32_t sentences_kept = 0;
  std::uint32_t sentences_total = 0;
  std::uint32_t salvaged = 0;
  std::uint32_t heard = 0;
  std::uint32_t etter = 0;
};

struct WholeTextResult {
  std::string text;
  HelhetReport report;
};

// Never fails: every problem gives back `text` with a labelled report. Current behaviour: the
// request, the wait for the hearing and the guard passes join with the guards' last share; until
// then no request is sent and the text comes back with the label "modell_feil".
WholeTextResult polish_whole_text(Sidecar& sidecar, std::string text,
                                  std::optional<base::Receiver<vimse::HearingResult>> hearing, const WordForms& terms,
                                  bool keep_spoken_forms, base::Instant deadline);

}  // namespace kvisl
