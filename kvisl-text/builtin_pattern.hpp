#pragma once
// Patterns written into the normaliser (or assembled from its word lists) and its shared word
// tables: each lives in a process-wide slot that builds it once, on first use, and shares it
// read-only until the process ends. A pattern that does not compile is a fault in the program
// itself, never in the text it is given, so it panics with "bad built-in pattern: " and the
// engine's error.
//
// Slots register under their names, so one test can build every slot of the library.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "base/regex.hpp"

namespace kvisl_text {

// Panics with "bad built-in pattern: " followed by the engine's description of the error.
[[noreturn]] void panic_bad_builtin_pattern(const base::RegexError& error);
// Compiles a pattern written into the program, panicking as above when it does not compile.
base::Regex compile_builtin_pattern(std::string_view pattern);

class BuiltinSlotBase {
 public:
  BuiltinSlotBase(const BuiltinSlotBase&) = delete;
  BuiltinSlotBase& operator=(const BuiltinSlotBase&) = delete;

  std::string_view name() const { return name_; }
  bool is_ready() const { return ready_.load(std::memory_order_acquire); }
  // How often the builder has started: once at most, unless it panicked.
  std::uint32_t builds() const { return builds_.load(std::memory_order_acquire); }
  // How many callers have found the slot empty (tests use it to see a second caller waiting).
  std::uint32_t waiters() const { return waiters_.load(std::memory_order_acquire); }
  // Blocks until at least n callers have found the slot empty.
  void wait_for_waiters(std::uint32_t n) const;
  // Builds the value when the slot is still empty (what get() does, without the value).
  virtual void build() const = 0;

 protected:
  explicit BuiltinSlotBase(std::string_view name);
  // Leaves the registry; the value, once built, is never destroyed.
  ~BuiltinSlotBase();

  // The slow path of every get(): counts the caller, then builds under the slot's lock unless a
  // caller before it has. A builder that panics leaves the slot empty, so a later caller builds
  // again. (A lock, not std::call_once: a once-guard whose callable throws is left half-open under
  // ThreadSanitizer, whose pthread_once lets no exception through, and every later caller hangs.)
  template <class F>
  void build_once(F&& builder) const {
    waiters_.fetch_add(1, std::memory_order_acq_rel);
    waiters_.notify_all();
    std::lock_guard lock(build_mutex_);
    if (ready_.load(std::memory_order_acquire)) return;
    builds_.fetch_add(1, std::memory_order_acq_rel);
    builder();
    ready_.store(true, std::memory_order_release);
  }

 private:
  std::string_view name_;
  mutable std::mutex build_mutex_;
  mutable std::atomic<bool> ready_{false};
  mutable std::atomic<std::uint32_t> builds_{0};
  mutable std::atomic<std::uint32_t> waiters_{0};
};

// One built-in value: a pattern text compiled as written, or whatever its builder makes.
template <class T>
class BuiltinSlot final : public BuiltinSlotBase {
 public:
  using Builder = T (*)();

  BuiltinSlot(std::string_view name, Builder builder) : BuiltinSlotBase(name), builder_(builder) {}
  // A fixed pattern text; the text must outlive the slot (a literal).
  BuiltinSlot(std::string_view name, std::string_view pattern) requires std::is_same_v<T, base::Regex>
      : BuiltinSlotBase(name), pattern_(pattern) {}

  const T& get() const {
    if (!is_ready()) build();
    return *std::launder(reinterpret_cast<const T*>(storage_));
  }

  void build() const override {
    build_once([this] {
      if constexpr (std::is_same_v<T, base::Regex>) {
        if (builder_ == nullptr) {
          new (storage_) T(compile_builtin_pattern(pattern_));
          return;
        }
      }
      new (storage_) T(builder_());
    });
  }

 private:
  Builder builder_ = nullptr;
  std::string_view pattern_;
  alignas(T) mutable unsigned char storage_[sizeof(T)];
};

using PatternSlot = BuiltinSlot<base::Regex>;

// Every slot that exists now, in no particular order.
std::vector<const BuiltinSlotBase*> builtin_slots();

// ---------------------------------------------------------------------------------------------
// Pieces that several patterns are assembled from, put in verbatim.

inline constexpr std::string_view FILLER_SOUND =
    "(?:[eE]+[hH]+[mM]*|[eE][hH][mM]+|[øØ]+[hH]+[mM]*|[æÆ]+[hH]+[mM]*|[uU]+[hH]+[mM]*|[hH]+[mM]+|[mM]{2,}|[mM][hH]"
    "[mM]|ee+|EE+)";
inline constexpr std::string_view SHORT_FILLER = "(?:em|m)";
inline constexpr std::string_view SIGNOFF =
    R"((?i:med vennlig hilsen|vennlig hilsen|beste hilsen|hilsen|mvh\.?|mdh\.?))";
inline constexpr std::string_view SIGNOFF_NAME = R"(\p{Lu}[\p{L}-]*(?: \p{Lu}[\p{L}-]*){0,2})";
inline constexpr std::string_view CLOSING_PHRASE =
    R"((Med vennlig hilsen|Vennlig hilsen|Hilsen|Med venleg helsing|Venleg helsing|Helsing|Mvh\.?|Mdh\.?))";
inline constexpr std::string_view MODAL_VERB = "må|skal|kan|bør|vil|burde|skulle|kunne|ville";

// ---------------------------------------------------------------------------------------------
// Composed patterns and tables.

// A whole line that is a greeting word followed by names or family and group words.
extern const PatternSlot GREETING_LINE;
// Weekdays, months, holidays, titles and language words, which take a capital only where a
// sentence starts; case-sensitive, whole words.
extern const PatternSlot CAPITALISED_COMMON_WORDS;
// False when no word of CAPITALISED_COMMON_WORDS can stand in the text: each begins with a
// capital A to Z or "Å", and the text holds none of them.
bool could_hold_capitalised_common_word(std::string_view text);
// Phrases in which a spoken punctuation word is meant as a word ("sette punktum for").
extern const PatternSlot LITERAL_USE_GUARD;

struct SpokenPunctuation {
  std::string_view name;
  base::Regex pattern;
  std::string_view replacement;
};
// The spoken marks in the order they are applied ("nytt avsnitt" before "ny linje", "semikolon"
// before "kolon").
extern const BuiltinSlot<std::vector<SpokenPunctuation>> SPOKEN_PUNCTUATION;

// Lower-case names written with a capital initial inside a sentence: the fixed places and the
// embedded list. Looked up by the lower-cased word.
extern const BuiltinSlot<std::unordered_set<std::string>> PROPER_NAMES;
// The 69 fixed places of PROPER_NAMES (towns, counties and countries), lower case, in their order.
extern const std::span<const std::string_view> GAZETTEER;

// Maximal runs of letters, "[\p{L}]+": the pipeline driver's slot (shared with the lig-pair pass)
// and the two of the near matching (its name-form and pronunciation passes). Each builds on its
// own first use.
extern const PatternSlot LETTER_RUN;
extern const PatternSlot NAME_FORM_LETTER_RUN;
extern const PatternSlot PRONUNCIATION_LETTER_RUN;

}  // namespace kvisl_text
