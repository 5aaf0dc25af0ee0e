/*
 * Describes the product settings as compile-time tables that the JSON code in base::json works
 * from. An EnumDesc pairs enumerators with their stored words, and a RecordDesc pairs member
 * pointers with their keys; names, locations and notes sit beside them as text. KvislSettings ties
 * the blocks together, so reading it goes through one description per block, with TextSettings
 * described in its own header. ProcessingMode also has a hand-written Codec. The specializations
 * must be visible before the templates are first used for these types, so code that converts the
 * settings has to include this header.
 */
#pragma once
// The JSON form of the product settings, declared once. Every member may be missing (its default
// applies, a missing block takes all its defaults), unknown members are skipped, a record may come
// as an array of its fields in declaration order, and every key is always written, absent values
// as null. Two written forms: a value tree with its keys ordered by name (the store and the patch)
// and compact text in declaration order (the pages).
#include <string>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "1_ground/product_settings/settings.hpp"
#include "1_ground/product_settings/text_settings_json.hpp"

namespace base::json {

// ModelChoice is what the user asks for, ModelTier what the speed test found: with Auto the
// decision is left to the test, whose answer is stored in EngineSettings::tier.
template <>
struct EnumDesc<kvisl::ModelChoice> {
  static constexpr std::string_view name = "ModelChoice";
  static constexpr std::string_view location = "src/kvisl/models:28:78";
  // The quoted text is data, not a comment: it is compiled into the description, so an edit here
  // changes what readers of the description get.
  static constexpr std::string_view doc =
      " Which NB model the user wants. `Auto` lets the speed test decide\n (ARCHITECTURE §4.2); «Rask» = small, «Nøyaktig» = medium (PRD U6).";
  // These words are what existing stores hold. Renaming one makes older values unreadable unless
  // the old word stays as an alias, as in HistoryRetention. A new enumerator needs a row here to
  // have a stored word.
  static constexpr std::array variants = {
      variant(kvisl::ModelChoice::Auto, "auto"),
      variant(kvisl::ModelChoice::Fast, "fast"),
      variant(kvisl::ModelChoice::Accurate, "accurate"),
  };
};

// There is no word for "not tested yet": EngineSettings::tier is optional, and that state is
// written as null.
template <>
struct EnumDesc<kvisl::ModelTier> {
  static constexpr std::string_view name = "ModelTier";
  static constexpr std::string_view location = "src/kvisl/models:38:69";
  static constexpr std::string_view doc =
      " The model tier the speed test settled on.";
  static constexpr std::array variants = {
      variant(kvisl::ModelTier::Small, "small"),
      variant(kvisl::ModelTier::Medium, "medium"),
  };
};

template <>
struct EnumDesc<kvisl::HistoryRetention> {
  static constexpr std::string_view name = "HistoryRetention";
  static constexpr std::string_view location = "src/kvisl/privacy_settings:10:78";
  static constexpr std::string_view doc =
      " «Behold tekst».";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("dont_keep", " «Ikke lagre».")};
  // The list after the stored word holds other spellings accepted on reading: "days_7" and "days7"
  // both load as Days7, and saving writes "days7". In "dont_keep" the underscore belongs to the
  // current word, so it needs no alias.
  static constexpr std::array variants = {
      // Earlier versions wrote these with "_" before the digits.
      variant(kvisl::HistoryRetention::Hours24, "hours24", {"hours_24"}),
      variant(kvisl::HistoryRetention::Days7, "days7", {"days_7"}),
      variant(kvisl::HistoryRetention::Days30, "days30", {"days_30"}),
      variant(kvisl::HistoryRetention::DontKeep, "dont_keep"),
  };
};

// Off is also the default in PrivacySettings, so a store that lacks the key keeps no audio.
template <>
struct EnumDesc<kvisl::AudioRetention> {
  static constexpr std::string_view name = "AudioRetention";
  static constexpr std::string_view location = "src/kvisl/privacy_settings:36:78";
  static constexpr std::string_view doc =
      " «Behold lydopptak».";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("off", " «Av»: audio is never written to disk.")};
  static constexpr std::array variants = {
      variant(kvisl::AudioRetention::Off, "off"),
      variant(kvisl::AudioRetention::Days3, "days3"),
  };
};

