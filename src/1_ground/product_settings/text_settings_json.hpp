/*
 * Maps the text settings types to JSON with compile-time tables that base::json selects by type:
 * an EnumDesc pairs an enumerator with its JSON name, a RecordDesc pairs a key with a pointer to
 * the member. The tables are laid out bottom up, from the enumerations through the row records to
 * TextSettings, which joins them. One table serves both reading and writing, so a changed string
 * affects both at once. The name, location, doc and docs entries are descriptive text beside the
 * mapping. A specialisation must be declared before the first use that would instantiate the
 * template for its type, so code that reads or writes these types has to include this header
 * first.
 */
#pragma once
// The JSON form of the text settings, declared once: every member may be missing (it takes its
// default), unknown members are skipped, a record may also come as an array of its fields, and
// every key is always written. Enumerations are their lower-case names.
#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "1_ground/product_settings/text_settings.hpp"

namespace base::json {

// The string in a variant is the stored form and is independent of the C++ spelling: L2 is written
// as "l2", and "l2" reads back as L2. An enumerator can be renamed freely, but a changed string no
// longer matches values that are already stored.
template <>
struct EnumDesc<kvisl::TextLevel> {
  static constexpr std::string_view name = "TextLevel";
  static constexpr std::string_view location = "src/kvisl/text_settings:19:78";
  // The array takes its element type and length from the initialiser, so an added entry needs no
  // count. A static constexpr member is implicitly inline, which lets several source files include
  // these definitions.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("l1", " «Nesten ordrett»."),
      vimse::bindings::member_doc("l2", " «Lett ryddet»."),
      vimse::bindings::member_doc("l3", " «Ryddet»."),
      vimse::bindings::member_doc("l4", " «Polert» (hidden experiment).")};
  static constexpr std::array variants = {
      variant(kvisl::TextLevel::L1, "l1"),
      variant(kvisl::TextLevel::L2, "l2"),
      variant(kvisl::TextLevel::L3, "l3"),
      variant(kvisl::TextLevel::L4, "l4"),
  };
};

// Four variants but one docs entry: texts are tied to a variant by its JSON name, not by position,
// so a variant that explains itself can go without one.
template <>
struct EnumDesc<kvisl::TextStyle> {
  static constexpr std::string_view name = "TextStyle";
  static constexpr std::string_view location = "src/kvisl/text_settings:33:78";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("helt_uformell", " «Små bokstaver, nesten ingen tegn» (Meldinger only, T17): a\n lower-case start on every sentence and no full stops. Never adds a\n word. Anywhere else it counts as Uformell.")};
  // A name of two words is joined with an underscore, so HeltUformell is "helt_uformell". The docs
  // entry above uses the same spelling and has to change together with it.
  static constexpr std::array variants = {
      variant(kvisl::TextStyle::Formell, "formell"),
      variant(kvisl::TextStyle::Noytral, "noytral"),
      variant(kvisl::TextStyle::Uformell, "uformell"),
      variant(kvisl::TextStyle::HeltUformell, "helt_uformell"),
  };
};

// This descriptor has neither doc nor docs. Both are optional parts; the name and the variants
// carry the mapping.
template <>
struct EnumDesc<kvisl::Skriftform> {
  static constexpr std::string_view name = "Skriftform";
  static constexpr std::string_view location = "src/kvisl/text_settings:46:78";
  static constexpr std::array variants = {
      variant(kvisl::Skriftform::Bokmal, "bokmal"),
      variant(kvisl::Skriftform::Nynorsk, "nynorsk"),
  };
};

