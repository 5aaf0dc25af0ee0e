#pragma once
// The system's credential store: secret blobs kept under target names, outside every file of the
// application. Failures are Windows error numbers, as the callers expect them (1168 for a target
// that holds nothing). On Linux the Secret Service keeps the secrets when the session offers it;
// otherwise they live in memory for the run and are gone at exit. Never a file in clear.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace platform {

// Windows error numbers (GetLastError values) that the stores report.
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorNotFound = 1168;
inline constexpr std::uint32_t kErrorCancelled = 1223;
inline constexpr std::uint32_t kErrorNoSuchLogonSession = 1312;

// The largest blob one credential holds; longer secrets are the caller's to split.
inline constexpr std::size_t kMaxCredentialBlobBytes = 2560;

struct Credential {
  std::string target;     // the name the credential is found by
  std::string user_name;
  std::string comment;    // a label the user may see in the system's credential manager
  std::string blob;       // the secret bytes, at most kMaxCredentialBlobBytes
};

using CredentialResult = base::Result<void, std::uint32_t>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Creates or replaces the credential of the target; a blob beyond the limit is
  // kErrorInvalidParameter.
  virtual CredentialResult write(const Credential& credential) = 0;
  // The blob of the target; kErrorNotFound when it holds nothing.
  virtual base::Result<std::string, std::uint32_t> read(std::string_view target) = 0;
  // kErrorNotFound when the target holds nothing.
  virtual CredentialResult remove(std::string_view target) = 0;
  // "memory" or "secret-service", for the start-up log.
  virtual std::string_view kind() const = 0;
};

// Secrets for the run only.
class MemoryCredentialStore final : public CredentialStore {
 public:
  CredentialResult write(const Credential& credential) override;
  base::Result<std::string, std::uint32_t> read(std::string_view target) override;
  CredentialResult remove(std::string_view target) override;
  std::string_view kind() const override { return "memory"; }

 private:
  std::mutex mutex_;
  std::map<std::string, Credential, std::less<>> entries_;
};

// The desktop session's Secret Service, in its default collection. It keeps the target, the
// comment (as the item's label) and the blob. connect() gives nothing when the session has no bus
// or no service answers on it.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  static std::unique_ptr<SecretServiceCredentialStore> connect();
  ~SecretServiceCredentialStore() override;
  CredentialResult write(const Credential& credential) override;
  base::Result<std::string, std::uint32_t> read(std::string_view target) override;
  CredentialResult remove(std::string_view target) override;
  std::string_view kind() const override { return "secret-service"; }

 private:
  explicit SecretServiceCredentialStore(void* service) : service_(service) {}
  void* service_;  // the session's SecretService, held for the store's life
};

// The process's store, chosen on first use: the Secret Service when it answers, else memory.
CredentialStore& credential_store();

// Why the process's store keeps its secrets in memory only: the session has no Secret Service, or
// one that does not answer. None when the Secret Service keeps them.
enum class MemoryOnlyReason : std::uint8_t { NoService, NoAnswer };
std::optional<MemoryOnlyReason> credential_store_memory_only();

// A store in memory that tests drive: any operation can be made to fail with a chosen Windows
// error number, and every call is recorded.
class SimulatedCredentialStore final : public CredentialStore {
 public:
  enum class Op { Write, Read, Remove };
  struct Call {
    Op op;
    std::string target;
    friend bool operator==(const Call&, const Call&) = default;
  };

  // The next `times` calls of the operation fail with `error` (times < 0: every call).
  void fail(Op op, std::uint32_t error, int times = -1);
  void clear_failures();

  CredentialResult write(const Credential& credential) override;
  base::Result<std::string, std::uint32_t> read(std::string_view target) override;
  CredentialResult remove(std::string_view target) override;
  std::string_view kind() const override { return "simulated"; }

  std::vector<Call> calls() const;
  void clear_calls();
  // The stored credential as it stands, without recording a call.
  std::optional<Credential> peek(std::string_view target) const;
  std::vector<std::string> targets() const;

 private:
  // The error to fail this call with, or 0.
  std::uint32_t take_failure(Op op);

  mutable std::mutex mutex_;
  std::map<std::string, Credential, std::less<>> entries_;
  struct Failure {
    std::uint32_t error;
    int times;
  };
  std::map<Op, Failure> failures_;
  std::vector<Call> calls_;
};

}  // namespace platform
