#pragma once
// Talk that must not reach the minutes as content or as tasks: small talk and remarks about the
// meeting itself, and sentences that cannot be a commitment (hedges, conditions, habits, agenda
// moves, reports of what was already done).
#include <string_view>

namespace kvisl::referat {

enum class TalkClass { small_talk = 0, procedure = 1, ordinary = 2 };

// Small talk (unless it names an amount), meeting procedure that holds a number or a date, or
// ordinary content.
TalkClass small_talk_class(std::string_view text);
// Whether the sentence cannot be a commitment.
bool not_actionable(std::string_view sentence);

}  // namespace kvisl::referat
