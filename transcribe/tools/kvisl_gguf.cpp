// kvisl-gguf: writes a model file of the engine's families.
//   kvisl-gguf [--preset tone|tone-marks|vad|sphinx-en-us] [--set KEY=TYPE:VALUE]... [--unset KEY]... OUT
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/gguf_writer.hpp"

namespace {

// Returns 2, the exit status for a bad command line, so that callers can write "return usage();".
// Help prints the same text but exits with 0.
int usage() {
  std::fprintf(stderr,
               "usage: kvisl-gguf [--preset tone|tone-marks|vad|sphinx-en-us] [--set KEY=TYPE:VALUE]... [--unset KEY]... OUT\n"
               "  TYPE: str bool u8 i8 u16 i16 u32 i32 u64 i64 f32 f64 strs (comma-separated)\n");
  return 2;
}

}  // namespace

// Options act on one writer from left to right, so order matters: a --set after --preset overrides
// the preset's value, while a --preset placed later overrides the --set. The file is written only
// after all arguments were accepted.
int main(int argc, char** argv) {
  transcribe::tools::GgufWriter writer;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_next = i + 1 < argc;
    if (arg == "--preset" && has_next) {
      if (!transcribe::tools::apply_preset(writer, argv[++i])) {
        std::fprintf(stderr, "kvisl-gguf: unknown preset '%s'\n", argv[i]);
        return 2;
      }
    } else if (arg == "--set" && has_next) {
      std::string error;
      if (!writer.set_from_text(argv[++i], &error)) {
        std::fprintf(stderr, "kvisl-gguf: --set %s: %s\n", argv[i], error.c_str());
        return 2;
      }
    } else if (arg == "--unset" && has_next) {
      writer.remove(argv[++i]);
    } else if (arg == "-h" || arg == "--help") {
      usage();
      return 0;
    } else if (!arg.empty() && arg[0] != '-' && out.empty()) {
      // Only the first plain argument becomes the output path. A second one, an unknown option or
      // an option lacking its value falls through to usage.
      out = arg;
    } else {
      return usage();
    }
  }
  if (out.empty()) return usage();
  std::string error;
  if (!writer.write(out, &error)) {
    std::fprintf(stderr, "kvisl-gguf: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