// Gives the type its name, notes and single word, while reading and writing go through the Codec
// specialization below. Adding a variant here alone would therefore not make it load or save; the
// Codec has to change with it.
template <>
struct EnumDesc<kvisl::ProcessingMode> {
  static constexpr std::string_view name = "ProcessingMode";
  static constexpr std::string_view location = "src/kvisl/processing:10:65";
  static constexpr std::string_view doc =
      " Processing mode. Unknown stored values (for example a later\n `Eea { .. }` read by this build) load as `Local`, never as an error.";
  static constexpr std::array variants = {
      variant(kvisl::ProcessingMode::Local, "local"),
  };
};

// Any stored value reads as "local", so a mode written by a later version still loads.
template <>
struct Codec<kvisl::ProcessingMode> {
  // read looks at neither argument: an unknown word, null or a whole object all give Local. This
  // field therefore cannot fail the record that holds it, while a fault in another field fails the
  // whole load.
  static constexpr std::string_view expecting = "any value";
  static Result<kvisl::ProcessingMode, Error> read(const Value&, const Reader&) {
    return kvisl::ProcessingMode::Local;
  }
  // Since this writes "local" whatever was read, a mode stored by a later version is lost once
  // this build saves the settings.
  static Value write(kvisl::ProcessingMode) { return Value("local"); }
};

// "Not chosen" is no variant here; PolishSettings::chain is optional and holds null for it.
template <>
struct EnumDesc<kvisl::Chain> {
  static constexpr std::string_view name = "Chain";
  static constexpr std::string_view location = "src/kvisl/polish:106:69";
  static constexpr std::string_view doc =
      " The two finpuss chains (T33, 30.10).";
  // Each note names its variant by the stored word, so a word changed in the variants has to
  // change here too.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("helhet", " Gemma 4 E4B on the whole text with a second hearing of the audio\n (nb-whisper-small), guarded by the bench guard (`helhet`)."),
      vimse::bindings::member_doc("stykkevis", " Qwen3.5-2B piece by piece, validator v4 (beta, T16).")};
  static constexpr std::array variants = {
      variant(kvisl::Chain::Helhet, "helhet"),
      variant(kvisl::Chain::Stykkevis, "stykkevis"),
  };
};

// The tier and the p50 figure come from the same speed test. Both are optional and are written as
// null until there is a result.
template <>
struct RecordDesc<kvisl::EngineSettings> {
  using T = kvisl::EngineSettings;
  static constexpr std::string_view name = "EngineSettings";
  static constexpr std::string_view location = "src/kvisl/models:50:59";
  static constexpr std::string_view doc =
      " `KvislSettings.engine`. Add fields here, always with a default for a stored block\n that lacks the key.";
  // Not every field needs a note: model_choice has none here, and its enum carries the explanation
  // instead.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("tier", " Set by the onboarding tier test; `None` until it ran."),
      vimse::bindings::member_doc("speed_test_p50_ms", " key-up → `text_done` p50 of the last tier test, in ms."),
      vimse::bindings::member_doc("pair_marks", " Decode each piece a second time with the selected model's `marks`\n partner and merge its punctuation in (round 2). On by default.")};
  // The writer writes every key; the defaults serve older stores.
  static constexpr bool all_written = true;
  // A missing key takes the member's initializer from settings.hpp. The object {"tier":"small"}
  // loads with model_choice Auto, no p50 figure and pair_marks true.
  static constexpr bool default_all = true;
  // The order has to match the struct, because a record may also come as an array:
  // ["fast","small",900,true] fills these four in turn. A field inserted in the middle would shift
  // the position of those after it, so add new ones at the end.
  static constexpr auto fields =
      field_list(field("model_choice", &T::model_choice), field("tier", &T::tier),
                      field("speed_test_p50_ms", &T::speed_test_p50_ms), field("pair_marks", &T::pair_marks, Presence::Default));
};

