/*
 * Translates a pattern into PCRE2 syntax, compiles it once and runs searches with it under fixed
 * limits. Translator reads the pattern left to right, refuses what the syntax does not know, and
 * writes an equivalent PCRE2 pattern with a byte-by-byte map to the source, so PCRE2's errors also
 * come out as offsets into the caller's pattern. Regex::compile keeps the compiled code and the
 * group names in an Inner, and find, capture and replace calls go through Inner::search, those
 * over several matches by way of Inner::each. The try_ calls hand an engine failure to the caller;
 * the plain ones log a pattern's first failure and take it as no match. Match data is made per
 * call and the match context per thread, so concurrent searches share only read-only data and the
 * atomic warned flag.
 */
#include "base/regex.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <new>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>

// Has to stand before the include: pcre2.h uses it to map its generic names to the 8-bit library,
// whose offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "base/ascii.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"

namespace base {
namespace {

constexpr std::string_view kLogTarget = "base::regex";

// The same budget as PCRE2's own default, stated so it cannot change under us: far above what a
// real pattern needs on a long transcript, and still well under a second of work.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 1'000'000;   // the interpreter only; JIT ignores it
constexpr uint32_t kHeapLimitKiB = 256 * 1024;  // the interpreter only
// Lazy repeats over a long text keep one backtracking frame per character on the JIT stack; the
// default 32 KiB gives up after a few thousand characters. Only address space is reserved up front.
constexpr std::size_t kJitStackStart = 32 * 1024;
// 64 MiB for each thread that searches, since every MatchEnv makes a stack of its own.
constexpr std::size_t kJitStackMax = 64u << 20;

// ---------------------------------------------------------------------------------------------
// Character facts

// Unicode White_Space, in PCRE2 class syntax (PCRE2's own \s also takes U+180E).
constexpr std::string_view kSpaceUnicode =
    "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";
// Like its neighbours this is the inside of a class without the brackets, so that unite can join
// it with other members before render adds them.
constexpr std::string_view kSpaceAscii = "\\x{9}-\\x{D}\\x{20}";
// Alphabetic, marks, decimal digits, connector punctuation and the two joiners (PCRE2's own \w
// misses the marks and the joiners and wrongly takes other numbers such as "²").
constexpr std::string_view kWordUnicode = "\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\x{200C}\\x{200D}";
constexpr std::string_view kWordAscii = "0-9A-Za-z_";

// Judges the pattern's own text under (?x), while kSpaceUnicode judges the searched text. Both
// list the same code points and have to be changed together.
bool is_white_space(uint32_t c) {
  return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Has to agree with kWordUnicode and kWordAscii, because boundary drops a look-around over those
// classes when this function already knows the answer. Below 0x80 the two sets coincide, so one
// quick test serves both modes; with unicode off, U+00E9 is no word character.
bool is_word_char(uint32_t c, bool unicode) {
  if (c < 0x80 || !unicode) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  auto cp = static_cast<UChar32>(c);
  // U_GET_GC_MASK yields a single bit for the character's category, so one AND tests for marks,
  // decimal digits and connector punctuation together.
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(cp) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) ||
         u_hasBinaryProperty(cp, UCHAR_JOIN_CONTROL);
}

// An escaped ASCII character that is neither a letter nor a digit stands for itself, in a class
// and out of one; escaped letters and digits are reserved for escape sequences.
bool escapes_itself(char e) {
  // Where char is signed, a byte from 0x80 up is negative and would pass the test below, so the
  // comparison is made unsigned.
  const auto u = static_cast<unsigned char>(e);
  const bool alnum = (e >= '0' && e <= '9') || (e >= 'A' && e <= 'Z') || (e >= 'a' && e <= 'z');
  return u < 0x80 && !alnum;
}

// One code point at s[i], with its length; nullopt for bytes that are not UTF-8.
std::optional<std::pair<uint32_t, std::size_t>> decode_utf8(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The first byte is read before any length test, so i must lie inside s.
  unsigned char c0 = b(i);
  if (c0 < 0x80) return std::pair<uint32_t, std::size_t>{c0, 1};
  // Bytes 0x80 to 0xC1 get length 0: they either continue a character or would start an overlong
  // two-byte form.
  std::size_t len = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC2 ? 2 : 0;
  if (len == 0 || c0 > 0xF4 || i + len > s.size()) return std::nullopt;
  // 0x7F >> len leaves the payload bits of the first byte. For E2 82 AC, len is 3 and the mask
  // 0x0F: cp goes from 2 to 0x82 to 0x20AC.
  uint32_t cp = c0 & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong three- and four-byte forms, values past U+10FFFF and surrogates pass the bit tests
  // above, yet are not UTF-8.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  return std::pair<uint32_t, std::size_t>{cp, len};
}

// The offset one whole character after pos (one byte over bytes that are not UTF-8).
std::size_t next_char(std::string_view s, std::size_t pos) {
  // At the end the offset still moves on, to one past the size, which is how Inner::each sees that
  // no start is left.
  if (pos >= s.size()) return pos + 1;
  auto d = decode_utf8(s, pos);
  return pos + (d ? d->second : 1);
}

std::string hex_cp(uint32_t c) { return fmt::format("\\x{{{:X}}}", c); }

// A code point as it stands inside a PCRE2 class.
std::string class_cp(uint32_t c) {
  // Only ASCII letters and digits go in bare. Signs such as "]", "^" or "-" are written as \x{..},
  // so PCRE2 cannot read them as class syntax.
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return std::string(1, static_cast<char>(c));
  return hex_cp(c);
}

// ---------------------------------------------------------------------------------------------
// Unicode property names

// General categories by every name the pattern syntax accepts (loosely matched), to PCRE2's short
// names: PCRE2 knows only the short ones.
std::optional<std::string_view> general_category(std::string_view key) {
  // The keys must be spelled as loose leaves them, or the lookup misses: "Uppercase_Letter"
  // arrives as "uppercaseletter" and gives Lu.
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"l", "L"}, {"letter", "L"}, {"lc", "L&"}, {"l&", "L&"}, {"casedletter", "L&"},
      {"lu", "Lu"}, {"uppercaseletter", "Lu"}, {"ll", "Ll"}, {"lowercaseletter", "Ll"},
      {"lt", "Lt"}, {"titlecaseletter", "Lt"}, {"lm", "Lm"}, {"modifierletter", "Lm"},
      {"lo", "Lo"}, {"otherletter", "Lo"}, {"m", "M"}, {"mark", "M"}, {"combiningmark", "M"},
      {"mn", "Mn"}, {"nonspacingmark", "Mn"}, {"mc", "Mc"}, {"spacingmark", "Mc"},
      {"me", "Me"}, {"enclosingmark", "Me"}, {"n", "N"}, {"number", "N"},
      {"nd", "Nd"}, {"decimalnumber", "Nd"}, {"digit", "Nd"}, {"nl", "Nl"}, {"letternumber", "Nl"},
      {"no", "No"}, {"othernumber", "No"}, {"p", "P"}, {"punctuation", "P"}, {"punct", "P"},
      {"pc", "Pc"}, {"connectorpunctuation", "Pc"}, {"pd", "Pd"}, {"dashpunctuation", "Pd"},
      {"ps", "Ps"}, {"openpunctuation", "Ps"}, {"pe", "Pe"}, {"closepunctuation", "Pe"},
      {"pi", "Pi"}, {"initialpunctuation", "Pi"}, {"pf", "Pf"}, {"finalpunctuation", "Pf"},
      {"po", "Po"}, {"otherpunctuation", "Po"}, {"s", "S"}, {"symbol", "S"},
      {"sm", "Sm"}, {"mathsymbol", "Sm"}, {"sc", "Sc"}, {"currencysymbol", "Sc"},
      {"sk", "Sk"}, {"modifiersymbol", "Sk"}, {"so", "So"}, {"othersymbol", "So"},
      {"z", "Z"}, {"separator", "Z"}, {"zs", "Zs"}, {"spaceseparator", "Zs"},
      {"zl", "Zl"}, {"lineseparator", "Zl"}, {"zp", "Zp"}, {"paragraphseparator", "Zp"},
      {"c", "C"}, {"other", "C"}, {"cc", "Cc"}, {"control", "Cc"}, {"cntrl", "Cc"},
      {"cf", "Cf"}, {"format", "Cf"}, {"cs", "Cs"}, {"surrogate", "Cs"},
      {"co", "Co"}, {"privateuse", "Co"}, {"cn", "Cn"}, {"unassigned", "Cn"},
  };
  for (const auto& [k, v] : table) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// Lower case, without spaces, underscores and hyphens: how property names are compared.
std::string loose(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == ' ' || c == '_' || c == '-') continue;
    out += ascii_lower(c);
  }
  return out;
}

