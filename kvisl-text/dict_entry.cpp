/*
 * Reads word-list entries from JSON by the type descriptions in the header, with one reader for
 * both given text and the embedded list.
 */
#include "dict_entry.hpp"

#include "embedded.hpp"

namespace kvisl_text {

base::Result<std::vector<DictEntry>, base::json::Error> parse_dict_entries_json(std::string_view json) {
  return base::json::from_str<std::vector<DictEntry>>(json);
}

std::vector<DictEntry> builtin_dictionary_entries() {
  auto entries = parse_dict_entries_json(embedded::ordliste_standard_json());
  return entries ? std::move(*entries) : std::vector<DictEntry>();
}

}  // namespace kvisl_text