template <>
struct RecordDesc<kvisl::GestureSettings> {
  using T = kvisl::GestureSettings;
  static constexpr std::string_view name = "GestureSettings";
  static constexpr std::string_view location = "src/kvisl/gesture_settings:8:59";
  static constexpr std::string_view doc =
      " `KvislSettings.gesture`. Add fields here, always with a default for a stored block\n that lacks the key.";
  // The notes are keyed by JSON name, the same strings as in the field list below; rename a key in
  // both places.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("fn_space_lock", " fn+Space locks hands-free (PRD G2)."),
      vimse::bindings::member_doc("mis_press_guard", " fn used as a modifier (fn+Delete, fn+arrows, fn+F-keys) cancels silently."),
      vimse::bindings::member_doc("no_speech_cancel_s", " No speech for this long after the start cancels (PRD G5)."),
      vimse::bindings::member_doc("max_dictation_min", " Hard cap on one dictation (PRD G5)."),
      vimse::bindings::member_doc("join_space", " One leading space between back-to-back dictations into the same app.")};
  // The writer writes every key; the defaults serve older stores.
  static constexpr bool all_written = true;
  // An empty object gives no_speech_cancel_s 5, max_dictation_min 20 and the three switches true.
  static constexpr bool default_all = true;
  // In array form the defaults are [true,true,5,20,true]. The two numbers are neighbours of the
  // same type, so swapping their entries here would raise no error and would exchange the two
  // limits for such input. No range is declared either: a stored 0 loads as 0.
  static constexpr auto fields = field_list(
      field("fn_space_lock", &T::fn_space_lock), field("mis_press_guard", &T::mis_press_guard),
      field("no_speech_cancel_s", &T::no_speech_cancel_s), field("max_dictation_min", &T::max_dictation_min),
      field("join_space", &T::join_space));
};

// These defaults decide what is kept when a store has no privacy block: text under Days7, no
// audio, and no learning from corrections.
template <>
struct RecordDesc<kvisl::PrivacySettings> {
  using T = kvisl::PrivacySettings;
  static constexpr std::string_view name = "PrivacySettings";
  static constexpr std::string_view location = "src/kvisl/privacy_settings:209:68";
  static constexpr std::string_view doc =
      " `KvislSettings.privacy`. Add fields here, always with a default for a stored block\n that lacks the key.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("learn_from_corrections", " «Lær av rettingene dine» (T31, `kvisl::auto_rett`): read the text\n field again after a paste and keep the owner's edit as a correction.\n Off until the user turns it on.")};
  // The writer writes every key; the defaults serve older stores.
  static constexpr bool all_written = true;
  static constexpr bool default_all = true;
  // The two retention fields use separate enums with separate words: "days3" belongs to audio only
  // and "days7" to text only. A word from the wrong set is a fault that fails the whole record; it
  // does not fall back to the default.
  static constexpr auto fields =
      field_list(field("history_retention", &T::history_retention), field("audio_retention", &T::audio_retention),
                      field("learn_from_corrections", &T::learn_from_corrections));
};

template <>
struct RecordDesc<kvisl::DiagSettings> {
  using T = kvisl::DiagSettings;
  static constexpr std::string_view name = "DiagSettings";
  static constexpr std::string_view location = "src/kvisl/latency:51:72";
  static constexpr std::string_view doc =
      " `KvislSettings.diag`. Add fields here, always with a default for a stored block\n that lacks the key.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("save_latency", " «Lagre ventetider på denne maskinen». Off until the testavtale tick\n (PRD B1) turns it on. Also gates Debug-level file logging (R8)."),
      vimse::bindings::member_doc("consent_date", " The date of the testavtale tick (ISO date), shown in Personvern.")};
  // The writer writes every key; the defaults serve older stores.
  static constexpr bool all_written = true;
  static constexpr bool default_all = true;
  // Nothing here ties the two fields together. A store with a consent date and save_latency false
  // loads exactly so, and code that records a consent has to set both itself.
  static constexpr auto fields =
      field_list(field("save_latency", &T::save_latency), field("consent_date", &T::consent_date));
};

