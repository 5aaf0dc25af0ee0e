/*
 * Keeps a short list of paste targets and answers lookups by dictation id. Each function takes its
 * lock only for its own duration and hands back copies, so callers never hold a reference into
 * guarded data.
 */
#include "3_managers/transcription/dictation_record.hpp"

#include <algorithm>

namespace vimse {

void DictationRecord::record_target(DictationTarget target) {
  auto targets = targets_.lock();
  // Erasing before appending moves a re-recorded dictation to the newest end: with ids 1 to 8
  // stored, recording 1 again leaves 2 to 8, then 1, and pushes nothing out.
  std::erase_if(*targets, [&](const DictationTarget& t) { return t.dictation_id == target.dictation_id; });
  targets->push_back(target);
  while (targets->size() > kMaxTargets) targets->erase(targets->begin());
}

std::optional<DictationTarget> DictationRecord::target(std::uint64_t dictation_id) {
  auto targets = targets_.lock();
  for (const auto& t : *targets)
    if (t.dictation_id == dictation_id) return t;
  return std::nullopt;
}

std::vector<DictationTarget> DictationRecord::targets() { return *targets_.lock(); }

void DictationRecord::clear_targets() { targets_.lock()->clear(); }

std::optional<std::pair<bool, std::uint32_t>> DictationRecord::foreground_at_stop(std::uint64_t dictation_id) {
  auto context = app_context.lock();
  if (context.was_poisoned() || !*context || (*context)->dictation_id != dictation_id) return std::nullopt;
  return std::make_pair((*context)->process_found, (*context)->process_id);
}

}  // namespace vimse
