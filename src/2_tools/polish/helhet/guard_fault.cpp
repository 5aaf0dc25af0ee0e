/*
 * Keeps a per-thread chain of deadlines, in which each scope remembers the one before it and
 * restores it on destruction, and checks byte ranges before a slice is taken.
 */
#include "2_tools/polish/helhet/guard_fault.hpp"

namespace kvisl::helhet {
namespace {

bool on_boundary(std::string_view text, std::size_t at) {
  if (at == 0 || at == text.size()) return true;
  // UTF-8 continuation bytes have the form 10xxxxxx, so a cut just before one would split a
  // character.
  return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

thread_local const std::function<bool()>* t_past = nullptr;

}  // namespace

GuardDeadlineScope::GuardDeadlineScope(std::function<bool()> past) : previous_(t_past), past_(std::move(past)) {
  // An empty function leaves the outer scope's deadline in force.
  if (past_) t_past = &past_;
}

GuardDeadlineScope::~GuardDeadlineScope() { t_past = previous_; }

void check_guard_deadline() {
  if (t_past != nullptr && (*t_past)()) throw GuardLate();
}

std::string_view checked_slice(std::string_view text, std::size_t from, std::size_t to) {
  if (from > to || to > text.size()) {
    throw GuardFault("byte range " + std::to_string(from) + ".." + std::to_string(to) + " outside a text of " +
                     std::to_string(text.size()) + " bytes");
  }
  // This must follow the range check, because the boundary test indexes the text unchecked.
  if (!on_boundary(text, from) || !on_boundary(text, to)) {
    throw GuardFault("byte range " + std::to_string(from) + ".." + std::to_string(to) + " cuts a character");
  }
  return text.substr(from, to - from);
}

}  // namespace kvisl::helhet
