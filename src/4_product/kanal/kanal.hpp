/*
 * Holds the records and the answer enum that pass as JSON between the page and the back end, and
 * declares the calls that use them. Each call has a form that takes an account state and a page
 * command that uses the process's own. The descriptions at the end tell base::json which key or
 * word belongs to which member, so a member and its description must change together.
 */
#pragma once
// The channel question of onboarding ("Hvor hørte du om Kvisla?"): whether the back end wants it
// asked now, and the answer (or the skip). The back end decides and keeps everything; nothing is
// stored, cached or logged here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <array>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "2_tools/konto/mod.hpp"
#include "4_product/epostreise/epostreise.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace kvisl {

// vis false is the back end's own no. A status that could not be fetched is nullopt instead, so
// the two stay distinct.
struct KanalStatus {
  bool vis = false;
  friend bool operator==(const KanalStatus&, const KanalStatus&) = default;
};

// The channels in the order the back end's contract fixes, then the skip.
enum class KanalSvar : std::uint8_t { google, ki, linkedin, youtube, sosiale, kollega, jobben, foredrag, presse, annet, hopp };

// lagret false is a normal reply, not an error: a request that failed comes back as an error word
// in the Result.
struct KanalLagret {
  bool lagret = false;
  friend bool operator==(const KanalLagret&, const KanalLagret&) = default;
};

// Gives nullopt when signed out, when the request fails and when the reply cannot be read. The
// task keeps a reference to the state, which must therefore live until the task has finished.
base::Task<std::optional<KanalStatus>> kanal_status(konto::AccountState& state);
// "signed_out", "network", "server".
base::Task<base::Result<KanalLagret, std::string>> kanal_svar(konto::AccountState& state, KanalSvar svar);

// The page commands.
base::Task<std::optional<KanalStatus>> kvisl_kanal();
// A skip is sent as well, as KanalSvar::hopp.
base::Task<base::Result<KanalLagret, std::string>> kvisl_kanal_svar(KanalSvar svar);

}  // namespace kvisl

// Used to read the back end's reply in kanal_status_steps.
template <>
struct base::json::RecordDesc<kvisl::KanalStatus> {
  using T = kvisl::KanalStatus;
  static constexpr std::string_view name = "KanalStatus";
  static constexpr std::string_view location = "src/kvisl/kanal:1:1";
  static constexpr std::string_view doc = " Whether onboarding asks the channel question now.";
  static constexpr std::array docs = {vimse::bindings::member_doc("vis", " Show the question now.")};
  // The text "vis" is the key in the JSON. Renaming it changes what is read from the back end,
  // while renaming the C++ member does not.
  static constexpr auto fields = field_list(field("vis", &T::vis));
};

template <>
struct base::json::EnumDesc<kvisl::KanalSvar> {
  using E = kvisl::KanalSvar;
  static constexpr std::string_view name = "KanalSvar";
  static constexpr std::string_view location = "src/kvisl/kanal:1:1";
  static constexpr std::string_view doc = " Where the user heard of Kvisla, or the skip.";
  // enum_name takes the word for the request body from this table, so a new channel needs a line
  // here as well as in the enum, and the back end must know the word.
  static constexpr std::array variants = {
      variant(E::google, "google"),   variant(E::ki, "ki"),           variant(E::linkedin, "linkedin"),
      variant(E::youtube, "youtube"), variant(E::sosiale, "sosiale"), variant(E::kollega, "kollega"),
      variant(E::jobben, "jobben"),   variant(E::foredrag, "foredrag"), variant(E::presse, "presse"),
      variant(E::annet, "annet"),     variant(E::hopp, "hopp"),
  };
  static constexpr std::array docs = {vimse::bindings::member_doc("hopp", " \"Hopp over\": the user skipped the question.")};
};

// Used to read the reply to an answer, through read_epostreise_answer.
template <>
struct base::json::RecordDesc<kvisl::KanalLagret> {
  using T = kvisl::KanalLagret;
  static constexpr std::string_view name = "KanalLagret";
  static constexpr std::string_view location = "src/kvisl/kanal:1:1";
  static constexpr std::string_view doc = " What the back end did with the answer.";
  static constexpr std::array docs = {vimse::bindings::member_doc(
      "lagret", " True when the back end stored this answer, which happens only for the account's first answer. False "
                "when the account had answered before, or when the question is switched off on the server.")};
  static constexpr auto fields = field_list(field("lagret", &T::lagret));
};
