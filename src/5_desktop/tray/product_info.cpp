/*
 * Reads text fields out of the JSON document linked into the executable and builds the mail link
 * for support from two of them. Lookups never fail loudly: broken JSON, a missing key and a value
 * of another type all give the empty text. Opening the link needs an opener among the app's
 * services, and its absence is an error of its own.
 */
#include "5_desktop/tray/product_info.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "shell/services.hpp"

namespace vimse::tray {

namespace embedded {
std::string_view product_json();
}

std::string_view product_info_document() { return embedded::product_json(); }

std::string product_info_field_of(std::string_view document, std::string_view key) {
  auto parsed = base::json::parse(document);
  if (!parsed || !parsed->is_object()) return {};
  const base::json::Value* value = parsed->find(key);
  if (value == nullptr || !value->is_string()) return {};
  return value->as_string();
}

std::string product_info_field(std::string_view key) { return product_info_field_of(product_info_document(), key); }

std::string contact_mail_link(std::string_view address, std::string_view name) {
  // Every byte but the unreserved ones is escaped, so a "&" or "#" in the name cannot end the
  // subject or start another header of the link.
  std::string subject;
  // Unsigned, so bytes above 0x7F format as two hex digits: "ø" is the bytes C3 B8 in UTF-8 and
  // becomes "%C3%B8", where a signed char would be negative.
  for (unsigned char c : name) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
                            c == ')';
    if (unreserved)
      subject.push_back(static_cast<char>(c));
    else
      subject += fmt::format("%{:02X}", c);
  }
  return fmt::format("mailto:{}?subject={}", address, subject);
}

base::Result<void, std::string> open_contact_mail(shell::App& app) {
  const std::string link = contact_mail_link(product_info_field("supportEmail"), product_info_field("name"));
  auto opener = shell::service<shell::Opener>(app);
  if (!opener) return base::err(std::string("no opener is available"));
  return opener->open_url(link);
}

}  // namespace vimse::tray
