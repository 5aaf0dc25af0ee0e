/*
 * Turns word-list files into store entries and back. A read checks the text for UTF-8, parses it
 * as JSON, finds the element array and converts its elements one by one, and a single bad element
 * fails the whole read. Entries of an unknown kind are skipped while reading, so a write fetches
 * them again from the file it is about to replace. Code that will write afterwards has to start
 * from read_word_list_for_change, which keeps a damaged file aside; load_dictionary only looks and
 * turns every error into an empty list.
 */
#include "2_tools/dict_store/entries.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "base/crypto.hpp"
#include "base/debug_fmt.hpp"
#include "dict_entry.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

namespace json = base::json;

constexpr std::string_view kEntriesLogTarget = "vimse_app_lib::kvisl::dict_store";

// Matches the current names and the aliases exactly. Empty aliases are passed over, since
// otherwise a source of "" would match one and count as known.
bool is_accepted_source(std::string_view s) {
  for (const auto& v : json::EnumDesc<KvislDictSource>::variants) {
    if (s == v.name) return true;
    for (std::string_view alias : v.aliases)
      if (!alias.empty() && s == alias) return true;
  }
  return false;
}

// An entry object of a kind this version does not know (a newer version's): it is no entry here,
// and it stays in the file as it is.
bool is_unknown_kind(const json::Value& element) {
  // An object with `write` is an import element, and a missing or non-string `kind` is left for
  // read_element to judge, so only a string that matches no name or alias counts as unknown:
  // "frase" does, "ord" and "Ord" do not.
  if (!element.is_object() || element.find("write") != nullptr) return false;
  const json::Value* kind = element.find("kind");
  if (kind == nullptr || !kind->is_string()) return false;
  for (const auto& v : json::EnumDesc<KvislDictKind>::variants) {
    if (kind->as_string() == v.name) return false;
    for (std::string_view alias : v.aliases)
      if (!alias.empty() && kind->as_string() == alias) return false;
  }
  return true;
}

// The elements of a list file's text: the array, or the object's `entries`.
base::Result<const json::Array*, std::string> list_elements(const json::Value& tree) {
  // The pointer leads into `tree`, so the result may be used only as long as the caller keeps that
  // tree alive and unchanged.
  if (tree.is_array()) return &tree.as_array();
  if (tree.is_object()) {
    const json::Value* list = tree.find("entries");
    if (list == nullptr || !list->is_array()) return base::err(std::string("no \"entries\" list"));
    return &list->as_array();
  }
  return base::err(std::string("expected a list of entries"));
}

// The shape decides the route: a bare string is a word without spoken forms, an object whose
// `write` is a string is an import element, and anything else goes to the store's own decoder.
// Items of `sounds_like` that are not strings are dropped without an error.
base::Result<KvislDictEntry, std::string> read_element(std::size_t i, const json::Value& element) {
  if (element.is_string()) return import_dictionary_entry(i, element.as_string(), {});
  if (element.is_object()) {
    if (const json::Value* write = element.find("write"); write && write->is_string()) {
      std::vector<std::string> sounds_like;
      if (const json::Value* s = element.find("sounds_like"); s && s->is_array()) {
        for (const json::Value& item : s->as_array())
          if (item.is_string()) sounds_like.push_back(item.as_string());
      }
      return import_dictionary_entry(i, write->as_string(), sounds_like);
    }
  }
  // The repair needs a copy because the element belongs to the caller's tree. It has to come
  // before decoding, so that an unknown origin does not cost the user the whole list.
  json::Value repaired = element;
  if (repaired.is_object()) {
    // An origin this version does not know still counts as imported.
    if (json::Value* source = repaired.find("source"); source && source->is_string() &&
                                                       !is_accepted_source(source->as_string()))
      *source = json::Value(std::string("import"));
  }
  auto entry = json::from_value<KvislDictEntry>(repaired);
  if (!entry) return base::err(fmt::format("entry {}: {}", i, entry.error().to_string()));
  // An entry stored without `enabled` counts as switched on, whatever value the decoder left in
  // the field.
  if (!element.is_object() || element.find("enabled") == nullptr) entry->enabled = true;
  return std::move(*entry);
}

// The switch names each kind without a default branch; the return after it is reached only by a
// value outside the three, which then becomes an ordinary word.
KvislDictKind store_kind(kvisl_text::DictKind k) {
  switch (k) {
    case kvisl_text::DictKind::Ord: return KvislDictKind::Ord;
    case kvisl_text::DictKind::Erstatt: return KvislDictKind::Erstatt;
    case kvisl_text::DictKind::Tekstbit: return KvislDictKind::Tekstbit;
  }
  return KvislDictKind::Ord;
}