// The text here is a single doc for the whole type instead of docs per variant. It quotes the two
// JSON names, so a renamed variant has to be changed in the text too.
template <>
struct EnumDesc<kvisl::Bokmalsform> {
  static constexpr std::string_view name = "Bokmalsform";
  static constexpr std::string_view location = "src/kvisl/text_settings:58:78";
  static constexpr std::string_view doc =
      " «Skriftform» in Stil (T37): how bokmål is written. `moderat` («Moderat\n bokmål», the default, also for a store from before T37) writes «jobbet»,\n «fritiden» and «nettleser» for spoken «jobba», «fritida», «nettlesa»;\n `som_du_snakker` keeps the forms as said (the text before T37).";
  static constexpr std::array variants = {
      variant(kvisl::Bokmalsform::Moderat, "moderat"),
      variant(kvisl::Bokmalsform::SomDuSnakker, "som_du_snakker"),
  };
};

// An EnumDesc holds no default of its own. What a missing key reads as is decided by the record
// that holds the value, not by the order of the variants here.
template <>
struct EnumDesc<kvisl::PercentFormat> {
  static constexpr std::string_view name = "PercentFormat";
  static constexpr std::string_view location = "src/kvisl/text_settings:66:78";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("sign", " «25 %»."),
      vimse::bindings::member_doc("word", " «25 prosent».")};
  static constexpr std::array variants = {
      variant(kvisl::PercentFormat::Sign, "sign"),
      variant(kvisl::PercentFormat::Word, "word"),
  };
};

// The variant pairs work in both directions: "kr_before" reads as MoneyFormat::KrBefore, and that
// value is written as "kr_before" again. Two variants must therefore not share a string, or one of
// them would not survive being written and read back.
template <>
struct EnumDesc<kvisl::MoneyFormat> {
  static constexpr std::string_view name = "MoneyFormat";
  static constexpr std::string_view location = "src/kvisl/text_settings:76:78";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("kroner", " «5 000 kroner»."),
      vimse::bindings::member_doc("kr_after", " «5 000 kr»."),
      vimse::bindings::member_doc("kr_before", " «kr 5 000».")};
  static constexpr std::array variants = {
      variant(kvisl::MoneyFormat::Kroner, "kroner"),
      variant(kvisl::MoneyFormat::KrAfter, "kr_after"),
      variant(kvisl::MoneyFormat::KrBefore, "kr_before"),
  };
};

template <>
struct EnumDesc<kvisl::TimeFormat> {
  static constexpr std::string_view name = "TimeFormat";
  static constexpr std::string_view location = "src/kvisl/text_settings:88:78";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("dot", " «kl. 14.30»."),
      vimse::bindings::member_doc("colon", " «kl. 14:30».")};
  static constexpr std::array variants = {
      variant(kvisl::TimeFormat::Dot, "dot"),
      variant(kvisl::TimeFormat::Colon, "colon"),
  };
};

// The names describe the grouping of eight digits: pairs is 2+2+2+2, as in 12 34 56 78, and
// three_two_three is 3+2+3, as in 123 45 678.
template <>
struct EnumDesc<kvisl::PhoneFormat> {
  static constexpr std::string_view name = "PhoneFormat";
  static constexpr std::string_view location = "src/kvisl/text_settings:98:78";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("pairs", " «12 34 56 78»."),
      vimse::bindings::member_doc("three_two_three", " «123 45 678».")};
  static constexpr std::array variants = {
      variant(kvisl::PhoneFormat::Pairs, "pairs"),
      variant(kvisl::PhoneFormat::ThreeTwoThree, "three_two_three"),
  };
};

template <>
struct RecordDesc<kvisl::CategoryOverride> {
  using T = kvisl::CategoryOverride;
  static constexpr std::string_view name = "CategoryOverride";
  static constexpr std::string_view location = "src/kvisl/text_settings:109:78";
  static constexpr std::string_view doc =
      " One «Per app» row. `None` = «Som standard» (the top control applies).";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("small_numbers_as_words", " «Små tall som ord» for this category.")};
  // Leniency is chosen per record with these two flags. This one keeps a key in the output even
  // when its value is unset, so a row that overrides nothing still shows its three keys.
  static constexpr bool all_written = true;
  // Lets a key be absent on reading: a row that holds just "level" sets that field and leaves
  // style and small_numbers_as_words at their defaults.
  static constexpr bool default_all = true;
  // The order matters because a record may come as an array: position 0 is level, 1 is style and 2
  // is small_numbers_as_words, so ["l2","formell",true] sets level to L2 and style to Formell. A
  // field inserted in the middle would shift the meaning of the positions after it.
  static constexpr auto fields = field_list(field("level", &T::level), field("style", &T::style),
                                                 field("small_numbers_as_words", &T::small_numbers_as_words));
};

