#pragma once
// The cleanup of one raw item of the remote answer: it must cite a transcript line that exists,
// must not speak in the first person or run on; its owner, deadline and earlier value survive only
// when the transcript bears them out, and numbers the cited lines lack are flagged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "2_tools/referat/finish.hpp"
#include "2_tools/referat/record.hpp"
#include "2_tools/referat/transcript.hpp"

namespace kvisl::referat::sky {

// A cleaned item, in memory only.
struct SkyPunkt {
  Typ typ = Typ::poeng;
  bool apen = false;  // an open question
  std::string tekst;
  std::string hvem;
  std::string frist;
  std::string tidligere;
  std::string tema;
  std::vector<std::string> under;
  std::vector<std::string> flagg;
  std::size_t kilde_linje = 0;  // the first cited segment; always a valid index
  friend bool operator==(const SkyPunkt&, const SkyPunkt&) = default;
};

// What all items of one answer are cleaned against, and where they go.
struct CleanupContext {
  explicit CleanupContext(const std::vector<TranscriptSegment>& segments);

  const std::vector<TranscriptSegment>& segments;
  std::unordered_map<std::string, std::size_t> ids;  // sid to index; a repeated sid: the later one
  std::string all_text;                              // every segment's text, joined by single spaces
  std::vector<SkyPunkt> items;
  std::uint64_t dropped = 0;
};

// One raw item: appends its cleaned form to the context's items, or counts it as dropped. Fields
// that its list does not have are passed empty.
void clean_cloud_item(CleanupContext& context, Typ typ, bool apen, const std::vector<std::string>& linjer,
                      std::string_view tekst, std::string_view hvem, std::string_view frist,
                      std::string_view tidligere, std::string_view tema, const std::vector<std::string>& under);

// Some cleaned word of one is a cleaned word of the other.
bool shares_word(std::string_view a, std::string_view b);

}  // namespace kvisl::referat::sky
