#pragma once
// One entry of a word list as the normaliser reads it (a word to spell a fixed way, a replacement
// of heard forms, or a text snippet), the reader of a list of them in JSON, and the built-in
// default list embedded from data/ordliste-standard.json.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace kvisl_text {

enum class DictKind : std::uint8_t {
  Ord,       // always written as `written`; its heard forms may be empty
  Erstatt,   // the heard forms are replaced by `written`
  Tekstbit,  // `written` is a piece of text put in for the heard forms
};

enum class DictScope : std::uint8_t { Personlig };

enum class DictSource : std::uint8_t {
  Manuell,  // typed in by the user
  Rettet,   // taken from a suggestion built from the user's corrections
  Import,   // imported; every built-in entry
};

// The defaults serve entries that code builds; a list read from JSON must give every field.
struct DictEntry {
  std::string id;
  DictKind kind = DictKind::Ord;
  std::vector<std::string> spoken;
  std::string written;
  bool enabled = false;
  DictScope scope = DictScope::Personlig;
  DictSource source = DictSource::Manuell;
  std::int64_t added = 0;  // seconds since the Unix epoch

  friend bool operator==(const DictEntry&, const DictEntry&) = default;
};

// A JSON array of entries, each an object with all eight fields (in any order, unknown keys
// skipped) or an array of the eight values in field order; the entries in document order, or the
// first error (with its line and column). Never a partial list.
base::Result<std::vector<DictEntry>, base::json::Error> parse_dict_entries_json(std::string_view json);

// The embedded default list, parsed afresh on every call: its 32 entries, or none when it does not
// parse.
std::vector<DictEntry> builtin_dictionary_entries();

}  // namespace kvisl_text

template <>
struct base::json::EnumDesc<kvisl_text::DictKind> {
  static constexpr std::string_view name = "DictKind";
  static constexpr std::array variants = {
      variant(kvisl_text::DictKind::Ord, "Ord"),
      variant(kvisl_text::DictKind::Erstatt, "Erstatt"),
      variant(kvisl_text::DictKind::Tekstbit, "Tekstbit"),
  };
};

template <>
struct base::json::EnumDesc<kvisl_text::DictScope> {
  static constexpr std::string_view name = "DictScope";
  static constexpr std::array variants = {variant(kvisl_text::DictScope::Personlig, "Personlig")};
};

template <>
struct base::json::EnumDesc<kvisl_text::DictSource> {
  static constexpr std::string_view name = "DictSource";
  static constexpr std::array variants = {
      variant(kvisl_text::DictSource::Manuell, "Manuell"),
      variant(kvisl_text::DictSource::Rettet, "Rettet"),
      variant(kvisl_text::DictSource::Import, "Import"),
  };
};

template <>
struct base::json::RecordDesc<kvisl_text::DictEntry> {
  using E = kvisl_text::DictEntry;
  static constexpr std::string_view name = "DictEntry";
  static constexpr auto fields = field_list(
      field("id", &E::id), field("kind", &E::kind), field("spoken", &E::spoken), field("written", &E::written),
      field("enabled", &E::enabled), field("scope", &E::scope), field("source", &E::source), field("added", &E::added));
  // An entry in array form with a value too many is read as the text going on past the entry.
  static constexpr base::json::LongArray long_array = base::json::LongArray::TrailingCharacters;
};
