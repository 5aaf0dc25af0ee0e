/*
 * Takes a request to record from its first guards to a running capture in the slot. start_meeting
 * claims the start flag, fills a blank title or attendee list from the calendar and passes both to
 * start_meeting_recording. That one settles the id and the folder before it opens the devices,
 * then writes the first record and fills the slot last. Refusals come back as short codes.
 */
#include "4_product/mote/opptak/start.hpp"

#include <ctime>
#include <filesystem>

#include <fmt/core.h>

#include "base/ids.hpp"
#include "base/crypto.hpp"
#include "1_ground/env/portable.hpp"
#include "platform/free_disk.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mote/capture/mute.hpp"
#include "4_product/mote/demp.hpp"
#include "4_product/mote/edits.hpp"
#include "4_product/mote/jobb/routes.hpp"
#include "4_product/mote/recording.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

namespace fs = std::filesystem;
namespace uni = base::unicode;

// Two exclusive tries of one second share that second's stamp; a clash draws new bytes.
constexpr int kFolderTries = 16;

std::tm local_tm(base::WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

// strftime gives 0 when the text does not fit, which makes an empty string here; the longest
// pattern in use needs 15 of the 64 characters.
std::string format_tm(const char* pattern, const std::tm& tm) {
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

bool has_text(const std::string& s) { return !uni::trim(s).empty(); }

std::int64_t unix_ms(base::WallTime when) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

}  // namespace

// 5 March 2025 at 14:07:09 with the bytes 0x0a and 0xff gives "20250305-140709-0aff"; the padding
// keeps each part at a fixed width.
std::string meeting_id_at(base::WallTime when, std::uint8_t a, std::uint8_t b) {
  return fmt::format("{}-{:02x}{:02x}", format_tm("%Y%m%d-%H%M%S", local_tm(when)), a, b);
}

std::string meeting_title(const std::string& given, const std::string& app_language, base::WallTime when) {
  // A title heads the minutes and fills one row: typed or from the calendar, it stays on one line.
  const std::string line = uni::one_line(given);
  const std::string_view trimmed = uni::trim(line);
  if (!trimmed.empty()) return std::string(uni::truncate_chars(trimmed, kTitleChars));
  std::string lang = app_language;
  for (char& c : lang)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::tm tm = local_tm(when);
  if (lang.starts_with("nb") || lang.starts_with("no") || lang.starts_with("nn"))
    return "Møte kl. " + format_tm("%H.%M", tm);
  return "Meeting at " + format_tm("%H:%M", tm);
}

std::optional<kalender::Hendelse> choose_calendar_event(const std::vector<kalender::Hendelse>& events,
                                                        std::int64_t now_ms) {
  const kalender::Hendelse* chosen = nullptr;
  for (const kalender::Hendelse& e : events) {
    // In milliseconds: an event from 10:00 to 11:00 counts from 09:55:00.000 to 10:59:59.999, so
    // back-to-back meetings overlap for five minutes, and there the later start wins.
    if (!(e.start - 300'000 <= now_ms && now_ms < e.slutt)) continue;
    // With equal starts, attendees 3 then 0 keeps the first; 0 then 3, 3 then 2 and 0 then 0 take
    // the second.
    if (!chosen || e.start > chosen->start ||
        (e.start == chosen->start && !(chosen->antall_deltakere != 0 && e.antall_deltakere == 0)))
      chosen = &e;
  }
  if (!chosen) return std::nullopt;
  return *chosen;
}

base::Result<MoteMeta, std::string> start_meeting(shell::App& app, std::string tittel, std::string deltakere,
                                                  CaptureEnv env) {
  // Held until the pill is told, however the start ends.
  const StartSpan span;
  if (!span.held()) return base::err(std::string("tar_opp_allerede"));
  if (kalender::KalenderTilstand* calendar = kalender::existing_calendar_state()) {
    std::optional<kalender::Hendelse> event;
    {
      auto fields = calendar->lock();
      event = choose_calendar_event(fields->hendelser, unix_ms(env.clock->wall()));
    }
    if (event) {
      // Title and attendees are filled separately: a typed title stays even when the event
      // supplies the attendees, and text of blanks alone counts as not given.
      if (!has_text(tittel) && !event->tittel.empty()) tittel = event->tittel;
      if (!has_text(deltakere) && !event->deltakere.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < event->deltakere.size(); ++i) {
          if (i) joined += '\n';
          joined += event->deltakere[i];
        }
        deltakere = std::move(joined);
      }
    }
  }
  base::Result<MoteMeta, std::string> started = start_meeting_recording(app, tittel, deltakere, std::move(env));
  if (started) set_pill_meeting_state(app, true, PillNotice::none);
  return started;
}

base::Result<MoteMeta, std::string> start_meeting_recording(shell::App& app, const std::string& tittel,
                                                            const std::string& deltakere, CaptureEnv env) {
  // StartSpan's flag covers only a start under way; a meeting that already records shows here. The
  // flag, still held by the caller, keeps another start from filling the slot after this check.
  if (recording_meeting().lock()->has_value()) return base::err(std::string("tar_opp_allerede"));
  auto data = vimse::app_data_dir();
  if (!data) return base::err(std::string("ingen_mappe"));
  const base::WallTime start = env.clock->wall();

  std::string id;
  fs::path dir;
  // Sets id and dir as a pair. The stamp comes from the one start time, so a redraw changes only
  // the two random bytes.
  const auto draw = [&]() -> bool {
    id = base::unique_id([&](std::uint32_t) {
      const std::vector<std::uint8_t> bytes = base::random_bytes(2);
      return meeting_id_at(start, bytes.at(0), bytes.at(1));
    });
    auto formed = meeting_dir(*data, id);
    if (!formed) return false;
    dir = *formed;
    return true;
  };
  if (!draw()) return base::err(std::string("ingen_mappe"));

  // Checked before the folder is made, so a refusal has nothing to remove. An amount that cannot
  // be read does not stop the start, and exactly 1,073,741,824 bytes is enough.
  if (auto free = platform::free_disk_bytes(dir); free && *free < kMinFreeBytes) {
    base::log::warn(kMoteLogTarget, "Meeting: not started, under 1 GB free on the disk");
    return base::err(std::string("lagring"));
  }
  const vimse::AppSettings settings = vimse::read_app_settings();

  // Removes whatever dir names, so dir must be cleared first on a path where this start did not
  // make the folder; otherwise another meeting's recording could be deleted. The text goes to the
  // log, and the caller gets only the code.
  const auto failed = [&](const std::string& text, bool storage) -> base::Result<MoteMeta, std::string> {
    base::log::warn(kMoteLogTarget, "Meeting: the recording did not start ({})", text);
    if (!dir.empty()) (void)remove_meeting_dir(dir);
    return base::err(std::string(storage ? "lagring" : "mikrofon"));
  };

  // The folder is made exclusively: a folder that exists belongs to another start of this second.
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) {
    const std::string text = fmt::format("the meeting folder could not be made: {}", ec.message());
    dir.clear();
    return failed(text, true);
  }
  bool made = false;
  for (int attempt = 0; attempt < kFolderTries && !made; ++attempt) {
    if (attempt > 0 && !draw()) return base::err(std::string("ingen_mappe"));
    // An existing folder gives false with ec clear and leads to a new draw; an error in ec ends
    // the start at once.
    made = fs::create_directory(dir, ec);
    if (ec) {
      const std::string text = fmt::format("the meeting folder could not be made: {}", ec.message());
      dir.clear();
      return failed(text, true);
    }
  }
  if (!made) {
    dir.clear();
    return failed("every meeting folder name of this second is taken", true);
  }

  set_meeting_mute(false, true);
  auto capture = set_up_meeting_capture(dir, settings.selected_microphone, std::move(env));
  if (!capture) return failed(capture.error().text, capture.error().storage);
  const base::Clock& clock = *(*capture)->clock;

  ensure_session_loaded(clock.wall());
  if (auto account = current_account()) {
    if (auto marked = write_owner_marker(dir, account->user_id); !marked)
      base::log::warn(kMoteLogTarget, "Meeting: the account was not written ({})", marked.error().message());
  }

  MoteMeta meta;
  meta.id = id;
  meta.tittel = meeting_title(tittel, settings.app_language, clock.wall());
  meta.startet = unix_ms(clock.wall());
  meta.varighet_s = 0.0;
  meta.status = TarOpp{};
  meta.deltakere = participant_lines(deltakere);
  meta.systemlyd = (*capture)->systemlyd;
  meta.behold_lyd = settings.kvisl.mote.behold_lyd;
  // stop_meeting decides the paths and behold_lyd anew; a stop at exit keeps the values stored
  // here.
  const MeetingPaths paths = decide_meeting_paths(app);
  meta.tale_vei = paths.tale_vei;
  meta.referat_vei = paths.referat_vei;
  // Stored as TarOpp before the slot is filled. In between, the start flag keeps stopped_unsaved
  // from taking the meeting for a failed one.
  set_meeting_status(app, meta);

  *recording_meeting().lock() = RecordingMeeting(std::move(*capture), meta);
  return meta;
}

}  // namespace kvisl::mote
