#pragma once
// Adding an audio or video file from disk to the history: its audio is decoded, copied into the
// recordings folder as a 16 kHz mono WAV, stored as a new entry and queued for transcription.
#include <filesystem>
#include <string>
#include <string_view>

#include "2_tools/audio_toolkit/audio/decode.hpp"
#include "3_managers/history/history_entry.hpp"
#include "base/result.hpp"

namespace vimse::transcription {

class TranscriptionJobs;

inline constexpr std::string_view kFileHasNoAudio = "The file has no audio";

// Decodes, copies ("vimse-file-{ms}.wav", a name created exclusively before its ".wav.partial"
// is written and renamed over it, so additions in one millisecond never share a name), inserts
// (which sends `added`) and queues. Leaves nothing behind when a step fails. The file is the
// caller's open descriptor `fd`, read from its start (what was judged is what is read); `path` is
// the name the user gave it, for the entry's `source_name`.
base::Result<history::HistoryEntry, std::string> queue_file_transcription(TranscriptionJobs& jobs,
                                                                         const history::HistoryManager& manager, int fd,
                                                                         const std::filesystem::path& path,
                                                                         const audio_toolkit::DecodeWatch& watch = {});

}  // namespace vimse::transcription
