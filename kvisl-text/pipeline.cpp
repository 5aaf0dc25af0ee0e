#include "pipeline.hpp"

namespace kvisl_text {

ProcessedText process_text(const SeededDictionary& dictionary, std::string_view raw_text,
                           std::span<const PauseMark> pauses, const PipelineOptions& options) {
  return ProcessedText{std::string(raw_text), PipelineCounts{}};
}

}  // namespace kvisl_text
