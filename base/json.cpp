// The strict reader (nlohmann's SAX parser under a builder that keeps source offsets and refuses
// what serde_json refuses), the writer, and the value tree's helpers.
#include "base/json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <unordered_set>

#include "base/ascii.hpp"
#include "base/debug_fmt.hpp"
#include "base/unicode.hpp"

namespace base::json {

// ---------------------------------------------------------------------------------------------
// Errors and positions

std::string Error::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// serde_json's position of a byte index: the line it is on (1-based) and the number of bytes
// before it on that line. An error names the index just past the last byte it read, so its
// column is that byte's 1-based column (0 right after a newline).
void place_at_index(Error& e, std::string_view src, std::size_t index) {
  index = std::min(index, src.size());
  std::size_t line = 1, line_start = 0;
  const char* base = src.data();
  const char* end = base + index;
  for (const char* p = base; p < end;) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!nl) break;
    p = static_cast<const char*>(nl) + 1;
    ++line;
    line_start = static_cast<std::size_t>(p - base);
  }
  e.line = line;
  e.column = index - line_start;
}

Error make_error(Category category, std::string message, std::string_view src, std::size_t index) {
  Error e;
  e.category = category;
  e.message = std::move(message);
  place_at_index(e, src, index);
  return e;
}

// The syntax error kinds and their texts, as serde_json words them.
enum class Code : std::uint8_t {
  EofList,
  EofObject,
  EofString,
  EofValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacter,
  KeyMustBeAString,
  LoneLeadingSurrogate,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

const char* code_text(Code c) {
  switch (c) {
    case Code::EofList: return "EOF while parsing a list";
    case Code::EofObject: return "EOF while parsing an object";
    case Code::EofString: return "EOF while parsing a string";
    case Code::EofValue: return "EOF while parsing a value";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedSomeIdent: return "expected ident";
    case Code::ExpectedSomeValue: return "expected value";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Code::ControlCharacter: return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeAString: return "key must be a string";
    case Code::LoneLeadingSurrogate: return "lone leading surrogate in hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "";
}

Error syntax_error(Code c, std::string_view src, std::size_t index) {
  // The four kinds for a text that ends too soon get their own category, so a caller can tell a
  // cut-off document from a malformed one without comparing messages.
  const bool eof = c == Code::EofList || c == Code::EofObject || c == Code::EofString || c == Code::EofValue;
  return make_error(eof ? Category::Eof : Category::Syntax, code_text(c), src, index);
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// serde_json's syntax check, step for step, run only once a text has been refused: it finds the
// first fault the way serde_json reads and so gives its text and position. (nlohmann's lexer
// reports faults in its own words and at other offsets.)
class SyntaxCheck {
 public:
  // Keeps views into src, which must outlive the check. One object serves one run: nothing sets i_
  // or remaining_depth_ back to their start values.
  explicit SyntaxCheck(std::string_view src)
      : src_(src), s_(reinterpret_cast<const unsigned char*>(src.data())), len_(src.size()) {}

  // Empty when the text is well formed by these rules. One value is read, then only whitespace may
  // follow, so "1 2" fails at the 2 with trailing characters.
  std::optional<Error> run() {
    if (auto e = value()) return e;
    skip_ws();
    if (i_ < len_) return peek_error(Code::TrailingCharacters);
    return std::nullopt;
  }

 private:
  using R = std::optional<Error>;

  // error(): at the last byte read; peek_error(): at the byte looked at but not taken.
  R error(Code c) const { return syntax_error(c, src_, i_); }
  // The byte looked at has not been taken, so one is added to point just past it as error() does
  // for a byte that was. At the end of the text there is no such byte, and the minimum keeps the
  // index at len_.
  R peek_error(Code c) const { return syntax_error(c, src_, std::min(len_, i_ + 1)); }

  // These four bytes are all that JSON counts as whitespace. Anything else, a NUL or a form feed
  // included, stays in place and is judged by the caller.
  void skip_ws() {
    while (i_ < len_) {
      const unsigned char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
      ++i_;
    }
  }

  // On success i_ stands just past the value. On an error it stays where the reading stopped, and
  // each caller passes the error straight up, so no state needs to be restored on that path.
  R value() {
    skip_ws();
    if (i_ >= len_) return peek_error(Code::EofValue);
    switch (s_[i_]) {
      case 'n': ++i_; return ident("ull");
      case 't': ++i_; return ident("rue");
      case 'f': ++i_; return ident("alse");
      case '-': {
        // The start is kept from before the sign because number() begins at the first digit, yet
        // the range check needs the whole spelling.
        const std::size_t start = i_++;
        return number(start);
      }
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        return number(i_);
      case '"': ++i_; return string();
      case '[': {
        // The bracket is not taken yet, hence peek_error. The counter starts at 128, so 127 nested
        // containers pass and the 128th brings it to 0 and fails; seq() and map() share the count.
        if (--remaining_depth_ == 0) return peek_error(Code::RecursionLimitExceeded);
        ++i_;
        R e = seq();
        ++remaining_depth_;
        return e;
      }
      case '{': {
        if (--remaining_depth_ == 0) return peek_error(Code::RecursionLimitExceeded);
        ++i_;
        R e = map();
        ++remaining_depth_;
        return e;
      }
      default: return peek_error(Code::ExpectedSomeValue);
    }
  }

  // The caller has taken the first letter, so `rest` is what remains of the word. For "nulx" the x
  // is taken before it is compared, which puts the error at column 4; "nul" runs out of bytes and
  // is an end-of-input error instead.
  R ident(const char* rest) {
    for (const char* p = rest; *p; ++p) {
      if (i_ >= len_) return error(Code::EofValue);
      if (s_[i_++] != static_cast<unsigned char>(*p)) return error(Code::ExpectedSomeIdent);
    }
    return std::nullopt;
  }

  // `start` is where the spelling begins, sign included, while i_ is at the first digit. The bytes
  // taken follow the JSON number grammar: integer part, optional fraction, optional exponent.
  R number(std::size_t start) {
    if (i_ >= len_) return error(Code::EofValue);
    const unsigned char first = s_[i_++];
    bool wide = false;  // may not fit an integer: check the range as a float
    if (first == '0') {
      // A leading zero must stand alone, so "01" is refused at the 1, while "0.1" and "0e1" go on
      // to the parts below.
      if (i_ < len_ && is_digit(s_[i_])) return peek_error(Code::InvalidNumber);
    } else if (first >= '1' && first <= '9') {
      const std::size_t digits_start = i_ - 1;
      while (i_ < len_ && is_digit(s_[i_])) ++i_;
      // Any 19-digit integer fits an unsigned 64-bit one, whose largest value has 20 digits. From
      // 20 digits on the number may have to be read as a float, and then its range matters.
      wide = i_ - digits_start > 19;
    } else {
      return error(Code::InvalidNumber);
    }
    if (i_ < len_ && s_[i_] == '.') {
      ++i_;
      std::size_t digits = 0;
      while (i_ < len_ && is_digit(s_[i_])) ++i_, ++digits;
      // A point needs at least one digit after it. "1." at the end of the text is an end-of-input
      // error, "1.x" an invalid number at the x.
      if (digits == 0) return i_ < len_ ? peek_error(Code::InvalidNumber) : peek_error(Code::EofValue);
      wide = true;
    }
    if (i_ < len_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < len_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (i_ >= len_) return error(Code::EofValue);
      // The byte is taken whether or not it is a digit, so "1ex" is reported at the x itself. The
      // loop after it takes the remaining digits.
      if (!is_digit(s_[i_++])) return error(Code::InvalidNumber);
      while (i_ < len_ && is_digit(s_[i_])) ++i_;
      wide = true;
    }
    if (wide) {
      // strtod needs a terminating NUL, which a view into the middle of the text does not have, so
      // the spelling is copied first. "1e999" becomes infinite and is refused; a tiny number that
      // rounds to zero passes.
      const std::string text(src_.substr(start, i_ - start));
      if (std::isinf(std::strtod(text.c_str(), nullptr))) return error(Code::NumberOutOfRange);
    }
    return std::nullopt;
  }

  R string() {
    // Collects the decoded bytes, not the source bytes, so that the UTF-8 check can be made once
    // on the whole value.
    std::string buf;
    for (;;) {
      if (i_ >= len_) return error(Code::EofString);
      const unsigned char c = s_[i_];
      if (c == '"') {
        ++i_;
        // The check waits for the closing quote, so a bad byte anywhere in the string is reported
        // just past that quote. A control character or a bad escape is met earlier and wins over
        // it.
        if (!unicode::is_valid_utf8(buf))
          return error(Code::InvalidUnicodeCodePoint);
        return std::nullopt;
      }
      if (c == '\\') {
        ++i_;
        if (R e = escape(buf)) return e;
        continue;
      }
      // Taken before the test, so that error() points at the control character itself. Raw bytes
      // of 0x80 and above go into the buffer and are judged with the rest at the closing quote.
      ++i_;
      if (c < 0x20) return error(Code::ControlCharacter);
      buf += static_cast<char>(c);
    }
  }

  // Called with i_ just past the backslash. It takes the whole escape and appends what it stands
  // for, so an escaped quote is gone before string() looks for the closing one.
  R escape(std::string& buf) {
    if (i_ >= len_) return error(Code::EofString);
    const unsigned char c = s_[i_++];
    switch (c) {
      case '"': case '\\': case '/': buf += static_cast<char>(c); return std::nullopt;
      case 'b': buf += '\b'; return std::nullopt;
      case 'f': buf += '\f'; return std::nullopt;
      case 'n': buf += '\n'; return std::nullopt;
      case 'r': buf += '\r'; return std::nullopt;
      case 't': buf += '\t'; return std::nullopt;
      case 'u': return unicode_escape(buf);
      default: return error(Code::InvalidEscape);
    }
  }

  R hex4(std::uint32_t& n) {
    // With fewer than four bytes left the text counts as ended, even if one of those bytes is no
    // hex digit. Moving i_ to the end puts the error there.
    if (i_ + 4 > len_) {
      i_ = len_;
      return error(Code::EofString);
    }
    n = 0;
    // All four bytes are taken before a bad one is reported, so the position is past the group and
    // not at the faulty digit. The mask turns the -1 of a non-digit into harmless low bits; n is
    // not used after a failure.
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = s_[i_ + k];
      const int d = ascii_hex_digit_value(static_cast<char>(c));
      if (d < 0) ok = false;
      n = (n << 4) | static_cast<std::uint32_t>(d & 0xF);
    }
    i_ += 4;
    if (!ok) return error(Code::InvalidEscape);
    return std::nullopt;
  }

  R unicode_escape(std::string& buf) {
    std::uint32_t n = 0;
    if (R e = hex4(n)) return e;
    // A trailing surrogate cannot come first. It shares its text with the case below where a
    // leading surrogate is followed by an escape that is not a trailing one.
    if (n >= 0xDC00 && n <= 0xDFFF) return error(Code::LoneLeadingSurrogate);
    if (n < 0xD800 || n > 0xDBFF) {
      unicode::append_utf8(buf, n);
      return std::nullopt;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    if (i_ >= len_) return error(Code::EofString);
    // The backslash and the u are checked one at a time, each after its own end-of-input test, so
    // a text cut between them is reported as ended and not as a bad escape.
    if (s_[i_++] != '\\') return error(Code::UnexpectedEndOfHexEscape);
    if (i_ >= len_) return error(Code::EofString);
    if (s_[i_++] != 'u') return error(Code::UnexpectedEndOfHexEscape);
    std::uint32_t n2 = 0;
    if (R e = hex4(n2)) return e;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error(Code::LoneLeadingSurrogate);
    unicode::append_utf8(buf, 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00));
    return std::nullopt;
  }

  // Called just past the opening bracket and returns just past the closing one. Where the text
  // ends decides the message: "[" and "[1" end within a list, while "[1," ends where a value was
  // due.
  R seq() {
    bool first = true;
    for (;;) {
      skip_ws();
      if (i_ >= len_) return peek_error(Code::EofList);
      const unsigned char c = s_[i_];
      if (c == ']') {
        ++i_;
        return std::nullopt;
      }
      // The first element has no comma before it. Its byte goes to value() as it stands, so "[,1]"
      // fails there with "expected value".
      if (first) {
        first = false;
      } else if (c == ',') {
        ++i_;
        skip_ws();
        if (i_ >= len_) return peek_error(Code::EofValue);
        // Looked for here because value() would only say "expected value" for the bracket in
        // "[1,]".
        if (s_[i_] == ']') return peek_error(Code::TrailingComma);
      } else {
        return peek_error(Code::ExpectedListCommaOrEnd);
      }
      if (R e = value()) return e;
    }
  }

  // Works like seq(), with a key and a colon before each value. Repeated keys are not looked for
  // here: they are no syntax fault, and ValueBuilder::key deals with them.
  R map() {
    bool first = true;
    for (;;) {
      skip_ws();
      if (i_ >= len_) return peek_error(Code::EofObject);
      unsigned char c = s_[i_];
      if (c == '}') {
        ++i_;
        return std::nullopt;
      }
      if (first) {
        first = false;
        if (c != '"') return peek_error(Code::KeyMustBeAString);
      } else if (c == ',') {
        ++i_;
        skip_ws();
        // After a comma a missing key is reported as a missing value, unlike the end of the text
        // before the comma or after a key, which belongs to the object.
        if (i_ >= len_) return peek_error(Code::EofValue);
        c = s_[i_];
        if (c == '}') return peek_error(Code::TrailingComma);
        if (c != '"') return peek_error(Code::KeyMustBeAString);
      } else {
        return peek_error(Code::ExpectedObjectCommaOrEnd);
      }
      // Steps over the opening quote, since string() expects to start on the first byte of the
      // content.
      ++i_;
      if (R e = string()) return e;
      skip_ws();
      if (i_ >= len_) return peek_error(Code::EofObject);
      if (s_[i_] != ':') return peek_error(Code::ExpectedColon);
      ++i_;
      if (R e = value()) return e;
    }
  }

  std::string_view src_;
  const unsigned char* s_;
  std::size_t len_;
  // The next byte to read; everything before it has been accepted or is named by the error in
  // hand.
  std::size_t i_ = 0;
  // Must fail at the same container as kMaxDepth does in the builder, or the two readers would
  // disagree on which texts are too deep.
  int remaining_depth_ = 128;
};

// Counts the bytes the lexer has taken: every step stores the read position where the builder
// can see it.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p;
  // Shared by all copies of the iterator, so the builder sees the progress of whichever copy the
  // parser steps. The pointer it refers to is a local of parse() and has to outlive the parsing.
  const char** cursor;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    *cursor = ++p;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  // Only the place in the text is compared. The cursor is shared bookkeeping and says nothing
  // about whether the end is reached.
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) { return a.p == b.p; }
  friend bool operator!=(const CountingIterator& a, const CountingIterator& b) { return a.p != b.p; }
};

