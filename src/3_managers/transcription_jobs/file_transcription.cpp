#include "3_managers/transcription_jobs/file_transcription.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include <fmt/core.h>

#include "2_tools/audio_toolkit/audio/decode.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "base/log.hpp"
#include "3_managers/history/history_ops.hpp"
#include "3_managers/transcription_jobs/jobs.hpp"
#include "base/debug_fmt.hpp"
#include "base/unicode.hpp"

namespace vimse::transcription {

namespace {

namespace fs = std::filesystem;

struct Copy {
  std::string file_name;  // the final name
  fs::path partial;
  fs::path final_path;
};

// Reserves a copy name: the final name itself is created exclusively (an empty file until the
// copy is renamed over it), so two imports in the same millisecond never share it, and the
// partial beside it belongs to the holder of that name. A taken name gets "-1", "-2", ... before
// ".wav".
base::Result<Copy, std::string> reserve_copy(const fs::path& recordings, std::int64_t ms) {
  const std::string stem = fmt::format("vimse-file-{}", ms);
  for (int n = 0; n < 1000; ++n) {
    Copy copy;
    copy.file_name = n == 0 ? stem + ".wav" : fmt::format("{}-{}.wav", stem, n);
    copy.final_path = recordings / copy.file_name;
    copy.partial = recordings / (copy.file_name + ".partial");
    const int fd = ::open(copy.final_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return base::err(base::os_error_text(errno));
    }
    ::close(fd);
    // A partial left by a crash under this name is stale: the name was free until now.
    const int partial = ::open(copy.partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (partial < 0) {
      const int error = errno;
      ::unlink(copy.final_path.c_str());
      return base::err(base::os_error_text(error));
    }
    ::close(partial);
    return copy;
  }
  return base::err(fmt::format("No free name for a copy of {} in {}", stem, recordings.string()));
}

std::string source_name_of(const fs::path& path) {
  const std::string last = path.filename().string();
  return base::unicode::from_utf8_lossy(last.empty() ? path.string() : last);
}

}  // namespace

base::Result<history::HistoryEntry, std::string> queue_file_transcription(TranscriptionJobs& jobs,
                                                                         const history::HistoryManager& manager, int fd,
                                                                         const fs::path& path,
                                                                         const audio_toolkit::DecodeWatch& watch) {
  auto samples = audio_toolkit::decode_audio_file(fd, path, watch);
  if (!samples) return base::err(std::move(samples).error());
  if (samples->empty()) return base::err(std::string(kFileHasNoAudio));

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(manager.clock().wall().time_since_epoch()).count();
  auto copy = reserve_copy(manager.recordings_dir(), ms);
  if (!copy) return base::err(std::move(copy).error());
  if (auto saved = audio_toolkit::save_wav_file(copy->partial, *samples); !saved) {
    history::remove_recording_file(copy->partial);
    history::remove_recording_file(copy->final_path);
    return base::err(std::move(saved).error());
  }
  // Replaces only the empty file this import reserved.
  std::error_code ec;
  fs::rename(copy->partial, copy->final_path, ec);
  if (ec) {
    history::remove_recording_file(copy->partial);
    history::remove_recording_file(copy->final_path);
    return base::err(ec.message());
  }

  history::HistoryEntry entry;
  entry.file_name = copy->file_name;
  entry.timestamp = manager.now_seconds();
  entry.source_name = source_name_of(path);
  auto inserted = history::insert_history_entry(manager, std::move(entry));
  if (!inserted) {
    history::remove_recording_file(copy->final_path);
    return base::err(inserted.error().to_string());
  }
  base::log::info(kJobsLogTarget, "Queued file transcription for history entry {}", inserted->id);
  jobs.queue_entry(*inserted);
  return std::move(*inserted);
}

}  // namespace vimse::transcription
