#pragma once
// A meeting's transcript as the meeting page and the meeting chat read it: the tagged lines of
// transkript.txt with the speaker that talere.json gives each segment, the speakers with their
// colours, and the label a speaker goes by in generated texts.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"

namespace kvisl::mote {

// One transcript line.
struct Replikk {
  std::string tid;    // the tag's time, "mm:ss" or "h:mm:ss"; empty without one
  std::string tekst;  // what was said
  std::string sid;    // the segment id
  std::string taler;  // "deg", "andre", ...; empty without a speaker
  friend bool operator==(const Replikk&, const Replikk&) = default;
};

// One speaker of a meeting.
struct Taler {
  std::string id;
  std::string navn;         // the user's name for this speaker, or empty
  std::uint8_t farge = 0;  // 0 is the user; the others 1 to 5 in turn
  friend bool operator==(const Taler&, const Taler&) = default;
};

// The speaker assignment of talere.json.
struct Talere {
  std::uint32_t versjon = 0;
  std::map<std::string, std::string> segmenter;  // segment id to speaker id
  std::uint32_t andre = 0;
  friend bool operator==(const Talere&, const Talere&) = default;
};

// The file's segment map; any fault anywhere in the file gives an empty map.
std::map<std::string, std::string> read_speaker_segments(std::string_view text);

// transkript.txt whole; none when it is missing or unreadable.
std::optional<std::string> read_transcript_text(const std::filesystem::path& dir);

// The transcript in file order; empty when transkript.txt is missing or unreadable. A broken
// talere.json only loses the speakers.
std::vector<Replikk> read_meeting_transcript(const std::filesystem::path& dir);

// The distinct speakers in order of first appearance, `deg` first; names under exactly their id.
std::vector<Taler> build_speaker_list(const std::vector<Replikk>& lines,
                                      const std::optional<std::map<std::string, std::string>>& names);

// The trimmed name, else "Du", "Andre N" or "Andre" by the id, else empty.
std::string speaker_label(std::string_view id, std::string_view name);

}  // namespace kvisl::mote

template <>
struct base::json::RecordDesc<kvisl::mote::Replikk> {
  using T = kvisl::mote::Replikk;
  static constexpr std::string_view name = "Replikk";
  static constexpr std::string_view location = "src/kvisl/mote/mod:734:35";
  static constexpr std::string_view doc = " One line of the transcript, for «Transkripsjon».";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("tid", " `mm:ss` (or `h:mm:ss`), estimated from the word position."),
      vimse::bindings::member_doc("sid", " T81: `S0001`, what the notes link to."),
      vimse::bindings::member_doc("taler", " T81: the speaker's id (`deg`, `andre`), or \"\" when unknown.")};
  static constexpr auto fields = field_list(field("tid", &T::tid), field("tekst", &T::tekst),
                                                 field("sid", &T::sid), field("taler", &T::taler));
};
template <>
struct base::json::RecordDesc<kvisl::mote::Taler> {
  using T = kvisl::mote::Taler;
  static constexpr std::string_view name = "Taler";
  static constexpr std::string_view location = "src/kvisl/mote/mod:748:35";
  static constexpr std::string_view doc =
      " T81: one speaker of a meeting. Colours are assigned in speaking order,\n «Deg» is always 0 (Skog); room for N "
      "speakers once diarization or\n names come (TEARDOWN §4.1.4).";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("navn", " A name the user gave, or \"\" (the page then says «Deg» / «Andre»)."),
      vimse::bindings::member_doc("farge", " 0 to 5, the `--m-spk-N` token.")};
  static constexpr auto fields =
      field_list(field("id", &T::id), field("navn", &T::navn), field("farge", &T::farge));
};
template <>
struct base::json::RecordDesc<kvisl::mote::Talere> {
  using T = kvisl::mote::Talere;
  static constexpr std::string_view name = "Talere";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(field("versjon", &T::versjon), field("segmenter", &T::segmenter),
                                                 field("andre", &T::andre));
};
