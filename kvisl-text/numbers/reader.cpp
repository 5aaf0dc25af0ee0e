/*
 * Turns Norwegian number words into values in two layers. parse_number_word cuts one
 * written-together word into vocabulary rows and tries fixed shapes first: a single word, a
 * compound below 100, an ordinal, a year. What is left becomes a list of items for
 * split_number_items, which also serves callers that have such a list already. There a
 * NumberBuilder reads one number at a time as a small state machine, and the next builder starts
 * where it stopped.
 */
#include "numbers/reader.hpp"

#include <algorithm>

namespace kvisl_text {
namespace {

using K = NumberWordKind;

// The words are in lower case, so callers must lower-case theirs first. Scale words carry 0 here
// and get their size from scale_of.
constexpr NumberWordRow kRows[] = {
    {"null", K::Unit, 0},
    {"en", K::Unit, 1},
    {"én", K::Unit, 1},
    {"ett", K::Unit, 1},
    {"ein", K::Unit, 1},
    {"eitt", K::Unit, 1},
    {"to", K::Unit, 2},
    {"tre", K::Unit, 3},
    {"fire", K::Unit, 4},
    {"fem", K::Unit, 5},
    {"seks", K::Unit, 6},
    {"sju", K::Unit, 7},
    {"syv", K::Unit, 7},
    {"åtte", K::Unit, 8},
    {"ni", K::Unit, 9},
    {"ti", K::Unit, 10},
    {"elleve", K::Unit, 11},
    {"tolv", K::Unit, 12},
    {"tretten", K::Unit, 13},
    {"fjorten", K::Unit, 14},
    {"femten", K::Unit, 15},
    {"seksten", K::Unit, 16},
    {"sytten", K::Unit, 17},
    {"atten", K::Unit, 18},
    {"nitten", K::Unit, 19},
    {"tjue", K::Tens, 20},
    {"tyve", K::Tens, 20},
    {"tretti", K::Tens, 30},
    {"tredve", K::Tens, 30},
    {"førti", K::Tens, 40},
    {"femti", K::Tens, 50},
    {"seksti", K::Tens, 60},
    {"sytti", K::Tens, 70},
    {"åtti", K::Tens, 80},
    {"nitti", K::Tens, 90},
    {"hundre", K::Hundred, 0},
    {"tusen", K::Thousand, 0},
    {"million", K::Million, 0},
    {"millioner", K::Million, 0},
    {"milliard", K::Milliard, 0},
    {"milliarder", K::Milliard, 0},
    {"og", K::And, 0},
    {"første", K::Ordinal, 1},
    {"andre", K::Ordinal, 2},
    {"tredje", K::Ordinal, 3},
    {"fjerde", K::Ordinal, 4},
    {"femte", K::Ordinal, 5},
    {"sjette", K::Ordinal, 6},
    {"sjuende", K::Ordinal, 7},
    {"syvende", K::Ordinal, 7},
    {"åttende", K::Ordinal, 8},
    {"niende", K::Ordinal, 9},
    {"tiende", K::Ordinal, 10},
    {"ellevte", K::Ordinal, 11},
    {"tolvte", K::Ordinal, 12},
    {"trettende", K::Ordinal, 13},
    {"fjortende", K::Ordinal, 14},
    {"femtende", K::Ordinal, 15},
    {"sekstende", K::Ordinal, 16},
    {"syttende", K::Ordinal, 17},
    {"attende", K::Ordinal, 18},
    {"nittende", K::Ordinal, 19},
    {"tjuende", K::Ordinal, 20},
    {"trettiende", K::Ordinal, 30},
    {"tredevte", K::Ordinal, 30},
};
static_assert(std::size(kRows) == 65);

// Gives 0 for a word that is no scale, which is_scale relies on.
std::uint64_t scale_of(K kind) {
  switch (kind) {
    case K::Hundred: return 100;
    case K::Thousand: return 1'000;
    case K::Million: return 1'000'000;
    case K::Milliard: return 1'000'000'000;
    default: return 0;
  }
}

bool is_scale(K kind) { return scale_of(kind) != 0; }

// The first complete cut of the word into rows, trying the rows in vocabulary order at every
// position. A position from which no cut completes fails the same way whatever led to it, so it is
// remembered: a long word of ambiguous pieces ("femti" is also "fem" + "ti") is cut in time linear
// in its length, not exponential.
std::optional<std::vector<const NumberWordRow*>> segment_number_word(std::string_view word) {
  const std::vector<NumberWordRow>& rows = NUMBER_WORDS.get();
  // Most words of a text begin with no number word at all.
  if (std::none_of(rows.begin(), rows.end(), [&](const NumberWordRow& row) { return word.starts_with(row.word); }))
    return std::nullopt;
  // The stack of frames is the path from the start of the word to the current position.
  struct Frame {
    std::size_t pos;
    std::size_t next_row = 0;  // the row to try next at pos
    const NumberWordRow* taken = nullptr;
  };
  // Has one entry more than the word has bytes, since a row may end exactly where the word does.
  std::vector<bool> failed(word.size() + 1, false);
  std::vector<Frame> stack{{0}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    // The last frame stands at the end of the word and has taken no row, so it is left out of the
    // cut.
    if (top.pos == word.size()) {
      std::vector<const NumberWordRow*> cut;
      cut.reserve(stack.size() - 1);
      for (std::size_t i = 0; i + 1 < stack.size(); ++i) cut.push_back(stack[i].taken);
      return cut;
    }
    const std::string_view rest = word.substr(top.pos);
    // Passes over rows that do not fit and rows that lead to a failed position. In "sekstiende"
    // the search takes "seksti" and "en", gets stuck at "de", marks positions 8 and 6 as failed
    // and goes back to "seks" plus "tiende".
    std::size_t r = top.next_row;
    while (r < rows.size() && !(rest.starts_with(rows[r].word) && !failed[top.pos + rows[r].word.size()])) ++r;
    if (r == rows.size()) {
      failed[top.pos] = true;
      stack.pop_back();
      continue;
    }
    // The frame is updated before the push, because push_back may move the stack's storage and
    // leave top dangling.
    top.next_row = r + 1;
    top.taken = &rows[r];
    const std::size_t next = top.pos + rows[r].word.size();
    stack.push_back({next});
  }
  return std::nullopt;
}

// Unit rows also cover "null" and 10 to 19, hence the range.
bool is_unit_1_to_9(const NumberWordRow* row) { return row->kind == K::Unit && row->value >= 1 && row->value <= 9; }

// The first row of a year form: "tjue" or "elleve" to "nitten".
bool is_century(const NumberWordRow* row) {
  return (row->kind == K::Tens && row->value == 20) || (row->kind == K::Unit && row->value >= 11 && row->value <= 19);
}

// Takes the first row as hundreds and adds the rest: "nittenhundre" is 1900, "nittenåtti" is 1980,
// and "nittenåttifire" and "nittenfireogåtti" are both 1984.
std::optional<NumberWordValue> year_form(std::span<const NumberWordRow* const> rows) {
  using V = NumberWordValue;
  if (rows.size() < 2 || !is_century(rows[0])) return std::nullopt;
  const std::uint64_t c = rows[0]->value * 100;
  const auto year = [](std::uint64_t v) { return V{V::Kind::Large, v, false, true}; };
  if (rows.size() == 2) {
    if (rows[1]->kind == K::Hundred) return year(c);
    // The lower bound keeps "nittenfem" from being read as 1905.
    if ((rows[1]->kind == K::Unit || rows[1]->kind == K::Tens) && rows[1]->value >= 10 && rows[1]->value <= 99)
      return year(c + rows[1]->value);
  }
  if (rows.size() == 3 && rows[1]->kind == K::Tens && is_unit_1_to_9(rows[2]))
    return year(c + rows[1]->value + rows[2]->value);
  if (rows.size() == 4 && is_unit_1_to_9(rows[1]) && rows[2]->kind == K::And && rows[3]->kind == K::Tens)
    return year(c + rows[1]->value + rows[3]->value);
  return std::nullopt;
}

// Joins pairs below 100 on the way, so "fireogtjue" and "tjuefire" both become a single item of
// 24.
std::vector<NumberItem> rows_to_items(std::span<const NumberWordRow* const> rows) {
  std::vector<NumberItem> items;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const NumberWordRow* row = rows[i];
    if (is_unit_1_to_9(row) && i + 2 < rows.size() && rows[i + 1]->kind == K::And && rows[i + 2]->kind == K::Tens) {
      items.push_back(NumberItem::small(row->value + rows[i + 2]->value));
      i += 2;
    } else if (row->kind == K::Tens && i + 1 < rows.size() && is_unit_1_to_9(rows[i + 1])) {
      items.push_back(NumberItem::small(row->value + rows[i + 1]->value));
      i += 1;
    } else if (row->kind == K::Unit) {
      items.push_back(NumberItem::small(row->value));
    } else if (row->kind == K::Tens) {
      // The bare tens mark tells NumberBuilder that a unit may still be joined to this item.
      items.push_back(NumberItem::small(row->value, true));
    } else if (is_scale(row->kind)) {
      items.push_back(NumberItem::scale(scale_of(row->kind)));
    } else {
      // parse_number_word has turned ordinals away by now, so just "og" gets here.
      items.push_back(NumberItem::og());
    }
  }
  return items;
}

// Reads one number from items[i]: the state is what the number can take next.
class NumberBuilder {
 public:
  // The item at start must not be "og". From another item read() takes at least one, which
  // split_number_items needs in order to move forward.
  NumberBuilder(std::span<const NumberItem> items, std::size_t start) : items_(items), i_(start), start_(start) {}

