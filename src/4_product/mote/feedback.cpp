/*
 * Stores the user's vote on a meeting's minutes and keeps running totals for all meetings in a
 * separate file. give_minutes_feedback replaces the meeting's earlier vote: it takes the old one
 * out of the totals, adds the new one, then writes both files. count_minutes_feedback does both
 * directions, so a vote is removed from the same counters it was added to.
 */
#include "4_product/mote/feedback.hpp"

#include <algorithm>

#include "1_ground/env/portable.hpp"
#include "base/fs.hpp"
#include "2_tools/referat/record.hpp"
#include "4_product/mote/store.hpp"
#include "1_ground/settings/settings_store.hpp"

namespace kvisl::mote {

namespace {

namespace fs = std::filesystem;

std::string_view verdi_text(Verdi v) { return v == Verdi::opp ? "opp" : "ned"; }

// Stops at 0, because the count is unsigned and would wrap to a huge number, for instance when the
// totals start afresh while old votes remain.
void step(std::uint64_t& count, bool add) {
  if (add) ++count;
  else if (count > 0) --count;
}

// A file that is absent or doesn't parse gives empty totals instead of an error.
Teller read_counts(const fs::path& file) {
  auto text = base::read_file(file);
  if (!text) return {};
  auto counts = base::json::from_str<Teller>(*text);
  if (!counts) return {};
  return std::move(*counts);
}

}  // namespace

std::optional<Tilbakemelding> read_minutes_feedback(const fs::path& dir) {
  auto text = base::read_file(dir / std::string(kFeedbackFile));
  if (!text) return std::nullopt;
  auto vote = base::json::from_str<Tilbakemelding>(*text);
  if (!vote) return std::nullopt;
  return std::move(*vote);
}

void count_minutes_feedback(Teller& teller, const Tilbakemelding& vote, bool add) {
  step(vote.verdi == Verdi::opp ? teller.opp : teller.ned, add);
  if (vote.grunn) step(teller.grunner[*vote.grunn], add);
  // The key joins engine and vote, as in "lokal:ned".
  step(teller.per_motor[vote.motor + ":" + std::string(verdi_text(vote.verdi))], add);
}

base::Result<Tilbakemelding, std::string> give_minutes_feedback(const std::string& id, Verdi verdi,
                                                                const std::optional<std::string>& grunn) {
  auto data = vimse::app_data_dir();
  if (!data) return base::err(std::string("ingen_mappe"));
  auto dir = owned_meeting_dir(*data, id);
  // Another owner's meeting answers as one that has no minutes here.
  if (!dir) return base::err(std::string(is_meeting_id(id) ? "ingen_referat" : "ugyldig"));
  auto minutes = referat::read_minutes(*dir);
  if (!minutes) return base::err(std::string("ingen_referat"));

  Tilbakemelding vote;
  vote.verdi = verdi;
  vote.motor = minutes->motor == referat::Motor::claude ? "claude" : "lokal";
  // A reason is kept only with a "ned" vote and only if it is in kGrunner; otherwise it is dropped
  // and the vote still counts.
  if (verdi == Verdi::ned && grunn && std::find(kGrunner.begin(), kGrunner.end(), *grunn) != kGrunner.end())
    vote.grunn = *grunn;

  const fs::path moter = *data / std::string(kMeetingsFolder);
  std::error_code ec;
  fs::create_directories(moter, ec);
  if (ec) return base::err(std::string("lagre"));
  const fs::path counts_file = moter / std::string(kFeedbackCountsFile);
  Teller counts = read_counts(counts_file);
  // The earlier vote must be read before its file is overwritten below. Going from opp to ned
  // turns totals of 5 and 2 into 4 and 3; repeating the same vote leaves them at 5 and 2.
  if (auto before = read_minutes_feedback(*dir)) count_minutes_feedback(counts, *before, false);
  count_minutes_feedback(counts, vote, true);
  if (!vimse::write_file_atomically(*dir / std::string(kFeedbackFile), base::json::to_string_pretty(vote)))
    return base::err(std::string("lagre"));
  if (!vimse::write_file_atomically(counts_file, base::json::to_string_pretty(counts)))
    return base::err(std::string("lagre"));
  return vote;
}

}  // namespace kvisl::mote
