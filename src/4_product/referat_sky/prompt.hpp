#pragma once
// What the remote minutes request sends with every meeting: the system prompt and the answer
// schema, each built once and then shared read-only, and the fingerprint that names the pair.
#include <string>
#include <string_view>

namespace kvisl::referat::sky {

// The base instructions, the app layout rules and "Svar bare med JSON.", with nothing between.
std::string_view remote_minutes_system_prompt();
// The JSON schema of `Raa`: every key required, no others allowed.
std::string_view remote_minutes_schema();
// The SHA-256 of the prompt, "\n" and the schema, as 64 lower-case hex digits.
const std::string& prompt_fingerprint();
// Its first 12 characters: what the run log keeps and the back end reports.
std::string_view short_prompt_fingerprint();

}  // namespace kvisl::referat::sky
