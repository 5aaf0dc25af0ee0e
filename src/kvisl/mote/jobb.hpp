#pragma once
// The meeting job queue and what the start-up uses of a meeting's audio: the ids waiting for
// their transcript and minutes, the thread body that works through them, the duration read from
// the two tracks and the deletion of the tracks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kvisl/mote/capture/meeting_wav.hpp"
#include "kvisl/mote/store.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// Appends the id unless it is already queued or being worked on.
void enqueue_meeting_job(const std::string& id);

// The ids waiting, oldest first.
std::vector<std::string> queued_meeting_jobs();

// The body of "kvisl-mote-jobb", for the life of the process. The meeting job itself (transcript,
// speakers, minutes) is not in this program yet, so queued ids wait for it.
void run_meeting_jobs(shell::App& app);

// The longer track's length in samples (16,000 a second) when either track of the folder can be
// read; the tracks are closed again before it returns.
std::optional<std::uint64_t> meeting_audio_samples(const std::filesystem::path& dir);

// Removes both tracks (errors ignored) and sets `lyd_slettet`, unless the meeting keeps its audio
// or has none left.
void delete_meeting_audio(const std::filesystem::path& dir, MoteMeta& meta);

}  // namespace kvisl::mote