template <>
struct RecordDesc<kvisl::PolishSettings> {
  using T = kvisl::PolishSettings;
  static constexpr std::string_view name = "PolishSettings";
  static constexpr std::string_view location = "src/kvisl/polish:90:63";
  static constexpr std::string_view doc =
      " `KvislSettings.polish` (T8). Add fields here, always with a default for a\n stored block that lacks the key.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("enabled", " «Finpuss»: polish the rules text with the local model. `None` = the\n default: on with 12 GB of RAM or more, off on 8 GB Macs (T12: about\n 1.7 GB more while it runs). It only runs once the model is downloaded."),
      vimse::bindings::member_doc("budget_ms", " Hard time budget after the rules text, in ms."),
      vimse::bindings::member_doc("chain", " Which finpuss (T33). `None` = the default: the whole-text chain in\n the dev build, the piecewise one in a release build.")};
  // The writer writes every key; the defaults serve older stores.
  static constexpr bool all_written = true;
  // An empty object gives enabled null, budget_ms 600 and chain null.
  static constexpr bool default_all = true;
  // For enabled, null and false are different answers: null leaves the decision to the polish
  // subsystem, false is a choice already made. Code that loads, changes and saves the block must
  // keep them apart, or an undecided user ends up with a fixed setting.
  static constexpr auto fields = field_list(field("enabled", &T::enabled), field("budget_ms", &T::budget_ms, Presence::Default),
                                                 field("chain", &T::chain));
};

template <>
struct RecordDesc<kvisl::MoteSettings> {
  using T = kvisl::MoteSettings;
  static constexpr std::string_view name = "MoteSettings";
  static constexpr std::string_view location = "src/kvisl/mote/mod:53:59";
  static constexpr std::string_view doc =
      " `AppSettings.kvisl.mote`.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("behold_lyd", " Keep the audio after the notes are made (off: it is deleted)."),
      vimse::bindings::member_doc("referat_claude", " T81: «Referat med Claude». The transcript text goes to Anthropic for\n the notes and «Spør om møtet». Off until the user turns it on."),
      vimse::bindings::member_doc("andre_talere", " T119: «Skill mellom talerne», «Andre» split into «Andre 1..n» from\n the system audio, on the Mac (`talerskille`). On by default.")};
  // The writer writes every key; the defaults serve older stores.
  static constexpr bool all_written = true;
  // andre_talere is the one switch here that starts as true, so a stored mote block that lacks its
  // key loads with it on. The other two stay off until true is stored for them.
  static constexpr bool default_all = true;
  // All three are booleans, so in array form only the position tells them apart. A changed order
  // would give no error but could turn referat_claude on with a value meant for another switch.
  static constexpr auto fields = field_list(field("behold_lyd", &T::behold_lyd),
                                                 field("referat_claude", &T::referat_claude),
                                                 field("andre_talere", &T::andre_talere));
};

template <>
struct RecordDesc<kvisl::PilleSettings> {
  using T = kvisl::PilleSettings;
  static constexpr std::string_view name = "PilleSettings";
  static constexpr std::string_view location = "src/kvisl/pille_settings:7:59";
  static constexpr std::string_view doc =
      " `KvislSettings.pille`. Add fields here, always with a default for a stored block\n that lacks the key.";
  // alltid and valgt belong together: code that stores the user's own choice of alltid must also
  // set valgt to true, or the choice counts as not made.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("alltid", " «Vis Kvisla-pillen hele tida»: the rest pill at the bottom of the\n screen (or the right edge) while nothing records, hidden in\n full-screen apps. T82: on by default (the owner's call, 05.11)."),
      vimse::bindings::member_doc("valgt", " T82: the user set `alltid` themselves (the switch or «Skjul\n pillen»). Until then the default applies, also to a store written\n before T82."),
      vimse::bindings::member_doc("hoyre", " T82: the rest pill sits at the right edge of the screen (dragged\n there), not at the bottom. With the rest pill on, a dictation shows\n there too; a meeting stays bottom centre.")};
  // The writer writes every key; the defaults serve older stores.
  static constexpr bool all_written = true;
  static constexpr bool default_all = true;
  // The codec carries alltid and valgt over as they stand. {"alltid":false} loads as alltid false
  // with valgt false, and it is the reader of the settings that then has to apply the default
  // instead of the stored false.
  static constexpr auto fields =
      field_list(field("alltid", &T::alltid), field("valgt", &T::valgt), field("hoyre", &T::hoyre));
};

