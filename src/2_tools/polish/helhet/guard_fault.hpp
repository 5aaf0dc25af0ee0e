#pragma once
// The one fault of the guards: a broken invariant (an index off its list, a slice off a character
// boundary, a borrow conflict). The guard driver turns it into its own outcome, so a fault ends
// one polish call and never a dictation or the process.
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvisl::helhet {

class GuardFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The guards ran past the caller's deadline; what they computed is worth nothing by then.
class GuardLate : public GuardFault {
 public:
  GuardLate() : GuardFault("the guards ran past the deadline") {}
};

// While alive, check_guard_deadline() on this thread throws GuardLate once `past` says so.
class GuardDeadlineScope {
 public:
  explicit GuardDeadlineScope(std::function<bool()> past);
  ~GuardDeadlineScope();
  GuardDeadlineScope(const GuardDeadlineScope&) = delete;
  GuardDeadlineScope& operator=(const GuardDeadlineScope&) = delete;

 private:
  const std::function<bool()>* previous_;
  std::function<bool()> past_;
};

// Called from the loops whose work grows with the text.
void check_guard_deadline();

// List access that throws the guard fault instead of reading past the end.
template <class List>
decltype(auto) checked_at(List& list, std::size_t index) {
  if (index >= list.size()) {
    throw GuardFault("index " + std::to_string(index) + " out of range for length " + std::to_string(list.size()));
  }
  return list[index];
}

// The bytes [from, to) of text; a guard fault when the range leaves the text or cuts a character.
std::string_view checked_slice(std::string_view text, std::size_t from, std::size_t to);

}  // namespace kvisl::helhet
