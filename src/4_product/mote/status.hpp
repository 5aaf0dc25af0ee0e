#pragma once
// What the pill and the meeting page poll of the recording in progress: its id and title, how long
// it has recorded, the two level meters (shared by every caller, each read consuming the peaks
// gathered since the last) and the flags behind the warnings.
#include <optional>
#include <string>

#include "1_ground/bindings/describe.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"

namespace kvisl::mote {

struct OpptakStatus {
  std::string id;
  std::string tittel;
  double sekunder = 0.0;
  float mikrofon = 0.0f;
  float system = 0.0f;
  bool systemlyd = false;
  bool system_stille = false;
  bool dempet = false;
  bool skrivefeil = false;
  bool system_borte = false;
  bool mikrofon_stille = false;
};

// The meters' level: the new peak, or the last level halved every 0.18 s since the last read when
// that is larger; a NaN side gives way to the other; always within 0..1.
float meter_level(float peak, std::optional<float> previous, double elapsed_s);

// None while no meeting records (the meters are then left alone). The clock is the monotonic one
// the meters decay on.
std::optional<OpptakStatus> meeting_status(const base::Clock& clock = base::system_clock());

// The next read starts the meters from the current peaks.
void forget_meter_poll();

}  // namespace kvisl::mote

template <>
struct base::json::RecordDesc<kvisl::mote::OpptakStatus> {
  using T = kvisl::mote::OpptakStatus;
  static constexpr std::string_view name = "OpptakStatus";
  static constexpr std::string_view location = "src/kvisl/mote/mod:1:1";
  static constexpr std::string_view doc = " The recording in progress, for the page's timer and level meters.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("mikrofon", " The microphone's peak level since the last poll, 0 to 1."),
      vimse::bindings::member_doc("system_stille",
                                  " The system track has run for 30 seconds and held only digital silence,\n"
                                  " which points to a missing permission (there is no interface to ask for\n"
                                  " it)."),
      vimse::bindings::member_doc("dempet", " \"Demp meg\" is on: the microphone records silence."),
      vimse::bindings::member_doc("skrivefeil", " The disk refused the audio (full): the rest of the meeting is not saved."),
      vimse::bindings::member_doc("system_borte",
                                  " The system audio stopped (the output device changed) and has not started\n"
                                  " again yet; the application keeps trying."),
      vimse::bindings::member_doc("mikrofon_stille",
                                  " Nothing is heard from the microphone (exact zeros for 30 seconds, or the\n"
                                  " device is gone and being opened again), and \"Demp meg\" is off.")};
  static constexpr auto fields = field_list(
      field("id", &T::id), field("tittel", &T::tittel), field("sekunder", &T::sekunder),
      field("mikrofon", &T::mikrofon), field("system", &T::system), field("systemlyd", &T::systemlyd),
      field("system_stille", &T::system_stille), field("dempet", &T::dempet), field("skrivefeil", &T::skrivefeil),
      field("system_borte", &T::system_borte), field("mikrofon_stille", &T::mikrofon_stille));
};
