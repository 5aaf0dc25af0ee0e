/*
 * Describes the text settings to the generic JSON code at compile time and holds no logic of its
 * own. An EnumDesc pairs enumerators with their stored strings and a RecordDesc pairs keys with
 * member pointers, so one table serves both reading and writing. The strings, the keys and the
 * order of the fields are the stored format: changing one changes what existing settings mean. A
 * specialisation must be seen before the JSON code is instantiated for its type, so code that
 * converts these types has to include this header.
 */
#pragma once
// The JSON form of the text settings, declared once: every member may be missing (it takes its
// default), unknown members are skipped, a record may also come as an array of its fields, and
// every key is always written. Enumerations are their lower-case names.
#include "json.hpp"
#include "kvisl/product_settings/text_settings.hpp"

namespace base::json {

// An enumerator can be renamed freely, but its string is what stored settings hold. To change a
// string and still read older settings, pass the old spelling as an alias in a third argument to
// variant, as HistoryRetention does in settings_json.hpp.
template <>
struct EnumDesc<kvisl::TextLevel> {
  static constexpr std::string_view name = "TextLevel";
  static constexpr std::array variants = {
      variant(kvisl::TextLevel::L1, "l1"),
      variant(kvisl::TextLevel::L2, "l2"),
      variant(kvisl::TextLevel::L3, "l3"),
      variant(kvisl::TextLevel::L4, "l4"),
  };
};

// text_style_from_name and text_style_name use this table too, so a changed string reaches their
// callers as well as the JSON.
template <>
struct EnumDesc<kvisl::TextStyle> {
  static constexpr std::string_view name = "TextStyle";
  static constexpr std::array variants = {
      variant(kvisl::TextStyle::Formell, "formell"),
      variant(kvisl::TextStyle::Noytral, "noytral"),
      variant(kvisl::TextStyle::Uformell, "uformell"),
      variant(kvisl::TextStyle::HeltUformell, "helt_uformell"),
  };
};

template <>
struct EnumDesc<kvisl::Skriftform> {
  static constexpr std::string_view name = "Skriftform";
  static constexpr std::array variants = {
      variant(kvisl::Skriftform::Bokmal, "bokmal"),
      variant(kvisl::Skriftform::Nynorsk, "nynorsk"),
  };
};

template <>
struct EnumDesc<kvisl::Bokmalsform> {
  static constexpr std::string_view name = "Bokmalsform";
  static constexpr std::array variants = {
      variant(kvisl::Bokmalsform::Moderat, "moderat"),
      variant(kvisl::Bokmalsform::SomDuSnakker, "som_du_snakker"),
  };
};

template <>
struct EnumDesc<kvisl::PercentFormat> {
  static constexpr std::string_view name = "PercentFormat";
  static constexpr std::array variants = {
      variant(kvisl::PercentFormat::Sign, "sign"),
      variant(kvisl::PercentFormat::Word, "word"),
  };
};

template <>
struct EnumDesc<kvisl::MoneyFormat> {
  static constexpr std::string_view name = "MoneyFormat";
  static constexpr std::array variants = {
      variant(kvisl::MoneyFormat::Kroner, "kroner"),
      variant(kvisl::MoneyFormat::KrAfter, "kr_after"),
      variant(kvisl::MoneyFormat::KrBefore, "kr_before"),
  };
};

template <>
struct EnumDesc<kvisl::TimeFormat> {
  static constexpr std::string_view name = "TimeFormat";
  static constexpr std::array variants = {
      variant(kvisl::TimeFormat::Dot, "dot"),
      variant(kvisl::TimeFormat::Colon, "colon"),
  };
};

template <>
struct EnumDesc<kvisl::PhoneFormat> {
  static constexpr std::string_view name = "PhoneFormat";
  static constexpr std::array variants = {
      variant(kvisl::PhoneFormat::Pairs, "pairs"),
      variant(kvisl::PhoneFormat::ThreeTwoThree, "three_two_three"),
  };
};

// In the array form the place decides the member: level is 0, style 1 and small_numbers_as_words
// 2. Swapping two fields here would load older arrays into the wrong members.
template <>
struct RecordDesc<kvisl::CategoryOverride> {
  using T = kvisl::CategoryOverride;
  static constexpr std::string_view name = "CategoryOverride";
  static constexpr bool default_all = true;
  static constexpr auto fields = std::make_tuple(field("level", &T::level), field("style", &T::style),
                                                 field("small_numbers_as_words", &T::small_numbers_as_words));
};

// The categories stand in a different order here than in LayoutOverrides: meldinger is at place 5
// here and at place 1 there, so an array made for one record does not suit the other. A new
// category belongs at the end, where it moves no existing place.
template <>
struct RecordDesc<kvisl::CategoryOverrides> {
  using T = kvisl::CategoryOverrides;
  static constexpr std::string_view name = "CategoryOverrides";
  static constexpr bool default_all = true;
  static constexpr auto fields = std::make_tuple(
      field("ki_og_terminal", &T::ki_og_terminal), field("epost", &T::epost),
      field("chat", &T::chat), field("dokument", &T::dokument),
      field("annet", &T::annet), field("meldinger", &T::meldinger),
      field("jobbchat", &T::jobbchat));
};

template <>
struct RecordDesc<kvisl::FormatOptions> {
  using T = kvisl::FormatOptions;
  static constexpr std::string_view name = "FormatOptions";
  static constexpr bool default_all = true;
  static constexpr auto fields = std::make_tuple(
      field("percent", &T::percent), field("money", &T::money),
      field("time", &T::time), field("phone", &T::phone),
      field("group_four_digits", &T::group_four_digits),
      field("small_numbers_as_words", &T::small_numbers_as_words),
      field("forget_command", &T::forget_command),
      field("chat_lowercase", &T::chat_lowercase));
};

// There is no key for ki_og_terminal or chat, so either one in the input is skipped as unknown and
// is gone when the settings are written again.
template <>
struct RecordDesc<kvisl::LayoutOverrides> {
  using T = kvisl::LayoutOverrides;
  static constexpr std::string_view name = "LayoutOverrides";
  static constexpr bool default_all = true;
  static constexpr auto fields =
      std::make_tuple(field("epost", &T::epost), field("meldinger", &T::meldinger), field("jobbchat", &T::jobbchat),
                      field("dokument", &T::dokument), field("annet", &T::annet));
};

template <>
struct RecordDesc<kvisl::TextSettings> {
  using T = kvisl::TextSettings;
  static constexpr std::string_view name = "TextSettings";
  static constexpr bool default_all = true;
  static constexpr auto fields = std::make_tuple(
      field("default_level", &T::default_level),
      field("default_style", &T::default_style),
      field("skriftform", &T::skriftform), field("bokmalsform", &T::bokmalsform),
      field("per_category", &T::per_category), field("format", &T::format),
      field("message_layout", &T::message_layout),
      field("slik_skriver_du_valgt", &T::slik_skriver_du_valgt));
};

// All four choices are required; an array holds exactly four, in field order.
template <>
struct RecordDesc<kvisl::SlikSkriverDu> {
  using T = kvisl::SlikSkriverDu;
  static constexpr std::string_view name = "SlikSkriverDu";
  // Without default_all a missing key fails the read. The last key is ki_og_andre, not
  // ki_og_terminal, so an object with the keys of CategoryOverrides does not load as this record.
  static constexpr auto fields = std::make_tuple(field("meldinger", &T::meldinger), field("jobbchat", &T::jobbchat),
                                                 field("epost", &T::epost), field("ki_og_andre", &T::ki_og_andre));
};

}  // namespace base::json