// The fallback from meldinger and jobbchat to chat is not resolved here. The three are separate
// keys with separate values, so an unset row stays visibly unset after a write and the code that
// uses the settings can still apply the fallback.
template <>
struct RecordDesc<kvisl::CategoryOverrides> {
  using T = kvisl::CategoryOverrides;
  static constexpr std::string_view name = "CategoryOverrides";
  static constexpr std::string_view location = "src/kvisl/text_settings:122:69";
  static constexpr std::string_view doc =
      " The rows of «Per app» (ARCHITECTURE §9). T17 splits «Chat» into\n `meldinger` and `jobbchat`; a field left on `None` there falls back to\n the old `chat` row, then to the default, so a store or a UI that only\n knows `chat` keeps working for both.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("chat", " Both chats before T17; now only their fallback."),
      vimse::bindings::member_doc("meldinger", " «Meldinger»: Messenger, Snapchat, WhatsApp, Meldinger, Telegram,\n Signal, Discord."),
      vimse::bindings::member_doc("jobbchat", " «Jobbchat»: Slack, Teams, Google Chat.")};
  static constexpr bool all_written = true;
  static constexpr bool default_all = true;
  // In the array form chat is at position 2, while the two rows split from it stand at the end, at
  // positions 5 and 6. Keeping them last leaves positions 0 to 4 untouched by the split.
  static constexpr auto fields = field_list(
      field("ki_og_terminal", &T::ki_og_terminal), field("epost", &T::epost),
      field("chat", &T::chat), field("dokument", &T::dokument),
      field("annet", &T::annet), field("meldinger", &T::meldinger),
      field("jobbchat", &T::jobbchat));
};

// small_numbers_as_words occurs at two levels under the same key: here it is the general default,
// in CategoryOverride it is the exception for one category. A change to the key in one place does
// not carry over to the other.
template <>
struct RecordDesc<kvisl::FormatOptions> {
  using T = kvisl::FormatOptions;
  static constexpr std::string_view name = "FormatOptions";
  static constexpr std::string_view location = "src/kvisl/text_settings:171:69";
  static constexpr std::string_view doc =
      " «Flere valg» (PRD U3). Defaults are the first option of each row.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("group_four_digits", " «5 000» (true) or «5000»."),
      vimse::bindings::member_doc("small_numbers_as_words", " «Små tall som ord» default; only at «Ryddet»."),
      vimse::bindings::member_doc("forget_command", " «La «Glem det» slette det du nettopp sa»."),
      vimse::bindings::member_doc("chat_lowercase", " «Liten forbokstav i chat» (Uformell in Chat only).")};
  static constexpr bool all_written = true;
  static constexpr bool default_all = true;
  // The four notations take positions 0 to 3 and the four switches positions 4 to 7. Swapping two
  // switches would still compile, yet an array such as the one ending in true, false would then
  // set the wrong ones.
  static constexpr auto fields = field_list(
      field("percent", &T::percent), field("money", &T::money),
      field("time", &T::time), field("phone", &T::phone),
      field("group_four_digits", &T::group_four_digits),
      field("small_numbers_as_words", &T::small_numbers_as_words),
      field("forget_command", &T::forget_command),
      field("chat_lowercase", &T::chat_lowercase));
};

