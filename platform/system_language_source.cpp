/*
 * Turns locale names from the environment into language tags, and answers for a simulated source
 * from stored lists. LocaleLanguageSource reads the variables anew at each call and passes every
 * name through add_tag, which checks, converts and drops repeats. Both of its lists end with
 * messages_locale, so the display language is also the last candidate among the preferred ones.
 */
#include "platform/system_language_source.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/unicode.hpp"

namespace platform {

namespace {

const char* process_env(const char* name) { return std::getenv(name); }

void add_tag(std::vector<std::string>& out, std::string_view locale) {
  if (!base::unicode::is_valid_utf8(locale)) return;
  std::string tag = locale_to_tag(locale);
  if (tag.empty()) return;
  // The first mention keeps its place, as order is preference. Only equal tags count as repeats:
  // "nb" and "nb-NO" both stay.
  if (std::find(out.begin(), out.end(), tag) == out.end()) out.push_back(std::move(tag));
}

// The locale the messages are shown in: LC_ALL overrides LC_MESSAGES, which overrides LANG.
std::string_view messages_locale(const EnvLookup& lookup) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = lookup(name);
    // An empty value counts as unset, so an empty LC_ALL lets LC_MESSAGES decide.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

const SystemLanguageSource& system_language_source() {
  static const LocaleLanguageSource source(process_env);
  return source;
}

std::string locale_to_tag(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  // The codeset is already cut off, so "C.UTF-8" is skipped like "C", and ".UTF-8" leaves an empty
  // name.
  if (name.empty() || name == "C" || name == "POSIX") return {};
  std::string tag(name);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

base::Result<std::vector<std::string>, std::string> LocaleLanguageSource::preferred_languages() const {
  std::vector<std::string> out;
  if (const char* list = lookup_("LANGUAGE"); list != nullptr) {
    std::string_view rest = list;
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      add_tag(out, rest.substr(0, colon));
      // Needed to end the loop: npos + 1 wraps to 0, which would remove nothing and read the last
      // entry forever.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  add_tag(out, messages_locale(lookup_));
  return out;
}

std::vector<std::string> LocaleLanguageSource::display_languages() const {
  std::vector<std::string> out;
  add_tag(out, messages_locale(lookup_));
  return out;
}

SimulatedLanguageSource SimulatedLanguageSource::with_preferred(std::vector<std::string> preferred,
                                                                std::vector<std::string> display) {
  SimulatedLanguageSource s;
  s.preferred_ = std::move(preferred);
  s.display_ = std::move(display);
  return s;
}

SimulatedLanguageSource SimulatedLanguageSource::failing(std::string error, std::vector<std::string> display) {
  SimulatedLanguageSource s;
  s.fails_ = true;
  s.error_ = std::move(error);
  s.display_ = std::move(display);
  return s;
}

base::Result<std::vector<std::string>, std::string> SimulatedLanguageSource::preferred_languages() const {
  if (fails_) return base::err(error_);
  return preferred_;
}

}  // namespace platform
