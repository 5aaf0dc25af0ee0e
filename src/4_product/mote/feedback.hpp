#pragma once
// The thumbs up or down under a meeting's minutes: one vote per meeting in its folder, and the
// running counts of the votes that stand, per value, reason and minutes engine, in one file beside
// the meetings. Nothing of it leaves this computer.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace kvisl::mote {

enum class Verdi : std::uint8_t { opp, ned };

// The reasons a thumbs down may carry; any other is stored as none.
inline constexpr std::array<std::string_view, 4> kGrunner = {"mangler_noe", "feil_fakta", "feil_navn", "for_langt"};

inline constexpr std::string_view kFeedbackFile = "tilbakemelding.json";
inline constexpr std::string_view kFeedbackCountsFile = "tilbakemelding-teller.json";

struct Tilbakemelding {
  Verdi verdi = Verdi::opp;
  std::optional<std::string> grunn;
  std::string motor;  // "lokal" or "claude"
  friend bool operator==(const Tilbakemelding&, const Tilbakemelding&) = default;
};

struct Teller {
  std::uint64_t opp = 0;
  std::uint64_t ned = 0;
  std::map<std::string, std::uint64_t> grunner;
  std::map<std::string, std::uint64_t> per_motor;
  friend bool operator==(const Teller&, const Teller&) = default;
};

// The meeting folder's vote, or none when it is missing or not a vote.
std::optional<Tilbakemelding> read_minutes_feedback(const std::filesystem::path& dir);

// Adds one vote to the counts, or withdraws it (never below 0; a missing member is made at 0 first).
void count_minutes_feedback(Teller& teller, const Tilbakemelding& vote, bool add);

// Stores the vote on the meeting's minutes and recounts: "ingen_mappe", "ugyldig", "ingen_referat"
// or "lagre".
base::Result<Tilbakemelding, std::string> give_minutes_feedback(const std::string& id, Verdi verdi,
                                                                const std::optional<std::string>& grunn);

}  // namespace kvisl::mote

template <>
struct base::json::EnumDesc<kvisl::mote::Verdi> {
  static constexpr std::string_view name = "Verdi";
  static constexpr std::string_view location = "src/kvisl/mote/tilbakemelding:17:69";
  static constexpr std::array variants = {variant(kvisl::mote::Verdi::opp, "opp"),
                                          variant(kvisl::mote::Verdi::ned, "ned")};
};
template <>
struct base::json::RecordDesc<kvisl::mote::Tilbakemelding> {
  using T = kvisl::mote::Tilbakemelding;
  static constexpr std::string_view name = "Tilbakemelding";
  static constexpr std::string_view location = "src/kvisl/mote/tilbakemelding:25:59";
  static constexpr std::string_view doc = " One meeting's feedback.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("grunn", " One of [`GRUNNER`], or none."),
      vimse::bindings::member_doc("motor", " Which engine wrote the notes («lokal», «claude»).")};
  static constexpr auto fields = field_list(field("verdi", &T::verdi), field("grunn", &T::grunn, Presence::Default),
                                                 field("motor", &T::motor, Presence::Default));
};
template <>
struct base::json::RecordDesc<kvisl::mote::Teller> {
  using T = kvisl::mote::Teller;
  static constexpr std::string_view name = "Teller";
  static constexpr std::string_view location = "src/kvisl/mote/feedback:33:1";
  static constexpr auto fields =
      field_list(field("opp", &T::opp, Presence::Default), field("ned", &T::ned, Presence::Default),
                      field("grunner", &T::grunner, Presence::Default), field("per_motor", &T::per_motor, Presence::Default));
};