constexpr int kMaxDepth = 128;          // serde_json's limit: the 128th open container fails
constexpr std::size_t kLinearKeys = 12;  // duplicate keys are looked up linearly below this

}  // namespace

// ---------------------------------------------------------------------------------------------
// The builder behind the SAX parser

class ValueBuilder {
 public:
  using Kind = Value::Kind;

  // The builder reads the text and the cursor while events arrive, so both must stay alive and in
  // place until take(). Events have to come in parser order, because each one derives its offsets
  // from where the cursor stands at that moment.
  ValueBuilder(std::string_view text, const char* const* cursor, RepeatedKeys keys)
      : src_(text), base_(text.data()), cursor_(cursor), keep_repeats_(keys == RepeatedKeys::Keep) {}

  bool null() {
    // The kind is not set, because a node fresh from next() already is null. The cursor is just
    // past the last letter: for "null" at offset 0 it is 4, which gives end 3 and begin 0.
    Value& v = next();
    v.end_ = at() - 1;
    v.begin_ = v.end_ - 3;
    return true;
  }
  bool boolean(bool b) {
    Value& v = next();
    v.kind_ = Kind::Bool;
    v.u_ = b ? 1 : 0;
    v.end_ = at() - 1;
    // Both offsets are inclusive, so the distance is one less than the length of the word: 3 for
    // "true", 4 for "false".
    v.begin_ = v.end_ - (b ? 3 : 4);
    return true;
  }
  bool number_integer(std::int64_t i) {
    // nlohmann sends integers with a minus sign here and the others to number_unsigned, so a
    // nonzero value kept as Int is negative.
    Value& v = next();
    if (i == 0) {
      // Only "-0" comes here as zero: serde_json reads it as the float -0.0.
      v.kind_ = Kind::Float;
      v.f_ = -0.0;
    } else {
      v.kind_ = Kind::Int;
      v.i_ = i;
    }
    integer_span(v);
    return true;
  }
  bool number_unsigned(std::uint64_t u) {
    Value& v = next();
    v.kind_ = Kind::UInt;
    v.u_ = u;
    integer_span(v);
    return true;
  }
  bool number_float(double d, const std::string& text) {
    Value& v = next();
    v.kind_ = Kind::Float;
    v.f_ = d;
    v.end_ = number_end();
    // The parser hands over the number's own spelling, and its length gives the start: "2.50"
    // ending at offset 7 begins at 7 + 1 - 4 = 4.
    v.begin_ = static_cast<std::uint32_t>(v.end_ + 1 - text.size());
    return true;
  }
  bool string(std::string& s) {
    Value& v = next();
    v.kind_ = Kind::String;
    // Built in place with placement new: the node comes from next() as null and holds no string
    // that could be assigned to. The kind has to match what is built, since it decides which
    // content later code reads.
    new (&v.s_) std::string(s);
    v.end_ = at() - 1;
    // s.size() is the decoded length, shorter than the source text when there were escapes;
    // string_begin allows for that.
    v.begin_ = string_begin(v.end_, s.size());
    return true;
  }
  // Binary values belong to nlohmann's binary formats. The SAX interface asks for the method, but
  // JSON text does not lead to it.
  bool binary(nlohmann::json::binary_t&) { return true; }