  NumberSpan read() {
    const NumberItem& first = items_[i_];
    if (first.kind == NumberItem::Kind::Large && first.is_year) {
      ++i_;
      return finish(first.value, true);
    }
    // Two small numbers side by side make a year when the first is 18 to 20: 19 and 84 give 19 *
    // 100 + 84 = 1984. The test must come before first_part, which would stop after the 19.
    if (small_at(i_) && (first.value >= 18 && first.value <= 20) && small_at(i_ + 1) && items_[i_ + 1].value >= 10 &&
        items_[i_ + 1].value <= 99) {
      const std::uint64_t year = first.value * 100 + items_[i_ + 1].value;
      i_ += 2;
      return finish(year, true);
    }
    State state = first_part();
    // A handler takes at least one item or returns Done, so the loop comes to an end.
    while (true) {
      if (state == State::Small)
        state = after_small();
      else if (state == State::Group)
        state = after_group();
      else if (state == State::Scaled)
        state = after_scale();
      else
        break;
    }
    return finish(total_ + part_, false);
  }

  std::size_t next() const { return i_; }

 private:
  using Kind = NumberItem::Kind;
  // Small: part_ is a small number that may take "hundre" or a scale. Group: part_ is a hundreds
  // group (open_: it may still take a small number). Scaled: just after "tusen", "million" or
  // "milliard" (or a large item of 1000 or more), part_ is 0.
  enum class State { Small, Group, Scaled, Done };

