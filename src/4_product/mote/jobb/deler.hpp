#pragma once
// A meeting transcribed by the cloud service: the two tracks mixed and cut into parts of 90 to
// 120 seconds at their quietest moment, sent one after another, each answer kept in `deler.json`
// so that a run cut short resumes at the first part not done, and the transcript built from the
// answers once all are in.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "4_product/mote/jobb/engines.hpp"
#include "4_product/mote/jobb/minutes_step.hpp"
#include "4_product/mote/jobb/transcript_file.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/sky/client.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// One part already transcribed, in seconds from the start of the meeting audio.
struct DelTekst {
  double start_s = 0.0;
  double slutt_s = 0.0;
  std::string tekst;
  friend bool operator==(const DelTekst&, const DelTekst&) = default;
};

inline constexpr std::size_t kPartCutThreshold = 1'920'000;  // 120 s
inline constexpr std::size_t kPartCutOffset = 1'442'400;     // the middle of the first window
inline constexpr std::size_t kShortestLastPart = 4800;       // 0.3 s
// The longest dictionary header a part carries; a longer one is refused by the service.
inline constexpr std::size_t kMostTermHeaderBytes = 4096;

// Compact, fields in the order start_s, slutt_s, tekst, numbers in their shortest form.
std::string parts_json(const std::vector<DelTekst>& parts);
// The file's parts; none for anything but an array of complete parts (fields in any order,
// others skipped, none missing or repeated).
std::optional<std::vector<DelTekst>> read_parts_json(std::string_view text);

// The length of the part cut from a buffer of more than 1,920,000 samples: the middle of its
// quietest 300 ms between 90 and 120 s (the earliest of equally quiet ones).
std::size_t quiet_cut(std::span<const float> buffer);

// The request's time limit in seconds for a part of `seconds`.
double part_time_limit_s(double seconds);

// Where a part's failure leaves the meeting: waiting for the account ("konto") or the network
// ("nett": also 429, 500, 502, 503, 504), or failed ("tale_feil").
CloudOutcome part_outcome(const sky::SkyError& error);

// The dictionary header of the terms, cut in their order to what fits in 4,096 bytes, with the
// number of terms it carries.
struct TermHeader {
  std::optional<std::string> header;
  std::size_t sent = 0;
  bool cut = false;  // terms were dropped to fit
};
TermHeader meeting_term_header(const std::vector<std::string>& terms);

// The cloud transcription step of a meeting whose `tale_vei` is `sky`; the links give its clock and
// the dictation it waits out.
TranscriptStep transcribe_meeting_in_cloud_parts(shell::App& app, const std::string& id,
                                                 const std::filesystem::path& dir, MoteMeta& meta,
                                                 const MeetingTermList& terms, Tider& tider,
                                                 const MeetingJobLinks& links = {});

}  // namespace kvisl::mote
