/*
 * Keeps the storage behind the slot accessors and looks entries up by dictation id. The functions
 * that read or change an entry hold the slot's lock until they return and hand back copies, so
 * their callers get no reference into a slot. The cloud stream accessor forwards to the slot that
 * the sky code owns.
 */
#include "actions/dictation_slots.hpp"

#include <algorithm>

#include "env/dictation_app_context.hpp"

namespace vimse::actions {

base::PoisonMutex<std::optional<base::Instant>>& take_start_moment() {
  static base::PoisonMutex<std::optional<base::Instant>> slot;
  return slot;
}

base::PoisonMutex<std::optional<::kvisl::sky::SkyStream>>& current_cloud_stream() {
  return ::kvisl::sky::current_sky_stream();
}

base::PoisonMutex<std::vector<DictationTarget>>& dictation_targets() {
  static base::PoisonMutex<std::vector<DictationTarget>> slot;
  return slot;
}

void record_dictation_target(DictationTarget target) {
  auto targets = dictation_targets().lock();
  // Erasing before the push moves a dictation recorded again to the newest end: with 1 to 8
  // stored, recording 1 again and then 9 drops 2.
  std::erase_if(*targets, [&](const DictationTarget& t) { return t.dictation_id == target.dictation_id; });
  targets->push_back(target);
  while (targets->size() > kMaxDictationTargets) targets->erase(targets->begin());
}

std::optional<DictationTarget> dictation_target(std::uint64_t dictation_id) {
  auto targets = dictation_targets().lock();
  for (const auto& t : *targets)
    if (t.dictation_id == dictation_id) return t;
  return std::nullopt;
}

std::optional<std::pair<bool, std::uint32_t>> foreground_at_stop(std::uint64_t dictation_id) {
  auto& slot = dictation_app_context();
  auto context = slot.lock();
  if (context.was_poisoned() || !*context || (*context)->dictation_id != dictation_id) return std::nullopt;
  return std::make_pair((*context)->process_found, (*context)->process_id);
}

}  // namespace vimse::actions
