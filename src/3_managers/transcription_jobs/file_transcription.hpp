#pragma once
// Adding an audio or video file from disk to the history: its audio is decoded, copied into the
// recordings folder as a 16 kHz mono WAV, stored as a new entry and queued for transcription.
#include <filesystem>
#include <string>
#include <string_view>

#include "3_managers/history/history_entry.hpp"
#include "base/result.hpp"

namespace vimse::transcription {

class TranscriptionJobs;

inline constexpr std::string_view kFileHasNoAudio = "The file has no audio";

// Decodes, copies ("vimse-file-{ms}.wav", a name created exclusively before its ".wav.partial"
// is written and renamed over it, so additions in one millisecond never share a name), inserts
// (which sends `added`) and queues. Leaves nothing behind when a step fails.
base::Result<history::HistoryEntry, std::string> queue_file_transcription(TranscriptionJobs& jobs,
                                                                         const history::HistoryManager& manager,
                                                                         const std::filesystem::path& path);

}  // namespace vimse::transcription
