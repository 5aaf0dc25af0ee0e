#pragma once
// The choice of what the meeting chat sends: every meeting cut into passages (windows of the
// minutes' sections, of the notes and of the transcript), each scored against the question with
// BM25 and three weights (the kind of passage, the meeting's title and names, its age), and a
// short, bounded list returned in rank order, with the newest meetings' summaries added when the
// question asks about recent meetings or too little matched. Pure: no file, no state, no lock.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "4_product/mcp/team/records/team_cache.hpp"

namespace kvisl::mote::chat {

// One meeting as the ranking reads it; `id` and `dato` only travel with it.
struct SokMote {
  std::string id;
  std::string tittel;
  std::string dato;
  std::vector<std::string> navn;
  std::vector<std::string> referat;  // "## " starts a heading, a blank line ends a section
  std::string notater;
  std::vector<std::string> transkript;
  std::int64_t startet = 0;  // Unix ms
  friend bool operator==(const SokMote&, const SokMote&) = default;
};

enum class BitKilde : std::uint8_t { FraReferat = 0, FraNotater = 1, FraTranskript = 2 };

// One passage of the result.
struct SokTreff {
  std::string tekst;
  std::size_t mote = 0;  // index into the meetings given
  double poeng = 0.0;    // 0 for a summary added by the recency fallback
  BitKilde kilde = BitKilde::FraReferat;
  friend bool operator==(const SokTreff&, const SokTreff&) = default;
};

inline constexpr std::size_t kMinutesWindowBytes = 1200;
inline constexpr std::size_t kTranscriptWindowBytes = 700;
inline constexpr std::size_t kMostPerMeeting = 6;
inline constexpr std::size_t kMostHits = 24;
inline constexpr std::size_t kMostCharacters = 20000;

// The lowercased, stemmed words of a text without stop words and one-letter words (one digit
// stays), in text order with repeats.
std::vector<std::string> search_tokens(std::string_view text);

// Consecutive lines joined with "\n", each window as long as `byte_limit` allows (its first line
// whatever its length), the next one starting `overlap` lines before this one's end but always
// after its first line.
std::vector<std::string> window_lines(const std::vector<std::string>& lines, std::size_t byte_limit,
                                      std::size_t overlap);

// Appends one section of a colleague's minutes: "## heading", a "- " line per point with its
// owner and deadline in brackets, and the blank line that ends it; nothing for no points.
void team_section_lines(std::vector<std::string>& lines, std::string_view heading,
                        const std::vector<mcp::TeamPunkt>& points);

// At most 24 passages in rank order, then the summaries of the recency fallback; `now_ms` is the
// current time in Unix ms.
std::vector<SokTreff> rank_meeting_passages(const std::vector<SokMote>& meetings, std::string_view question,
                                            std::int64_t now_ms);

}  // namespace kvisl::mote::chat
