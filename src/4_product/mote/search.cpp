/*
 * Finds an owner's meetings by words. search_words turns the search into lower-case words once;
 * search_meetings then walks the owner's meetings, and meeting_matches feeds each one's texts to a
 * MissingWords, which drops the words it finds. The words may lie in different texts: a search for
 * two words matches when the title holds one and the notes the other. The texts run from those
 * already in memory to the transcript, and the walk ends as soon as no word is missing, so the
 * later files stay unread.
 */
#include "4_product/mote/search.hpp"

#include <algorithm>
#include <functional>

#include "4_product/mote/folders.hpp"
#include "2_tools/referat/record.hpp"
#include "2_tools/referat/transcript.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/mote/transcript_view.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

namespace uc = base::unicode;

// The words still missing; each text crosses off the words it holds.
class MissingWords {
 public:
  explicit MissingWords(std::vector<std::string> words) : words_(std::move(words)) {}
  // True once every word is found.
  bool see(std::string_view text) {
    // An empty text crosses nothing off, so it is passed over without lowering; the answer still
    // tells whether words remain.
    if (words_.empty() || text.empty()) return words_.empty();
    const std::string lower = uc::to_lower(text);
    // A word counts when it is found anywhere in the text, so "berg" is crossed off by "Bergen".
    // Only the text is lowered here: the words must come in lower case, as search_words gives
    // them.
    std::erase_if(words_, [&](const std::string& word) { return lower.find(word) != std::string::npos; });
    return words_.empty();
  }
  bool done() const { return words_.empty(); }

 private:
  std::vector<std::string> words_;
};

// The minutes' searched texts in their order; stops early when `see` says all is found.
bool see_minutes(const referat::Referat& minutes, MissingWords& missing) {
  if (missing.see(minutes.sammendrag) || missing.see(minutes.tldr) || missing.see(minutes.kort)) return true;
  for (const auto* list : {&minutes.beslutninger, &minutes.oppgaver, &minutes.poeng})
    for (const referat::Punkt& point : *list)
      if (missing.see(point.tekst) || missing.see(point.hvem)) return true;
  const auto see_line = [&](const referat::Linje& line) {
    if (missing.see(line.tekst)) return true;
    return std::any_of(line.under.begin(), line.under.end(), [&](const std::string& sub) { return missing.see(sub); });
  };
  for (const referat::Seksjon& section : minutes.seksjoner)
    for (const referat::Linje& line : section.punkter)
      if (see_line(line)) return true;
  for (const referat::Linje& line : minutes.apne)
    if (see_line(line)) return true;
  for (const referat::Seksjon& section : minutes.seksjoner)
    if (missing.see(section.tittel)) return true;
  return missing.done();
}

bool meeting_matches(const MoteMeta& meta, const std::filesystem::path& dir, const std::optional<std::string>& folder,
                     const std::vector<std::string>& words) {
  MissingWords missing(words);
  if (missing.see(meta.tittel) || missing.see(meta.deltakere)) return true;
  if (folder && missing.see(*folder)) return true;
  if (missing.see(read_meeting_notes(dir))) return true;
  // Words the minutes hold stay crossed off even when others remain, so the speaker names and the
  // transcript need only supply the rest.
  if (auto minutes = referat::read_minutes(dir); minutes && see_minutes(*minutes, missing)) return true;
  for (const auto& [id, name] : read_speaker_names(dir))
    if (missing.see(name)) return true;
  if (auto transcript = read_transcript_text(dir))
    for (const referat::TranscriptSegment& segment : referat::parse_transcript_lines(*transcript))
      if (missing.see(segment.text)) return true;
  return missing.done();
}

}  // namespace

std::optional<std::vector<std::string>> search_words(std::string_view sporring) {
  const std::string normal = uc::to_lower(uc::trim(sporring));
  if (uc::char_count(normal) < 2) return std::nullopt;
  std::vector<std::string> words;
  std::string word;
  std::size_t pos = 0;
  while (pos < normal.size()) {
    const std::size_t at = pos;
    const char32_t c = uc::next_char(normal, pos);
    if (uc::is_white_space(c)) {
      // The exchange leaves `word` empty for the next one, and a run of spaces gives no empty
      // words: "Ola  Per" becomes "ola" and "per".
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word.append(normal, at, pos - at);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> search_meetings(const std::filesystem::path& data_dir, const std::optional<std::string>& owner,
                                         std::string_view sporring) {
  const std::vector<Mappe> folders = list_meeting_folders(data_dir);
  const std::optional<std::vector<std::string>> words = search_words(sporring);
  std::vector<std::string> ids;
  for (const MoteMeta& meta : meetings_of_owner(data_dir, owner)) {
    std::optional<std::string> folder;
    // A folder id that is not in the list leaves `folder` empty; the meeting is then searched by
    // its other texts.
    if (meta.mappe) {
      auto found = std::find_if(folders.begin(), folders.end(), [&](const Mappe& m) { return m.id == *meta.mappe; });
      if (found != folders.end()) folder = found->navn;
    }
    const std::optional<std::filesystem::path> dir = meeting_dir(data_dir, meta.id);
    if (!dir) continue;
    if (!words || meeting_matches(meta, *dir, folder, *words)) ids.push_back(meta.id);
  }
  return ids;
}

}  // namespace kvisl::mote
