#pragma once
// What the local minutes ask the local model in each of their five steps: the system texts, the
// answer schemas the server holds the model to, and the answer token limits.
#include <cstdint>
#include <string>
#include <string_view>

namespace kvisl::referat {

struct LocalPrompt {
  std::string_view system;
  std::string_view schema;
  std::uint32_t max_tokens = 0;
};

// The two item schemas the first two answer schemas are built of.
extern const std::string_view kDecisionItemSchema;
extern const std::string_view kTaskItemSchema;

// Points per block, decisions per window, correction of flagged points, grouping by matter, and
// the short summary.
const LocalPrompt& block_prompt();
const LocalPrompt& decision_prompt();
const LocalPrompt& correction_prompt();
const LocalPrompt& theme_prompt();
const LocalPrompt& summary_prompt();

}  // namespace kvisl::referat