  bool small_at(std::size_t k) const { return k < items_.size() && items_[k].kind == Kind::Small; }
  bool unit_at(std::size_t k) const {
    return small_at(k) && !items_[k].bare_tens && items_[k].value >= 1 && items_[k].value <= 9;
  }
  bool og_at(std::size_t k) const { return k < items_.size() && items_[k].kind == Kind::And; }
  // "hundre" is left out because it multiplies part_ and leaves the total alone.
  bool multiplier_at(std::size_t k) const {
    return k < items_.size() && items_[k].kind == Kind::Scale && items_[k].value >= 1'000;
  }

  State first_part() {
    const NumberItem& first = items_[i_];
    switch (first.kind) {
      case Kind::Small:
        part_ = first.value;
        ++i_;
        // Both orders are joined here: "tjue", "fem" and "fem", "og", "tjue" give 25.
        if (first.bare_tens) {
          if (unit_at(i_)) part_ += items_[i_++].value;
        } else if (first.value < 20 && og_at(i_) && small_at(i_ + 1) && items_[i_ + 1].bare_tens) {
          part_ += items_[i_ + 1].value;
          i_ += 2;
          if (unit_at(i_)) part_ += items_[i_++].value;
        }
        return State::Small;
      case Kind::Scale:
        ++i_;
        has_scale_ = true;
        // A scale with no number before it counts once: "hundre" is 100 and "tusen" is 1000.
        if (first.value == 100) {
          part_ = 100;
          open_ = true;
          return State::Group;
        }
        total_ = first.value;
        return State::Scaled;
      case Kind::Large:
        ++i_;
        has_scale_ = true;
        if (first.value >= 1'000) {
          total_ = first.value;
          began_large_ = true;
          return State::Scaled;
        }
        part_ = first.value;
        // 300 has room for a small number after it, 350 does not.
        open_ = first.value % 100 == 0;
        return State::Group;
      case Kind::And: break;
    }
    return State::Done;
  }

