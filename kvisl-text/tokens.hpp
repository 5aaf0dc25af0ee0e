#pragma once
// Token-level services of the normaliser that the application's transcription paths call
// directly.
#include <string_view>

namespace kvisl_text {

// Whether a transcript is nothing but a phrase the speech engine invents during silence
// ("Takk for at du så på videoen.", subtitle credits, "abonner på kanalen", ...), or nothing but
// punctuation. Punctuation, symbols and "_" count as blanks; the phrases may repeat, separated by
// single blanks, in any letter case. A text of blanks only is not one.
bool is_silence_phrase(std::string_view text);

}  // namespace kvisl_text
