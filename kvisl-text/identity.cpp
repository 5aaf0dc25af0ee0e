/*
 * Puts eleven digits through two weighted sums, the second building on the result of the first,
 * and masks only the numbers that pass both.
 */
#include "identity.hpp"

#include <array>

#include "tokens.hpp"

namespace kvisl_text {
namespace {

constexpr std::string_view kMask = "•••••••••••";

// The check digit for the weighted sum, or nothing when the rule gives 10 (no valid number).
std::optional<int> check_digit(int sum) {
  // A sum of 24 leaves 2 and gives 9; 22 leaves 0, so 11 becomes 0; 23 leaves 1 and gives 10,
  // which no single digit can hold.
  int k = 11 - sum % 11;
  if (k == 11) k = 0;
  if (k == 10) return std::nullopt;
  return k;
}

}  // namespace

const PatternSlot IDENTITY_NUMBER_PATTERN("IDENTITY_NUMBER_PATTERN", R"(\b(\d{6})[ \u{a0}\-]?(\d{5})\b)");

bool is_valid_identity_number(std::string_view text) {
  if (text.size() != 11) return false;
  std::array<int, 11> x{};
  for (std::size_t i = 0; i < 11; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    x[i] = text[i] - '0';
  }
  constexpr int w1[] = {3, 7, 6, 1, 8, 9, 4, 5, 2};
  constexpr int w2[] = {5, 4, 3, 2, 7, 6, 5, 4, 3};
  int s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < 9; ++i) {
    s1 += w1[i] * x[i];
    s2 += w2[i] * x[i];
  }
  const auto k1 = check_digit(s1);
  if (!k1 || *k1 != x[9]) return false;
  // s2 covers nine digits; the tenth, just found equal to k1, enters with weight 2.
  const auto k2 = check_digit(s2 + 2 * *k1);
  return k2 && *k2 == x[10];
}

std::string mask_identity_numbers(std::string_view text) {
  return replace_captures(IDENTITY_NUMBER_PATTERN.get(), text,
                          [](const base::Captures& caps) -> std::optional<std::string> {
                            // Joining the two groups drops the separator, which the test for
                            // exactly eleven digits would refuse.
                            const std::string candidate = std::string(caps.get(1)->text).append(caps.get(2)->text);
                            if (!is_valid_identity_number(candidate)) return std::nullopt;
                            return std::string(kMask);
                          });
}

}  // namespace kvisl_text
