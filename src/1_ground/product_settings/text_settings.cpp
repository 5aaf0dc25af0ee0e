/*
 * Converts between the per-kind style rows and the four-choice short form, and maps style and
 * level names through the same enum names as the JSON form. Rows are resolved into choices with
 * their fallbacks, and choices are written back into the rows. Writing back does not check the
 * choices, so slik_skriver_du_refusal has to be asked first.
 */
#include "1_ground/product_settings/text_settings.hpp"

#include "1_ground/product_settings/text_settings_json.hpp"

namespace kvisl {

std::optional<TextStyle> text_style_from_name(std::string_view name) {
  return base::json::enum_from_name<TextStyle>(name);
}

std::string_view text_style_name(TextStyle style) { return base::json::enum_name(style); }

std::string_view text_level_name(TextLevel level) { return base::json::enum_name(level); }

SlikSkriverDu slik_skriver_du_of(const TextSettings& text) {
  const CategoryOverrides& rows = text.per_category;
  const auto mild = [](TextStyle s) { return s == TextStyle::HeltUformell ? TextStyle::Uformell : s; };
  SlikSkriverDu out;
  // With chat at HeltUformell and both chat rows at none, meldinger gives HeltUformell while
  // jobbchat is softened to Uformell.
  out.meldinger = rows.meldinger.style.value_or(rows.chat.style.value_or(text.default_style));
  out.jobbchat = mild(rows.jobbchat.style.value_or(rows.chat.style.value_or(text.default_style)));
  out.epost = mild(rows.epost.style.value_or(text.default_style));
  out.ki_og_andre = mild(rows.annet.style.value_or(text.default_style));
  return out;
}

std::optional<std::string_view> slik_skriver_du_refusal(const SlikSkriverDu& choices) {
  if (choices.jobbchat == TextStyle::HeltUformell) return "jobbchat";
  if (choices.epost == TextStyle::HeltUformell) return "epost";
  if (choices.ki_og_andre == TextStyle::HeltUformell) return "ki_og_andre";
  return std::nullopt;
}

void apply_slik_skriver_du(TextSettings& text, const SlikSkriverDu& choices) {
  CategoryOverrides& rows = text.per_category;
  rows.meldinger.style = choices.meldinger;
  rows.jobbchat.style = choices.jobbchat;
  rows.epost.style = choices.epost;
  // One choice fills three rows, and slik_skriver_du_of reads it back from annet, so the three
  // must be set together.
  rows.ki_og_terminal.style = choices.ki_og_andre;
  rows.dokument.style = choices.ki_og_andre;
  rows.annet.style = choices.ki_og_andre;
  text.slik_skriver_du_valgt = true;
}

}  // namespace kvisl