template <>
struct RecordDesc<kvisl::SkySettings> {
  using T = kvisl::SkySettings;
  static constexpr std::string_view name = "SkySettings";
  static constexpr std::string_view location = "src/kvisl/sky/mod:78:72";
  // There are notes on the members but no doc for the record itself, as with KvislSettings below.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("paa", " «Sky» as the user set it. `None` (the default): Sky, unless this Mac\n already writes with its own model ([`SkySettings::i_bruk`])."),
      vimse::bindings::member_doc("adresse", " The server's base address; `None` is [`STANDARD_ADRESSE`]. Not in\n the UI. Must be `https://`, or `http://` on loopback (the mock).")};
  // The writer writes every key; the defaults serve older stores.
  static constexpr bool all_written = true;
  static constexpr bool default_all = true;
  // Null is a state of its own in both fields: for paa it means not chosen, which false does not,
  // and for adresse it selects the built-in address. An untouched block is
  // {"paa":null,"adresse":null} in compact text.
  static constexpr auto fields = field_list(field("paa", &T::paa), field("adresse", &T::adresse));
};

// The root of the settings. A missing block takes its defaults, but a block that is present and
// faulty fails the whole load, so one bad word in privacy also costs the caller the engine and
// gesture values.
template <>
struct RecordDesc<kvisl::KvislSettings> {
  using T = kvisl::KvislSettings;
  static constexpr std::string_view name = "KvislSettings";
  static constexpr std::string_view location = "src/kvisl/settings:25:68";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("engine", " T2 (`kvisl/models`)."),
      vimse::bindings::member_doc("gesture", " T3 (`kvisl/gesture_settings`)."),
      vimse::bindings::member_doc("text", " T4 (`kvisl/text_settings`)."),
      vimse::bindings::member_doc("privacy", " T4 (`kvisl/privacy_settings`)."),
      vimse::bindings::member_doc("diag", " T2 (`kvisl/latency`)."),
      vimse::bindings::member_doc("processing_mode", " T6 (`kvisl/processing`)."),
      vimse::bindings::member_doc("polish", " T8 (`kvisl/polish`): the finpuss."),
      vimse::bindings::member_doc("mote", " T40 (`kvisl/mote`): the meeting notetaker."),
      vimse::bindings::member_doc("pille", " T63 (`kvisl/pille_settings`): the pill."),
      vimse::bindings::member_doc("sky", " T93/T98 (`kvisl/sky`): «Sky», dictation through Kvisla's server.\n Unset: on, unless this Mac already writes with its own model.")};
  // The writer writes every key; the defaults serve older stores.
  static constexpr bool all_written = true;
  // With this set here and in each block, an empty object loads as a record equal to
  // KvislSettings{}.
  static constexpr bool default_all = true;
  // This order governs the array form and the compact text, which starts with "engine"; the value
  // tree sorts its keys and starts with "diag". processing_mode is a bare enum among the blocks,
  // so its value is a word, not an object. Add a new block at the end, here and in the struct, and
  // give it its own RecordDesc above.
  static constexpr auto fields = field_list(
      field("engine", &T::engine), field("gesture", &T::gesture), field("text", &T::text),
      field("privacy", &T::privacy), field("diag", &T::diag), field("processing_mode", &T::processing_mode),
      field("polish", &T::polish), field("mote", &T::mote), field("pille", &T::pille), field("sky", &T::sky));
};

}  // namespace base::json

namespace kvisl {

// Reads a stored or patched product settings value; the first fault fails the whole record.
base::Result<KvislSettings, base::json::Error> kvisl_settings_from_value(const base::json::Value& value);
// The same from text, with positions in the error.
base::Result<KvislSettings, base::json::Error> kvisl_settings_from_str(std::string_view text);
// The value tree: every object's keys in byte order, as the store file holds them.
base::json::Value kvisl_settings_to_value(const KvislSettings& settings);
// Compact text with the keys in declaration order, as the pages receive it.
std::string kvisl_settings_to_json(const KvislSettings& settings);

}  // namespace kvisl
