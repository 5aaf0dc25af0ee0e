#include "2_tools/audio_toolkit/audio/decode.hpp"

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <fmt/core.h>

#include "2_tools/audio_toolkit/audio/decode_module.hpp"
#include "base/debug_fmt.hpp"
#include "base/log.hpp"
#include "base/module.hpp"
#include "base/unique_fd.hpp"
#include "base/unicode.hpp"

namespace vimse::audio_toolkit {

namespace {

constexpr std::string_view kLogTarget = "vimse_app_lib::audio_toolkit::audio::decode";

const DecodeModuleHost kHost = {
    [](int level) { return base::log::wanted(static_cast<base::log::Level>(level), kLogTarget); },
    [](int level, std::string_view message) { base::log::write(static_cast<base::log::Level>(level), kLogTarget, message); },
    &base::os_error_text,
    &extension_hint,
    [](std::uint64_t stated, std::uint64_t max) { return too_long_to_transcribe_text(stated, max); },
};

// The module is loaded once, on the first file, and stays: a start that decodes no file never
// maps FFmpeg and its libraries. It gets the host here, in the one initialisation, so that the
// decodes of files picked at once never write it. One that does not load is logged once and named
// in every import's error.
base::Result<DecodeModuleEntry, std::string> decode_module() {
  static const base::Result<DecodeModuleEntry, std::string> entry = []() -> base::Result<DecodeModuleEntry, std::string> {
    base::OpenedModule module = base::open_module(kDecodeModuleFile, kDecodeModuleEntry);
    void* lend = module.entry ? ::dlsym(module.handle, kDecodeModuleLend) : nullptr;
    if (module.entry && !lend) {
      module.error = std::string(kDecodeModuleFile) + " could not be loaded: it has no entry point " + kDecodeModuleLend;
      module.entry = nullptr;
    }
    if (!module.entry) {
      base::log::error(kLogTarget, "{}", module.error);
      return base::err(module.error);
    }
    reinterpret_cast<DecodeModuleLend>(lend)(kHost);
    return reinterpret_cast<DecodeModuleEntry>(module.entry);
  }();
  return entry;
}

}  // namespace

std::string too_long_to_transcribe_text(std::uint64_t stated_samples, std::uint64_t max_samples) {
  const std::uint64_t per_minute = kTranscriptionRate * 60;
  return fmt::format("The file is too long to transcribe: {} minutes (limit {} minutes)", stated_samples / per_minute,
                     max_samples / per_minute);
}

std::optional<std::string> extension_hint(std::string_view name) {
  if (name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || !base::unicode::is_valid_utf8(ext)) return std::nullopt;
  return std::string(ext);
}

base::Result<std::vector<float>, std::string> decode_audio_file(int fd, const std::filesystem::path& name,
                                                                const DecodeWatch& watch, std::uint64_t max_samples) {
  auto entry = decode_module();
  if (!entry) return base::err(entry.error());
  base::Result<std::vector<float>, std::string> out = base::err(std::string());
  (*entry)(fd, name, watch, max_samples, out);
  return out;
}

base::Result<std::vector<float>, std::string> decode_audio_file(const std::filesystem::path& path,
                                                                std::uint64_t max_samples) {
  // Not blocking: a FIFO under the name must not hold the open; the decoder refuses it.
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return base::err(fmt::format("Failed to open {}: {}", path.string(), base::os_error_text(errno)));
  return decode_audio_file(fd.get(), path, {}, max_samples);
}

}  // namespace vimse::audio_toolkit