  bool start_object(std::size_t) {
    // Checked before a node is made. The cursor is already past the bracket, so the index equals
    // the one SyntaxCheck gives for the same container.
    if (++depth_ >= kMaxDepth) return fail(syntax_error(Code::RecursionLimitExceeded, src_, at()));
    Value& v = next();
    v.kind_ = Kind::Object;
    new (&v.o_) Object();
    v.begin_ = at() - 1;
    // From here on next() and key() work on this node, until end_object or end_array takes the
    // frame off again.
    frames_.push_back(Frame{&v, {}});
    return true;
  }
  bool key(std::string& k) {
    Frame& f = frames_.back();
    if (is_duplicate(f, k)) {
      // Refused as soon as the key is read, before its value, so the repeat is reported even if
      // the value after it is malformed. With Keep, both members stay in the object in source
      // order.
      if (!keep_repeats_) return fail(make_error(Category::Data, "duplicate field `" + k + "`", src_, at()));
      mark_repeats();
    }
    // The member is added with a null value first, and the event that follows fills it through
    // next(). The key's end is stored on the value because errors about a field are given the
    // value's node, not the member.
    Member& m = f.v->o_.emplace_back();
    m.key = k;
    m.value.key_end_ = at() - 1;
    return true;
  }
  bool end_object() { return close(); }

