#pragma once
// The main points whose transcript line or quote shows a concrete commitment become tasks, with
// an owner when a person can be named with confidence.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "2_tools/referat/name_list.hpp"
#include "2_tools/referat/owner.hpp"
#include "2_tools/referat/record.hpp"
#include "2_tools/referat/transcript.hpp"

namespace kvisl::referat {

// Re-types the qualifying main points to `oppgave` in place, with their owner as `hvem` and an
// empty `frist`. The whole text is the segments' texts joined by single spaces. A source segment
// outside the segment list counts as none.
void promote_points_to_tasks(std::vector<Punkt>& points, const std::vector<TranscriptSegment>& segments,
                             std::string_view whole_text, std::span<const Deltaker> participants);

// The capitalised name that opens the text or its «at» clause before an action it will carry out.
std::optional<std::string> named_doer(std::string_view text);
// Whether some «skal» in the text is followed by a real action.
bool has_skal_action(std::string_view text);
// The named doer when it is a person's name and each of its words stands in the window's words.
std::optional<std::string> keep_named_doer(const std::optional<std::string>& doer, std::string_view whole_text,
                                           std::span<const Deltaker> participants,
                                           const std::vector<std::string>& window_words);
// The kept doer, or else the evidence's name when the window holds it.
std::optional<std::string> choose_owner(const std::optional<std::string>& kept, const OwnerEvidence& evidence,
                                        const std::vector<std::string>& window_words);
// The one participant whose name holds every word of the name, by its full name; the name itself
// with none or several.
std::string expand_to_participant(std::string_view name, std::span<const Deltaker> participants);

}  // namespace kvisl::referat