bool is_script_name(const std::string& name) {
  // ICU compares names loosely and knows the short codes too, so "Latin", "latin" and "Latn" all
  // pass.
  return u_getPropertyValueEnum(UCHAR_SCRIPT, name.c_str()) != UCHAR_INVALID_CODE;
}

// The members of a case-sensitive property as explicit ranges, which PCRE2 does fold under (?i)
// (it never folds \p{..} itself). Nothing for properties that case folding leaves alone.
std::optional<std::string> case_sensitive_ranges(std::string_view short_gc, const std::string& key) {
  // unicode_class asks for this under (?i) only. There \p{Lu} becomes a list that begins with A-Z,
  // which PCRE2 folds, so that "a" matches as well.
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeSet set;
  if (short_gc == "Lu") {
    set.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK, U_GC_LU_MASK, status);
  } else if (short_gc == "Ll") {
    set.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK, U_GC_LL_MASK, status);
  } else if (short_gc == "Lt") {
    set.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK, U_GC_LT_MASK, status);
  } else if (short_gc == "L&") {
    set.applyIntPropertyValue(UCHAR_GENERAL_CATEGORY_MASK, U_GC_LC_MASK, status);
  } else if (short_gc.empty() && (key == "lowercase" || key == "lower")) {
    set.applyIntPropertyValue(UCHAR_LOWERCASE, 1, status);
  } else if (short_gc.empty() && (key == "uppercase" || key == "upper")) {
    set.applyIntPropertyValue(UCHAR_UPPERCASE, 1, status);
  } else {
    return std::nullopt;
  }
  if (U_FAILURE(status)) return std::nullopt;
  // PCRE2 refuses a surrogate code point in a UTF pattern, so none may become the end of a range.
  set.remove(0xD800, 0xDFFF);
  std::string out;
  for (int32_t r = 0; r < set.getRangeCount(); ++r) {
    auto lo = static_cast<uint32_t>(set.getRangeStart(r));
    auto hi = static_cast<uint32_t>(set.getRangeEnd(r));
    out += class_cp(lo);
    if (hi != lo) out += "-" + class_cp(hi);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Character sets. A class becomes either the inside of a PCRE2 class (positive or negated) or,
// when PCRE2's flat classes cannot say it (a negated member inside a class, nesting, set
// operations), an expression that matches exactly one character built from look-ahead.

struct CharSet {
  // A flat class has one "^" for all its members, so a Neg cannot be merged into a Pos; unite
  // turns such a mix into an Expr.
  enum class Kind { Pos, Neg, Expr };
  Kind kind = Kind::Pos;
  // For Pos and Neg the members without brackets; for Expr a complete expression, already grouped,
  // that consumes one character.
  std::string body;

  static CharSet pos(std::string b) { return {Kind::Pos, std::move(b)}; }
  static CharSet neg(std::string b) { return {Kind::Neg, std::move(b)}; }
  static CharSet expr(std::string b) { return {Kind::Expr, std::move(b)}; }
};

std::string render(const CharSet& c) {
  switch (c.kind) {
    case CharSet::Kind::Pos:
      // An empty set has to match nothing. "[]" would not say so, because PCRE2 takes a "]" in
      // first place as a member; a class that excludes every code point does.
      return c.body.empty() ? "[^\\x{0}-\\x{10FFFF}]" : "[" + c.body + "]";
    case CharSet::Kind::Neg:
      // The complement of the empty set is any one character, line feeds included, hence the s
      // flag on the dot.
      return c.body.empty() ? "(?s:.)" : "[^" + c.body + "]";
    case CharSet::Kind::Expr:
      return c.body;
  }
  return {};
}

CharSet negate(const CharSet& c) {
  switch (c.kind) {
    case CharSet::Kind::Pos:
      return CharSet::neg(c.body);
    case CharSet::Kind::Neg:
      return CharSet::pos(c.body);
    case CharSet::Kind::Expr:
      // An expression has no negated twin as the flat kinds have. The look-ahead refuses whatever
      // it would match, and the dot then consumes the character, so the result is again exactly
      // one character long.
      return CharSet::expr("(?:(?!" + c.body + ")(?s:.))");
  }
  return c;
}

// Joins the members of one class by "or". Plain members run together into one body, the others
// become alternatives: [a-c\S] gives (?:[a-c]|[^...]). Each alternative takes exactly one
// character, so their order does not change what matches.
CharSet unite(const std::vector<CharSet>& items) {
  std::string pos;
  std::vector<const CharSet*> others;
  for (const auto& it : items) {
    if (it.kind == CharSet::Kind::Pos) {
      pos += it.body;
    } else {
      others.push_back(&it);
    }
  }
  // No items at all also ends here and gives the empty set; that is the left side of [&&a].
  if (others.empty()) return CharSet::pos(pos);
  // A lone Neg or Expr is handed on as it is, so [^\S] turns back into a plain class in negate
  // instead of nesting look-aheads.
  if (others.size() == 1 && pos.empty()) return *others.front();
  std::string out = "(?:";
  bool first = true;
  if (!pos.empty()) {
    out += "[" + pos + "]";
    first = false;
  }
  for (const auto* o : others) {
    if (!first) out += "|";
    out += render(*o);
    first = false;
  }
  return CharSet::expr(out + ")");
}

// ---------------------------------------------------------------------------------------------
// The translator

struct SyntaxFault {
  // Thrown by the translator and made into a RegexError by Regex::compile; next_literal_is_word
  // also catches it while looking ahead. The offset counts bytes of the caller's pattern.
  std::string message;
  std::size_t offset;
};

// The flags the translator must follow itself. x and u are worked out here and not passed on, i is
// both followed and passed on, and m, s and U go to PCRE2 without a trace here.
struct Flags {
  bool i = false;
  bool x = false;
  bool u = true;
};

// Serves one pattern: run does not reset the position, output or group stack, so it is called
// once, and source_offset has a meaning only after it. The pattern is held as a view and must
// outlive the object.
class Translator {
 public:
  explicit Translator(std::string_view pattern) : p_(pattern) {}

  std::string run() {
    while (true) {
      skip_insignificant();
      if (at_end()) break;
      // Taken before the item is read, so that faults and mapped offsets point to the item's first
      // byte.
      std::size_t at = pos_;
      char c = p_[pos_];
      switch (c) {
        case '\\':
          escape();
          break;
        case '[':
          atom(render(parse_class()), at, std::nullopt);
          break;
        case '(':
          open_group();
          break;
        case ')':
          close_group();
          break;
        case '|':
          ++pos_;
          emit("|", at);
          after_non_atom();
          break;
        case '*':
        case '+':
        case '?':
          ++pos_;
          // Only "+" promises at least one pass, and with it that a known last character really
          // stands before what follows.
          quantifier(std::string(1, c), c == '+', at);
          break;
        case '{':
          // A brace outside a class always opens a repetition and is not taken as a literal: "a{"
          // and "a{x}" are faults.
          counted(at);
          break;
        case '.':
          ++pos_;
          atom(".", at, std::nullopt);
          break;
        case '^':
        case '$':
          ++pos_;
          // An anchor passes as an item for the quantifier check. What precedes the next item
          // counts as unknown after it, so a following \b keeps its look-behind.
          atom(std::string(1, c), at, std::nullopt);
          break;
        default:
          literal();
          break;
      }
    }
    // The innermost open group is the one reported: offset 2 for "(a(b".
    if (!groups_.empty()) throw SyntaxFault{"unclosed group", groups_.back().open};
    return out_;
  }

  // The pattern offset each output byte came from, for PCRE2's error offsets.
  std::size_t source_offset(std::size_t out_offset) const {
    // An error at the very end of the output has no map entry and stands for the end of the
    // source.
    if (out_offset < map_.size()) return map_[out_offset];
    return p_.size();
  }

 private:
  // `saved` holds the flags in force before the group, which close_group puts back, so a (?i)
  // inside ends with the group; `open` is the offset of its "(".
  struct Group {
    Flags saved;
    std::size_t open;
  };

  bool at_end() const { return pos_ >= p_.size(); }
  // Past the end it answers NUL, which lets callers test the next character without a range check;
  // a real NUL in the pattern looks the same.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : '\0'; }

  [[noreturn]] void fail(std::string message, std::size_t at) const { throw SyntaxFault{std::move(message), at}; }

  void emit(std::string_view s, std::size_t src) {
    // out_ and map_ grow in step, one entry per byte, and source_offset relies on it: no text may
    // reach out_ by another way.
    out_ += s;
    map_.insert(map_.end(), s.size(), src);
  }

  // An item that can take a quantifier. known_prev: whether the character it leaves behind is
  // known to be a word character (a literal), for the cheaper form of a following \b.
  void atom(std::string_view s, std::size_t src, std::optional<bool> known_prev) {
    emit(s, src);
    can_repeat_ = true;
    prev_word_ = known_prev;
  }

  // Forgetting prev_word_ also keeps a fact found under one set of flags from being used under
  // another: in \w(?-u:\b) the start of the group clears it.
  void after_non_atom() {
    can_repeat_ = false;
    prev_word_.reset();
  }

  // Moves i past the character, so passing pos_ consumes it. Callers make sure first that i is
  // inside the pattern, since decode_utf8 reads there at once.
  uint32_t code_point_at(std::size_t& i) const {
    auto d = decode_utf8(p_, i);
    if (!d) fail("pattern is not valid UTF-8", i);
    i += d->second;
    return d->first;
  }

  // With (?x): white space and "#" comments are not part of the pattern, classes included.
  void skip_insignificant() {
    if (!flags_.x) return;
    while (!at_end()) {
      if (p_[pos_] == '#') {
        while (!at_end() && p_[pos_] != '\n') ++pos_;
        // The line feed that ended the comment is white space and is skipped in the next turn.
        continue;
      }
      auto d = decode_utf8(p_, pos_);
      // Bytes that are not UTF-8 are left to the reader of the next item, which faults with their
      // offset.
      if (!d || !is_white_space(d->first)) return;
      pos_ += d->second;
    }
  }

  void literal() {
    std::size_t at = pos_;
    uint32_t c = code_point_at(pos_);
    atom(p_.substr(at, pos_ - at), at, is_word_char(c, flags_.u));
  }

  // ----- repetition

  void quantifier(std::string op, bool min_one, std::size_t at) {
    // There is no item to repeat at the start, after "(" or "|", after a flag setting, or after
    // another quantifier.
    if (!can_repeat_) fail("repetition operator missing expression", at);
    // Under (?x) white space may stand between an operator and its lazy mark, so "a+ ?" is emitted
    // as a+?.
    skip_insignificant();
    if (peek() == '?') {
      ++pos_;
      op += '?';
    }
    emit(op, at);
    // One operator per item. PCRE2 would read "a++" as possessive, which this syntax lacks, so a
    // second operator is refused: *, + and ? below, "{" in counted.
    can_repeat_ = false;
    // With zero passes allowed, the character left behind may be the one before the item, so a
    // following \b has to look for itself.
    if (!min_one) prev_word_.reset();
    skip_insignificant();
    char next = peek();
    if (next == '*' || next == '+' || next == '?') fail("repetition operator missing expression", pos_);
  }

  std::optional<uint64_t> decimal() {
    std::size_t start = pos_;
    uint64_t v = 0;
    while (!at_end() && p_[pos_] >= '0' && p_[pos_] <= '9') {
      // The cap keeps a long run of digits from overflowing. It lies far above the largest count
      // PCRE2 takes, so such a pattern still fails to compile.
      v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(p_[pos_] - '0'), 1u << 30);
      ++pos_;
    }
    if (pos_ == start) return std::nullopt;
    return v;
  }

  void counted(std::size_t at) {
    if (!can_repeat_) fail("repetition operator missing expression", at);
    ++pos_;
    skip_insignificant();
    auto min = decimal();
    skip_insignificant();
    std::optional<uint64_t> max;
    bool comma = false;
    if (peek() == ',') {
      comma = true;
      ++pos_;
      skip_insignificant();
      max = decimal();
      skip_insignificant();
    }
    if (at_end()) fail("unclosed counted repetition", at);
    // One bound may be missing but not both: {2,} and {,5} pass, {} and {,} do not.
    if (peek() != '}' || (!min && !max)) fail("invalid counted repetition", at);
    ++pos_;
    // A missing lower bound is written out, so {,5} goes on as {0,5}. White space inside the
    // braces is gone by then.
    uint64_t lo = min.value_or(0);
    if (max && *max < lo) fail("invalid counted repetition range", at);
    std::string op = !comma ? fmt::format("{{{}}}", lo) : max ? fmt::format("{{{},{}}}", lo, *max) : fmt::format("{{{},}}", lo);
    quantifier(std::move(op), lo >= 1, at);
  }

  // ----- groups and flags

  void open_group() {
    std::size_t at = pos_;
    ++pos_;
    if (peek() != '?') {
      // After the bracket nothing can be repeated, so "(*" faults at the star, and PCRE2's (*VERB)
      // forms cannot be reached from a pattern.
      push_group(at);
      emit("(", at);
      return;
    }
    ++pos_;
    if (peek() == 'P' && peek(1) == '<') {
      ++pos_;
      named_group(at);
      return;
    }
    // "(?<=" and "(?<!" are look-behinds; anything else after "<" starts a name. Both spellings of
    // a named group leave as (?<name>.
    if (peek() == '<' && peek(1) != '=' && peek(1) != '!') {
      named_group(at);
      return;
    }
    // Look-arounds go to PCRE2 as they stand. Other "(?" forms, such as (?> and (?|, end in
    // flag_group and are refused there as unknown flags.
    for (std::string_view look : {"=", "!", "<=", "<!"}) {
      if (p_.substr(pos_, look.size()) == look) {
        pos_ += look.size();
        push_group(at);
        emit("(?" + std::string(look), at);
        return;
      }
    }
    flag_group(at);
  }

  void named_group(std::size_t at) {
    ++pos_;  // '<'
    std::size_t start = pos_;
    while (!at_end() && p_[pos_] != '>') ++pos_;
    if (at_end()) fail("unclosed capture group name", at);
    std::string_view name = p_.substr(start, pos_ - start);
    if (name.empty()) fail("empty capture group name", at);
    ++pos_;
    push_group(at);
    // Which characters a name may hold, and whether it is already taken, is left to PCRE2, whose
    // error offset is mapped back to this group.
    emit("(?<" + std::string(name) + ">", at);
  }

  void flag_group(std::size_t at) {
    // Works on a copy, because the group form below still has to save the flags of the
    // surroundings before the new ones apply.
    Flags next = flags_;
    std::string on, off;
    bool negated = false;
    bool any = false;
    while (true) {
      if (at_end()) fail("unclosed group", at);
      char c = p_[pos_];
      if (c == ')' || c == ':') break;
      any = true;
      switch (c) {
        case '-':
          if (negated) fail("repeated negation in flags", pos_);
          negated = true;
          break;
        case 'i':
          next.i = !negated;
          (negated ? off : on) += c;
          break;
        case 'm':
        case 's':
        case 'U':
          (negated ? off : on) += c;
          break;
        case 'x':
          next.x = !negated;
          break;
        case 'u':
          next.u = !negated;
          break;
        case 'R':
          fail("the CRLF flag R is not supported", pos_);
        default:
          fail("unrecognized flag", pos_);
      }
      ++pos_;
    }
    // "(?)" is refused, while "(?:" is a plain group without capture.
    if (!any && p_[pos_] == ')') fail("missing flags", at);
    // The flags PCRE2 must know, rebuilt without x and u: (?ix-su) gives "i-s".
    std::string pcre = on + (off.empty() ? "" : "-" + off);
    if (p_[pos_] == ')') {
      ++pos_;
      flags_ = next;
      // A setting such as (?x) leaves nothing for PCRE2, so nothing is emitted; its effect lies in
      // flags_ alone and lasts to the end of the enclosing group.
      if (!pcre.empty()) emit("(?" + pcre + ")", at);
      after_non_atom();
      return;
    }
    ++pos_;  // ':'
    // push_group saves flags_, so it has to run before the assignment below; the other way round
    // the new flags would outlive the group.
    push_group(at);
    flags_ = next;
    emit("(?" + pcre + ":", at);
  }

  void push_group(std::size_t at) {
    groups_.push_back({flags_, at});
    after_non_atom();
  }

  void close_group() {
    std::size_t at = pos_;
    ++pos_;
    if (groups_.empty()) fail("unopened group", at);
    // PCRE2 ends inner flag settings at the same bracket, so both sides agree on the flags again.
    flags_ = groups_.back().saved;
    groups_.pop_back();
    atom(")", at, std::nullopt);
  }

  // ----- escapes outside classes

  void escape() {
    std::size_t at = pos_;
    ++pos_;
    if (at_end()) fail("incomplete escape sequence", at);
    // pos_ stays on the letter for now: unicode_class and hex_escape expect to find it there,
    // while the other branches step over it themselves.
    char e = p_[pos_];
    switch (e) {
      case 'd':
      case 'D':
      case 's':
      case 'S':
      case 'w':
      case 'W':
        ++pos_;
        atom(render(perl_class(e)), at, perl_class_is_word(e));
        return;
      case 'p':
      case 'P': {
        std::optional<bool> word;
        // A statement of its own, because inside the call to atom it would not be certain to run
        // before `word` is read.
        CharSet set = unicode_class(&word);
        atom(render(set), at, word);
        return;
      }
      case 'b':
        ++pos_;
        word_boundary_escape(at);
        return;
      case 'B':
        ++pos_;
        boundary(Boundary::NotWord, at);
        return;
      // Handled before escapes_itself gets a say, which would make "\<" a plain "<".
      case '<':
        ++pos_;
        boundary(Boundary::Start, at);
        return;
      case '>':
        ++pos_;
        boundary(Boundary::End, at);
        return;
      case 'A':
      case 'z':
        ++pos_;
        atom(e == 'A' ? "\\A" : "\\z", at, std::nullopt);
        return;
      case 'x':
      case 'u':
      case 'U': {
        uint32_t c = hex_escape();
        atom(hex_cp(c), at, is_word_char(c, flags_.u));
        return;
      }
      case 'n':
      case 't':
      case 'r':
      case 'f':
      case 'a':
        ++pos_;
        atom(std::string("\\") + e, at, false);
        return;
      case 'v':
        ++pos_;
        // PCRE2's own \v is a whole class of vertical white space; here it is the single character
        // U+000B.
        atom("\\x{B}", at, false);
        return;
      default:
        break;
    }
    if (e >= '1' && e <= '9') {
      // A back-reference: not in the pattern syntax, passed to PCRE2 as an extension.
      std::size_t start = pos_;
      while (!at_end() && p_[pos_] >= '0' && p_[pos_] <= '9') ++pos_;
      // What the group matched is not known here, so nothing is claimed about the character it
      // leaves behind.
      atom("\\" + std::string(p_.substr(start, pos_ - start)), at, std::nullopt);
      return;
    }
    if (escapes_itself(e)) {
      ++pos_;
      // Of the signs that escape themselves only the underscore is a word character.
      atom(std::string("\\") + e, at, e == '_');
      return;
    }
    // Letters left over are refused, PCRE2's own \Z, \G and \K among them, so their meaning there
    // cannot slip in.
    fail("unrecognized escape sequence", at);
  }

  // At the letter after the backslash of \x, \u or \U.
  uint32_t hex_escape() {
    std::size_t at = pos_ - 1;
    char kind = p_[pos_++];
    uint64_t v = 0;
    if (peek() == '{') {
      ++pos_;
      std::size_t digits = 0;
      while (!at_end() && p_[pos_] != '}') {
        int h = ascii_hex_digit_value(p_[pos_]);
        if (h < 0) fail("invalid hexadecimal digit", pos_);
        // Capped at one above the highest code point: further digits cannot overflow v, and the
        // range test at the end still refuses it.
        v = std::min<uint64_t>(v * 16 + static_cast<uint64_t>(h), 0x110000);
        ++digits;
        ++pos_;
      }
      if (at_end()) fail("unclosed hexadecimal escape", at);
      if (digits == 0) fail("empty hexadecimal escape", at);
      ++pos_;
    } else {
      int n = kind == 'x' ? 2 : kind == 'u' ? 4 : 8;
      for (int k = 0; k < n; ++k) {
        int h = at_end() ? -1 : ascii_hex_digit_value(p_[pos_]);
        if (h < 0) fail("invalid hexadecimal escape", at);
        v = v * 16 + static_cast<uint64_t>(h);
        ++pos_;
      }
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) fail("escape is not a Unicode scalar value", at);
    return static_cast<uint32_t>(v);
  }

  // Whether every member of \w, \d, ... is a word character (true), none is (false), or neither.
  static std::optional<bool> perl_class_is_word(char e) {
    if (e == 'w' || e == 'd') return true;
    if (e == 'W' || e == 's') return false;
    // \D and \S hold both kinds of character, and other letters name no such class.
    return std::nullopt;
  }

  CharSet perl_class(char e) const {
    bool u = flags_.u;
    switch (e) {
      case 'd':
        return CharSet::pos(u ? "\\p{Nd}" : "0-9");
      case 'D':
        // \P{Nd} can stand beside other members of a flat class, so it stays a Pos. \S and \W are
        // made of several members, and only a "^" around them all can negate them.
        return u ? CharSet::pos("\\P{Nd}") : CharSet::neg("0-9");
      case 's':
        return CharSet::pos(std::string(u ? kSpaceUnicode : kSpaceAscii));
      case 'S':
        return CharSet::neg(std::string(u ? kSpaceUnicode : kSpaceAscii));
      case 'w':
        return CharSet::pos(std::string(u ? kWordUnicode : kWordAscii));
      default:  // 'W'
        return CharSet::neg(std::string(u ? kWordUnicode : kWordAscii));
    }
  }

  // At 'p' or 'P'. word: set when all members are word characters (letters, marks, Nd).
  CharSet unicode_class(std::optional<bool>* word = nullptr) {
    std::size_t at = pos_ - 1;
    bool negated = p_[pos_] == 'P';
    ++pos_;
    if (at_end()) fail("incomplete Unicode class", at);
    std::string name;
    if (p_[pos_] == '{') {
      std::size_t start = ++pos_;
      while (!at_end() && p_[pos_] != '}') ++pos_;
      if (at_end()) fail("unclosed Unicode class", at);
      name = std::string(p_.substr(start, pos_ - start));
      ++pos_;
    } else {
      std::size_t i = pos_;
      // The form without braces takes one whole code point, so a longer character is not split
      // into bytes.
      code_point_at(pos_);
      name = std::string(p_.substr(i, pos_ - i));
    }
    std::string prop, value;
    // Looked for before "=", which would otherwise be found in its second half and leave "gc!" as
    // the property. It turns the sense round, so \P{gc!=Lu} means \p{Lu}.
    if (auto ne = name.find("!="); ne != std::string::npos) {
      negated = !negated;
      prop = name.substr(0, ne);
      value = name.substr(ne + 2);
    } else if (auto eq = name.find_first_of("=:"); eq != std::string::npos) {
      prop = name.substr(0, eq);
      value = name.substr(eq + 1);
    } else {
      value = name;
    }
    auto trim = [](std::string s) {
      while (!s.empty() && s.front() == ' ') s.erase(s.begin());
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    };
    prop = trim(prop);
    value = trim(value);
    // The loose forms serve only the comparisons here; where a name is passed through, PCRE2 gets
    // the value as it was written.
    std::string key = loose(value);
    std::string pkey = loose(prop);
    std::string short_gc;
    std::string pcre;
    if (pkey.empty()) {
      if (key == "any") {
        pcre = "Any";
      } else if (key == "space") {
        pcre = "White_Space";
      } else if (key == "assigned") {
        // The assigned code points are those outside Cn, so the name becomes Cn with the sense
        // turned round.
        pcre = "Cn";
        negated = !negated;
      } else if (auto gc = general_category(key)) {
        short_gc = *gc;
        pcre = short_gc;
      } else if (is_script_name(value)) {
        pcre = "sc:" + value;  // a bare script name is the Script property, not its extensions
      } else {
        // Other names, such as Alphabetic, are left to PCRE2 to accept or refuse.
        pcre = value;
      }
    } else if (pkey == "gc" || pkey == "generalcategory") {
      auto gc = general_category(key);
      if (!gc) fail("unrecognized general category", at);
      short_gc = *gc;
      pcre = short_gc;
    } else if (pkey == "sc" || pkey == "script") {
      pcre = "sc:" + value;
    } else if (pkey == "scx" || pkey == "scriptextensions") {
      pcre = "scx:" + value;
    } else {
      pcre = prop + "=" + value;
    }
    if (word && !negated && !short_gc.empty() &&
        (short_gc[0] == 'L' || short_gc[0] == 'M' || short_gc == "Nd")) {
      *word = true;
    }
    if (flags_.i) {
      // The name goes along only when it stood alone: in a property=value form, "upper" is a value
      // and not the property.
      if (auto ranges = case_sensitive_ranges(short_gc, short_gc.empty() && pkey.empty() ? key : std::string())) {
        // PCRE2 folds the ranges before it applies the "^", so (?i)\P{Lu} refuses "a" as well as
        // "A".
        return negated ? CharSet::neg(*ranges) : CharSet::pos(*ranges);
      }
    }
    // Negating by \P instead of "^" keeps the property a plain member that can join others in a
    // flat class.
    return CharSet::pos(std::string(negated ? "\\P{" : "\\p{") + pcre + "}");
  }

  // ----- word boundaries

  enum class Boundary { Word, NotWord, Start, End, StartHalf, EndHalf };

  void word_boundary_escape(std::size_t at) {
    if (peek() == '{') {
      std::size_t j = pos_ + 1;
      while (j < p_.size() && ((p_[j] >= 'a' && p_[j] <= 'z') || p_[j] == '-')) ++j;
      // Only a closed run of small letters and hyphens is a boundary name. Otherwise pos_ stays on
      // the brace, which is then read as a repetition: \b{2} repeats the boundary.
      if (j > pos_ + 1 && j < p_.size() && p_[j] == '}') {
        std::string_view name = p_.substr(pos_ + 1, j - pos_ - 1);
        Boundary k;
        if (name == "start") {
          k = Boundary::Start;
        } else if (name == "end") {
          k = Boundary::End;
        } else if (name == "start-half") {
          k = Boundary::StartHalf;
        } else if (name == "end-half") {
          k = Boundary::EndHalf;
        } else {
          fail("unrecognized word boundary", at);
        }
        pos_ = j + 1;
        boundary(k, at);
        return;
      }
    }
    boundary(Boundary::Word, at);
  }

  // Whether the next item is a literal that is surely consumed, and if so whether it is a word
  // character. Look-ahead only: nothing is consumed.
  std::optional<bool> next_literal_is_word() {
    // Reading ahead moves pos_ through the usual helpers; it is put back before the return,
    // whatever was found.
    std::size_t saved = pos_;
    skip_insignificant();
    std::optional<bool> result;
    if (!at_end()) {
      char c = p_[pos_];
      std::optional<uint32_t> cp;
      std::optional<bool> class_word;
      if (c == '\\') {
        char e = peek(1);
        auto u = static_cast<unsigned char>(e);
        bool alnum = (e >= '0' && e <= '9') || (e >= 'A' && e <= 'Z') || (e >= 'a' && e <= 'z');
        // An escaped sign is a literal, save \< and \>, which are boundaries and consume nothing.
        // NUL means that the pattern ends after the backslash.
        if (e != '\0' && u < 0x80 && !alnum && e != '<' && e != '>') {
          cp = u;
          pos_ += 2;
        } else if (auto w = perl_class_is_word(e)) {
          class_word = w;
          pos_ += 2;
        } else if (e == 'p' || e == 'P') {
          ++pos_;
          try {
            unicode_class(&class_word);
          } catch (const SyntaxFault&) {
            class_word.reset();  // reported when the item itself is read
          }
        }
      } else if (std::string_view("[](){}|.^$*+?").find(c) == std::string_view::npos) {
        // The signs listed above leave the answer open. That costs one more look-around in the
        // result but does not change what matches.
        if (auto d = decode_utf8(p_, pos_)) {
          cp = d->first;
          pos_ += d->second;
        }
      }
      if (cp) class_word = is_word_char(*cp, flags_.u);
      if (class_word) {
        skip_insignificant();
        char q = peek();
        // An item that may be left out tells nothing about the next character: in \ba? the "a" may
        // be missing. "+" needs one pass and keeps the answer; "{" is not read any further and
        // counts as unknown.
        if (q != '?' && q != '*' && q != '{') result = class_word;
      }
    }
    pos_ = saved;
    return result;
  }

  // A boundary is a condition on (the character before is a word character, the one after is).
  // Where a side is known from a neighbouring literal its test is dropped, so "\bord\b" costs one
  // look-behind and one look-ahead.
  void boundary(Boundary k, std::size_t at) {
    struct Pair {
      std::optional<bool> before, after;
    };
    // The boundary holds when one of the pairs does; an empty side of a pair is not tested.
    std::vector<Pair> pairs;
    switch (k) {
      case Boundary::Word:
        pairs = {{true, false}, {false, true}};
        break;
      case Boundary::NotWord:
        pairs = {{true, true}, {false, false}};
        break;
      case Boundary::Start:
        pairs = {{false, true}};
        break;
      case Boundary::End:
        pairs = {{true, false}};
        break;
      case Boundary::StartHalf:
        // The half forms look at one side only: here no word character may stand before, whatever
        // comes after.
        pairs = {{false, std::nullopt}};
        break;
      case Boundary::EndHalf:
        pairs = {{std::nullopt, false}};
        break;
    }
    // For \bor at the start of a pattern, before is unknown and after is true. The pair (true,
    // false) fails on its second side, and (false, true) leaves just the look-behind (?<![..]).
    std::optional<bool> before = prev_word_;
    std::optional<bool> after = next_literal_is_word();
    std::string w = "[" + std::string(flags_.u ? kWordUnicode : kWordAscii) + "]";
    std::vector<std::string> alternatives;
    bool always = false;
    for (const auto& p : pairs) {
      std::string test;
      if (p.before) {
        if (before) {
          // A known side that contradicts the pair rules out the whole pair, not just this test.
          if (*before != *p.before) continue;
        } else {
          // The negative forms also hold at the ends of the text, where no character stands, so
          // the outside counts as a non-word character.
          test += (*p.before ? "(?<=" : "(?<!") + w + ")";
        }
      }
      if (p.after) {
        if (after) {
          if (*after != *p.after) continue;
        } else {
          test += (*p.after ? "(?=" : "(?!") + w + ")";
        }
      }
      // Both sides are known and fit, so the boundary is surely met, as in "a\b-".
      if (test.empty()) always = true;
      alternatives.push_back(test);
    }
    std::string out;
    if (always) {
      out = "(?:)";
    } else if (alternatives.empty()) {
      // No pair is left, as in "a\bb" with two word characters: the boundary can never hold, and
      // (?!) fails everywhere.
      out = "(?!)";
    } else if (alternatives.size() == 1) {
      out = "(?:" + alternatives[0] + ")";
    } else {
      out = "(?:" + alternatives[0] + "|" + alternatives[1] + ")";
    }
    emit(out, at);
    can_repeat_ = true;
    prev_word_.reset();
  }

  // ----- classes

  // At '['.
  CharSet parse_class() {
    std::size_t at = pos_;
    ++pos_;
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++pos_;
    }
    CharSet set = class_body(at);
    // The "^" covers the whole body with its operators: [^a&&b] is the complement of the
    // intersection.
    return negated ? negate(set) : set;
  }

  enum class SetOp { None, And, Minus, Xor };

  // The items up to and including the closing ']', combined left to right by &&, -- and ~~.
  CharSet class_body(std::size_t open) {
    // `items` gathers the members since the last operator, `acc` holds the result of all before
    // it, and `pending` is the operator that will join the two.
    std::vector<CharSet> items;
    std::optional<CharSet> acc;
    SetOp pending = SetOp::None;
    bool first = true;
    auto flush = [&] {
      CharSet u = unite(items);
      items.clear();
      if (!acc) {
        acc = std::move(u);
        return;
      }
      // The operators have no precedence among them. [a-z&&b-y--m] first gives (?:(?=[a-z])[b-y])
      // and then (?:(?![m])(?:(?=[a-z])[b-y])).
      std::string a = render(*acc), b = render(u);
      switch (pending) {
        case SetOp::And:
          // The look-ahead tests the character without consuming it and the other side then takes
          // it, so the result is one character long and can itself be an operand.
          acc = CharSet::expr("(?:(?=" + a + ")" + b + ")");
          break;
        case SetOp::Minus:
          acc = CharSet::expr("(?:(?!" + b + ")" + a + ")");
          break;
        case SetOp::Xor:
          acc = CharSet::expr("(?:(?!" + b + ")" + a + "|(?!" + a + ")" + b + ")");
          break;
        case SetOp::None:
          break;
      }
    };
    while (true) {
      skip_insignificant();
      if (at_end()) fail("unclosed character class", open);
      char c = p_[pos_];
      // In first place, also right after "^", a "]" is a member: []a] matches "]" or "a".
      if (c == ']' && !first) {
        ++pos_;
        break;
      }
      first = false;
      std::string_view two = p_.substr(pos_, 2);
      // Only the doubled sign is an operator; a single "&", "~" or "-" goes on to class_item.
      if (two == "&&" || two == "--" || two == "~~") {
        flush();
        pending = two == "&&" ? SetOp::And : two == "--" ? SetOp::Minus : SetOp::Xor;
        pos_ += 2;
        continue;
      }
      if (c == '[') {
        if (auto posix = posix_class()) {
          items.push_back(std::move(*posix));
        } else {
          items.push_back(parse_class());
        }
        continue;
      }
      items.push_back(class_item());
    }
    // The last operand is still open at the "]". In a class without operators this is the call
    // that fills acc at all.
    flush();
    return std::move(*acc);
  }

  // "[:name:]" or "[:^name:]" at pos_, ASCII-only as the pattern syntax defines them.
  std::optional<CharSet> posix_class() {
    if (peek(1) != ':') return std::nullopt;
    std::size_t j = pos_ + 2;
    bool negated = false;
    if (j < p_.size() && p_[j] == '^') {
      negated = true;
      ++j;
    }
    std::size_t start = j;
    while (j < p_.size() && p_[j] >= 'a' && p_[j] <= 'z') ++j;
    if (j + 1 >= p_.size() || p_[j] != ':' || p_[j + 1] != ']') return std::nullopt;
    std::string_view name = p_.substr(start, j - start);
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {"alnum", "0-9A-Za-z"},
        {"alpha", "A-Za-z"},
        {"ascii", "\\x{0}-\\x{7F}"},
        {"blank", "\\x{9}\\x{20}"},
        {"cntrl", "\\x{0}-\\x{1F}\\x{7F}"},
        {"digit", "0-9"},
        {"graph", "\\x{21}-\\x{7E}"},
        {"lower", "a-z"},
        {"print", "\\x{20}-\\x{7E}"},
        {"punct", "\\x{21}-\\x{2F}\\x{3A}-\\x{40}\\x{5B}-\\x{60}\\x{7B}-\\x{7E}"},
        {"space", "\\x{9}-\\x{D}\\x{20}"},
        {"upper", "A-Z"},
        {"word", "0-9A-Za-z_"},
        {"xdigit", "0-9A-Fa-f"},
    };
    for (const auto& [k, body] : table) {
      if (k == name) {
        pos_ = j + 2;
        return negated ? CharSet::neg(std::string(body)) : CharSet::pos(std::string(body));
      }
    }
    // An unknown name is no fault: pos_ has not moved, and the caller reads [:foo:] as a nested
    // class of ":", "f" and "o".
    return std::nullopt;
  }

  // A literal, an escape or a range inside a class.
  CharSet class_item() {
    std::size_t at = pos_;
    auto first = class_atom();
    // A set cannot start a range, so in [\w-a] the hyphen is read next as a member of its own.
    if (first.index() == 1) return std::get<1>(std::move(first));
    uint32_t lo = std::get<0>(first);
    std::size_t saved = pos_;
    skip_insignificant();
    // A hyphen before "]" is a literal and a doubled one an operator; at the end of the pattern it
    // is left alone, so that the class is reported as unclosed.
    if (peek() == '-' && peek(1) != ']' && peek(1) != '-' && pos_ + 1 < p_.size()) {
      ++pos_;
      skip_insignificant();
      auto second = class_atom();
      if (second.index() == 1) fail("invalid character class range", at);
      uint32_t hi = std::get<0>(second);
      if (hi < lo) fail("invalid character class range", at);
      // [!-/] becomes \x{21}-\x{2F}, while [a-z] stays as it is.
      return CharSet::pos(class_cp(lo) + "-" + class_cp(hi));
    }
    // No range follows, so white space skipped in the search for a hyphen is given back to the
    // caller's loop.
    pos_ = saved;
    return CharSet::pos(class_cp(lo));
  }

  // Gives either a code point, which may be an end of a range, or a set, which may not.
  std::variant<uint32_t, CharSet> class_atom() {
    std::size_t at = pos_;
    if (at_end()) fail("unclosed character class", at);
    if (p_[pos_] != '\\') return code_point_at(pos_);
    ++pos_;
    if (at_end()) fail("incomplete escape sequence", at);
    char e = p_[pos_];
    switch (e) {
      case 'd':
      case 'D':
      case 's':
      case 'S':
      case 'w':
      case 'W':
        ++pos_;
        return perl_class(e);
      case 'p':
      case 'P':
        return unicode_class();
      case 'x':
      case 'u':
      case 'U':
        return hex_escape();
      case 'n':
        ++pos_;
        // Handed on as a code point and not as text, so that an escape can bound a range, as in
        // [\t-\r].
        return uint32_t{'\n'};
      case 't':
        ++pos_;
        return uint32_t{'\t'};
      case 'r':
        ++pos_;
        return uint32_t{'\r'};
      case 'f':
        ++pos_;
        return uint32_t{'\f'};
      case 'a':
        ++pos_;
        return uint32_t{0x7};
      case 'v':
        ++pos_;
        return uint32_t{0xB};
      default:
        break;
    }
    if (escapes_itself(e)) {
      ++pos_;
      return uint32_t{static_cast<unsigned char>(e)};
    }
    // \b ends up here too: inside a class it is refused, though PCRE2 itself would read it as a
    // backspace.
    fail("unrecognized escape sequence in a class", at);
  }

  std::string_view p_;
  std::size_t pos_ = 0;
  std::string out_;
  std::vector<std::size_t> map_;
  std::vector<Group> groups_;
  Flags flags_;
  // True while a quantifier may follow, that is, after a complete item.
  bool can_repeat_ = false;
  // Whether the character just before pos_ is a word character, when the last item settles that;
  // empty when it is not known, as at the start.
  std::optional<bool> prev_word_;
};

