#pragma once
// The product layer's settings: ten blocks, one per feature, kept as the field `kvisl` of the
// application settings. Plain values; a default-constructed record is the default record, and
// every field has its own default so a store written before a field existed still loads.
// The JSON form is declared in 1_ground/product_settings/settings_json.hpp.
#include <cstdint>
#include <optional>
#include <string>

#include "1_ground/product_settings/text_settings.hpp"

namespace kvisl {

enum class ModelChoice : std::uint8_t { Auto, Fast, Accurate };

enum class ModelTier : std::uint8_t { Small, Medium };

// DontKeep: a finished dictation is not saved in the history at all.
enum class HistoryRetention : std::uint8_t { Hours24, Days7, Days30, DontKeep };

// Off: dictation audio is never written to disk.
enum class AudioRetention : std::uint8_t { Off, Days3 };

// One value only; whatever a later version stores here reads as Local.
enum class ProcessingMode : std::uint8_t { Local };

// Helhet: the whole text at once with a second hearing of the audio; Stykkevis: piece by piece.
enum class Chain : std::uint8_t { Helhet, Stykkevis };

struct EngineSettings {
  ModelChoice model_choice = ModelChoice::Auto;
  std::optional<ModelTier> tier;                    // set by the onboarding speed test
  std::optional<std::uint32_t> speed_test_p50_ms;   // median release-to-text time of that test
  bool pair_marks = true;                           // merge the punctuation partner model's marks

  friend bool operator==(const EngineSettings&, const EngineSettings&) = default;
};

struct GestureSettings {
  bool fn_space_lock = true;
  bool mis_press_guard = true;
  std::uint32_t no_speech_cancel_s = 5;
  std::uint32_t max_dictation_min = 20;
  bool join_space = true;

  friend bool operator==(const GestureSettings&, const GestureSettings&) = default;
};

struct PrivacySettings {
  HistoryRetention history_retention = HistoryRetention::Days7;
  AudioRetention audio_retention = AudioRetention::Off;
  bool learn_from_corrections = false;

  friend bool operator==(const PrivacySettings&, const PrivacySettings&) = default;
};

struct DiagSettings {
  // Also lets the user's log level govern the log file; without it the file stays at warn.
  bool save_latency = false;
  std::optional<std::string> consent_date;  // kept as given, never checked

  friend bool operator==(const DiagSettings&, const DiagSettings&) = default;
};

struct PolishSettings {
  // None: not chosen; the polish subsystem decides from the machine's memory.
  std::optional<bool> enabled;
  std::uint32_t budget_ms = 600;
  std::optional<Chain> chain;  // none: treated as Stykkevis

  friend bool operator==(const PolishSettings&, const PolishSettings&) = default;
};

struct MoteSettings {
  bool behold_lyd = false;
  bool referat_claude = false;
  bool andre_talere = true;

  friend bool operator==(const MoteSettings&, const MoteSettings&) = default;
};

struct PilleSettings {
  bool alltid = true;
  bool valgt = false;  // the user has set `alltid`; until then its default applies
  bool hoyre = false;

  friend bool operator==(const PilleSettings&, const PilleSettings&) = default;
};

struct SkySettings {
  std::optional<bool> paa;              // none: not chosen
  std::optional<std::string> adresse;   // none: the cloud client's built-in address

  friend bool operator==(const SkySettings&, const SkySettings&) = default;
};

struct KvislSettings {
  EngineSettings engine;
  GestureSettings gesture;
  TextSettings text;
  PrivacySettings privacy;
  DiagSettings diag;
  ProcessingMode processing_mode = ProcessingMode::Local;
  PolishSettings polish;
  MoteSettings mote;
  PilleSettings pille;
  SkySettings sky;

  friend bool operator==(const KvislSettings&, const KvislSettings&) = default;
};

}  // namespace kvisl
