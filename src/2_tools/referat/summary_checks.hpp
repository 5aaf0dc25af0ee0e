#pragma once
// The two checks every model-written summary passes before it reaches the record: no first
// person and no number the minutes do not bear out; and no claim of decisions or tasks, or of a
// count of them, that the minutes do not hold.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvisl::referat {

// At most five sentences that do not speak in the first person and whose numbers all stand in the
// evidence text, joined by single spaces.
std::string check_summary_numbers(std::string_view summary, std::string_view evidence);

struct CheckedClaims {
  std::string summary;  // the kept sentences, joined by single spaces
  std::size_t removed = 0;
};
CheckedClaims check_summary_claims(std::string_view summary, const std::vector<std::string>& decisions,
                                   const std::vector<std::string>& tasks);

}  // namespace kvisl::referat
