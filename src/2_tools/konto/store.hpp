#pragma once
// The signed-in session's home across restarts: one secret value per entry in the system's
// credential store, cut into pieces of 2,560 bytes ("target", "target#1", ...), and the session
// record kept in the account's entry. Every failure is a text; the store keeps no state and logs
// nothing but an unreadable record.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <array>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace platform {
class CredentialStore;
}

namespace kvisl::konto {

inline constexpr std::string_view kStoreLogTarget = "vimse_app_lib::kvisl::konto::store";

// One secret value.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // None when nothing is stored.
  virtual base::Result<std::optional<std::string>, std::string> read_secret() = 0;
  // Replaces what was stored.
  virtual base::Result<void, std::string> write_secret(std::string_view bytes) = 0;
  // Deleting what is not there is success.
  virtual base::Result<void, std::string> delete_secret() = 0;
};

inline constexpr std::size_t kPieceBytes = 2560;

// The system credential store's entry: generic credentials under "target" and "target#i".
class CredentialEntry final : public CredentialStore {
 public:
  CredentialEntry(std::string target, std::string user, std::string label, platform::CredentialStore& system);

  const std::string& target() const { return target_; }
  const std::string& user() const { return user_; }
  const std::string& label() const { return label_; }

  base::Result<std::optional<std::string>, std::string> read_secret() override;
  base::Result<void, std::string> write_secret(std::string_view bytes) override;
  base::Result<void, std::string> delete_secret() override;

 private:
  std::string piece_target(std::size_t i) const;
  // Deletes pieces from k on until one is not there.
  base::Result<void, std::string> delete_from(std::size_t k);

  std::string target_;
  std::string user_;
  std::string label_;
  platform::CredentialStore* system_;
};

// The entry whose target is identifier + "/" + user, in the given system store (the process's
// when none is given).
CredentialEntry credential_entry(std::string_view identifier, std::string_view user, std::string_view label,
                                 platform::CredentialStore* system = nullptr);

inline constexpr std::string_view kAccountUser = "konto";
inline constexpr std::string_view kAccountLabel = "Kvisla konto";
inline constexpr std::string_view kCalendarUser = "kalender";
inline constexpr std::string_view kCalendarLabel = "Kvisla kalender";

// The application's entries: the account session and the calendar connection.
std::unique_ptr<CredentialStore> account_credential_store(platform::CredentialStore* system = nullptr);
std::unique_ptr<CredentialStore> calendar_credential_store(platform::CredentialStore* system = nullptr);

// "credential write failed (-2147024891)" for error 5: the HRESULT of a Windows error number.
std::int32_t hresult_from_error(std::uint32_t error);

enum class AuthProvider : std::uint8_t { Google, Microsoft, Email, Apple };
// "google", "microsoft", "email", "apple".
std::string_view auth_provider_name(AuthProvider provider);

struct StoredSession {
  std::uint8_t v = 1;
  std::string refresh_token;
  std::string user_id;
  std::optional<std::string> email;
  AuthProvider provider = AuthProvider::Email;
  friend bool operator==(const StoredSession&, const StoredSession&) = default;
};

// The record as the entry holds it: compact JSON, keys in order, "email" null when absent.
std::string stored_session_json(const StoredSession& session);

// None: signed out. A record that cannot be used is logged, deleted and read as signed out.
base::Result<std::optional<StoredSession>, std::string> load_stored_session(CredentialStore& store);
base::Result<void, std::string> save_stored_session(CredentialStore& store, const StoredSession& session);
base::Result<void, std::string> delete_stored_session(CredentialStore& store);

}  // namespace kvisl::konto

template <>
struct base::json::EnumDesc<kvisl::konto::AuthProvider> {
  using E = kvisl::konto::AuthProvider;
  static constexpr std::string_view name = "AuthProvider";
  static constexpr std::string_view location = "src/kvisl/konto/mod:88:69";
  static constexpr std::string_view doc = " The sign-in buttons. `Email` (T41) is the code-by-mail fallback; it has\n no browser flow.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("apple", " Review 19.11 (H3): «Fortsett med Apple», the iPhone's account on the\n Mac. The same browser flow; offered only once Supabase's Apple\n provider takes the web flow ([`kvisl_auth_apple_klar`]).")};
  static constexpr std::array variants = {variant(E::Google, "google"), variant(E::Microsoft, "microsoft"),
                                          variant(E::Email, "email"), variant(E::Apple, "apple")};
};
