#pragma once
// Polish: the optional last text step of a Norwegian dictation, in which a local language model
// may tidy the normaliser's text within a time budget. Every failure falls back to the text given.
#include <cstdint>
#include <string>

#include "kvisl/text_options.hpp"

namespace kvisl {

// How polish ended: the model's text was used, the guards refused it, the model missed its
// budget, or no model could serve.
enum class PolishOutcome : std::uint8_t { Used, Rejected, Timeout, Unavailable };

struct PolishedText {
  std::string text;
  PolishOutcome outcome = PolishOutcome::Unavailable;
};

// Polishes the normaliser's text with the text options of the focused application's kind; blocks
// for at most the chain's budget. Current behaviour: the local model server is not part of the
// tree yet, so polish is off: the text comes back unchanged with the outcome Unavailable.
PolishedText polish_dictation(std::string text, const TextOptions& options);

}  // namespace kvisl
