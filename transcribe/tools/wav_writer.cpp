/*
 * Builds the whole file as bytes in memory and then writes it in one go, so the sizes in the
 * header are known before the first sample is added. write_wav lays out the RIFF chunks field by
 * field through put, while write_raw_f32 copies the samples as they are. Both pass the finished
 * bytes to write_file, which answers false and fills the optional error text when the disk
 * refuses.
 */
#include "tools/wav_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace transcribe::tools {

namespace {

// Appends the bytes in the host's own order, so the little-endian fields of WAV rely on a
// little-endian host. Callers name T because it sets the field width: a bare 1 would take four
// bytes.
template <class T>
void put(std::vector<unsigned char>& out, T v) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  out.insert(out.end(), b, b + sizeof(T));
}

bool write_file(const std::string& path, const std::vector<unsigned char>& data, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "wbe");
  if (!f) {
    if (error) *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose comes first in the test so that the file is closed even after a short write; it also
  // flushes, so its failure means lost data.
  if (std::fclose(f) != 0 || !ok) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool write_wav(const std::string& path, const std::vector<float>& samples, int rate, WavFormat format,
               std::string* error) {
  const std::uint16_t bits = format == WavFormat::Pcm16 ? 16 : 32;
  const bool pcm = format == WavFormat::Pcm16;
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(samples.size() * (bits / 8));
  // Float data is not PCM: its format chunk carries the extension size and a fact chunk follows.
  const std::uint32_t header = pcm ? 36 : 36 + 2 + 12;
  std::vector<unsigned char> out;
  // header omits the 8 bytes of the RIFF tag and size, as the RIFF size field does: 4 + 24 + 8 =
  // 36 for PCM, 50 for float.
  out.reserve(header + 8 + data_bytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put<std::uint32_t>(out, header + data_bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put<std::uint32_t>(out, pcm ? 16 : 18);
  put<std::uint16_t>(out, pcm ? 1 : 3);
  put<std::uint16_t>(out, 1);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(rate));
  put<std::uint32_t>(out, static_cast<std::uint32_t>(rate) * (bits / 8));
  put<std::uint16_t>(out, bits / 8);
  put<std::uint16_t>(out, bits);
  if (!pcm) {
    put<std::uint16_t>(out, 0);
    out.insert(out.end(), {'f', 'a', 'c', 't'});
    put<std::uint32_t>(out, 4);
    put<std::uint32_t>(out, static_cast<std::uint32_t>(samples.size()));
  }
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put<std::uint32_t>(out, data_bytes);
  for (float s : samples) {
    if (pcm) {
      // Keeps the scaled value within 16 bits: 1.5 becomes 32767 and -1.5 becomes -32767.
      const float c = std::clamp(s, -1.0f, 1.0f);
      put<std::int16_t>(out, static_cast<std::int16_t>(std::lround(c * 32767.0f)));
    } else {
      put<float>(out, s);
    }
  }
  return write_file(path, out, error);
}

bool write_raw_f32(const std::string& path, const std::vector<float>& samples, std::string* error) {
  std::vector<unsigned char> out(samples.size() * sizeof(float));
  if (!samples.empty()) std::memcpy(out.data(), samples.data(), out.size());
  return write_file(path, out, error);
}

}  // namespace transcribe::tools
