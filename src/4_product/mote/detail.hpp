#pragma once
// One stored meeting as its page shows it, built afresh from the folder on every call: the
// record, the minutes in the current layout, the plain copy text and the whole meeting as
// Markdown, the notes, the transcript with its speakers, the reading time and the vote.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "4_product/mote/feedback.hpp"
#include "4_product/mote/minutes_text.hpp"
#include "2_tools/referat/record.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/mote/transcript_view.hpp"

namespace kvisl::mote {

struct MoteDetalj {
  MoteMeta meta;
  std::optional<referat::Referat> referat;
  std::string kopi;
  std::string notater;
  std::vector<Replikk> transkript;
  std::string markdown;
  std::vector<Taler> talere;
  std::uint32_t lesetid_min = 0;
  std::optional<Tilbakemelding> tilbakemelding;
  friend bool operator==(const MoteDetalj&, const MoteDetalj&) = default;
};

// Whole minutes of reading at 200 words a minute, at least 1; 0 without minutes.
std::uint32_t reading_minutes(const std::optional<referat::Referat>& minutes);

// "{N} min" of the length rounded to whole minutes; none below one minute.
std::optional<std::string> duration_text(double varighet_s);

// The participants split at commas and line breaks, trimmed, joined by ", "; empty for none.
std::string participants_text(std::string_view deltakere);

// The meeting in the data folder; none when the id is refused or meta.json does not read. Reads
// the settings for the language and the machine's time zone for the dates.
std::optional<MoteDetalj> build_meeting_detail(const std::filesystem::path& data_dir, std::string_view id);

}  // namespace kvisl::mote

template <>
struct base::json::RecordDesc<kvisl::mote::MoteDetalj> {
  using T = kvisl::mote::MoteDetalj;
  static constexpr std::string_view name = "MoteDetalj";
  static constexpr std::string_view location = "src/kvisl/mote/mod:868:35";
  static constexpr std::string_view doc = " One meeting with its notes and the text the copy button copies.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("notater", " T44: the user's own notes («Notater»)."),
      vimse::bindings::member_doc("transkript", " T44: the transcript, once it is made (empty while recording)."),
      vimse::bindings::member_doc("markdown", " T44: «Kopier som Markdown»: title and facts, the user's notes, the\n "
                                              "notes Kvisla made, the transcript; empty parts left out."),
      vimse::bindings::member_doc("talere", " T81: the speakers in the transcript (empty when unknown)."),
      vimse::bindings::member_doc("lesetid_min", " T81: «N min å lese»."),
      vimse::bindings::member_doc("tilbakemelding", " T81: the thumbs the user gave, if any.")};
  static constexpr auto fields = field_list(
      field("meta", &T::meta), field("referat", &T::referat), field("kopi", &T::kopi), field("notater", &T::notater),
      field("transkript", &T::transkript), field("markdown", &T::markdown), field("talere", &T::talere),
      field("lesetid_min", &T::lesetid_min), field("tilbakemelding", &T::tilbakemelding));
};