// The rows resemble those of CategoryOverrides, but the two records are not interchangeable: there
// is no chat key here to fall back to, and the array positions differ. For example, meldinger is
// at position 1 here and at position 5 there.
template <>
struct RecordDesc<kvisl::LayoutOverrides> {
  using T = kvisl::LayoutOverrides;
  static constexpr std::string_view name = "LayoutOverrides";
  static constexpr std::string_view location = "src/kvisl/text_settings:159:78";
  static constexpr std::string_view doc =
      " Greeting and sign-off on their own lines, per app kind. `None` = the\n kind's default ([`message_layout_default`]). KI og terminal has no field:\n it never gets a layout.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("epost", " The e-mail layout (N10).")};
  static constexpr bool all_written = true;
  static constexpr bool default_all = true;
  static constexpr auto fields =
      field_list(field("epost", &T::epost), field("meldinger", &T::meldinger), field("jobbchat", &T::jobbchat),
                      field("dokument", &T::dokument), field("annet", &T::annet));
};

template <>
struct RecordDesc<kvisl::TextSettings> {
  using T = kvisl::TextSettings;
  static constexpr std::string_view name = "TextSettings";
  static constexpr std::string_view location = "src/kvisl/text_settings:204:68";
  static constexpr std::string_view doc =
      " `KvislSettings.text`. Add fields here, always with a default for a stored block\n that lacks the key.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("default_level", " «Rydding» (the default for every row on «Som standard»)."),
      vimse::bindings::member_doc("default_style", " «Stil»."),
      vimse::bindings::member_doc("skriftform", " Bokmål or nynorsk (no screen shows it yet)."),
      vimse::bindings::member_doc("bokmalsform", " T37: «Skriftform» in Stil, «Moderat bokmål» or «Som du snakker»."),
      vimse::bindings::member_doc("message_layout", " T17: the message layout per app kind."),
      vimse::bindings::member_doc("slik_skriver_du_valgt", " T17: the user saved the four «Slik skriver du» choices (onboarding or\n the card on Hjem), so the card can hide.")};
  // Together with default_all this makes older blocks usable: {"default_level":"l3"} loads with L3
  // and defaults for the seven other fields, and the next write contains all eight keys.
  static constexpr bool all_written = true;
  static constexpr bool default_all = true;
  // New fields belong at the end, so that the positions in the array form keep their meaning. A
  // member of TextSettings that is not listed here does not take part in reading or writing.
  static constexpr auto fields = field_list(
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
  // Four choices stand for six of the seven CategoryOverrides rows, since ki_og_andre covers three
  // of them: ki_og_terminal, dokument and annet. The old chat row is not named by a choice.
  static constexpr std::string_view name = "SlikSkriverDu";
  static constexpr std::string_view location = "src/kvisl/text_settings:578:69";
  static constexpr std::string_view doc =
      " The four steps of «Slik skriver du». Each value fills the «Per app» rows\n it names; `get_slik_skriver_du` reads them back from those rows.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("meldinger", " «Meldinger til venner og familie»: `noytral` («Store bokstaver og\n punktum»), `uformell` («Store bokstaver, færre tegn») or\n `helt_uformell` («Små bokstaver, nesten ingen tegn»)."),
      vimse::bindings::member_doc("jobbchat", " «Jobbchat»: `formell`, `noytral` or `uformell`."),
      vimse::bindings::member_doc("epost", " «E-post»: `formell`, `noytral` or `uformell`."),
      vimse::bindings::member_doc("ki_og_andre", " «KI og andre apper» (KI og terminal, Dokument, Andre apper):\n `formell`, `noytral` or `uformell`. KI og terminal stays code-safe.")};
  // This record sets neither default_all nor all_written, unlike the other records here, and that
  // is what makes the choices required. In the array ["uformell","noytral","formell","noytral"]
  // the values go to meldinger, jobbchat, epost and ki_og_andre in that order.
  static constexpr auto fields = field_list(field("meldinger", &T::meldinger), field("jobbchat", &T::jobbchat),
                                                 field("epost", &T::epost), field("ki_og_andre", &T::ki_og_andre));
};

}  // namespace base::json
