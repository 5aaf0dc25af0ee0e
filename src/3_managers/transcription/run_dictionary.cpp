/*
 * Keeps one process-wide optional list of terms behind a lock; setting it replaces the whole list,
 * and reading copies it out under that lock.
 */
#include "3_managers/transcription/run_dictionary.hpp"

#include "base/poison.hpp"

namespace kvisl {
namespace {

base::PoisonMutex<std::optional<std::vector<std::string>>>& override_terms() {
  static base::PoisonMutex<std::optional<std::vector<std::string>>> terms;
  return terms;
}

}  // namespace

void set_extra_prompt_terms(std::vector<std::string> terms) { *override_terms().lock() = std::move(terms); }

std::optional<std::vector<std::string>> extra_prompt_terms() { return *override_terms().lock(); }

}  // namespace kvisl