  bool start_array(std::size_t) {
    if (++depth_ >= kMaxDepth) return fail(syntax_error(Code::RecursionLimitExceeded, src_, at()));
    Value& v = next();
    v.kind_ = Kind::Array;
    new (&v.a_) Array();
    v.begin_ = at() - 1;
    frames_.push_back(Frame{&v, {}});
    return true;
  }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    // nlohmann's own message and offset are dropped. parse() only needs to know that the text was
    // refused and then lets SyntaxCheck word the fault.
    refused_ = true;
    return false;
  }

  // A fault the builder found (duplicate key, depth), before any syntax fault.
  const std::optional<Error>& error() const { return error_; }
  bool refused() const { return refused_; }
  // Moves the tree out, so it is good for one call, after parsing has succeeded.
  Value take() { return std::move(root_); }

 private:
  struct Frame {
    // Points into root_ or into the element list of the parent container. That list does not grow
    // until this container has closed, so the pointer holds for the life of the frame.
    Value* v;
    std::vector<std::uint32_t> slots;  // open-addressed member indexes + 1, for large objects
  };

  // Offset just past the last byte the lexer took. The narrowing to 32 bits relies on the size
  // limit at the top of parse().
  std::uint32_t at() const { return static_cast<std::uint32_t>(*cursor_ - base_); }

  // The node the next value fills: the root, a new array element, or the member just keyed.
  Value& next() {
    // With no container open the value is the document itself. In an object the member must have
    // been added by key() just before, or back() would name the wrong one or none.
    if (frames_.empty()) return root_;
    Value* c = frames_.back().v;
    if (c->kind_ == Kind::Array) return c->a_.emplace_back();
    return c->o_.back().value;
  }

  bool close() {
    // The closing bracket has just been taken, so its offset is one before the cursor. A container
    // has no end offset until this point.
    frames_.back().v->end_ = at() - 1;
    frames_.pop_back();
    --depth_;
    return true;
  }

  bool fail(Error e) {
    // Returning false from an event makes nlohmann stop, so no later event can replace the first
    // fault.
    error_ = std::move(e);
    return false;
  }

  // The open object and every container around it hold a repeated key. The open containers stay
  // where they are while they are open (no sibling is added before they close).
  void mark_repeats() {
    // Stops at the first container already marked, because marking goes outward and everything
    // around that one was marked with it. Repeated keys in one deep object therefore do not walk
    // the whole chain each time.
    for (auto it = frames_.rbegin(); it != frames_.rend() && !it->v->repeats_; ++it) it->v->repeats_ = true;
  }

  // The lexer reads one byte past a number (or meets the end of the text).
  std::uint32_t number_end() const {
    const std::uint32_t c = at();
    // For "12" the lexer meets the end: the cursor is 2, the last byte is a digit and the end is
    // 1. For "[12]" it has read the bracket: the cursor is 4, also the text's size, but the last
    // byte is no digit, so the end is 4 - 2 = 2.
    if (c == src_.size() && c > 0 && is_digit(static_cast<unsigned char>(base_[c - 1]))) return c - 1;
    return c - 2;
  }
  void integer_span(Value& v) const {
    v.end_ = number_end();
    // The parser passes no spelling for integers, so the start is found by walking back over
    // digits and a minus sign. Whatever may stand before a number in valid JSON is neither.
    std::uint32_t b = v.end_;
    while (b > 0 && (is_digit(static_cast<unsigned char>(base_[b - 1])) || base_[b - 1] == '-')) --b;
    v.begin_ = b;
  }

  // The opening quote of the string whose closing quote is at `end`: without escapes the text
  // is exactly as long as its value; otherwise search back for the first unescaped quote.
  std::uint32_t string_begin(std::uint32_t end, std::size_t value_len) const {
    if (end >= value_len + 1) {
      // For "ab" in quotes at offset 0, end is 3 and the length 2, so the guess is 0. The guess
      // cannot hit an escaped quote inside the string: that quote counts in the length itself,
      // which pushes the guess further left.
      const std::size_t cand = end - value_len - 1;
      if (base_[cand] == '"' && !std::memchr(base_ + cand + 1, '\\', value_len)) return static_cast<std::uint32_t>(cand);
    }
    for (std::size_t i = end; i-- > 0;) {
      if (base_[i] != '"') continue;
      std::size_t slashes = 0;
      while (i > slashes && base_[i - 1 - slashes] == '\\') ++slashes;
      // A quote after an even number of backslashes is not escaped, since the backslashes pair off
      // among themselves. With an odd number the last one escapes the quote and the search goes
      // on.
      if (slashes % 2 == 0) return static_cast<std::uint32_t>(i);
    }
    return 0;
  }

  static std::size_t key_hash(std::string_view k) { return std::hash<std::string_view>()(k); }

  // Also records k as the member about to be added when it is new, so key() must add it right
  // after. A repeated key is not recorded: its slot keeps naming the first member.
  bool is_duplicate(Frame& f, const std::string& k) {
    const Object& o = f.v->o_;
    const std::size_t n = o.size();
    if (n < kLinearKeys) {
      for (const Member& m : o)
        if (m.key == k) return true;
      return false;
    }
    // Keeps the table at most half full, so the probe loops always meet an empty slot and end. At
    // the 13th member n is 12 and cap grows from 32 to 64; at the 33rd, 66 exceeds 64 and it is
    // rebuilt with 256 slots.
    if ((n + 1) * 2 > f.slots.size()) {
      std::size_t cap = 32;
      while (cap < (n + 1) * 4) cap *= 2;
      f.slots.assign(cap, 0);
      for (std::size_t i = 0; i < n; ++i) {
        // cap is a power of two, so the mask picks a slot without a division. On a collision the
        // next slot is tried, wrapping at the end.
        std::size_t h = key_hash(o[i].key) & (cap - 1);
        while (f.slots[h]) h = (h + 1) & (cap - 1);
        // Index plus one, because 0 marks an empty slot.
        f.slots[h] = static_cast<std::uint32_t>(i + 1);
      }
    }
    const std::size_t mask = f.slots.size() - 1;
    std::size_t h = key_hash(k) & mask;
    while (f.slots[h]) {
      if (o[f.slots[h] - 1].key == k) return true;
      h = (h + 1) & mask;
    }
    f.slots[h] = static_cast<std::uint32_t>(n + 1);  // the member about to be added
    return false;
  }

  std::string_view src_;
  const char* base_;
  const char* const* cursor_;
  Value root_;
  std::vector<Frame> frames_;
  int depth_ = 0;
  bool keep_repeats_;
  bool refused_ = false;
  std::optional<Error> error_;
};

