#pragma once
// The word list's entries as the store keeps them, and the reading of a word-list file: the
// store's own format, a plain list of words, or an import list of {"write", "sounds_like"}.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "json.hpp"
#include "result.hpp"

namespace kvisl {

enum class KvislDictKind : std::uint8_t { Ord, Erstatt, Tekstbit };
enum class KvislDictSource : std::uint8_t { Manuell, Rettet, Import };

struct KvislDictEntry {
  std::string id;
  KvislDictKind kind = KvislDictKind::Ord;
  std::vector<std::string> spoken;
  std::string written;
  bool enabled = true;
  KvislDictSource source = KvislDictSource::Manuell;
  std::int64_t added = 0;  // Unix seconds; 0 when no time was recorded

  friend bool operator==(const KvislDictEntry&, const KvislDictEntry&) = default;
};

// The entry for element `position` of an import list: a word with the forms it may be heard as,
// less those equal to the word itself ignoring ASCII case.
KvislDictEntry import_dictionary_entry(std::size_t position, std::string written,
                                       std::span<const std::string> sounds_like);

// The entries of a word-list file, in order, or the reason there are none: the path with the
// system's error, the JSON reader's message, "no \"entries\" list", "expected a list of entries",
// or "entry {i}: {decoder's message}". Never a partial list.
base::Result<std::vector<KvislDictEntry>, std::string> parse_dict_entries(const std::filesystem::path& path);

// The prompt terms of a list: the trimmed written forms of the enabled entries that are not text
// snippets, the first spelling of each (compared in lower case), in entry order.
std::vector<std::string> collect_dictionary_terms(std::span<const KvislDictEntry> entries);

}  // namespace kvisl

namespace base::json {

template <>
struct EnumDesc<kvisl::KvislDictKind> {
  static constexpr std::string_view name = "KvislDictKind";
  static constexpr std::array variants = {
      variant(kvisl::KvislDictKind::Ord, "ord", {"Ord"}),
      variant(kvisl::KvislDictKind::Erstatt, "erstatt", {"Erstatt"}),
      variant(kvisl::KvislDictKind::Tekstbit, "tekstbit", {"Tekstbit"}),
  };
};

template <>
struct EnumDesc<kvisl::KvislDictSource> {
  static constexpr std::string_view name = "KvislDictSource";
  static constexpr std::array variants = {
      variant(kvisl::KvislDictSource::Manuell, "manuell", {"Manuell"}),
      variant(kvisl::KvislDictSource::Rettet, "rettet", {"Rettet"}),
      variant(kvisl::KvislDictSource::Import, "import", {"Import"}),
  };
};

template <>
struct RecordDesc<kvisl::KvislDictEntry> {
  using T = kvisl::KvislDictEntry;
  static constexpr std::string_view name = "KvislDictEntry";
  static constexpr bool default_all = true;
  static constexpr auto fields =
      std::make_tuple(field("id", &T::id), field("kind", &T::kind), field("spoken", &T::spoken),
                      field("written", &T::written), field("enabled", &T::enabled), field("source", &T::source),
                      field("added", &T::added));
};

}  // namespace base::json
