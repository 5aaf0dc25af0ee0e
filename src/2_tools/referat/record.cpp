/*
 * Turns a minutes record into JSON text and back, moves that text to and from the meeting folder,
 * and measures run time in seconds for the log.
 */
#include "2_tools/referat/record.hpp"

#include "base/fs.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::referat {

std::string_view motor_display_name(Motor motor) { return motor == Motor::claude ? "Claude" : "Lokal"; }

std::optional<Referat> minutes_from_json(std::string_view text) {
  // The whole file is one object; the generic reader would also take a record from an array.
  auto tree = base::json::parse(text, base::json::RepeatedKeys::Keep);
  if (!tree || !tree->is_object()) return std::nullopt;
  // A wrong type, an unknown enum name or a missing required field ends here; the error detail is
  // dropped, so callers can't tell a damaged file from an absent one.
  auto record = base::json::read<Referat>(*tree, base::json::Reader(text));
  if (!record) return std::nullopt;
  return std::move(*record);
}

std::optional<Referat> read_minutes(const std::filesystem::path& folder) {
  auto bytes = base::read_file(folder / kMinutesFile);
  if (!bytes) return std::nullopt;
  return minutes_from_json(*bytes);
}

std::string minutes_json(const Referat& record) { return base::json::to_string_pretty(record); }

base::Result<void, std::error_code> write_minutes(const std::filesystem::path& folder, const Referat& record) {
  return vimse::write_file_atomically(folder / kMinutesFile, minutes_json(record));
}

double duration_seconds(base::Nanos span) {
  if (span.count() <= 0) return 0.0;
  // Truncates to whole seconds, leaving the rest for the fraction: 1,500,000,000 ns gives 1 +
  // 500,000,000 / 1e9 = 1.5.
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(span);
  const auto nanos = span - whole;
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

// Keeps only the clock's address, so the clock must outlive the timer.
RunTimer::RunTimer(const base::Clock& clock) : clock_(&clock), start_(clock.monotonic()) {}

// A `from` later than now yields 0, not a negative time.
double RunTimer::seconds_since(base::Instant from) const { return duration_seconds(now() - from); }

}  // namespace kvisl::referat