Result<Value, Error> parse(std::string_view text, RepeatedKeys keys) {
  // Refused before any offset is taken: at() narrows to 32 bits, and kNoPos is what place_at_node
  // reads as "no position", so no real offset may equal it.
  if (text.size() >= Value::kNoPos) return err(Error{Category::Io, "input too large", 0, 0});
  // nlohmann skips a byte-order mark; serde_json refuses it ("expected value").
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) {
    if (auto e = SyntaxCheck(text).run()) return err(std::move(*e));
  }
  const char* cursor = text.data();
  ValueBuilder builder(text, &cursor, keys);
  CountingIterator first{text.data(), &cursor};
  CountingIterator last{text.data() + text.size(), &cursor};
  const bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  // Comes before the syntax check, because the builder also stops the parser: its fault is the
  // first one in the text, and SyntaxCheck would miss a repeated key or name a later fault.
  if (builder.error()) return err(*builder.error());
  // nlohmann's lexer takes a NUL byte for the end of the input, so a value followed by one (and
  // anything after it) passes its strict check: the whole text must have been taken, NUL-free.
  const bool whole = cursor == text.data() + text.size() && !std::memchr(text.data(), 0, text.size());
  if (!ok || builder.refused() || !whole) {
    if (auto e = SyntaxCheck(text).run()) return err(std::move(*e));
    // Both readers refuse the same texts; should they ever disagree, still refuse.
    return err(make_error(Category::Syntax, "invalid JSON text", text, static_cast<std::size_t>(cursor - text.data())));
  }
  return builder.take();
}

// ---------------------------------------------------------------------------------------------
// Value

double Value::as_f64() const {
  switch (kind_) {
    case Kind::UInt: return static_cast<double>(u_);
    case Kind::Int: return static_cast<double>(i_);
    case Kind::Float: return f_;
    default: return 0.0;
  }
}

namespace {
// Function-local, so a value read during another file's static set-up still finds them.
const std::string& empty_string() {
  static const std::string s;
  return s;
}
const Array& empty_array() {
  static const Array a;
  return a;
}
const Object& empty_object() {
  static const Object o;
  return o;
}
}  // namespace

// A value of another kind reads as empty instead of failing, so a caller that must tell an empty
// string from a number checks the kind first. The reference then names a shared constant.
const std::string& Value::as_string() const { return kind_ == Kind::String ? s_ : empty_string(); }
// The non-const accessors convert: a value of another kind is replaced by an empty one of the kind
// asked for, and its old content is lost. as_array and as_object do the same.
std::string& Value::as_string() {
  if (kind_ != Kind::String) *this = Value(std::string());
  return s_;
}
const Array& Value::as_array() const { return kind_ == Kind::Array ? a_ : empty_array(); }
Array& Value::as_array() {
  if (kind_ != Kind::Array) *this = Value(Array());
  return a_;
}
const Object& Value::as_object() const { return kind_ == Kind::Object ? o_ : empty_object(); }
Object& Value::as_object() {
  if (kind_ != Kind::Object) *this = Value(Object());
  return o_;
}

// The first match wins when a key is repeated. The search is linear in the number of members, and
// a value that is not an object simply has no such key.
const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  for (const Member& m : o_)
    if (m.key == key) return &m.value;
  return nullptr;
}
Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

// Goes through the converting as_object, so calling it on anything but an object turns that value
// into an object with this one member. An existing key keeps its place in the order; a new one
// goes last.
void Value::set(std::string key, Value v) {
  Object& o = as_object();
  for (Member& m : o) {
    if (m.key == key) {
      m.value = std::move(v);
      return;
    }
  }
  o.push_back(Member{std::move(key), std::move(v)});
}

// Removes the first member with the key and reports whether there was one. The erase moves later
// members, so pointers got from find() on this object must not be used afterwards.
bool Value::erase(std::string_view key) {
  if (kind_ != Kind::Object) return false;
  for (auto it = o_.begin(); it != o_.end(); ++it) {
    if (it->key == key) {
      o_.erase(it);
      return true;
    }
  }
  return false;
}

std::size_t Value::size() const {
  if (kind_ == Kind::Array) return a_.size();
  if (kind_ == Kind::Object) return o_.size();
  return 0;
}

