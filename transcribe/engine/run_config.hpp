#pragma once
// Run parameters, checked and copied out of the caller's records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core.hpp"

namespace transcribe::engine {

struct RunConfig {
  std::uint32_t task = TRANSCRIBE_TASK_TRANSCRIBE;
  std::uint32_t timestamps = TRANSCRIBE_TIMESTAMPS_TOKEN;  // resolved: never Auto
  bool marks = false;
  bool diarize = false;
  std::optional<std::string> language;  // absent: detect
  std::optional<std::string> target_language;
  bool keep_special_tags = false;
  std::int32_t spec_k_drafts = -1;
  std::vector<std::string> vocabulary;
  std::optional<std::string> prompt;
  std::optional<std::string> prefix;
  std::optional<std::string> initial_prompt;
};

transcribe_status parse_run_params(const Model& model, const transcribe_run_params* params, RunConfig& out);

// The language a result reports: the one asked for, else the model's first.
std::optional<std::string> result_language(const Model& model, const RunConfig& config);

RenderOptions render_options(const Model& model, const RunConfig& config);

}  // namespace transcribe::engine