// ---------------------------------------------------------------------------------------------
// Matching

struct MatchDataFree {
  void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// The limits and the JIT stack of the calling thread: one search at a time runs on a thread, and
// no user code runs inside a search, so the thread's own context serves every call.
struct MatchEnv {
  // Made by a thread's first search and freed when the thread ends. Either pointer may be null
  // when memory is short.
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* stack = nullptr;

  MatchEnv() {
    context = pcre2_match_context_create(nullptr);
    // Searches still run without a context: PCRE2 takes null for it and falls back on its built-in
    // limits.
    if (!context) return;
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, kDepthLimit);
    pcre2_set_heap_limit(context, kHeapLimitKiB);
    stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    // With no callback given, PCRE2 takes the last argument as the stack itself. If none could be
    // made, JIT code keeps to its small default stack.
    if (stack) pcre2_jit_stack_assign(context, nullptr, stack);
  }
  ~MatchEnv() {
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(stack);
  }
  MatchEnv(const MatchEnv&) = delete;
  MatchEnv& operator=(const MatchEnv&) = delete;
};

MatchEnv& match_env() {
  thread_local MatchEnv env;
  return env;
}

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  // Negative for a code PCRE2 does not know or a text that does not fit the buffer.
  if (n < 0) return fmt::format("PCRE2 error {}", code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

// One replacement template, parsed once per call.
struct Template {
  struct Piece {
    // A view into the replacement text, which has to outlive the template.
    std::string_view literal;
    std::optional<std::size_t> group;  // set for a reference to an existing group
    // Set with an empty `group` for a reference to a group that does not exist; expand writes
    // nothing for it.
    bool reference = false;
  };
  std::vector<Piece> pieces;
};

// Decides how far a reference without braces reaches: "$1a" asks for a group named 1a, while
// "${1}a" is group 1 followed by "a".
bool is_cap_letter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// A reference is a number when the whole of it parses as one (a leading '+' included).
std::optional<std::size_t> parse_group_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::size_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    std::size_t d = static_cast<std::size_t>(c - '0');
    // The test for v * 10 + d passing the maximum, rearranged so that it cannot overflow itself. A
    // number too large is then looked up as a name.
    if (v > (static_cast<std::size_t>(-1) - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

struct Captures::Names {
  // Group 0, the whole match, is counted, so this is 1 for a pattern without groups.
  std::size_t groups = 1;
  std::vector<std::pair<std::string, std::size_t>> list;

  std::optional<std::size_t> find(std::string_view name) const {
    for (const auto& [n, i] : list) {
      if (n == name) return i;
    }
    return std::nullopt;
  }
};

struct Regex::Inner {
  // Filled by Regex::compile and read-only from then on, except for `warned`, which const searches
  // on several threads may set.
  std::string pattern;
  pcre2_code* code = nullptr;
  bool jit = false;
  std::shared_ptr<const Captures::Names> names;
  mutable std::atomic<bool> warned{false};

  ~Inner() { pcre2_code_free(code); }

  MatchData match_data() const {
    // Sized from the pattern, so every group has a slot. A match writes into it, which is why each
    // call makes its own.
    MatchData md(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!md) throw std::bad_alloc();
    return md;
  }

  // One search from `start`: true on a match, false on none, an error when the engine gave up.
  Result<bool, RegexError> search(std::string_view text, std::size_t start, pcre2_match_data* md) const {
    // PCRE2 answers an offset past the end with an error; here it is simply no match.
    if (start > text.size()) return false;
    // An empty view may carry a null pointer; PCRE2 is given a real address in that case too.
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data() ? text.data() : "");
    MatchEnv& env = match_env();
    // pcre2_jit_match leaves out the argument checks of pcre2_match, so it relies on the start
    // tested above and on code that JIT has compiled.
    int rc = jit ? pcre2_jit_match(code, subject, text.size(), start, 0, md, env.context)
                 : pcre2_match(code, subject, text.size(), start, 0, md, env.context);
    if (rc >= 0) return true;
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    RegexError e;
    e.kind = (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
              rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY)
                 ? RegexError::Kind::MatchLimit
                 : RegexError::Kind::Match;
    e.message = pcre2_message(rc);
    return err(std::move(e));
  }

  // The plain calls treat a failed search as no match; the first failure of a pattern is logged
  // (by size only: patterns can be built from the user's words).
  void note_failure(const RegexError& e) const {
    // exchange lets exactly one caller through, even when several threads fail at once.
    if (warned.exchange(true)) return;
    log::warn(kLogTarget, "a search with a pattern of {} bytes {} ({}); the rest of the text is taken as no match",
              pattern.size(), e.kind == RegexError::Kind::MatchLimit ? "reached the match limit" : "failed", e.message);
  }

  Captures captures_of(std::string_view text, pcre2_match_data* md) const {
    Captures c;
    c.text_ = text;
    c.names_ = names;
    uint32_t count = pcre2_get_ovector_count(md);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    c.spans_.assign(names->groups, {Captures::npos, Captures::npos});
    for (std::size_t i = 0; i < names->groups && i < count; ++i) {
      // A group that took no part keeps npos, and Captures::get then answers none; a group that
      // matched nothing at offset 3 has the span (3, 3).
      if (ov[2 * i] != PCRE2_UNSET && ov[2 * i] <= ov[2 * i + 1]) c.spans_[i] = {ov[2 * i], ov[2 * i + 1]};
    }
    return c;
  }

  // Calls f(match data) for each non-overlapping match, left to right, until f returns false.
  template <class F>
  Result<void, RegexError> each(std::string_view text, F&& f) const {
    // One block serves all the matches, and each search overwrites it, so f must take what it
    // needs before it returns.
    MatchData md = match_data();
    std::size_t pos = 0;
    std::optional<std::size_t> last_end;
    // With a* on "baac", f gets (0,0), (1,3) and (4,4). The empty matches found again at 0 and 3
    // touch the previous end and move the start on by one; at 4 that passes the end and stops the
    // loop.
    while (pos <= text.size()) {
      // A failure ends the walk with an error, but f has by then had the matches before it.
      if (!TRY(search(text, pos, md.get()))) break;
      PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
      if (ov[0] == ov[1] && last_end && *last_end == ov[1]) {
        // An empty match where the previous one ended: look again one character on.
        pos = next_char(text, pos);
        if (pos > text.size()) break;
        if (!TRY(search(text, pos, md.get()))) break;
        // The new start lies past last_end, so this match needs no second test for touching it.
        ov = pcre2_get_ovector_pointer(md.get());
      }
      std::size_t end = ov[1];
      if (!f(md.get())) break;
      pos = end;
      last_end = end;
    }
    return {};
  }

  Template parse_template(std::string_view rep) const {
    Template t;
    auto literal = [&](std::string_view s) {
      if (!s.empty()) t.pieces.push_back({s, std::nullopt, false});
    };
    auto reference = [&](std::string_view cap) {
      std::optional<std::size_t> g;
      if (auto n = parse_group_number(cap)) {
        // A number beyond the last group is not tried as a name; the reference stays without a
        // group.
        if (*n < names->groups) g = *n;
      } else {
        g = names->find(cap);
      }
      t.pieces.push_back({{}, g, true});
    };
    while (!rep.empty()) {
      std::size_t i = rep.find('$');
      if (i == std::string_view::npos) break;
      literal(rep.substr(0, i));
      rep.remove_prefix(i);
      if (rep.size() > 1 && rep[1] == '$') {
        literal("$");
        rep.remove_prefix(2);
        continue;
      }
      // A reference: "${...}" up to the first '}', or the longest run of [A-Za-z0-9_].
      std::optional<std::pair<std::string_view, std::size_t>> ref;
      if (rep.size() > 1 && rep[1] == '{') {
        std::size_t close = rep.find('}', 2);
        // The second value is the length to drop, counted from the "$" and including the closing
        // brace.
        if (close != std::string_view::npos) ref = {{rep.substr(2, close - 2), close + 1}};
      } else {
        std::size_t j = 1;
        while (j < rep.size() && is_cap_letter(rep[j])) ++j;
        if (j > 1) ref = {{rep.substr(1, j - 1), j}};
      }
      // A "$" that starts no reference stands for itself: "$ 5" and an unclosed "${a" come out
      // unchanged.
      if (!ref) {
        literal("$");
        rep.remove_prefix(1);
        continue;
      }
      reference(ref->first);
      rep.remove_prefix(ref->second);
    }
    literal(rep);
    return t;
  }

  void expand(const Template& t, std::string_view text, pcre2_match_data* md, std::string& out) const {
    uint32_t count = pcre2_get_ovector_count(md);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    // References to a missing group and to one that took no part both write nothing.
    for (const auto& p : t.pieces) {
      if (!p.reference) {
        out += p.literal;
      } else if (p.group && *p.group < count && ov[2 * *p.group] != PCRE2_UNSET) {
        out += text.substr(ov[2 * *p.group], ov[2 * *p.group + 1] - ov[2 * *p.group]);
      }
    }
  }
};

std::string RegexError::to_string() const {
  if (kind == Kind::Syntax) return fmt::format("{} at offset {}", message, offset);
  return message;
}

std::optional<Match> Captures::get(std::size_t i) const {
  if (i >= spans_.size() || spans_[i].first == npos) return std::nullopt;
  auto [s, e] = spans_[i];
  return Match{s, e, text_.substr(s, e - s)};
}

std::optional<Match> Captures::name(std::string_view n) const {
  if (!names_) return std::nullopt;
  auto i = names_->find(n);
  if (!i) return std::nullopt;
  return get(*i);
}

Result<Regex, RegexError> Regex::compile(std::string_view pattern) {
  // Kept beyond run, because its map is needed again when PCRE2 refuses the translated pattern.
  Translator translator(pattern);
  std::string translated;
  try {
    translated = translator.run();
  } catch (const SyntaxFault& f) {
    return err(RegexError{RegexError::Kind::Syntax, f.message, f.offset});
  }

  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (!cctx) throw std::bad_alloc();
  // Makes the line feed the only newline for ".", "^" and "$", whatever default PCRE2 was built
  // with.
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  int code_error = 0;
  PCRE2_SIZE error_offset = 0;
  // PCRE2_DOLLAR_ENDONLY keeps "$" from matching before a final line feed, PCRE2_ALT_CIRCUMFLEX
  // lets "^" under (?m) match after one, and PCRE2_MATCH_INVALID_UTF lets a search run over bytes
  // that are not UTF-8 instead of failing.
  constexpr uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX |
                               PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), options,
                                   &code_error, &error_offset, cctx);
  pcre2_compile_context_free(cctx);
  if (!code) {
    return err(RegexError{RegexError::Kind::Syntax, pcre2_message(code_error), translator.source_offset(error_offset)});
  }

  auto inner = std::make_shared<Inner>();
  inner->pattern = std::string(pattern);
  inner->code = code;
  // A refusal by JIT is no error: search then uses the interpreter.
  inner->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;

  auto names = std::make_shared<Captures::Names>();
  uint32_t capture_count = 0, name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  names->groups = capture_count + 1;
  for (uint32_t k = 0; k < name_count; ++k) {
    // An entry is the group number in two bytes, high byte first, then the name with its NUL: 0,
    // 2, "day" is group 2. Entries lie entry_size bytes apart.
    PCRE2_SPTR entry = table + static_cast<std::size_t>(k) * entry_size;
    std::size_t group = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
    names->list.emplace_back(reinterpret_cast<const char*>(entry + 2), group);
  }
  inner->names = std::move(names);
  return Regex(std::move(inner));
}

