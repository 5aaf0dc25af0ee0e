#pragma once
// A meeting folder's two tracks as the meeting job reads them: one track opened and checked, both
// opened as the meeting's audio, both read mixed in chunks, a track's loudness frame by frame, and
// the removal of both once they are no longer wanted.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "4_product/mote/capture/teller.hpp"
#include "4_product/mote/store.hpp"
#include "3_managers/transcription/meeting/meeting_audio.hpp"
#include "base/result.hpp"

namespace kvisl::mote {

// 30 ms at 16 kHz: the frame of the level measures.
inline constexpr std::size_t kLevelFrame = 480;

// Both tracks, either of which may be absent, and the longer one's length in samples.
using MeetingAudio = vimse::meeting::OpenedMeetingAudio;

// The track, or none when the file cannot be opened or is not 16 kHz mono 16-bit WAV.
std::unique_ptr<vimse::meeting::MeetingTrack> open_meeting_track(const std::filesystem::path& dir, std::string_view name);

// mikrofon.wav and system.wav; the error "no audio" when neither opens.
base::Result<MeetingAudio, std::string> open_meeting_audio(const std::filesystem::path& dir);

// The meeting's audio for a transcription step; when neither track opens, the meeting fails with
// "ingen_lyd" (a retry's tracks removed with it), its status is saved, and none is returned.
std::optional<MeetingAudio> open_meeting_audio_or_fail(shell::App& app, const std::filesystem::path& dir,
                                                       MoteMeta& meta);

// The next up to 60 s of both tracks mixed (each sample / 32767, sums clamped to -1..1); none
// once both are exhausted.
std::optional<std::vector<float>> read_mixed_chunk(MeetingAudio& audio);

// One level per 480 samples (the last frame may be shorter): the RMS of the samples / 32768.
std::vector<float> frame_levels(std::span<const std::int16_t> samples);

// The levels of a whole track file; none when it does not open or a sample cannot be read.
std::optional<std::vector<float>> track_level_envelope(const std::filesystem::path& path);

// The longer track's length in samples (16,000 a second) when either track of the folder can be
// read; the tracks are closed again before it returns.
std::optional<std::uint64_t> meeting_audio_samples(const std::filesystem::path& dir);
// The meeting's length in seconds from its samples.
inline double meeting_track_seconds(std::uint64_t samples) {
  return static_cast<double>(samples) / static_cast<double>(kMeetingRate);
}

// Both tracks' header sizes made to say what the files hold (a recording cut off by a crash or a
// full disk); a track that is absent or not a meeting track is left alone.
void repair_meeting_tracks(const std::filesystem::path& dir);

// A record whose stop could not write it (a full disk), given the length its tracks hold, their
// headers set right first; the caller saves it.
void settle_unsaved_stop(const std::filesystem::path& dir, MoteMeta& meta);

// Removes both tracks (errors ignored) and sets `lyd_slettet`, unless the meeting keeps its audio
// or has none left. The caller saves the record.
void delete_meeting_audio(const std::filesystem::path& dir, MoteMeta& meta);

}  // namespace kvisl::mote
