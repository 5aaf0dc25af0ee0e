#pragma once
// Keeping the audio of a dictation whose transcription failed, as a waiting file in the
// recordings folder ("vimse-1.wav" -> "vimse-1-venter.wav"), which the history retention spares.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvisl {

// The take's name less a final ".wav" (those four lower-case bytes only), then "-venter.wav";
// with a number n >= 2, "-{n}-venter.wav", the form used when the first is taken.
std::string waiting_file_name(std::string_view take_file_name, unsigned n = 1);

// Moves the take's file (on_disk) or writes the samples as a 16 kHz mono 16-bit WAV file under
// the waiting name. An existing waiting file is never replaced: the next free numbered name is
// taken. Gives the name used, or nothing after logging the failure; a failed write removes only
// the file this call created, and a failed rename leaves the take where it was. Blocking: meant
// for the runtime's pool for blocking work; it only reads the samples.
std::optional<std::string> keep_failed_dictation_audio(const std::filesystem::path& recordings_dir,
                                                       std::string_view file_name,
                                                       std::shared_ptr<const std::vector<float>> samples,
                                                       bool on_disk);

}  // namespace kvisl
