/*
 * Finds recorded speech with its transcripts, loads samples and scores recognised words.
 * librivox_recordings only builds paths and word lists; the readers load the audio separately, and
 * word_errors compares two word lists that split_words can produce. The functions share no state.
 */
#include "tools/speech_corpus.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace transcribe::tools {

namespace {

std::optional<std::string> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Divides by 32768, so -32768 becomes -1.0 and 32767 stays just under 1.0. An odd last byte is
// dropped. memcpy is used because the data may start at an unaligned address.
std::vector<float> pcm16_to_float(const char* data, std::size_t bytes) {
  std::vector<float> out(bytes / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::int16_t v;
    std::memcpy(&v, data + 2 * i, 2);
    out[i] = static_cast<float>(v) / 32768.0f;
  }
  return out;
}

// The caller must ensure that four bytes exist at this offset.
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  return {std::istream_iterator<std::string>(in), {}};
}

std::vector<Recording> librivox_recordings() {
  const std::string dir = std::string(kSpeechTestData) + "/librivox/";
  std::ifstream in(dir + "transcription");
  std::vector<Recording> out;
  // Matches "<s> some words </s> (id)"; the id also names the WAV file. Lines of another shape are
  // skipped.
  const std::regex line(R"(<s>\s*(.*?)\s*</s>\s*\((\S+)\)\s*)");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    out.push_back({m[2].str(), dir + m[2].str() + ".wav", split_words(m[1].str())});
  }
  return out;
}

std::optional<std::vector<float>> read_pcm16_raw(const std::string& path) {
  auto bytes = slurp(path);
  if (!bytes) return std::nullopt;
  return pcm16_to_float(bytes->data(), bytes->size());
}

std::optional<std::vector<float>> read_pcm16_wav(const std::string& path) {
  auto b = slurp(path);
  if (!b || b->size() < 12 || b->compare(0, 4, "RIFF") != 0 || b->compare(8, 4, "WAVE") != 0) return std::nullopt;
  // The loop condition guarantees a full 8-byte chunk header, which le32 and the subtraction below
  // rely on.
  for (std::size_t at = 12; at + 8 <= b->size();) {
    const std::uint32_t size = le32(*b, at + 4);
    if (b->compare(at, 4, "data") == 0) {
      // A data size larger than the file is cut to the bytes really present.
      const std::size_t n = std::min<std::size_t>(size, b->size() - at - 8);
      return pcm16_to_float(b->data() + at + 8, n);
    }
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

WordErrors word_errors(const std::vector<std::string>& ref, const std::vector<std::string>& hyp) {
  // One row of the edit distance table suffices: before an update row[j] is the cell above, row[j
  // - 1] the cell to the left, and diag saves the overwritten upper-left one. Reference "a b c"
  // against "a x c d" gives 2 errors over 3 words.
  std::vector<std::size_t> row(hyp.size() + 1);
  for (std::size_t j = 0; j <= hyp.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return {row[hyp.size()], ref.size()};
}

}  // namespace transcribe::tools