// Works on the whole tree, in place. The sort is stable, so repeated keys that were kept stay in
// their source order next to each other.
void Value::sort_keys() {
  if (kind_ == Kind::Array) {
    for (Value& e : a_) e.sort_keys();
  } else if (kind_ == Kind::Object) {
    // std::string compares as unsigned bytes, the order of a byte-keyed map.
    std::stable_sort(o_.begin(), o_.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    for (Member& m : o_) m.value.sort_keys();
  }
}

// Makes the writer print floats with f64 digits throughout the tree: a node that holds 0.1f writes
// as 0.1 while the flag is set and as 0.10000000149011612 after. The stored number does not
// change.
void Value::widen_floats() {
  if (kind_ == Kind::Float) {
    f32_ = false;
  } else if (kind_ == Kind::Array) {
    for (Value& e : a_) e.widen_floats();
  } else if (kind_ == Kind::Object) {
    for (Member& m : o_) m.value.widen_floats();
  }
}

bool operator==(const Value& a, const Value& b) {
  using Kind = Value::Kind;
  // Numbers of different kinds are unequal even when they stand for the same quantity: 1 read from
  // text is UInt, 1.0 is Float.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::Null: return true;
    case Kind::Bool:
    case Kind::UInt: return a.u_ == b.u_;
    case Kind::Int: return a.i_ == b.i_;
    case Kind::Float: return a.f_ == b.f_;
    case Kind::String: return a.s_ == b.s_;
    case Kind::Array: return a.a_ == b.a_;
    case Kind::Object: {
      // The order of members does not count: {"a":1,"b":2} equals {"b":2,"a":1}. Offsets into the
      // source are not compared either.
      if (a.o_.size() != b.o_.size()) return false;
      if (a.o_.size() <= 16) {
        for (const Member& m : a.o_) {
          const Value* other = b.find(m.key);
          if (!other || !(*other == m.value)) return false;
        }
        return true;
      }
      // For larger objects a lookup per member would cost quadratic time. Pointers are sorted
      // instead of members, which leaves both operands untouched and copies no values.
      std::vector<const Member*> x, y;
      for (const Member& m : a.o_) x.push_back(&m);
      for (const Member& m : b.o_) y.push_back(&m);
      auto by_key = [](const Member* p, const Member* q) { return p->key < q->key; };
      std::stable_sort(x.begin(), x.end(), by_key);
      std::stable_sort(y.begin(), y.end(), by_key);
      for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i]->key != y[i]->key || !(x[i]->value == y[i]->value)) return false;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Writer

namespace {

// The shortest round-trip digits laid out as ryu does: plain decimals while the decimal exponent
// kk (digits before the point) is within (min_kk, max_kk], scientific otherwise, "e" lowercase
// with no '+'. f64 uses (-5, 16]; f32 uses (-6, 13], the bounds of ryu's format32.
void layout_digits(std::string& out, const char* sci, int max_kk, int min_kk) {
  // `sci` is to_chars' shortest scientific form: "-1.2345e+07".
  const char* p = sci;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  int length = 0;
  digits[length++] = *p++;
  if (*p == '.') {
    ++p;
    while (*p != 'e') digits[length++] = *p++;
  }
  ++p;  // 'e'
  const int exp10 = std::atoi(p);
  // The value is 0.DIGITS times ten to the power kk, and k is how many zeros the digits lack to
  // reach the point. "1.2345e+07" has five digits, kk 8 and k 3, so it becomes 12345000.0.
  const int kk = exp10 + 1;
  const int k = kk - length;
  // With the f64 bounds, 1e15 has kk 16 and is written out in full, 1e16 has kk 17 and becomes
  // "1e16". The ".0" keeps a whole float from being read back as an integer.
  if (0 <= k && kk <= max_kk) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= max_kk) {
    out.append(digits, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (min_kk < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

// The shortest text that reads back as the same value of its own width; no JSON number stands for
// a non-finite one, so that writes as null.
template <class F>
void append_float(std::string& out, F f, int max_kk, int min_kk) {
  if (!std::isfinite(f)) {
    out += "null";
    return;
  }
  if (f == F{0}) {
    // The sign of a negative zero is written, and the reader gives the same float back for it.
    out += std::signbit(f) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  // One byte is held back for the NUL written next, which atoi in layout_digits relies on to find
  // the end of the exponent.
  auto r = std::to_chars(buf, buf + sizeof buf - 1, f, std::chars_format::scientific);
  *r.ptr = '\0';
  layout_digits(out, buf, max_kk, min_kk);
}

void append_f64(std::string& out, double d) { append_float(out, d, 16, -5); }

void append_f32(std::string& out, float f) { append_float(out, f, 13, -6); }

// 0: raw; otherwise the character after the backslash ('u' for \u00XX).
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> t{};
  // All control characters get the long form first and the assignments below replace the ones with
  // a short form, so this loop has to come first. Bytes from 0x80 up stay 0 and UTF-8 passes
  // through unchanged.
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['"'] = '"';
  t['\\'] = '\\';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  return t;
}();

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Start of the stretch not yet copied. Bytes that need no escape are appended in one piece when
  // an escape or the end is reached.
  const char* run = s.data();
  const char* end = s.data() + s.size();
  for (const char* p = run; p < end; ++p) {
    const char e = kEscape[static_cast<unsigned char>(*p)];
    if (!e) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    out += '\\';
    out += e;
    if (e == 'u') {
      const auto c = static_cast<unsigned char>(*p);
      out += "00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
    run = p + 1;
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out += '"';
}

template <class I>
void append_int(std::string& out, I i) {
  // Enough for any 64-bit integer: the longest spellings, the smallest signed and the largest
  // unsigned value, take 20 characters. to_chars therefore cannot run out of room, and its error
  // code is not looked at.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void newline_indent(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

// `level` is the depth of the line the value starts on; its children are indented one deeper and
// the closing bracket returns to it. Empty containers write as [] or {} on one line in both forms.
void write_value(std::string& out, const Value& v, bool pretty, int level) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; break;
    case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Value::Kind::UInt: append_int(out, v.as_u64()); break;
    case Value::Kind::Int: append_int(out, v.as_i64()); break;
    case Value::Kind::Float:
      // The cast back to float matters: the shortest digits depend on the width, and the same
      // number as a double would need more of them to read back.
      if (v.is_f32()) append_f32(out, static_cast<float>(v.as_f64()));
      else append_f64(out, v.as_f64());
      break;
    case Value::Kind::String: append_quoted(out, v.as_string()); break;
    case Value::Kind::Array: {
      const Array& a = v.as_array();
      out += '[';
      if (a.empty()) {
        out += ']';
        break;
      }
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out += ',';
        if (pretty) newline_indent(out, level + 1);
        write_value(out, a[i], pretty, level + 1);
      }
      if (pretty) newline_indent(out, level);
      out += ']';
      break;
    }
    case Value::Kind::Object: {
      const Object& o = v.as_object();
      out += '{';
      if (o.empty()) {
        out += '}';
        break;
      }
      for (std::size_t i = 0; i < o.size(); ++i) {
        if (i) out += ',';
        if (pretty) newline_indent(out, level + 1);
        append_quoted(out, o[i].key);
        out += pretty ? ": " : ":";
        write_value(out, o[i].value, pretty, level + 1);
      }
      if (pretty) newline_indent(out, level);
      out += '}';
      break;
    }
  }
}

}  // namespace

std::string to_string(const Value& v) {
  std::string out;
  write_value(out, v, false, 0);
  return out;
}

std::string to_string_pretty(const Value& v) {
  std::string out;
  write_value(out, v, true, 0);
  return out;
}

std::string format_f64(double d) {
  std::string out;
  append_f64(out, d);
  return out;
}

std::string format_f32(float f) {
  std::string out;
  append_f32(out, f);
  return out;
}

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_quoted(out, s);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reader

namespace {

void place_at_node(Error& e, std::string_view src, const Value& node, Reader::At at) {
  if (src.empty()) return;
  const std::uint32_t off = at == Reader::At::Begin || at == Reader::At::Peek ? node.src_begin()
                            : at == Reader::At::End                           ? node.src_end()
                                                                              : node.src_key_end();
  if (off == Value::kNoPos || off >= src.size()) return;
  // A container's first byte is named as serde_json names it: before the byte is taken.
  place_at_index(e, src, at == Reader::At::Begin ? off : off + 1);
}

// serde's list of expected names: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(const std::vector<std::string_view>& names) {
  // Callers handle an empty list themselves, as it would come out here as "one of " with nothing
  // after it.
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  std::string s = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) s += ", ";
    s += '`';
    s += names[i];
    s += '`';
  }
  return s;
}

// serde_json prints an unexpected float with ryu, non-finite values included.
std::string float_text(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  return format_f64(d);
}

}  // namespace

