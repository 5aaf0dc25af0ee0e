#pragma once
// The JSON form of the product settings, declared once. Every member may be missing (its default
// applies, a missing block takes all its defaults), unknown members are skipped, a record may come
// as an array of its fields in declaration order, and every key is always written, absent values
// as null. Two written forms: a value tree with its keys ordered by name (the store and the patch)
// and compact text in declaration order (the pages).
#include <string>

#include "json.hpp"
#include "kvisl/product_settings/settings.hpp"
#include "kvisl/product_settings/text_settings_json.hpp"

namespace base::json {

template <>
struct EnumDesc<kvisl::ModelChoice> {
  static constexpr std::string_view name = "ModelChoice";
  static constexpr std::array variants = {
      variant(kvisl::ModelChoice::Auto, "auto"),
      variant(kvisl::ModelChoice::Fast, "fast"),
      variant(kvisl::ModelChoice::Accurate, "accurate"),
  };
};

template <>
struct EnumDesc<kvisl::ModelTier> {
  static constexpr std::string_view name = "ModelTier";
  static constexpr std::array variants = {
      variant(kvisl::ModelTier::Small, "small"),
      variant(kvisl::ModelTier::Medium, "medium"),
  };
};

template <>
struct EnumDesc<kvisl::HistoryRetention> {
  static constexpr std::string_view name = "HistoryRetention";
  static constexpr std::array variants = {
      // Earlier versions wrote these with "_" before the digits.
      variant(kvisl::HistoryRetention::Hours24, "hours24", {"hours_24"}),
      variant(kvisl::HistoryRetention::Days7, "days7", {"days_7"}),
      variant(kvisl::HistoryRetention::Days30, "days30", {"days_30"}),
      variant(kvisl::HistoryRetention::DontKeep, "dont_keep"),
  };
};

template <>
struct EnumDesc<kvisl::AudioRetention> {
  static constexpr std::string_view name = "AudioRetention";
  static constexpr std::array variants = {
      variant(kvisl::AudioRetention::Off, "off"),
      variant(kvisl::AudioRetention::Days3, "days3"),
  };
};

template <>
struct EnumDesc<kvisl::ProcessingMode> {
  static constexpr std::string_view name = "ProcessingMode";
  static constexpr std::array variants = {
      variant(kvisl::ProcessingMode::Local, "local"),
  };
};

// Any stored value reads as "local", so a mode written by a later version still loads.
template <>
struct Codec<kvisl::ProcessingMode> {
  static constexpr std::string_view expecting = "any value";
  static Result<kvisl::ProcessingMode, Error> read(const Value&, const Reader&) {
    return kvisl::ProcessingMode::Local;
  }
  static Value write(kvisl::ProcessingMode) { return Value("local"); }
};

template <>
struct EnumDesc<kvisl::Chain> {
  static constexpr std::string_view name = "Chain";
  static constexpr std::string_view location = "src/kvisl/settings:28:1";
  static constexpr std::array variants = {
      variant(kvisl::Chain::Helhet, "helhet"),
      variant(kvisl::Chain::Stykkevis, "stykkevis"),
  };
};

template <>
struct RecordDesc<kvisl::EngineSettings> {
  using T = kvisl::EngineSettings;
  static constexpr std::string_view name = "EngineSettings";
  static constexpr bool default_all = true;
  static constexpr auto fields =
      std::make_tuple(field("model_choice", &T::model_choice), field("tier", &T::tier),
                      field("speed_test_p50_ms", &T::speed_test_p50_ms), field("pair_marks", &T::pair_marks));
};

template <>
struct RecordDesc<kvisl::GestureSettings> {
  using T = kvisl::GestureSettings;
  static constexpr std::string_view name = "GestureSettings";
  static constexpr bool default_all = true;
  static constexpr auto fields = std::make_tuple(
      field("fn_space_lock", &T::fn_space_lock), field("mis_press_guard", &T::mis_press_guard),
      field("no_speech_cancel_s", &T::no_speech_cancel_s), field("max_dictation_min", &T::max_dictation_min),
      field("join_space", &T::join_space));
};

template <>
struct RecordDesc<kvisl::PrivacySettings> {
  using T = kvisl::PrivacySettings;
  static constexpr std::string_view name = "PrivacySettings";
  static constexpr bool default_all = true;
  static constexpr auto fields =
      std::make_tuple(field("history_retention", &T::history_retention), field("audio_retention", &T::audio_retention),
                      field("learn_from_corrections", &T::learn_from_corrections));
};

template <>
struct RecordDesc<kvisl::DiagSettings> {
  using T = kvisl::DiagSettings;
  static constexpr std::string_view name = "DiagSettings";
  static constexpr bool default_all = true;
  static constexpr auto fields =
      std::make_tuple(field("save_latency", &T::save_latency), field("consent_date", &T::consent_date));
};

template <>
struct RecordDesc<kvisl::PolishSettings> {
  using T = kvisl::PolishSettings;
  static constexpr std::string_view name = "PolishSettings";
  static constexpr bool default_all = true;
  static constexpr auto fields = std::make_tuple(field("enabled", &T::enabled), field("budget_ms", &T::budget_ms),
                                                 field("chain", &T::chain));
};

template <>
struct RecordDesc<kvisl::MoteSettings> {
  using T = kvisl::MoteSettings;
  static constexpr std::string_view name = "MoteSettings";
  static constexpr bool default_all = true;
  static constexpr auto fields = std::make_tuple(field("behold_lyd", &T::behold_lyd),
                                                 field("referat_claude", &T::referat_claude),
                                                 field("andre_talere", &T::andre_talere));
};

template <>
struct RecordDesc<kvisl::PilleSettings> {
  using T = kvisl::PilleSettings;
  static constexpr std::string_view name = "PilleSettings";
  static constexpr bool default_all = true;
  static constexpr auto fields =
      std::make_tuple(field("alltid", &T::alltid), field("valgt", &T::valgt), field("hoyre", &T::hoyre));
};

template <>
struct RecordDesc<kvisl::SkySettings> {
  using T = kvisl::SkySettings;
  static constexpr std::string_view name = "SkySettings";
  static constexpr bool default_all = true;
  static constexpr auto fields = std::make_tuple(field("paa", &T::paa), field("adresse", &T::adresse));
};

template <>
struct RecordDesc<kvisl::KvislSettings> {
  using T = kvisl::KvislSettings;
  static constexpr std::string_view name = "KvislSettings";
  static constexpr bool default_all = true;
  static constexpr auto fields = std::make_tuple(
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
