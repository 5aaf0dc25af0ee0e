#pragma once
// «Send» of the feedback form: the user's message, with an optional contact, goes as one
// anonymous report to the hosted back end's function `/functions/v1/feedback`. Instead of
// account data it carries a stable installation identity (a random id and the SHA-256 of a random
// secret, kept in `feedback-install.json` in the data folder) and a few facts about the machine.
// The secret itself, the sign-in and any log text never leave the computer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl {

inline constexpr std::string_view kFeedbackTarget = "vimse_app_lib::kvisl::feedback";
inline constexpr std::string_view kIdentityFile = "feedback-install.json";
inline constexpr std::string_view kFeedbackBoundary = "kvisla-tilbakemelding-7f3a9c";

struct Identity {
  std::string install_id;      // a UUID's canonical text
  std::string install_secret;  // 64 lower-case hex digits; only its hash is sent
  friend bool operator==(const Identity&, const Identity&) = default;
};

struct FeedbackDiag {
  std::string app_version;
  std::string os;  // "Windows " and major.minor.build, or "Windows Unknown"
  std::string chip;
  std::uint32_t ram_gb = 0;
  std::string locale;
};

// Where and how the report goes. The command uses the build's (the back end's project address and
// the access token of the build setting KVISLA_FEEDBACK_TOKEN) unless the application manages one.
struct FeedbackConfig {
  std::string url;
  std::string token;  // the `x-kvisla-beta` header; a build without one cannot send
  const base::Clock* clock = nullptr;
  base::Nanos timeout = std::chrono::seconds(20);
};
FeedbackConfig default_feedback_config();

// Whether a stored identity may be used: an id of five hex groups (8-4-4-4-12, either case) and a
// secret of 64 lower-case hex digits.
bool identity_is_valid(const Identity& identity);
// Reads the identity, or makes a new one (logged when an unreadable one is replaced). Calls are
// serialised, so two first calls end with one identity. A new file is written atomically, mode 0600.
base::Result<Identity, std::error_code> load_or_create_identity(const std::filesystem::path& data_dir);

// Whole characters from the start while their UTF-16 length stays within `limit`.
std::string clip_to_utf16_units(std::string_view text, std::size_t limit);
// The report document (keys in byte order, compact); nothing when the trimmed message is empty.
std::optional<std::string> build_feedback_meta(const Identity& identity, std::string_view melding,
                                               std::string_view kontakt, const FeedbackDiag& diag);
// The multipart/form-data body with its one part `meta`.
std::string feedback_body(std::string_view meta);
FeedbackDiag collect_feedback_diag(shell::App& app);

// The command's work with a given configuration: the reference, or `tom`, `nett`, `grense`,
// `avvist` or `server`.
base::Task<base::Result<std::string, std::string>> send_feedback(shell::App& app, std::string melding,
                                                                 std::string kontakt, FeedbackConfig config);
base::Task<base::Result<std::string, std::string>> kvisl_send_tilbakemelding(shell::App& app, std::string melding,
                                                                             std::string kontakt);

}  // namespace kvisl

template <>
struct base::json::RecordDesc<kvisl::Identity> {
  using T = kvisl::Identity;
  static constexpr std::string_view name = "Identity";
  static constexpr auto fields =
      field_list(field("install_id", &T::install_id), field("install_secret", &T::install_secret));
};