  State after_small() {
    // "null" takes neither "hundre" nor a larger scale.
    if (part_ == 0) return State::Done;
    if (i_ < items_.size() && items_[i_].kind == Kind::Scale && items_[i_].value == 100) {
      ++i_;
      has_scale_ = true;
      part_ *= 100;
      open_ = true;
      return State::Group;
    }
    return multiply();
  }

  State after_group() {
    if (open_) {
      // "og" is consumed just when a small number follows it; otherwise i_ stays in front of it.
      // 200, "og", 25 gives 225.
      const std::size_t at = og_at(i_) ? i_ + 1 : i_;
      if (small_at(at)) {
        part_ += items_[at].value;
        open_ = false;
        i_ = at + 1;
        return State::Group;
      }
    }
    return multiply();
  }

  // A scale after the small number or group in part_: it multiplies it into the total, unless
  // the total is already under way and too small for this scale, which ends the number before it.
  State multiply() {
    if (!multiplier_at(i_)) return State::Done;
    const std::uint64_t m = items_[i_].value;
    // The total must be at least a thousand times the new scale. After 2 000 000, 3 "tusen" is let
    // in and gives 2 003 000, since 1000 * 1000 fits; a total of 5000 turns "million" away.
    if (total_ > 0 && total_ < m * 1'000) return State::Done;
    total_ += part_ * m;
    part_ = 0;
    has_scale_ = true;
    ++i_;
    return State::Scaled;
  }

  State after_scale() {
    const std::size_t at = og_at(i_) ? i_ + 1 : i_;
    if (small_at(at)) {
      part_ = items_[at].value;
      i_ = at + 1;
      return State::Small;
    }
    // A number that began with a large item takes no second one, so 1500 and 300 stay two numbers.
    // The group is closed to small numbers, though a scale may still multiply it.
    if (at < items_.size() && items_[at].kind == Kind::Large && items_[at].value < 1'000 && !began_large_) {
      part_ = items_[at].value;
      open_ = false;
      has_scale_ = true;
      i_ = at + 1;
      return State::Group;
    }
    return State::Done;
  }

  NumberSpan finish(std::uint64_t value, bool year) const {
    NumberSpan span;
    span.value = value;
    span.item_count = static_cast<std::uint32_t>(i_ - start_);
    span.is_year = year;
    span.has_scale = has_scale_;
    const NumberItem& first = items_[start_];
    // The digit flags describe a number read from one small item, not a sum or a scaled value.
    if (span.item_count == 1 && first.kind == Kind::Small) {
      span.one_digit = first.value < 10;
      span.two_digits = first.value >= 10 && first.value <= 99;
    }
    return span;
  }

  std::span<const NumberItem> items_;
  std::size_t i_;
  std::size_t start_;
  // Holds what a scale has already closed, while part_ is still open to being multiplied.
  std::uint64_t total_ = 0;
  std::uint64_t part_ = 0;
  bool open_ = false;
  bool has_scale_ = false;
  bool began_large_ = false;
};

}  // namespace

// Longest first, so that "femti" is tried before "fem" and reads as 50, not as 5 and 10. Length is
// in bytes, and the stable sort keeps table order among equals.
const BuiltinSlot<std::vector<NumberWordRow>> NUMBER_WORDS("NUMBER_WORDS", [] {
  std::vector<NumberWordRow> rows(std::begin(kRows), std::end(kRows));
  std::stable_sort(rows.begin(), rows.end(),
                   [](const NumberWordRow& a, const NumberWordRow& b) { return a.word.size() > b.word.size(); });
  return rows;
});

std::optional<NumberWordValue> parse_number_word(std::string_view word) {
  using V = NumberWordValue;
  if (word.empty()) return std::nullopt;
  const auto cut = segment_number_word(word);
  if (!cut) return std::nullopt;
  const std::vector<const NumberWordRow*>& rows = *cut;

  if (rows.size() == 1) {
    const NumberWordRow* row = rows[0];
    switch (row->kind) {
      case K::Unit: return V{V::Kind::Small, row->value};
      case K::Tens: return V{V::Kind::Small, row->value, true};
      case K::And: return V{V::Kind::And};
      case K::Ordinal: return V{V::Kind::Ordinal, row->value};
      default: return V{V::Kind::Scale, scale_of(row->kind)};
    }
  }
  if (rows.size() == 3 && is_unit_1_to_9(rows[0]) && rows[1]->kind == K::And && rows[2]->kind == K::Tens)
    return V{V::Kind::Small, rows[0]->value + rows[2]->value};
  if (rows.size() == 2 && rows[0]->kind == K::Tens && is_unit_1_to_9(rows[1]))
    return V{V::Kind::Small, rows[0]->value + rows[1]->value};
  // "tjueførste" gives 21. A longer cut of another shape with an ordinal in it is rejected by the
  // next test.
  if (rows.size() == 2 && rows[0]->kind == K::Tens && rows[1]->kind == K::Ordinal && rows[1]->value >= 1 &&
      rows[1]->value <= 9)
    return V{V::Kind::Ordinal, rows[0]->value + rows[1]->value};
  if (std::any_of(rows.begin(), rows.end(), [](const NumberWordRow* r) { return r->kind == K::Ordinal; }))
    return std::nullopt;
  // Comes before the general reading, which would take "nittenhundre" as 19 * 100 without marking
  // it as a year.
  if (auto year = year_form(rows)) return year;

  const std::vector<NumberItem> items = rows_to_items(rows);
  const std::vector<NumberSpan> spans = split_number_items(items);
  // The word must be one number from end to end. "tohundreogfem" passes as 2 * 100 + 5 = 205 over
  // four items, while "tofem" gives two spans and "femog" leaves an item over.
  if (spans.size() != 1 || spans[0].item_count != items.size()) return std::nullopt;
  const std::uint64_t value = spans[0].value;
  return value < 100 ? V{V::Kind::Small, value} : V{V::Kind::Large, value};
}

// An "og" that no number has consumed is dropped, so "to", "og", "tre" gives two spans, 2 and 3.
std::vector<NumberSpan> split_number_items(std::span<const NumberItem> items) {
  std::vector<NumberSpan> spans;
  std::size_t i = 0;
  while (i < items.size()) {
    if (items[i].kind == NumberItem::Kind::And) {
      ++i;
      continue;
    }
    NumberBuilder builder(items, i);
    spans.push_back(builder.read());
    i = builder.next();
  }
  return spans;
}

}  // namespace kvisl_text
