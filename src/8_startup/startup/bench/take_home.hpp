#pragma once
// What the benchmarks of the command-line tools share: a scratch home with a tone-coded take of a
// little over ten seconds in it, for the bundled test model to decode.
#include <cstdlib>
#include <string>

#include "8_startup/startup/tests/tone_take.hpp"
#include "8_startup/startup/tests/tool_process.hpp"
#include "tools/tone_encoder.hpp"

namespace vimse::test {

struct TakeHome {
  ToolHome tool;
  std::string wav = (tool.root() / "take.wav").string();
  explicit TakeHome(const char* name) : tool{name} {
    std::string sentence;
    while (transcribe::tools::encode_tones(sentence).samples.size() <= 160'000) sentence += "dette er en prøve. ";
    std::string error;
    if (!write_tone_take(wav, sentence, &error)) std::abort();
  }
};

}  // namespace vimse::test