Error Reader::error_at(const Value& node, std::string message, At at) const {
  Error e;
  e.category = Category::Data;
  e.message = std::move(message);
  place_at_node(e, source_, node, at);
  return e;
}

Error Reader::syntax_at(const Value& node, std::string message, At at) const {
  Error e = error_at(node, std::move(message), at);
  e.category = Category::Syntax;
  return e;
}

Error Reader::expected_value_after(const Value& node) const {
  Error e;
  e.category = Category::Syntax;
  e.message = "expected value";
  if (source_.empty() || node.src_end() == Value::kNoPos) return e;
  // The index is that of the first byte after the node that is not whitespace, without adding one,
  // so the column counts the bytes before it. For a node ending at offset 2 with a space and a
  // colon behind it, the index is 4.
  std::size_t i = static_cast<std::size_t>(node.src_end()) + 1;
  while (i < source_.size() && (source_[i] == ' ' || source_[i] == '\n' || source_[i] == '\t' || source_[i] == '\r')) ++i;
  place_at_index(e, source_, i);
  return e;
}

namespace {

// Document order: an object's key comes before anything inside its value.
const Value* repeated_key_in(const Value& v, std::string_view& key) {
  // The builder marks the containers around a repeat, so an unmarked subtree is skipped without a
  // look inside.
  if (!v.has_repeated_keys()) return nullptr;
  if (v.is_array()) {
    for (const Value& e : v.as_array())
      if (const Value* at = repeated_key_in(e, key)) return at;
    return nullptr;
  }
  std::unordered_set<std::string_view> seen;
  for (const Member& m : v.as_object()) {
    // The key is tested before its value is searched. The result is the value of the later
    // occurrence, whose key offset is the one to report; `key` becomes a view into the tree and
    // lasts as long as the tree does.
    if (!seen.insert(m.key).second) {
      key = m.key;
      return &m.value;
    }
    if (const Value* at = repeated_key_in(m.value, key)) return at;
  }
  return nullptr;
}

}  // namespace

std::optional<Error> Reader::first_repeated_key(const Value& v) const {
  std::string_view key;
  const Value* at = repeated_key_in(v, key);
  if (!at) return std::nullopt;
  return duplicate_field(*at, key);
}

Error Reader::reposition(Error e, const Value& node, At at) const {
  // The old position is cleared first, because place_at_node may leave the error alone. A position
  // that belonged to another text would otherwise survive.
  e.line = 0;
  e.column = 0;
  place_at_node(e, source_, node, at);
  return e;
}

std::string Reader::unexpected(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::UInt: return "integer `" + std::to_string(v.as_u64()) + "`";
    case Value::Kind::Int: return "integer `" + std::to_string(v.as_i64()) + "`";
    case Value::Kind::Float: return "floating point `" + float_text(v.as_f64()) + "`";
    case Value::Kind::String: return "string " + base::debug_str(v.as_string());
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "";
}

Error Reader::invalid_type(const Value& got, std::string_view expected) const {
  // serde_json refuses a container at its opening bracket, before reading what is inside, but a
  // scalar after it has been read in full. The two positions follow that.
  const bool container = got.is_array() || got.is_object();
  return error_at(got, detail::invalid_type_text(unexpected(got), expected), container ? At::Begin : At::End);
}

Error Reader::invalid_value(const Value& got, std::string_view expected) const {
  return error_at(got, "invalid value: " + unexpected(got) + ", expected " + std::string(expected), At::End);
}

Error Reader::missing_field(const Value& object, std::string_view name) const {
  // Placed at the object's closing brace: until then the field could still have come.
  return error_at(object, "missing field `" + std::string(name) + "`", At::End);
}

Error Reader::duplicate_field(const Value& member_value, std::string_view name) const {
  return error_at(member_value, "duplicate field `" + std::string(name) + "`", At::Key);
}

Error Reader::unknown_variant(const Value& node, std::string_view got, const std::vector<std::string_view>& expected,
                              At at) const {
  std::string m = "unknown variant `" + std::string(got) + "`, ";
  m += expected.empty() ? "there are no variants" : "expected " + one_of(expected);
  return error_at(node, std::move(m), at);
}

Error Reader::unknown_field(const Value& member_value, std::string_view got,
                            const std::vector<std::string_view>& expected) const {
  std::string m = "unknown field `" + std::string(got) + "`, ";
  m += expected.empty() ? "there are no fields" : "expected " + one_of(expected);
  return error_at(member_value, std::move(m), At::Key);
}

Error Reader::invalid_length(const Value& array, std::size_t len, std::string_view expected) const {
  return error_at(array, "invalid length " + std::to_string(len) + ", expected " + std::string(expected), At::End);
}

Result<std::string, Error> Codec<std::string>::read(const Value& v, const Reader& r) {
  if (!v.is_string()) return err(r.invalid_type(v, expecting));
  return v.as_string();
}
Value Codec<std::string>::write(const std::string& s) { return Value(s); }

