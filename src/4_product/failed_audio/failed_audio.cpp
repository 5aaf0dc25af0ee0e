#include "4_product/failed_audio/failed_audio.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include "2_tools/audio_toolkit/audio/wav.hpp"
#include "base/debug_fmt.hpp"
#include "base/fs.hpp"
#include "base/log.hpp"
#include "base/result.hpp"

namespace kvisl {

namespace {

constexpr std::string_view kLogTarget = "vimse_app_lib::kvisl::privacy_settings";
// More waiting files of one take than this means something else is wrong.
constexpr unsigned kMaxNameTries = 1000;

enum class Claim { Done, Taken, Failed };

struct Attempt {
  Claim claim;
  std::string error;
};

// Renames without replacing an existing target.
Attempt rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {Claim::Done, {}};
  int code = errno;
  if (code == EEXIST) return {Claim::Taken, {}};
  if (code != EINVAL && code != ENOSYS) return {Claim::Failed, base::os_error_text(code)};
  // A file system without the no-replace rename: a hard link refuses an existing name as well.
  if (::link(from.c_str(), to.c_str()) != 0) {
    code = errno;
    return {code == EEXIST ? Claim::Taken : Claim::Failed, base::os_error_text(code)};
  }
  ::unlink(from.c_str());
  return {Claim::Done, {}};
}

// Creates the file exclusively, so that a file this call did not create is never touched.
Attempt create_exclusively(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    int code = errno;
    return {code == EEXIST ? Claim::Taken : Claim::Failed, base::os_error_text(code)};
  }
  ::close(fd);
  return {Claim::Done, {}};
}

template <class Place>
base::Result<std::string, std::string> place_under_free_name(const std::filesystem::path& dir, std::string_view file_name,
                                                             Place place) {
  for (unsigned n = 1; n <= kMaxNameTries; ++n) {
    std::string name = waiting_file_name(file_name, n);
    Attempt attempt = place(dir / name);
    if (attempt.claim == Claim::Done) return name;
    if (attempt.claim == Claim::Failed) return base::err(std::move(attempt.error));
  }
  return base::err(fmt::format("no free waiting name for {}", file_name));
}

}  // namespace

std::string waiting_file_name(std::string_view take_file_name, unsigned n) {
  std::string_view stem = take_file_name;
  if (stem.ends_with(".wav")) stem.remove_suffix(4);
  if (n <= 1) return fmt::format("{}-venter.wav", stem);
  return fmt::format("{}-{}-venter.wav", stem, n);
}

std::optional<std::string> keep_failed_dictation_audio(const std::filesystem::path& recordings_dir,
                                                       std::string_view file_name,
                                                       std::shared_ptr<const std::vector<float>> samples,
                                                       bool on_disk) {
  auto fail = [](std::string_view error) {
    base::log::error(kLogTarget, "Could not keep a failed dictation's audio on disk: {}", error);
    return std::nullopt;
  };
  std::optional<std::filesystem::path> take = base::resolve_inside(recordings_dir, file_name);
  if (!take) return fail(fmt::format("{} is not a plain file name", file_name));

  if (on_disk) {
    auto kept = place_under_free_name(recordings_dir, file_name,
                                      [&](const std::filesystem::path& to) { return rename_no_replace(*take, to); });
    if (!kept) return fail(kept.error());
    return std::move(*kept);
  }

  auto claimed = place_under_free_name(recordings_dir, file_name, create_exclusively);
  if (!claimed) return fail(claimed.error());
  std::filesystem::path waiting = recordings_dir / *claimed;
  static const std::vector<float> kNoSamples;
  const std::vector<float>& audio = samples ? *samples : kNoSamples;
  auto written = vimse::audio_toolkit::save_wav_file(waiting, audio);
  if (written) written = vimse::audio_toolkit::check_wav_sample_count(waiting, audio.size());
  if (!written) {
    fail(written.error());
    std::error_code ignored;
    std::filesystem::remove(waiting, ignored);
    return std::nullopt;
  }
  return std::move(*claimed);
}

}  // namespace kvisl
