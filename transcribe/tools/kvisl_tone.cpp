// kvisl-tone: turns text into the tone code the engine's test models hear.
//   kvisl-tone [--rate HZ] [--gain G] [--lead MS] [--tail MS] [--float | --raw] [--layout] -o OUT [TEXT...]
// Without TEXT the text is read from standard input. --layout prints each word's first and
// end sample (at the output rate), a tab-separated line per word.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: kvisl-tone [--rate HZ] [--gain G] [--lead MS] [--tail MS] [--float | --raw] [--layout] "
               "-o OUT [TEXT...]\n");
  return 2;
}

// Accepts the text only if strtod consumed all of it. The test on *text is needed because an empty
// string also leaves end at a terminator.
bool number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return *text && *end == '\0';
}

}  // namespace

// Parses all options first, then encodes, writes the audio file and finally prints the layout.
// Exit status is 2 for a bad command line and 1 when writing fails.
int main(int argc, char** argv) {
  transcribe::tools::ToneOptions options;
  std::string out, text;
  bool raw = false, as_float = false, layout = false;
  double gain = 1.0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_next = i + 1 < argc;
    double v = 0;
    // The value is checked in the condition and skipped only on success. A missing, malformed or
    // out-of-range value therefore fails this branch and reaches the '-' test below, which prints
    // the usage. A fractional rate is truncated.
    if (arg == "--rate" && has_next && number(argv[i + 1], v) && v >= 8000 && v <= 192000) {
      options.sample_rate = static_cast<int>(v);
      ++i;
    } else if (arg == "--gain" && has_next && number(argv[i + 1], v) && v > 0) {
      gain = v;
      ++i;
    } else if (arg == "--lead" && has_next && number(argv[i + 1], v) && v >= 0) {
      options.lead_ms = v;
      ++i;
    } else if (arg == "--tail" && has_next && number(argv[i + 1], v) && v >= 0) {
      options.tail_ms = v;
      ++i;
    } else if (arg == "--float") {
      as_float = true;
    } else if (arg == "--raw") {
      raw = true;
    } else if (arg == "--layout") {
      layout = true;
    } else if (arg == "-o" && has_next) {
      out = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      usage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return usage();
    } else {
      // Remaining arguments are joined by single spaces, so unquoted words read as one text.
      if (!text.empty()) text += ' ';
      text += arg;
    }
  }
  if (out.empty()) return usage();
  // Empty text arguments count as no text, so standard input is read then too.
  if (text.empty()) text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  // Scales the default amplitude once after parsing; of several --gain options the last one
  // counts, and they do not multiply.
  options.amplitude *= gain;

  const auto audio = transcribe::tools::encode_tones(text, options);
  for (const auto& s : audio.skipped) std::fprintf(stderr, "kvisl-tone: no tone for '%s', left out\n", s.c_str());
  std::string error;
  // --raw takes precedence when --float is given as well.
  const bool ok = raw ? transcribe::tools::write_raw_f32(out, audio.samples, &error)
                      : transcribe::tools::write_wav(out, audio.samples, audio.sample_rate,
                                                     as_float ? transcribe::tools::WavFormat::Float32
                                                              : transcribe::tools::WavFormat::Pcm16,
                                                     &error);
  if (!ok) {
    std::fprintf(stderr, "kvisl-tone: %s\n", error.c_str());
    return 1;
  }
  // Runs only after a successful write, so printed positions always belong to a file that exists.
  if (layout) {
    for (const auto& w : audio.words)
      std::printf("%lld\t%lld\t%s\n", static_cast<long long>(w.start), static_cast<long long>(w.end), w.text.c_str());
  }
  return 0;
}
