#pragma once
// Regular expressions with the syntax and meaning of Rust's regex crate, which the system's
// patterns are written for, run on PCRE2.
//
// A pattern is translated once, when it is compiled, so that:
//   - `\w`, `\W`, `\b`, `\B` follow Unicode's word definition (Alphabetic, marks, decimal digits,
//     connector punctuation, joiners), so "e" + U+0301 is one word;
//   - `\s` is exactly Unicode White_Space, `\d` is Nd, `\v` is the vertical-tab character;
//   - `(?i)` folds case by Unicode rules (æ/Æ, k/K/U+212A), also for `\p{Lu}`, `\p{Ll}`, `\p{Lt}`;
//   - `\p{Greek}` is the Script property, general categories take their long names too;
//   - `^`/`$` are the text's ends (`(?m)`: also after/before "\n"), `.` stops only at "\n";
//   - `(?x)` ignores white space and `#` comments everywhere, also inside classes;
//   - `[[:alpha:]]` and the other bracketed names are ASCII; classes nest and take `&&`, `--`, `~~`;
//   - `\x{..}`, `\xHH`, `\u{..}`, `\uHHHH`, `\UHHHHHHHH`, `\A`, `\z`, `\b{start}`, `\<`, `\>`;
//   - `(?-u)` makes `\w`, `\d`, `\s` and `\b` ASCII (case folding stays Unicode).
// Patterns must stay within that syntax. Look-around and numbered back-references pass through to
// PCRE2 as an extension; escapes the syntax does not know (`\Q`, `\K`, `\h`, ...) are refused, as is
// the CRLF flag `R`.
//
// A compiled Regex is immutable and shared: copies share the compiled code, and any number of
// threads may match with one Regex at the same time. Matching is bounded by a match limit: a
// pathological pattern on a long text fails instead of hanging. The plain calls treat that failure
// as "no match" (and log one warning per pattern); the try_ calls report it.
//
// Positions are byte offsets into the text; a Match views the text it came from, so the text must
// outlive it. Text that is not valid UTF-8 is searched safely: invalid bytes never match.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace base {

struct RegexError {
  enum class Kind {
    Syntax,      // the pattern does not compile
    MatchLimit,  // a search gave up at the match, depth, heap or stack limit
    Match,       // any other failure of the engine during a search
  };
  Kind kind = Kind::Syntax;
  std::string message;
  std::size_t offset = 0;  // Syntax: byte offset in the pattern where the fault was seen

  // Syntax: "<message> at offset N"; otherwise the message.
  std::string to_string() const;
};

struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string_view text;  // the matched bytes

  std::size_t len() const { return end - start; }
  bool empty() const { return start == end; }
};

class Captures {
 public:
  // Group i (0 is the whole match); nothing when the group did not take part or does not exist.
  std::optional<Match> get(std::size_t i) const;
  std::optional<Match> name(std::string_view n) const;
  // The number of groups, the whole match included.
  std::size_t len() const { return spans_.size(); }
  // The whole match (group 0 always takes part).
  Match whole() const { return *get(0); }

  struct Names;

 private:
  friend class Regex;
  Captures() = default;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::string_view text_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;  // {npos, npos} for a group not set
  std::shared_ptr<const Names> names_;
};

class Regex {
 public:
  static Result<Regex, RegexError> compile(std::string_view pattern);
  // For patterns written into the program: an invalid one is a programming fault (base::Panic).
  static Regex must(std::string_view pattern, std::source_location loc = std::source_location::current());

  bool is_match(std::string_view text) const;
  // The leftmost-first match starting at or after `start`; the text before `start` still counts
  // for `\b`, `^` and look-behind.
  std::optional<Match> find(std::string_view text, std::size_t start = 0) const;
  Result<std::optional<Match>, RegexError> try_find(std::string_view text, std::size_t start = 0) const;
  // Successive non-overlapping matches. After an empty match the search moves on by one whole
  // character, and an empty match that ends where the previous match ended is not reported.
  std::vector<Match> find_iter(std::string_view text) const;

  std::optional<Captures> captures(std::string_view text, std::size_t start = 0) const;
  Result<std::optional<Captures>, RegexError> try_captures(std::string_view text, std::size_t start = 0) const;
  std::vector<Captures> captures_iter(std::string_view text) const;

  // Replacement templates: `$1`, `${1}`, `$name`, `${name}`, `$$` for "$". After a bare `$` the
  // reference is the longest run of [A-Za-z0-9_] ("$1a" names group "1a"); a group that does not
  // exist or did not take part gives "". A `$` that starts no reference stays as it is.
  std::string replace(std::string_view text, std::string_view replacement) const;
  std::string replace_all(std::string_view text, std::string_view replacement) const;
  std::string replace_all_with(std::string_view text, const std::function<std::string(const Captures&)>& f) const;

  // The number of groups, the whole match included.
  std::size_t captures_len() const;
  std::optional<std::size_t> group_index(std::string_view name) const;
  // The pattern as it was given.
  const std::string& as_str() const;

  struct Inner;

 private:
  explicit Regex(std::shared_ptr<const Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<const Inner> inner_;
};

// The text with every meta character escaped, so that it matches itself literally.
std::string regex_escape(std::string_view text);

}  // namespace base
