#pragma once
// The user's languages as the operating system reports them, as locale tags (nb-NO, en-US).
//
// Two lists, as the desktop systems keep them: the languages the user prefers, which reading may
// fail or leave empty, and the languages of the user interface, the fallback. On Linux both come
// from the locale environment; tests hand in any lists or a failure.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace platform {

class SystemLanguageSource {
 public:
  virtual ~SystemLanguageSource() = default;
  // Most preferred first; the error is a text for the user's log.
  virtual base::Result<std::vector<std::string>, std::string> preferred_languages() const = 0;
  virtual std::vector<std::string> display_languages() const = 0;
};

// The source of this system: the locale environment of the process.
const SystemLanguageSource& system_language_source();

// Reads an environment variable; nullptr when unset. Lets tests feed a made-up environment.
using EnvLookup = std::function<const char*(const char* name)>;

// The locale source over a given environment lookup:
//  - preferred: the entries of LANGUAGE (a colon-separated list), then the locale that names the
//    messages (the first of LC_ALL, LC_MESSAGES, LANG that is set and not empty);
//  - display: that locale alone.
// Entries become tags ("nb_NO.UTF-8@euro" -> "nb-NO"); "C", "POSIX" and text that is not valid
// UTF-8 are skipped, and a tag already listed is not repeated.
class LocaleLanguageSource final : public SystemLanguageSource {
 public:
  explicit LocaleLanguageSource(EnvLookup lookup) : lookup_(std::move(lookup)) {}
  base::Result<std::vector<std::string>, std::string> preferred_languages() const override;
  std::vector<std::string> display_languages() const override;

 private:
  EnvLookup lookup_;
};

// "nb_NO.UTF-8" -> "nb-NO"; empty for "C", "POSIX" or an entry with no language.
std::string locale_to_tag(std::string_view locale);

// A source that answers with what the test gives it.
class SimulatedLanguageSource final : public SystemLanguageSource {
 public:
  static SimulatedLanguageSource with_preferred(std::vector<std::string> preferred,
                                                std::vector<std::string> display = {});
  static SimulatedLanguageSource failing(std::string error, std::vector<std::string> display = {});

  base::Result<std::vector<std::string>, std::string> preferred_languages() const override;
  std::vector<std::string> display_languages() const override { return display_; }

 private:
  SimulatedLanguageSource() = default;
  std::vector<std::string> preferred_;
  std::string error_;
  bool fails_ = false;
  std::vector<std::string> display_;
};

}  // namespace platform
