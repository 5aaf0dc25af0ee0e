/*
 * Recognises Chinese language codes and rewrites a transcript with the converter that fits its
 * kind and the wanted script. The kind found by the first function is an input of the second,
 * where it matters only for simplified output. Each case without a converter returns the text
 * unchanged, so a caller gets no sign of a failure.
 */
#include "2_tools/audio_toolkit/text/chinese.hpp"

#include "base/ascii.hpp"
#include "2_tools/audio_toolkit/text/chinese_script.hpp"

namespace vimse::audio_toolkit {

std::optional<ChineseTextKind> chinese_text_kind(std::string_view language) {
  // Without a separator find_first_of() gives npos and the whole code is kept. "zh-TW" becomes
  // "zh", while "zho" or an empty code matches neither kind.
  const std::string primary = base::ascii_lower(language.substr(0, language.find_first_of("-_")));
  if (primary == "zh") return ChineseTextKind::Mandarin;
  if (primary == "yue") return ChineseTextKind::Cantonese;
  return std::nullopt;
}

std::string convert_chinese_script(std::string_view text, ChineseTextKind kind, ChineseScript script) {
  ChineseConversion conversion;
  switch (script) {
    case ChineseScript::AsTranscribed: return std::string(text);
    case ChineseScript::Simplified:
      conversion = kind == ChineseTextKind::Mandarin ? ChineseConversion::TraditionalTwToSimplified
                                                      : ChineseConversion::TraditionalHkToSimplified;
      break;
    case ChineseScript::TraditionalTw: conversion = ChineseConversion::SimplifiedToTraditionalTw; break;
    case ChineseScript::TraditionalHk: conversion = ChineseConversion::SimplifiedToTraditionalHk; break;
    default: return std::string(text);
  }
  const ChineseConverter* converter = chinese_converter(conversion);
  if (converter == nullptr) return std::string(text);
  return converter->convert(text);
}

}  // namespace vimse::audio_toolkit
