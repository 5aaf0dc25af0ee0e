/*
 * Specialises the JSON library's description templates for the provider enum and three records,
 * pairing each wire key with the member it fills, so the generic reader and writer need no code
 * per type. The status and the event also carry the texts for the page bindings, while the stored
 * connection has only its keys. A file that reads or writes one of these types has to include this
 * header first, since a specialisation must be declared before its first use.
 */
#pragma once
// The JSON forms of the calendar's records, for the files that read or write them.
#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "4_product/kalender/kalender.hpp"
#include "2_tools/konto/errors.hpp"

template <>
struct base::json::EnumDesc<kvisl::kalender::Leverandor> {
  static constexpr std::string_view name = "Leverandor";
  static constexpr std::string_view location = "src/kvisl/kalender/oauth:26:75";
  static constexpr std::string_view doc = " The two calendars.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("microsoft", " Outlook / Microsoft 365 (work, school and personal accounts).")};
  // These strings are stored as well as sent: the connection record holds one under "leverandor".
  // A changed spelling would make records already in the credential store count as damaged, and
  // loading deletes those.
  static constexpr std::array variants = {variant(kvisl::kalender::Leverandor::Microsoft, "microsoft"),
                                          variant(kvisl::kalender::Leverandor::Google, "google")};
};

template <>
struct base::json::RecordDesc<kvisl::kalender::KalenderStatus> {
  using T = kvisl::kalender::KalenderStatus;
  static constexpr std::string_view name = "KalenderStatus";
  static constexpr std::string_view location = "src/kvisl/kalender/mod:58:50";
  static constexpr std::string_view doc = " What the frontend gets.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("epost", " The connected account's address, when the provider gave one."),
      vimse::bindings::member_doc("tilgjengelig", " The providers this build has a client id for (no id, no button)."),
      vimse::bindings::member_doc("utlopt", " The provider ended the last connection (revoked, expired)."),
      vimse::bindings::member_doc("hentet", " Unix ms of the last successful read.")};
  // The list's order is the order of the keys in the output, and the disconnect test compares the
  // whole text, so a moved field fails it. An empty optional is written as null and keeps its key.
  static constexpr auto fields =
      field_list(field("tilkoblet", &T::tilkoblet), field("leverandor", &T::leverandor), field("epost", &T::epost),
                      field("tilgjengelig", &T::tilgjengelig), field("utlopt", &T::utlopt), field("hentet", &T::hentet));
};

template <>
struct base::json::RecordDesc<kvisl::kalender::Hendelse> {
  using T = kvisl::kalender::Hendelse;
  static constexpr std::string_view name = "Hendelse";
  static constexpr std::string_view location = "src/kvisl/kalender/hendelser:1:1";
  static constexpr std::string_view doc =
      " One timed event in the next seven days: the calendar's event as the pages\n receive it.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("id", " The provider's id of the event; the page uses it only as a list key."),
      vimse::bindings::member_doc("tittel", " May be empty; the page then shows \"Uten tittel\"."),
      vimse::bindings::member_doc("start", " Unix milliseconds."),
      vimse::bindings::member_doc("deltakere",
                                  " The other people's names, or their addresses when there is no name; the\n"
                                  " user and rooms are left out."),
      vimse::bindings::member_doc("antall_deltakere",
                                  " People in the meeting, the user included; 0 when it is the user's own\n"
                                  " appointment.")};
  static constexpr auto fields =
      field_list(field("id", &T::id), field("tittel", &T::tittel), field("start", &T::start),
                      field("slutt", &T::slutt), field("deltakere", &T::deltakere),
                      field("antall_deltakere", &T::antall_deltakere));
};

template <>
struct base::json::RecordDesc<kvisl::kalender::Lagret> {
  using T = kvisl::kalender::Lagret;
  static constexpr std::string_view name = "Lagret";
  static constexpr std::string_view location = "src/kvisl/kalender/kalender:79:1";
  // The keys and their order are the stored form itself, for example
  // {"v":1,"leverandor":"google","refresh_token":"...","epost":null}. Renaming a key makes
  // existing records unreadable, and the user would have to connect again.
  static constexpr auto fields = field_list(field("v", &T::v), field("leverandor", &T::leverandor),
                                                 field("refresh_token", &T::refresh_token), field("epost", &T::epost));
};