Regex Regex::must(std::string_view pattern, std::source_location loc) {
  auto r = compile(pattern);
  // For callers with no use for an error value: a pattern that does not compile goes to panic with
  // its text, the reason and `loc`.
  if (!r) panic(fmt::format("invalid regular expression `{}`: {}", pattern, r.error().to_string()), loc);
  return std::move(*r);
}

bool Regex::is_match(std::string_view text) const { return find(text).has_value(); }

Result<std::optional<Match>, RegexError> Regex::try_find(std::string_view text, std::size_t start) const {
  // Offsets count from the beginning of text, not from `start`, and look-behinds and \b still see
  // what stands before `start`; a search in a cut-off view would not.
  MatchData md = inner_->match_data();
  if (!TRY(inner_->search(text, start, md.get()))) return std::optional<Match>{};
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  return std::optional<Match>{Match{ov[0], ov[1], text.substr(ov[0], ov[1] - ov[0])}};
}

std::optional<Match> Regex::find(std::string_view text, std::size_t start) const {
  auto r = try_find(text, start);
  if (!r) {
    inner_->note_failure(r.error());
    return std::nullopt;
  }
  return *r;
}

std::vector<Match> Regex::find_iter(std::string_view text) const {
  std::vector<Match> out;
  auto r = inner_->each(text, [&](pcre2_match_data* md) {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    out.push_back(Match{ov[0], ov[1], text.substr(ov[0], ov[1] - ov[0])});
    return true;
  });
  // The matches found before the failure are still returned.
  if (!r) inner_->note_failure(r.error());
  return out;
}

