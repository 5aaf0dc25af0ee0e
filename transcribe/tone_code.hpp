#pragma once
// The tone code that the test model family hears: one short sine tone per character, a short
// silence between characters, a longer one between words and a long one between sentences.
// Capitals are a shift tone before the letter. The encoder (transcribe/tools) and the decoder
// (the library's tone family) share this table and these timings, so the two never drift apart.
//
// The frequencies lie well inside the band any 16 kHz path keeps and are 85 Hz apart, far more
// than a 25 ms analysis window needs, so resampling and modest gain changes leave them readable.
#include <array>
#include <cstdint>
#include <string_view>

namespace transcribe::tone {

inline constexpr int kSampleRate = 16000;

inline constexpr double kToneMs = 40.0;
inline constexpr double kRampMs = 3.0;
inline constexpr double kCharGapMs = 12.0;
inline constexpr double kWordGapMs = 90.0;
inline constexpr double kSentenceGapMs = 600.0;

// Decoder thresholds, between the encoder's gaps.
inline constexpr double kWordBreakMs = 45.0;
inline constexpr double kSentenceBreakMs = 300.0;

inline constexpr double kBaseHz = 500.0;
inline constexpr double kStepHz = 85.0;
inline constexpr double kAmplitude = 0.25;

enum class SymbolKind : std::uint8_t { Letter, Digit, Mark, Shift };

struct Symbol {
  std::string_view lower;  // UTF-8
  std::string_view upper;  // UTF-8; empty when the symbol has no capital
  SymbolKind kind;
};

inline constexpr std::array<Symbol, 48> kSymbols = {{
    {"a", "A", SymbolKind::Letter},  {"b", "B", SymbolKind::Letter},  {"c", "C", SymbolKind::Letter},
    {"d", "D", SymbolKind::Letter},  {"e", "E", SymbolKind::Letter},  {"f", "F", SymbolKind::Letter},
    {"g", "G", SymbolKind::Letter},  {"h", "H", SymbolKind::Letter},  {"i", "I", SymbolKind::Letter},
    {"j", "J", SymbolKind::Letter},  {"k", "K", SymbolKind::Letter},  {"l", "L", SymbolKind::Letter},
    {"m", "M", SymbolKind::Letter},  {"n", "N", SymbolKind::Letter},  {"o", "O", SymbolKind::Letter},
    {"p", "P", SymbolKind::Letter},  {"q", "Q", SymbolKind::Letter},  {"r", "R", SymbolKind::Letter},
    {"s", "S", SymbolKind::Letter},  {"t", "T", SymbolKind::Letter},  {"u", "U", SymbolKind::Letter},
    {"v", "V", SymbolKind::Letter},  {"w", "W", SymbolKind::Letter},  {"x", "X", SymbolKind::Letter},
    {"y", "Y", SymbolKind::Letter},  {"z", "Z", SymbolKind::Letter},  {"\xC3\xA6", "\xC3\x86", SymbolKind::Letter},
    {"\xC3\xB8", "\xC3\x98", SymbolKind::Letter},  {"\xC3\xA5", "\xC3\x85", SymbolKind::Letter},
    {"\xC3\xA9", "\xC3\x89", SymbolKind::Letter},
    {"0", "", SymbolKind::Digit},    {"1", "", SymbolKind::Digit},    {"2", "", SymbolKind::Digit},
    {"3", "", SymbolKind::Digit},    {"4", "", SymbolKind::Digit},    {"5", "", SymbolKind::Digit},
    {"6", "", SymbolKind::Digit},    {"7", "", SymbolKind::Digit},    {"8", "", SymbolKind::Digit},
    {"9", "", SymbolKind::Digit},
    {".", "", SymbolKind::Mark},     {",", "", SymbolKind::Mark},     {"?", "", SymbolKind::Mark},
    {"!", "", SymbolKind::Mark},     {":", "", SymbolKind::Mark},     {"-", "", SymbolKind::Mark},
    {"'", "", SymbolKind::Mark},
    {"", "", SymbolKind::Shift},
}};

inline constexpr int kShift = 47;

inline constexpr double symbol_hz(int symbol) { return kBaseHz + kStepHz * symbol; }

inline constexpr std::int64_t ms_to_samples(double ms, int rate = kSampleRate) {
  return static_cast<std::int64_t>(ms * rate / 1000.0 + 0.5);
}

// True for the marks that end a sentence: the encoder leaves a sentence gap after them.
inline constexpr bool ends_sentence(int symbol) { return symbol == 40 || symbol == 42 || symbol == 43; }

}  // namespace transcribe::tone