namespace detail {

// The member readers and writers that json_codec.hpp declares compiled here.
template Result<void, Error> read_member<bool, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<bool>(const void*);
template Result<void, Error> read_member<double, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<double>(const void*);
template Result<void, Error> read_member<std::int64_t, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<std::int64_t>(const void*);
template Result<void, Error> read_member<std::uint64_t, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<std::uint64_t>(const void*);
template Result<void, Error> read_member<std::uint32_t, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<std::uint32_t>(const void*);
template Result<void, Error> read_member<std::string, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<std::string>(const void*);
template Result<void, Error> read_member<std::optional<std::string>, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<std::optional<std::string>>(const void*);
template Result<void, Error> read_member<std::optional<std::uint64_t>, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<std::optional<std::uint64_t>>(const void*);
template Result<void, Error> read_member<std::optional<double>, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<std::optional<double>>(const void*);
template Result<void, Error> read_member<std::optional<bool>, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<std::optional<bool>>(const void*);
template Result<void, Error> read_member<std::vector<std::string>, Repeats::Refuse>(void*, const Value&, const Reader&);
template Value write_member<std::vector<std::string>>(const void*);

std::string element_count_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string invalid_type_text(std::string_view unexpected, std::string_view expected) {
  return "invalid type: " + std::string(unexpected) + ", expected " + std::string(expected);
}

std::vector<std::string_view> names_list(const std::string_view* names, std::size_t n) {
  return std::vector<std::string_view>(names, names + n);
}

Result<void, Error> read_record_members(const RecordTable& table, void* const* members, const Value& v,
                                        const Reader& r, const Expect& expect, std::string_view skip_key) {
  // members[i], fields[i] and names[i] describe the same member, so the three arrays must run in
  // step. Members are read straight into place, and after an error the ones read earlier may
  // already hold new values.
  const std::size_t n = table.count;
  const FieldEntry* fields = table.fields;
  if (v.is_object()) {
    // Which members were given; records rarely have more than 64.
    bool seen_small[64] = {};
    std::vector<bool> seen_large(n > 64 ? n : 0);
    auto seen = [&](std::size_t i) -> bool { return n > 64 ? bool(seen_large[i]) : seen_small[i]; };
    auto mark = [&](std::size_t i) {
      if (n > 64) seen_large[i] = true;
      else seen_small[i] = true;
    };
    std::size_t hint = 0;  // members usually come in declaration order
    for (const Member& m : v.as_object()) {
      std::size_t idx = n;
      for (std::size_t k = 0; k < n; ++k) {
        // The search starts at the member after the last match and wraps, so input in declaration
        // order takes one comparison per key. hint may equal n, which the modulo turns into 0;
        // with n = 0 the loop does not run.
        const std::size_t j = (hint + k) % n;
        if (table.names[j] == m.key) {
          idx = j;
          break;
        }
      }
      if (idx == n) {
        // Comes before the deny_unknown test, so the key the caller reserves is let through even
        // by a record that refuses unknown ones. A repeat of an ignored key is not reported.
        if (!skip_key.empty() && m.key == skip_key) continue;
        if (table.deny_unknown) return err(r.unknown_field(m.value, m.key, names_list(table.names, n)));
        continue;
      }
      if (seen(idx)) return err(r.duplicate_field(m.value, m.key));
      mark(idx);
      hint = idx + 1;
      if (auto ok = fields[idx].read(members[idx], m.value, r); !ok) return err(std::move(ok).error());
    }
    // A member absent from an object is allowed when it keeps its default; an optional one
    // becomes empty.
    for (std::size_t i = 0; i < n; ++i) {
      if (seen(i) || fields[i].defaulted) continue;
      if (fields[i].reset) {
        fields[i].reset(members[i]);
        continue;
      }
      return err(r.missing_field(v, table.names[i]));
    }
    return {};
  }
  if (v.is_array()) {
    // A member absent from the array form: only declared defaults fill it.
    const Array& a = v.as_array();
    for (std::size_t i = 0; i < n; ++i) {
      if (i < a.size()) {
        if (auto ok = fields[i].read(members[i], a[i], r); !ok) return err(std::move(ok).error());
      } else if (!fields[i].defaulted) {
        // The length named is the index of the first member that nothing fills. A record of three
        // plain members given [1] reports invalid length 1 and expects 3 elements.
        return err(r.invalid_length(v, i, expect.text() + " with " + element_count_text(n)));
      }
    }
    // Tested only after the first n elements were read, so a bad value among those is reported
    // before the surplus.
    if (a.size() > n) {
      if (table.long_array == LongArray::TrailingCharacters) {
        // serde_json reads the elements the record takes, then wants the closing bracket.
        return err(r.syntax_at(a[n], "trailing characters", Reader::At::Peek));
      }
      return err(r.invalid_length(v, a.size(), "fewer elements in array"));
    }
    return {};
  }
  return err(r.invalid_type(v, expect.text()));
}

namespace {

// Names are tried across all entries before any alias, so an alias that equals another entry's
// name cannot shadow it. Empty alias slots are skipped, or an empty string would match them.
// Returns count when nothing fits.
std::size_t enum_index_of(const EnumNames* names, std::size_t count, std::string_view name) {
  for (std::size_t i = 0; i < count; ++i)
    if (names[i].name == name) return i;
  for (std::size_t i = 0; i < count; ++i)
    for (std::string_view a : names[i].aliases)
      if (!a.empty() && a == name) return i;
  return count;
}

}  // namespace

std::vector<std::string_view> accepted_enum_names(const EnumNames* names, std::size_t count) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t first = out.size();
    out.push_back(names[i].name);
    for (std::string_view alias : names[i].aliases)
      if (!alias.empty()) out.push_back(alias);
    // Sorts each entry's name together with its own aliases, while the entries keep their table
    // order. The texts are views into the table, so the result must not outlive it.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
  }
  return out;
}

Result<std::size_t, Error> read_enum_index(const EnumNames* names, std::size_t count, const Value& v,
                                           const Reader& r) {
  if (v.is_string()) {
    const std::size_t i = enum_index_of(names, count, v.as_string());
    if (i < count) return i;
    return err(r.unknown_variant(v, v.as_string(), accepted_enum_names(names, count)));
  }
  if (v.is_object()) {
    const Object& o = v.as_object();
    // From a value tree the shape is checked first; serde_json's text reader only finds a
    // second member after it has read the first.
    if (o.empty() || (o.size() > 1 && !r.has_source())) return err(enum_without_one_key(v, r));
    const Member& m = o.front();
    const std::size_t i = enum_index_of(names, count, m.key);
    if (i == count) return err(r.unknown_variant(m.value, m.key, accepted_enum_names(names, count), Reader::At::Key));
    // The object form is one key with null, as in {"Name":null}, because these variants carry no
    // data. Any other content is a type error, placed at that content.
    if (!m.value.is_null()) return err(r.invalid_type(m.value, "unit"));
    if (o.size() > 1) return err(enum_without_one_key(v, r));
    return i;
  }
  return err(enum_not_string_or_map(v, r));
}

Value write_record_members(const RecordTable& table, const void* const* members, Object&& prefix) {
  // Members already in `prefix` come first in the output, followed by the record's own in table
  // order. Keys are not compared between the two, so the caller must keep them apart.
  Object o = std::move(prefix);
  o.reserve(o.size() + table.count);
  for (std::size_t i = 0; i < table.count; ++i) {
    const FieldEntry& f = table.fields[i];
    if (f.emit == Emit::Never) continue;
    // An entry without an is_none function has no empty state to test and is written even under
    // SkipIfNone.
    if (f.emit == Emit::SkipIfNone && f.is_none && f.is_none(members[i])) continue;
    o.push_back(Member{std::string(table.names[i]), f.write(members[i])});
  }
  return Value(std::move(o));
}

}  // namespace detail

}  // namespace base::json
