/*
 * Keeps one secret string in the system's credential store, spread over as many entries as its
 * length needs, and keeps the session record as JSON on top of that. Writing runs from piece 0
 * upwards and then removes what a longer earlier value left behind. Reading goes on while the
 * pieces are full, and deleting until one is not found. No count of pieces is stored, so both rely
 * on the pieces lying without a gap from 0. Only load_stored_session looks at what the bytes mean.
 */
#include "2_tools/konto/store.hpp"

#include <array>

#include <fmt/core.h>

#include "platform/credentials.hpp"
#include "1_ground/env/portable.hpp"
#include "base/json.hpp"
#include "base/log.hpp"

namespace base::json {

// Used for reading as well as writing the record. Renaming the "refresh_token" key would leave
// records already stored without a usable token, and load_stored_session deletes such records.
template <>
struct RecordDesc<kvisl::konto::StoredSession> {
  using T = kvisl::konto::StoredSession;
  static constexpr std::string_view name = "StoredSession";
  static constexpr auto fields = field_list(field("v", &T::v), field("refresh_token", &T::refresh_token),
                                                 field("user_id", &T::user_id), field("email", &T::email),
                                                 field("provider", &T::provider));
};

}  // namespace base::json

namespace kvisl::konto {

namespace {

enum class Op { Write, Read, Delete };

std::string failure_text(Op op, std::uint32_t error) {
  const std::string_view what = op == Op::Write ? "write" : op == Op::Read ? "read" : "delete";
  return fmt::format("credential {} failed ({})", what, hresult_from_error(error));
}

}  // namespace

// Zero stays 0; of any other number only the low 16 bits survive. Error 1168 is 0x490, gives
// 0x80070490 and reads as -2147023728 once signed.
std::int32_t hresult_from_error(std::uint32_t error) {
  const std::uint32_t hresult = error > 0 ? (0x80070000u | (error & 0xFFFFu)) : error;
  return static_cast<std::int32_t>(hresult);
}

// Only the address of `system` is kept, so the system store must outlive the entry and its copies.
CredentialEntry::CredentialEntry(std::string target, std::string user, std::string label,
                                 platform::CredentialStore& system)
    : target_(std::move(target)), user_(std::move(user)), label_(std::move(label)), system_(&system) {}

std::string CredentialEntry::piece_target(std::size_t i) const {
  return i == 0 ? target_ : fmt::format("{}#{}", target_, i);
}

base::Result<std::optional<std::string>, std::string> CredentialEntry::read_secret() {
  auto first = system_->read(target_);
  if (!first) {
    // Only a missing piece 0 means that nothing is stored. An empty value that was written comes
    // back as an empty string instead.
    if (first.error() == platform::kErrorNotFound) return std::optional<std::string>();
    return base::err(failure_text(Op::Read, first.error()));
  }
  std::string value = std::move(*first);
  std::size_t last = value.size();
  // A full piece may have a next one; its absence ends a value whose length is a multiple of 2560.
  for (std::size_t i = 1; last == kPieceBytes; ++i) {
    auto piece = system_->read(piece_target(i));
    if (!piece) {
      if (piece.error() == platform::kErrorNotFound) break;
      // Any other error fails the whole read: the pieces gathered so far are dropped, not returned
      // as a shorter value.
      return base::err(failure_text(Op::Read, piece.error()));
    }
    // This size decides whether the loop goes on. A value of 5,000 bytes comes as 2,560 and 2,440,
    // and the second piece ends it without a look at "#2".
    last = piece->size();
    value += *piece;
  }
  return std::optional<std::string>(std::move(value));
}

base::Result<void, std::string> CredentialEntry::write_secret(std::string_view bytes) {
  std::size_t count = 0;
  // The body runs once even for empty input, so an empty value still gets its piece 0. With 5,120
  // bytes the loop stops at count 2, and delete_from(2) clears an old "#2"; left there, it would
  // be read as part of this value, because piece 1 is full.
  do {
    const std::size_t at = count * kPieceBytes;
    platform::Credential piece{piece_target(count), user_, label_, std::string(bytes.substr(at, kPieceBytes))};
    // The pieces written before a failure stay as written.
    if (auto written = system_->write(piece); !written) return base::err(failure_text(Op::Write, written.error()));
    ++count;
  } while (count * kPieceBytes < bytes.size());
  // Pieces left from an earlier, longer value.
  return delete_from(count);
}

base::Result<void, std::string> CredentialEntry::delete_secret() { return delete_from(0); }

base::Result<void, std::string> CredentialEntry::delete_from(std::size_t k) {
  for (std::size_t i = k;; ++i) {
    auto removed = system_->remove(piece_target(i));
    if (removed) continue;
    if (removed.error() == platform::kErrorNotFound) return {};
    return base::err(failure_text(Op::Delete, removed.error()));
  }
}

CredentialEntry credential_entry(std::string_view identifier, std::string_view user, std::string_view label,
                                 platform::CredentialStore* system) {
  return CredentialEntry(fmt::format("{}/{}", identifier, user), std::string(user), std::string(label),
                         system ? *system : platform::credential_store());
}

std::unique_ptr<CredentialStore> account_credential_store(platform::CredentialStore* system) {
  return std::make_unique<CredentialEntry>(credential_entry(vimse::kAppIdentifier, kAccountUser, kAccountLabel, system));
}

std::unique_ptr<CredentialStore> calendar_credential_store(platform::CredentialStore* system) {
  return std::make_unique<CredentialEntry>(
      credential_entry(vimse::kAppIdentifier, kCalendarUser, kCalendarLabel, system));
}

std::string_view auth_provider_name(AuthProvider provider) { return base::json::enum_name(provider); }

std::string stored_session_json(const StoredSession& session) { return base::json::to_string(session); }

base::Result<std::optional<StoredSession>, std::string> load_stored_session(CredentialStore& store) {
  auto bytes = store.read_secret();
  // A failing store is passed on as an error and deletes nothing, so the session can still be
  // loaded later.
  if (!bytes) return base::err(std::move(bytes).error());
  if (!*bytes) return std::optional<StoredSession>();
  auto record = base::json::from_str<StoredSession>(**bytes);
  // A record with another version, such as `v` 2, is treated like broken JSON: it goes, and the
  // user has to sign in again.
  if (record && record->v == 1 && !record->refresh_token.empty()) return std::optional<StoredSession>(std::move(*record));
  base::log::warn(kStoreLogTarget, "konto: the stored session could not be read; signing out");
  // If the unusable record cannot be deleted, the caller gets the error instead of a signed-out
  // answer.
  if (auto deleted = store.delete_secret(); !deleted) return base::err(std::move(deleted).error());
  return std::optional<StoredSession>();
}

base::Result<void, std::string> save_stored_session(CredentialStore& store, const StoredSession& session) {
  return store.write_secret(stored_session_json(session));
}

base::Result<void, std::string> delete_stored_session(CredentialStore& store) { return store.delete_secret(); }

}  // namespace kvisl::konto
