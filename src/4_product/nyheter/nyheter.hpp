/*
 * Declares the consent types, the calls that fetch and send them, and the descriptions that give
 * each type its JSON names and documentation texts. NyheterStatus comes out of the status calls;
 * SamtykkeSvar and SamtykkeKilde go into the consent calls, and SamtykkeLagret comes back. The
 * descriptions stand after namespace kvisl because they specialise templates of base::json, which
 * cannot be done from inside another namespace. A change to a type here has to be carried into its
 * description by hand.
 */
#pragma once
// The newsletter consent: the back end's state of it (for everybody whether the question may be
// shown, for a signed-in user also the answer so far and whether to ask now) and the user's answer
// with where it was given. The back end keeps everything; nothing is stored, cached or logged here.
#include <cstdint>
#include <optional>
#include <string>

#include <array>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "2_tools/konto/mod.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace kvisl {

// read_nyheter_answer fills this by position. All five fields are bool, so reordering them would
// swap values without a compile error.
struct NyheterStatus {
  bool vis = false;
  bool nyheter = false;
  // Not simply the opposite of `nyheter`: with both false, the user has given neither a yes nor a
  // no.
  bool reservert = false;
  bool spurt = false;
  bool sporsmal = false;
  friend bool operator==(const NyheterStatus&, const NyheterStatus&) = default;
};

// Requests carry the names from EnumDesc, not the numbers, so the order here is free but a new
// value also needs a variant and a doc entry below. `tom` is sent like the other two; closing the
// question is an answer of its own.
enum class SamtykkeSvar : std::uint8_t { ja, nei, tom };
// `sporsmal` here is a place where an answer was given; the field of the same name in
// NyheterStatus says whether to ask now.
enum class SamtykkeKilde : std::uint8_t { registrering, sporsmal, innstillinger };

// Holds just the two consent flags. `spurt` and `sporsmal` are not part of it, so their new values
// take another status call.
struct SamtykkeLagret {
  bool nyheter = false;
  bool reservert = false;
  friend bool operator==(const SamtykkeLagret&, const SamtykkeLagret&) = default;
};

// The id of the consent words the pages show.
inline constexpr std::string_view kSamtykkeTekst = "nyheter-2026-11-21";

// The status answer of the back end: `vis` required, the others missing or null as false.
std::optional<NyheterStatus> read_nyheter_answer(std::string_view text);

// None covers a refused address, a failed request and an unreadable answer alike. It differs from
// a status with every field false, which is a real answer.
base::Task<std::optional<NyheterStatus>> nyheter_status(konto::AccountState& state);
// "signed_out", "internal", "network", "server".
base::Task<base::Result<SamtykkeLagret, std::string>> epost_samtykke(konto::AccountState& state, SamtykkeSvar svar,
                                                                     SamtykkeKilde kilde);

// The page commands.
base::Task<std::optional<NyheterStatus>> kvisl_nyheter();
// Works on konto::account_state(); the errors are those of epost_samtykke.
base::Task<base::Result<SamtykkeLagret, std::string>> kvisl_epost_samtykke(SamtykkeSvar svar, SamtykkeKilde kilde);

}  // namespace kvisl

template <>
struct base::json::RecordDesc<kvisl::NyheterStatus> {
  using T = kvisl::NyheterStatus;
  static constexpr std::string_view name = "NyheterStatus";
  static constexpr std::string_view location = "src/kvisl/nyheter:1:1";
  static constexpr std::string_view doc = " The newsletter question's state at the back end.";
  // One entry for each field, in the same order as `fields` below.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("vis",
                                  " The question may be shown. The back end sets it from its own switch,\n"
                                  " named `KVISLA_EPOST_NYHETER` and switched on with the value på."),
      vimse::bindings::member_doc("nyheter", " The user has said yes."),
      vimse::bindings::member_doc("reservert", " The user has said no, or has unsubscribed."),
      vimse::bindings::member_doc("spurt", " The user has answered the one-time question before."),
      vimse::bindings::member_doc("sporsmal", " Show the one-time question now."),
  };
  // The same five keys as the record the back end's answer is read into, but plain booleans here:
  // missing and null have already become false.
  static constexpr auto fields =
      field_list(field("vis", &T::vis), field("nyheter", &T::nyheter), field("reservert", &T::reservert),
                      field("spurt", &T::spurt), field("sporsmal", &T::sporsmal));
};

template <>
struct base::json::EnumDesc<kvisl::SamtykkeSvar> {
  using E = kvisl::SamtykkeSvar;
  static constexpr std::string_view name = "SamtykkeSvar";
  static constexpr std::string_view location = "src/kvisl/nyheter:1:1";
  static constexpr std::string_view doc = " The user's answer to the newsletter question.";
  // These strings are also what the back end receives as "svar", so they are part of the request
  // and not just labels.
  static constexpr std::array variants = {variant(E::ja, "ja"), variant(E::nei, "nei"), variant(E::tom, "tom")};
  static constexpr std::array docs = {
      vimse::bindings::member_doc("ja", " yes"), vimse::bindings::member_doc("nei", " no"),
      vimse::bindings::member_doc("tom", " the user closed the question without answering")};
};

template <>
struct base::json::EnumDesc<kvisl::SamtykkeKilde> {
  using E = kvisl::SamtykkeKilde;
  static constexpr std::string_view name = "SamtykkeKilde";
  static constexpr std::string_view location = "src/kvisl/nyheter:1:1";
  static constexpr std::string_view doc = " Where in the application the answer was given.";
  // Sent to the back end as "kilde" in the same way.
  static constexpr std::array variants = {variant(E::registrering, "registrering"), variant(E::sporsmal, "sporsmal"),
                                          variant(E::innstillinger, "innstillinger")};
  static constexpr std::array docs = {
      vimse::bindings::member_doc("registrering", " the box at a new account (sign-in)"),
      vimse::bindings::member_doc("sporsmal", " the one-time question"),
      vimse::bindings::member_doc("innstillinger", " the switch in Innstillinger › Konto")};
};

template <>
struct base::json::RecordDesc<kvisl::SamtykkeLagret> {
  using T = kvisl::SamtykkeLagret;
  static constexpr std::string_view name = "SamtykkeLagret";
  static constexpr std::string_view location = "src/kvisl/nyheter:1:1";
  static constexpr std::string_view doc = " What the back end keeps after the answer.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("nyheter", " The account now counts as having said yes."),
      vimse::bindings::member_doc("reservert", " The account now counts as having said no or unsubscribed.")};
  // Both members are plain booleans, unlike the optional ones used for reading the status answer.
  static constexpr auto fields = field_list(field("nyheter", &T::nyheter), field("reservert", &T::reservert));
};
