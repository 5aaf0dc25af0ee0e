#pragma once
// How dictated text is written: the block `text` of the product settings. Plain values; every
// field starts at its default, so a default-constructed record is the complete default record.
// The JSON form is declared in 1_ground/product_settings/text_settings_json.hpp.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvisl {

// Ordered: L1 is the lightest clean-up, L4 (a hidden experiment) the heaviest.
enum class TextLevel : std::uint8_t { L1, L2, L3, L4 };

// HeltUformell is offered for `meldinger` only and counts as Uformell for every other kind.
enum class TextStyle : std::uint8_t { Formell, Noytral, Uformell, HeltUformell };

enum class Skriftform : std::uint8_t { Bokmal, Nynorsk };

enum class Bokmalsform : std::uint8_t { Moderat, SomDuSnakker };

enum class PercentFormat : std::uint8_t { Sign, Word };

enum class MoneyFormat : std::uint8_t { Kroner, KrAfter, KrBefore };

enum class TimeFormat : std::uint8_t { Dot, Colon };

enum class PhoneFormat : std::uint8_t { Pairs, ThreeTwoThree };

// One application kind's row; none falls back as the text options resolve it.
struct CategoryOverride {
  std::optional<TextLevel> level;
  std::optional<TextStyle> style;
  std::optional<bool> small_numbers_as_words;

  friend bool operator==(const CategoryOverride&, const CategoryOverride&) = default;
};

// One row per application kind, plus `chat`, the shared fallback of `meldinger` and `jobbchat`.
struct CategoryOverrides {
  // Only the record default says "no words" for code and terminals; a row that is present starts
  // from none in all three fields.
  CategoryOverride ki_og_terminal{std::nullopt, std::nullopt, false};
  CategoryOverride epost;
  CategoryOverride chat;
  CategoryOverride dokument;
  CategoryOverride annet;
  CategoryOverride meldinger;
  CategoryOverride jobbchat;

  friend bool operator==(const CategoryOverrides&, const CategoryOverrides&) = default;
};

struct FormatOptions {
  PercentFormat percent = PercentFormat::Sign;
  MoneyFormat money = MoneyFormat::Kroner;
  TimeFormat time = TimeFormat::Dot;
  PhoneFormat phone = PhoneFormat::Pairs;
  bool group_four_digits = true;
  bool small_numbers_as_words = true;
  bool forget_command = false;
  bool chat_lowercase = false;

  friend bool operator==(const FormatOptions&, const FormatOptions&) = default;
};

// The message layout switch per kind; none is the kind's own choice. `ki_og_terminal` never gets
// a layout, so it has no entry.
struct LayoutOverrides {
  std::optional<bool> epost;
  std::optional<bool> meldinger;
  std::optional<bool> jobbchat;
  std::optional<bool> dokument;
  std::optional<bool> annet;

  friend bool operator==(const LayoutOverrides&, const LayoutOverrides&) = default;
};

struct TextSettings {
  TextLevel default_level = TextLevel::L3;
  TextStyle default_style = TextStyle::Noytral;
  Skriftform skriftform = Skriftform::Bokmal;
  Bokmalsform bokmalsform = Bokmalsform::Moderat;
  CategoryOverrides per_category;
  FormatOptions format;
  LayoutOverrides message_layout;
  bool slik_skriver_du_valgt = false;

  friend bool operator==(const TextSettings&, const TextSettings&) = default;
};

// The four «Slik skriver du» choices: a short form over the style rows of `per_category`. Field
// order is the order of the array form and of the JSON written.
struct SlikSkriverDu {
  TextStyle meldinger = TextStyle::Noytral;
  TextStyle jobbchat = TextStyle::Noytral;
  TextStyle epost = TextStyle::Noytral;
  TextStyle ki_og_andre = TextStyle::Noytral;  // ki_og_terminal, dokument and annet

  friend bool operator==(const SlikSkriverDu&, const SlikSkriverDu&) = default;
};

// The choices as the rows give them back: the two chats fall back to the older `chat` row, then
// to `default_style`; `ki_og_andre` reads `annet` only. HeltUformell shows for `meldinger` only.
SlikSkriverDu slik_skriver_du_of(const TextSettings& text);

// The name of the first choice outside `meldinger` that is HeltUformell, if any.
std::optional<std::string_view> slik_skriver_du_refusal(const SlikSkriverDu& choices);

// Fills the six rows the choices name and marks them chosen; `chat`, the levels and the number
// words stay as they are.
void apply_slik_skriver_du(TextSettings& text, const SlikSkriverDu& choices);

// The one mapping between style names and TextStyle: the JSON reader uses it, and so does every
// place where a style arrives as a plain name. Exact, lower-case names only.
std::optional<TextStyle> text_style_from_name(std::string_view name);
std::string_view text_style_name(TextStyle style);
std::string_view text_level_name(TextLevel level);

}  // namespace kvisl