KvislDictSource store_source(kvisl_text::DictSource s) {
  switch (s) {
    case kvisl_text::DictSource::Manuell: return KvislDictSource::Manuell;
    case kvisl_text::DictSource::Rettet: return KvislDictSource::Rettet;
    case kvisl_text::DictSource::Import: return KvislDictSource::Import;
  }
  return KvislDictSource::Import;
}

}  // namespace

// The id comes from the position alone, so it is unique within one imported list but repeats
// between lists: the first element of each is "import-0". For "Oslo" heard as ["oslo", "Uslu"],
// only "Uslu" is kept as a spoken form.
KvislDictEntry import_dictionary_entry(std::size_t position, std::string written,
                                       std::span<const std::string> sounds_like) {
  KvislDictEntry entry;
  entry.id = fmt::format("import-{}", position);
  entry.kind = KvislDictKind::Ord;
  for (const std::string& s : sounds_like)
    if (!base::ascii_equal_ignoring_case(s, written)) entry.spoken.push_back(s);
  // Must follow the loop above, which still compares against `written` before it is moved away.
  entry.written = std::move(written);
  entry.enabled = true;
  entry.source = KvislDictSource::Import;
  entry.added = 0;
  return entry;
}

namespace {

// A list file's text as its entries; a text that is not UTF-8 is the caller's to report.
base::Result<std::vector<KvislDictEntry>, std::string> parse_dict_text(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return base::err(tree.error().to_string());
  const json::Array* elements = TRY(list_elements(*tree));

  std::vector<KvislDictEntry> entries;
  entries.reserve(elements->size());
  // `i` counts skipped elements too, so ids and error messages give the position in the file: with
  // an unknown kind at 1, the next plain word becomes "import-2".
  for (std::size_t i = 0; i < elements->size(); ++i) {
    // Skipped before read_element, because an error from there would reject the entire list for
    // one entry of a newer kind.
    if (is_unknown_kind((*elements)[i])) continue;
    auto entry = read_element(i, (*elements)[i]);
    if (!entry) return base::err(std::move(entry).error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// The test keep_before_writing applies to a file's text. UTF-8 is checked first because
// parse_dict_text leaves that to its caller.
bool parses_as_word_list(std::string_view text) {
  return base::unicode::is_valid_utf8(text) && parse_dict_text(text).has_value();
}

// The entries of unknown kinds the file at `path` holds now, as they are written.
json::Array unknown_kind_entries(const std::filesystem::path& path) {
  // Every failure on the way gives an empty array, so writing a new file, or over one that does
  // not parse, goes ahead with nothing to carry over.
  json::Array kept;
  auto text = base::read_file(path);
  if (!text || !base::unicode::is_valid_utf8(*text)) return kept;
  auto tree = json::parse(*text);
  if (!tree) return kept;
  auto elements = list_elements(*tree);
  if (!elements) return kept;
  for (const json::Value& element : **elements)
    if (is_unknown_kind(element)) kept.push_back(element);
  return kept;
}

}  // namespace

// Only the two errors raised here name the path; those from parse_dict_text pass through without
// it.
base::Result<std::vector<KvislDictEntry>, std::string> parse_dict_entries(const std::filesystem::path& path) {
  auto text = base::read_file(path);
  if (!text) {
    return base::err(fmt::format("{}: {}", path.string(), base::io_error_text(text.error())));
  }
  if (!base::unicode::is_valid_utf8(*text))
    return base::err(fmt::format("{}: stream did not contain valid UTF-8", path.string()));
  return parse_dict_text(*text);
}

bool same_dict_entry(const KvislDictEntry& a, const KvislDictEntry& b) {
  return a.kind == b.kind && a.enabled == b.enabled && base::unicode::trim(a.written) == base::unicode::trim(b.written) &&
         a.spoken == b.spoken;
}

std::vector<KvislDictEntry> builtin_store_entries() {
  std::vector<KvislDictEntry> out;
  // The strings are moved out of the elements, so this relies on builtin_dictionary_entries
  // handing out a fresh list at each call.
  for (kvisl_text::DictEntry& d : kvisl_text::builtin_dictionary_entries()) {
    KvislDictEntry e;
    e.id = std::move(d.id);
    e.kind = store_kind(d.kind);
    e.spoken = std::move(d.spoken);
    e.written = std::move(d.written);
    e.enabled = d.enabled;
    e.source = store_source(d.source);
    e.added = d.added;
    out.push_back(std::move(e));
  }
  return out;
}

std::string owner_file_key(std::string_view owner) {
  // Only characters that cannot act as a separator or a dot in a path are kept as they are.
  // "ab-12" stays itself, while "a/b", an empty owner or one of 65 characters is hashed.
  const bool plain = !owner.empty() && owner.size() <= 64 &&
                     std::all_of(owner.begin(), owner.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
                     });
  return plain ? std::string(owner) : base::sha256_hex(owner);
}

// An owner that is present but empty is still an owner: it gets a hashed name under `ordlister`,
// not the shared `dictionary.json`.
std::filesystem::path dictionary_path(const std::filesystem::path& data_dir, const std::optional<std::string>& owner) {
  if (!owner) return data_dir / "dictionary.json";
  return data_dir / "ordlister" / fmt::format("{}.json", owner_file_key(*owner));
}

base::Result<void, std::string> write_dictionary_file(const std::filesystem::path& path,
                                                      std::span<const KvislDictEntry> entries) {
  // Known entries come first and unknown ones are appended, so a file holding A, X, B with X
  // unknown is stored as A, B, X. The unknown ones have to be read before the replacement below,
  // after which the old text is gone.
  json::Array list;
  list.reserve(entries.size());
  for (const KvislDictEntry& e : entries) {
    json::Value v = json::write(e);
    v.sort_keys();
    list.push_back(std::move(v));
  }
  // Entries of a kind a newer version wrote are left alone: they go back as they were.
  for (json::Value& unknown : unknown_kind_entries(path)) list.push_back(std::move(unknown));
  json::Value file = json::Value::object();
  file.set("entries", json::Value(std::move(list)));
  file.set("version", json::Value(1));
  auto written = vimse::write_file_atomically(path, json::to_string_pretty(file));
  if (!written) return base::err(fmt::format("{}: {}", path.string(), base::io_error_text(written.error())));
  return {};
}

base::Result<std::vector<KvislDictEntry>, std::string> read_word_list_for_change(const std::filesystem::path& path,
                                                                               bool* set_aside) {
  // Cleared before any return, so a value left over from the caller's earlier use cannot pass for
  // damage.
  if (set_aside != nullptr) *set_aside = false;
  std::error_code ec;
  // symlink_status does not follow links: a link whose target is gone still counts as an existing
  // file and takes the damaged route instead of passing for a list not yet created. A status error
  // other than "not found" also goes on to the read, which reports it.
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
    return std::vector<KvislDictEntry>{};
  auto stored = parse_dict_entries(path);
  if (stored) return stored;
  // The damaged list is kept beside itself, as every store keeps its damaged file, and the change
  // starts from an empty list; only a file that cannot even be moved aside stops it.
  auto aside = base::keep_before_writing(
      path, [](std::string_view text) { return parses_as_word_list(text); }, "word list", kEntriesLogTarget);
  // The error joins why the list did not read with why it could not be kept, and the caller must
  // then not write.
  if (!aside) return base::err(fmt::format("{}: {}", stored.error(), base::io_error_text(aside.error())));
  if (*aside) {
    base::log::warn(kEntriesLogTarget, "The word list did not read: {}", stored.error());
    if (set_aside != nullptr) *set_aside = true;
  }
  return std::vector<KvislDictEntry>{};
}

std::vector<KvislDictEntry> without_untouched_defaults(std::vector<KvislDictEntry> entries) {
  // Built once, outside the predicate, since producing the defaults for every entry would repeat
  // the whole conversion.
  const std::vector<KvislDictEntry> defaults = builtin_store_entries();
  std::erase_if(entries, [&](const KvislDictEntry& e) {
    // Both tests are needed. A default the user switched off differs in `enabled` and stays, and a
    // word the user added stays even when it equals a default, because its id lacks the prefix.
    return e.id.starts_with("standard-") &&
           std::any_of(defaults.begin(), defaults.end(), [&](const KvislDictEntry& d) { return same_dict_entry(e, d); });
  });
  return entries;
}

// Unlike read_word_list_for_change this moves nothing aside and hides the error, so an empty
// result does not show that the file is empty and must not be the base of a write.
std::vector<KvislDictEntry> load_dictionary(const std::filesystem::path& data_dir,
                                            const std::optional<std::string>& owner) {
  auto stored = parse_dict_entries(dictionary_path(data_dir, owner));
  if (!stored) return {};
  return without_untouched_defaults(std::move(*stored));
}

std::vector<std::string> collect_dictionary_terms(std::span<const KvislDictEntry> entries) {
  std::vector<std::string> terms;
  std::unordered_set<std::string> seen;
  for (const KvislDictEntry& e : entries) {
    // Left out before `seen` is touched, so a switched-off entry does not block a later enabled
    // one with the same spelling.
    if (!e.enabled || e.kind == KvislDictKind::Tekstbit) continue;
    const std::string_view term = base::unicode::trim(e.written);
    // The lower-case form serves only for comparing; the term keeps its own case. "Kari ", "kari",
    // a switched-off "Ola" and an enabled "ola" give ["Kari", "ola"].
    if (term.empty() || !seen.insert(base::unicode::to_lower(term)).second) continue;
    terms.emplace_back(term);
  }
  return terms;
}

}  // namespace kvisl
