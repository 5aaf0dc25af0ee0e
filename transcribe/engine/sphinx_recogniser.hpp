#pragma once
// The seam between the engine library and its recogniser module (sphinx_recogniser.cpp, built as
// libtranscribe_sphinx.so beside the library): the system's speech recogniser and the numeric
// libraries under it are loaded only by a process that loads a sphinx model, which is the engine
// worker, not every start of a program that links the library.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transcribe.h"

namespace transcribe::engine {

struct Model;
struct SphinxPool;
struct SphinxDecoder;
struct SphinxWord;

inline constexpr const char* kSphinxModuleFile = "libtranscribe_sphinx.so";
inline constexpr const char* kSphinxModuleEntry = "transcribe_sphinx_recogniser";

// What the module does, as sphinx.hpp and sphinx.cpp describe it.
struct SphinxRecogniser {
  transcribe_status (*load)(Model& model);
  transcribe_status (*acquire)(const Model& model, std::shared_ptr<SphinxDecoder>& out);
  transcribe_status (*begin_utterance)(SphinxDecoder& d, bool take_begins);
  transcribe_status (*search_audio)(SphinxDecoder& d, const float* samples, std::int64_t n, bool whole);
  transcribe_status (*end_utterance)(SphinxDecoder& d, std::int64_t offset, std::vector<SphinxWord>* words);
  std::string (*hypothesis)(SphinxDecoder& d);
  transcribe_status (*prime_channel)(SphinxDecoder& d, const float* samples, std::int64_t n);
};

// The module's lines go to the library's log callback: a level and a whole line.
using SphinxLogLine = void (*)(std::uint32_t level, const char* line);
using SphinxModuleEntry = const SphinxRecogniser* (*)(SphinxLogLine log);

}  // namespace transcribe::engine