Result<std::optional<Captures>, RegexError> Regex::try_captures(std::string_view text, std::size_t start) const {
  MatchData md = inner_->match_data();
  if (!TRY(inner_->search(text, start, md.get()))) return std::optional<Captures>{};
  return std::optional<Captures>{inner_->captures_of(text, md.get())};
}

std::optional<Captures> Regex::captures(std::string_view text, std::size_t start) const {
  auto r = try_captures(text, start);
  if (!r) {
    inner_->note_failure(r.error());
    return std::nullopt;
  }
  return std::move(*r);
}

std::vector<Captures> Regex::captures_iter(std::string_view text) const {
  std::vector<Captures> out;
  auto r = inner_->each(text, [&](pcre2_match_data* md) {
    out.push_back(inner_->captures_of(text, md));
    return true;
  });
  if (!r) inner_->note_failure(r.error());
  return out;
}

std::string Regex::replace(std::string_view text, std::string_view replacement) const {
  Template t = inner_->parse_template(replacement);
  MatchData md = inner_->match_data();
  auto found = inner_->search(text, 0, md.get());
  if (!found) inner_->note_failure(found.error());
  // No match and a failed search both give the text back unchanged.
  if (!found || !*found) return std::string(text);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  std::size_t s = ov[0], e = ov[1];
  std::string out(text.substr(0, s));
  inner_->expand(t, text, md.get(), out);
  out += text.substr(e);
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const {
  Template t = inner_->parse_template(replacement);
  std::string out;
  // The end of the previous match; what lies between it and the next is copied. Replacing \d+ by
  // "<$0>" in "a12b3" gives "a", "<12>", "b", "<3>".
  std::size_t last = 0;
  auto r = inner_->each(text, [&](pcre2_match_data* md) {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    out += text.substr(last, ov[0] - last);
    inner_->expand(t, text, md, out);
    last = ov[1];
    return true;
  });
  if (!r) inner_->note_failure(r.error());
  // Also runs after a failure, so the text behind the last match found is kept.
  out += text.substr(last);
  return out;
}

std::string Regex::replace_all_with(std::string_view text,
                                    const std::function<std::string(const Captures&)>& f) const {
  std::string out;
  std::size_t last = 0;
  auto r = inner_->each(text, [&](pcre2_match_data* md) {
    Captures c = inner_->captures_of(text, md);
    auto [s, e] = c.spans_[0];
    out += text.substr(last, s - last);
    // The returned text goes in as it is, without looking for "$". f runs between two searches and
    // md belongs to this call, so f may itself search, even with this Regex.
    out += f(c);
    last = e;
    return true;
  });
  if (!r) inner_->note_failure(r.error());
  out += text.substr(last);
  return out;
}

std::size_t Regex::captures_len() const { return inner_->names->groups; }

std::optional<std::size_t> Regex::group_index(std::string_view name) const { return inner_->names->find(name); }

const std::string& Regex::as_str() const { return inner_->pattern; }

std::string regex_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // "<" and ">" must stay out of this list, because \< and \> are word boundaries. The signs in
    // it pass escapes_itself, so "a+b" becomes "a\+b" and the translator reads it back as
    // literals.
    if (std::string_view("\\.+*?()|[]{}^$#&-~").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace base
