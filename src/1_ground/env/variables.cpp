/*
 * Reads environment variables as copies and keeps one cached set of the dictation switches. The
 * cache is filled under its mutex by the first dictation_switches call and emptied by
 * reread_dictation_switches, which itself reads nothing.
 */
#include "1_ground/env/variables.hpp"

#include <cstdlib>
#include <mutex>

#include "base/unicode.hpp"

namespace vimse::env {

std::optional<std::string> text(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> utf8_text(std::string_view name) {
  auto value = text(name);
  if (!value || !base::unicode::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

bool is_set(std::string_view name) { return std::getenv(std::string(name).c_str()) != nullptr; }

std::optional<std::filesystem::path> absolute_path(std::string_view name) {
  auto value = text(name);
  if (!value || !value->starts_with('/')) return std::nullopt;
  return std::filesystem::path(*value);
}

namespace {

bool equals(std::string_view name, std::string_view wanted) {
  const auto value = text(name);
  // An unset variable equals nothing, so switches tested with !equals(.., "0") default to on and
  // those tested with equals(.., "1") to off.
  return value && *value == wanted;
}

DictationSwitches read_dictation_switches() {
  DictationSwitches s;
  s.piece_options = text(kPieceOptions);
  s.whole_decode = !equals(kWholeDecode, "0");
  s.seam_check = !equals(kSeamCheck, "0");
  s.pair_serial = equals(kPairSerial, "1");
  s.t20 = !equals(kT20, "0");
  s.t20_text = is_set(kT20Text);
  s.live_hearing = !equals(kLiveHearing, "0");
  s.prompt_terms = text(kPromptTerms);
  s.hearing_after_live = equals(kHearingAfterLive, "1");
  return s;
}

struct SwitchesCell {
  std::mutex mutex;
  std::optional<DictationSwitches> value;
};

SwitchesCell& switches_cell() {
  static SwitchesCell cell;
  return cell;
}

}  // namespace

DictationSwitches dictation_switches() {
  SwitchesCell& cell = switches_cell();
  std::lock_guard lock(cell.mutex);
  // The read happens with the lock held, so concurrent first callers share one result.
  if (!cell.value) cell.value = read_dictation_switches();
  return *cell.value;
}

void reread_dictation_switches() {
  SwitchesCell& cell = switches_cell();
  std::lock_guard lock(cell.mutex);
  // Copies already handed out keep their values.
  cell.value.reset();
}

}  // namespace vimse::env
