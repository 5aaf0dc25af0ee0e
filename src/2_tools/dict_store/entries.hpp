#pragma once
// The word list's entries as the store keeps them, and an owner's word-list file: where it lies,
// how it is read (the store's own format, a plain list of words, or an import list of
// {"write", "sounds_like"}) and written, and the built-in defaults as store entries.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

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

// Whether two entries are the same for the store: kind, `enabled`, the written forms trimmed
// (letter case kept) and the spoken forms position by position, exactly. Ids, sources and times
// play no part.
bool same_dict_entry(const KvislDictEntry& a, const KvislDictEntry& b);

// The built-in default list as store entries (its scope dropped); empty when it does not parse.
std::vector<KvislDictEntry> builtin_store_entries();

// The name under which an owner's files lie: the owner itself when it is 1 to 64 ASCII letters,
// digits and hyphens, otherwise the SHA-256 of it in lower-case hex.
std::string owner_file_key(std::string_view owner);

// An owner's word-list file: `ordlister/<key>.json`; without an owner `dictionary.json`.
std::filesystem::path dictionary_path(const std::filesystem::path& data_dir, const std::optional<std::string>& owner);

// Stores the list as {"entries": [...], "version": 1}, pretty-printed, each entry's members in
// alphabetical order, through an atomic replacement. The error names the path.
base::Result<void, std::string> write_dictionary_file(const std::filesystem::path& path,
                                                      std::span<const KvislDictEntry> entries);

// The stored list of a file that may be stored over: a missing file is the empty list; a file that
// exists but cannot be read or decoded is kept beside itself (base::keep_damaged_file, logged) and
// is the empty list too, with `set_aside` set; it is an error only when it cannot be moved aside,
// since storing over it would drop every word it still holds. Every read-modify-write of a
// word-list file goes through this.
base::Result<std::vector<KvislDictEntry>, std::string> read_word_list_for_change(const std::filesystem::path& path,
                                                                               bool* set_aside = nullptr);

// The list without the built-in defaults the user left untouched (a "standard-" id and the same
// as some default entry).
std::vector<KvislDictEntry> without_untouched_defaults(std::vector<KvislDictEntry> entries);

// The owner's stored list without untouched defaults; a missing or unreadable file gives the empty
// list. Never fails.
std::vector<KvislDictEntry> load_dictionary(const std::filesystem::path& data_dir,
                                            const std::optional<std::string>& owner);

// The prompt terms of a list: the trimmed written forms of the enabled entries that are not text
// snippets, the first spelling of each (compared in lower case), in entry order.
std::vector<std::string> collect_dictionary_terms(std::span<const KvislDictEntry> entries);

}  // namespace kvisl

namespace base::json {

template <>
struct EnumDesc<kvisl::KvislDictKind> {
  static constexpr std::string_view name = "KvislDictKind";
  static constexpr std::string_view location = "src/kvisl/dict_store:43:84";
  static constexpr std::array variants = {
      variant(kvisl::KvislDictKind::Ord, "ord", {"Ord"}),
      variant(kvisl::KvislDictKind::Erstatt, "erstatt", {"Erstatt"}),
      variant(kvisl::KvislDictKind::Tekstbit, "tekstbit", {"Tekstbit"}),
  };
};

template <>
struct EnumDesc<kvisl::KvislDictSource> {
  static constexpr std::string_view name = "KvislDictSource";
  static constexpr std::string_view location = "src/kvisl/dict_store:55:78";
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
  static constexpr std::string_view location = "src/kvisl/dict_store:68:72";
  static constexpr std::string_view doc = " One Ordliste entry as the frontend sees it. Never logged (R8).";
  static constexpr std::array docs = {vimse::bindings::member_doc("added", " Unix seconds.")};
  static constexpr bool default_all = true;
  // Written whole; the reader's defaults are for older files.
  static constexpr bool all_written = true;
  static constexpr auto fields =
      field_list(field("id", &T::id), field("kind", &T::kind), field("spoken", &T::spoken),
                      field("written", &T::written), field("enabled", &T::enabled), field("source", &T::source),
                      field("added", &T::added));
};

}  // namespace base::json
