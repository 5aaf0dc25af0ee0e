#pragma once
// The piece-wise chain: the rules text cut into paragraphs, sentences and pieces of about 30
// words, each sent alone (with the pieces already done as context) to the polish server, and its
// answer taken whole, taken for its punctuation only, or refused, so the model never changes a
// word. One deadline covers the whole call; pieces past it keep their text.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"

namespace kvisl {

struct Sidecar;

struct PieceOptions {
  std::chrono::nanoseconds piece_limit{std::chrono::seconds(60)};
  base::Instant deadline;
  std::uint32_t target_words = 30;
  bool salvage_punctuation = true;
  bool carry_nbsp = true;
  bool trailing_period_rule = true;
};

enum class PieceOutcome : std::uint8_t { accepted, punct, rules, error, late };
std::string_view piece_outcome_name(PieceOutcome outcome);

struct PieceWiseResult {
  std::string text;
  std::vector<PieceOutcome> outcomes;
  std::size_t pieces = 0;
};

// Never fails; the caller still guards against an abnormal end. `clock` reads the deadline's time.
PieceWiseResult polish_piece_wise(Sidecar& sidecar, std::string_view text, const std::vector<std::string>& terms,
                                  const PieceOptions& options, const base::Clock& clock = base::system_clock());

// The number tokens of a text: its lowercased words that are number tokens, sorted by bytes.
std::vector<std::string> number_tokens(std::string_view text);

// The steps of the chain, for their tests.
struct Paragraphs {
  std::vector<std::string> paragraphs;  // one more than separators
  std::vector<std::string> separators;
};
Paragraphs split_paragraphs(std::string_view text);
std::vector<std::string> split_sentences(std::string_view content);
std::vector<std::string> group_pieces(const std::vector<std::string>& sentences, std::uint32_t target_words);

}  // namespace kvisl
