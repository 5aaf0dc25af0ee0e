/*
 * Moves the text through unchanged; the options have no influence.
 */
#include "kvisl/polish/polish.hpp"

namespace kvisl {

PolishedText polish_dictation(std::string text, const TextOptions& options) {
  return PolishedText{std::move(text), PolishOutcome::Unavailable};
}

}  // namespace kvisl
