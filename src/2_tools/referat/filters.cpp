#include "2_tools/referat/filters.hpp"

#include <string>

#include "2_tools/referat/patterns.hpp"
#include "2_tools/referat/stems.hpp"

namespace kvisl::referat {

TalkClass small_talk_class(std::string_view text) {
  if (matches(Pattern::small_talk, text) && !matches(Pattern::amount_word, text)) return TalkClass::small_talk;
  if (!matches(Pattern::meeting_procedure, text)) return TalkClass::ordinary;
  return matches(Pattern::number_or_date_word, text) ? TalkClass::procedure : TalkClass::small_talk;
}

bool not_actionable(std::string_view sentence) {
  for (Pattern p : {Pattern::hedge, Pattern::practical_talk, Pattern::agenda_move, Pattern::procedure_talk})
    if (matches(p, sentence)) return true;
  // A future or passive «blir sendt» is no report of a thing done; and a perfect after " at " is
  // what someone said, not the main clause.
  const std::string active = pattern(Pattern::passive_future).replace_all(sentence, " ");
  return matches(Pattern::already_done, head_before_at(active));
}

}  // namespace kvisl::referat
