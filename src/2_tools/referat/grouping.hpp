#pragma once
// The last two model steps of the local minutes: the main points grouped by matter into theme
// sections with the open questions picked out, and the short summary checked against the points.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/referat/local_call.hpp"
#include "2_tools/referat/record.hpp"

namespace kvisl::referat {

struct MatterGroups {
  std::vector<Seksjon> sections;
  std::vector<Linje> open_questions;
};

// Asks for themes and open questions only with three main points or more. Counts `prat`,
// `tema_flettet`, `kall`, `kall_feil`, and sets `tema_s`.
MatterGroups group_points_by_matter(const LocalModelContext& context, std::string_view names_text,
                                    const std::vector<Punkt>& points, Logg& log, const RunTimer& timer);

// Merges weak sections into a neighbour, asks for the summary (not for an empty working list) and
// runs both summary checks on it. Counts `tema_flettet`, `paastand`, the calls, and sets
// `sammendrag_s` and `total_s` (from the timer's start).
std::string write_local_summary(const LocalModelContext& context, std::string_view names_text,
                                const std::vector<Punkt>& points, std::vector<Seksjon>& sections,
                                const std::vector<Linje>& open_questions, Logg& log, const RunTimer& timer);

// Which rule decides the direction of a merge.
enum class MergeRule {
  by_score,          // too many sections: toward the closer neighbour, the previous on a tie
  no_ordinary,       // a weak section without an ordinary bullet: the previous when there is one
  single_bullet,     // a weak single bullet: by score when either reaches 0.2
};
enum class Merge { none, into_previous, into_next };
// Moves section i's bullets into the previous section (after its own) or the next (before its
// own) and removes it. Nothing happens to a section without neighbours.
Merge merge_into_neighbour(std::vector<Seksjon>& sections, std::size_t i, MergeRule rule);

// The elements of an answer's array member; none for anything else.
const base::json::Array* array_member(const base::json::Value& answer, std::string_view key);

// One model call of a run: counted in `kall`, a failure in `kall_feil` too and read as no answer.
base::json::Value counted_call(const LocalModelContext& context, std::string_view system, std::string_view user,
                               std::string_view schema, std::uint32_t max_tokens, Logg& log);

}  // namespace kvisl::referat
