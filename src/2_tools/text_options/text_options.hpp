#pragma once
// The text options of one dictation: the text settings resolved for the kind of application the
// text goes into, as one flat value for the text normaliser, polish and cloud dictation; and the
// chat message style applied to a finished transcript.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "1_ground/env/app_kind.hpp"
#include "1_ground/product_settings/text_settings.hpp"

namespace kvisl {

// How the text normaliser lays the text out. NoLayout is for AI assistants, terminals and code
// editors.
enum class LayoutKind : std::uint8_t {
  NoLayout = 0,
  EmailLayout = 1,
  ChatLayout = 2,
  DocumentLayout = 3,
  GeneralLayout = 4,
};

// The defaults are those of the default text settings for the kind Annet.
struct TextOptions {
  Skriftform skriftform = Skriftform::Bokmal;
  // The stored format choices, with `small_numbers_as_words` resolved for the kind.
  FormatOptions format;
  bool message_layout = true;
  Bokmalsform bokmalsform = Bokmalsform::Moderat;
  TextStyle style = TextStyle::Noytral;  // never HeltUformell: that counts as Uformell here
  TextLevel level = TextLevel::L3;
  LayoutKind layout_kind = LayoutKind::GeneralLayout;

  friend bool operator==(const TextOptions&, const TextOptions&) = default;
};

// The options of `text` for one kind: the kind's row, for the two chat kinds then the `chat`
// row, then the defaults of the record.
TextOptions text_options_for(const TextSettings& text, vimse::AppKind kind);

// The chat message style, the last step of a transcript's text: for the kind Meldinger at level
// L3 and above, `uformell` drops the full stop that ends a line, and `helt_uformell` also writes
// each sentence's first word in lower case and drops every sentence-ending full stop. Any other
// kind, level or style gives the text back unchanged.
std::string apply_text_settings(std::string text, const TextSettings& settings, vimse::AppKind kind);

// Whether the full stop at this byte position ends a sentence, rather than belonging to an
// abbreviation that goes on with it (the abbreviation list's one rule: «kl.», «f.eks.» never end
// one, «osv.» and «5 kr.» do before a capital), a number or an ellipsis. False when the byte there
// is not a full stop.
bool is_sentence_end(std::string_view text, std::size_t pos);

}  // namespace kvisl
