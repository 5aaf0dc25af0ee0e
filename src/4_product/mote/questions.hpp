#pragma once
// «Spør om møtet»: one short answer about one meeting with the transcript lines it rests on. The
// question path belongs to the remote minutes, which this system does not offer, so the command
// only knows its records and refuses.
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace kvisl::mote {

// A transcript line an answer rests on.
struct SporLinje {
  std::string kilde_segment;  // "S0012", or ""
  std::string tid;            // "mm:ss", or ""
  friend bool operator==(const SporLinje&, const SporLinje&) = default;
};

struct SporSvar {
  std::string svar;
  std::vector<SporLinje> linjer;
  friend bool operator==(const SporSvar&, const SporSvar&) = default;
};

// Reads the settings, then refuses with "av": the question path is off. Reads no meeting file.
base::Result<SporSvar, std::string> ask_about_meeting(std::string_view id, std::string_view sporsmal);

}  // namespace kvisl::mote

template <>
struct base::json::RecordDesc<kvisl::mote::SporLinje> {
  using T = kvisl::mote::SporLinje;
  static constexpr std::string_view name = "SporLinje";
  static constexpr std::string_view location = "src/kvisl/mote/referat/sky/mod:1:1";
  static constexpr auto fields = field_list(field("kilde_segment", &T::kilde_segment), field("tid", &T::tid));
};
template <>
struct base::json::RecordDesc<kvisl::mote::SporSvar> {
  using T = kvisl::mote::SporSvar;
  static constexpr std::string_view name = "SporSvar";
  static constexpr std::string_view location = "src/kvisl/mote/referat/sky/mod:1:1";
  static constexpr std::string_view doc =
      " The answer to a question about one meeting: one short answer from the\n"
      " transcript, with the lines it rests on.";
  static constexpr std::array docs = {vimse::bindings::member_doc(
      "linjer", " One segment id and time, `(S0012, mm:ss)`, per transcript line that the\n answer rests on.")};
  static constexpr auto fields = field_list(field("svar", &T::svar), field("linjer", &T::linjer));
};
