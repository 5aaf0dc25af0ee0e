/*
 * Opens the two WAV tracks of a meeting folder as one recording, mixes them, measures their
 * loudness, mends their headers and removes them. Either track may be absent, and a file that does
 * not open is treated the same way; only when both are missing is there no audio. An opened
 * recording is read forward chunk by chunk until none is returned. The functions that take a
 * MoteMeta change it in memory, and apart from open_meeting_audio_or_fail, which hands it on with
 * the failed status, they leave saving to the caller.
 */
#include "4_product/mote/jobb/tracks.hpp"

#include <cmath>

#include "4_product/mote/capture/meeting_wav.hpp"
#include "base/log.hpp"

namespace kvisl::mote {

namespace {

// Tracks are read in blocks of a minute; the frames are cut from them.
constexpr std::size_t kEnvelopeBlock = 960'000;

// The root mean square of one frame. Division by 32768 keeps the level within 0 to 1, as even
// -32768 gives exactly 1. The frame must not be empty, since 0 / 0 would give NaN; frame_levels
// cuts no empty frame.
float frame_level(std::span<const std::int16_t> frame) {
  double sum = 0.0;
  for (std::int16_t s : frame) {
    const double v = static_cast<double>(s) / 32768.0;
    sum += v * v;
  }
  return static_cast<float>(std::sqrt(sum / static_cast<double>(frame.size())));
}

}  // namespace

// The reason for a failed open is dropped here, so callers cannot tell an absent file from one in
// the wrong format.
std::unique_ptr<vimse::meeting::MeetingTrack> open_meeting_track(const std::filesystem::path& dir, std::string_view name) {
  auto track = vimse::meeting::open_wav_track(dir / std::string(name));
  if (!track) return nullptr;
  return std::move(*track);
}

base::Result<MeetingAudio, std::string> open_meeting_audio(const std::filesystem::path& dir) {
  MeetingAudio audio;
  audio.reader.microphone = open_meeting_track(dir, kMicrophoneTrack);
  audio.reader.system = open_meeting_track(dir, kSystemTrack);
  if (!audio.reader.microphone && !audio.reader.system) return base::err(std::string("no audio"));
  // The longer track sets the length because mixing goes on until both are exhausted: 1,600,000
  // and 1,120,000 samples give 1,600,000.
  for (const auto* t : {audio.reader.microphone.get(), audio.reader.system.get()})
    if (t) audio.total_samples = std::max(audio.total_samples, t->samples());
  return audio;
}

std::optional<MeetingAudio> open_meeting_audio_or_fail(shell::App& app, const std::filesystem::path& dir,
                                                       MoteMeta& meta) {
  auto audio = open_meeting_audio(dir);
  if (audio) return std::move(*audio);
  meta.status = Feilet{"ingen_lyd"};
  // Only a retry loses its tracks here; after a first attempt the files stay. The removal comes
  // before set_meeting_status so that the record passed on has both the failure and lyd_slettet.
  if (meta.nytt_forsok) delete_meeting_audio(dir, meta);
  set_meeting_status(app, meta);
  return std::nullopt;
}

std::optional<std::vector<float>> read_mixed_chunk(MeetingAudio& audio) {
  return vimse::meeting::read_mixed_block(audio.reader);
}

// The count is rounded up for a short last frame: 1000 samples give (1000 + 479) / 480 = 3 levels,
// the last over 40 samples. No samples give no levels.
std::vector<float> frame_levels(std::span<const std::int16_t> samples) {
  std::vector<float> levels;
  levels.reserve((samples.size() + kLevelFrame - 1) / kLevelFrame);
  for (std::size_t at = 0; at < samples.size(); at += kLevelFrame)
    levels.push_back(frame_level(samples.subspan(at, std::min(kLevelFrame, samples.size() - at))));
  return levels;
}

std::optional<std::vector<float>> track_level_envelope(const std::filesystem::path& path) {
  auto opened = vimse::meeting::open_wav_track(path);
  if (!opened) return std::nullopt;
  vimse::meeting::MeetingTrack& track = **opened;
  std::vector<float> levels;
  levels.reserve(static_cast<std::size_t>((track.samples() + kLevelFrame - 1) / kLevelFrame));
  // A partial frame can only be the track's last, since the blocks are whole frames.
  for (;;) {
    // The block must stay a multiple of kLevelFrame (960,000 = 2000 * 480). Otherwise each block
    // would end in a short frame and the later levels would no longer match their time.
    const std::vector<std::int16_t> block = track.read(kEnvelopeBlock);
    // Checked before the empty block, so that a read error gives no envelope at all instead of
    // passing for the end of the track.
    if (track.failed()) return std::nullopt;
    if (block.empty()) break;
    const std::vector<float> more = frame_levels(block);
    levels.insert(levels.end(), more.begin(), more.end());
  }
  return levels;
}

std::optional<std::uint64_t> meeting_audio_samples(const std::filesystem::path& dir) {
  auto opened = open_meeting_audio(dir);
  if (!opened) return std::nullopt;
  return opened->total_samples;  // the readers, and with them the files, close here
}

// An absent track is skipped without a word. A failed repair is only logged, so the other track
// still gets its turn.
void repair_meeting_tracks(const std::filesystem::path& dir) {
  for (const std::string_view name : {kMicrophoneTrack, kSystemTrack}) {
    const std::filesystem::path path = dir / std::string(name);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) continue;
    if (auto repaired = repair_meeting_track(path); !repaired)
      base::log::warn("vimse_app_lib::kvisl::mote::jobb", "Meeting: the header of {} was not repaired ({})", name,
                      repaired.error());
  }
}

void settle_unsaved_stop(const std::filesystem::path& dir, MoteMeta& meta) {
  // The repair comes first because the length is taken from the reopened tracks, which a wrong
  // header size would falsify. If neither opens, varighet_s keeps its value.
  repair_meeting_tracks(dir);
  if (auto samples = meeting_audio_samples(dir)) meta.varighet_s = meeting_track_seconds(*samples);
}

void delete_meeting_audio(const std::filesystem::path& dir, MoteMeta& meta) {
  if (meta.behold_lyd || meta.lyd_slettet) return;
  std::error_code ec;
  std::filesystem::remove(dir / std::string(kMicrophoneTrack), ec);
  std::filesystem::remove(dir / std::string(kSystemTrack), ec);
  // Set whether or not a file was there to remove, so the removal is tried once for each record.
  meta.lyd_slettet = true;
}

}  // namespace kvisl::mote
