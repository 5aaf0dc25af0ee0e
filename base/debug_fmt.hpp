#pragma once
// Debug texts in the shape that log lines and error texts of this system quote: strings as Rust's
// `{:?}` prints them, optionals as Some(..)/None, durations with their unit ("1.5s", "840µs"),
// I/O errors as "No such file or directory (os error 2)", and error chains joined by ": ".
#include <chrono>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/core.h>

namespace base {

// `{:?}` of a str: in double quotes; \" \\ \n \r \t \0 escaped, ' left alone; control, format,
// separator (other than ' '), private-use and unassigned characters and grapheme-extending marks
// as \u{hex}; other characters raw. Invalid UTF-8 reads as U+FFFD.
std::string debug_str(std::string_view text);

// Outside text as a log line may carry it: every character `debug_str` would escape for not being
// printable (controls, line and paragraph separators, format, private-use and unassigned
// characters) written as \u{hex}, invalid bytes as U+FFFD, and cut to at most `max_bytes` at a
// character boundary, never inside an escape. No quotes are added.
std::string log_safe_text(std::string_view text, std::size_t max_bytes);

// Some("x") / None.
std::string debug_option(const std::optional<std::string>& value);

// Some(<format(v)>) / None, for any T with a formatter that returns its debug text.
template <class T, class Format>
  requires std::is_invocable_r_v<std::string, Format, const T&>
std::string debug_option(const std::optional<T>& value, Format&& format) {
  if (!value) return "None";
  return "Some(" + std::forward<Format>(format)(*value) + ")";
}

// Integers and bools print the same under Debug and Display.
template <class T>
  requires std::integral<T>
std::string debug_option(const std::optional<T>& value) {
  if (!value) return "None";
  return fmt::format("Some({})", *value);
}

// A duration as Rust's Duration Debug prints it: the largest unit among s, ms, µs and ns in which
// the value is at least 1 (ns for zero), with all significant decimals ("1.000000001s", "12.5ms",
// "0ns"). With a precision, exactly that many decimals, ties rounded to even.
// A negative duration prints its magnitude after "-".
std::string format_duration(std::chrono::nanoseconds d, std::optional<int> precision = std::nullopt);

// Display of an I/O error: "<description> (os error <n>)" for system errors, the message otherwise.
std::string io_error_text(const std::error_code& ec);
// The same for an errno value: "No such file or directory (os error 2)".
std::string os_error_text(int code);

// An error with its causes, outermost first. Display ("{}") shows the outermost message; the
// alternate form ("{:#}") shows the whole chain joined by ": " ("outer: middle: inner").
class ErrorChain {
 public:
  explicit ErrorChain(std::string message) { messages_.push_back(std::move(message)); }

  // Wraps this error as the cause of a new outer message.
  ErrorChain context(std::string outer) const&;
  ErrorChain context(std::string outer) &&;

  const std::string& message() const { return messages_.front(); }
  const std::string& root_cause() const { return messages_.back(); }
  // Outermost first.
  const std::vector<std::string>& chain() const { return messages_; }

  std::string to_string() const { return message(); }
  std::string alternate() const;

 private:
  std::vector<std::string> messages_;
};

// The alternate form of a chain given as messages, outermost first.
std::string join_error_chain(const std::vector<std::string>& messages);

}  // namespace base

template <>
struct fmt::formatter<base::ErrorChain> {
  bool alternate = false;

  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    if (it != ctx.end() && *it != '}') ctx.on_error("invalid format for ErrorChain");
    return it;
  }

  template <class FormatContext>
  auto format(const base::ErrorChain& e, FormatContext& ctx) const {
    const std::string text = alternate ? e.alternate() : e.message();
    return fmt::format_to(ctx.out(), "{}", text);
  }
};
