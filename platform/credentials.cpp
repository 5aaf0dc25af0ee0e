#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include "base/log.hpp"

namespace platform {
namespace {

constexpr std::string_view kCredentialsLogTarget = "platform::credentials";

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "kvisla.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

// The Windows error number closest to what the service said.
std::uint32_t error_number(const GError* error) {
  if (!error) return kErrorNoSuchLogonSession;
  if (error->domain == SECRET_ERROR) {
    if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return kErrorNotFound;
    if (error->code == SECRET_ERROR_IS_LOCKED) return kErrorAccessDenied;
  }
  if (error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_ACCESS_DENIED) return kErrorAccessDenied;
  if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return kErrorCancelled;
  // The service went away or never answered: as with no credential session at all.
  return kErrorNoSuchLogonSession;
}

struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory

CredentialResult MemoryCredentialStore::write(const Credential& credential) {
  if (credential.blob.size() > kMaxCredentialBlobBytes) return base::err(kErrorInvalidParameter);
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(credential.target, credential);
  return {};
}

base::Result<std::string, std::uint32_t> MemoryCredentialStore::read(std::string_view target) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(target);
  if (it == entries_.end()) return base::err(kErrorNotFound);
  return it->second.blob;
}

CredentialResult MemoryCredentialStore::remove(std::string_view target) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(target);
  if (it == entries_.end()) return base::err(kErrorNotFound);
  entries_.erase(it);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Secret Service

namespace {

// Set once, by the connection that the process's store is chosen with.
std::optional<MemoryOnlyReason>& memory_only_reason() {
  static std::optional<MemoryOnlyReason> reason;
  return reason;
}

}  // namespace

std::unique_ptr<SecretServiceCredentialStore> SecretServiceCredentialStore::connect() {
  ErrorHolder error;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
  if (!service) {
    base::log::info(kCredentialsLogTarget, "credentials: no Secret Service ({}); secrets stay in memory",
                    error.error ? error.error->message : "no answer");
    memory_only_reason() = MemoryOnlyReason::NoService;
    return nullptr;
  }
  // A bus without a keyring answers only the first call: ask for something to be sure.
  SecretValue* probe = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error.error, "target",
                                                          "kvisla-probe", nullptr);
  if (probe) secret_value_unref(probe);
  if (error.error) {
    base::log::info(kCredentialsLogTarget, "credentials: the Secret Service does not answer ({}); secrets stay in memory",
                    error.error->message);
    memory_only_reason() = MemoryOnlyReason::NoAnswer;
    g_object_unref(service);
    return nullptr;
  }
  return std::unique_ptr<SecretServiceCredentialStore>(new SecretServiceCredentialStore(service));
}

SecretServiceCredentialStore::~SecretServiceCredentialStore() {
  if (service_) g_object_unref(static_cast<SecretService*>(service_));
}

CredentialResult SecretServiceCredentialStore::write(const Credential& credential) {
  if (credential.blob.size() > kMaxCredentialBlobBytes) return base::err(kErrorInvalidParameter);
  const std::string target(credential.target);
  const std::string label = credential.comment.empty() ? target : credential.comment;
  SecretValue* value = secret_value_new(credential.blob.data(), static_cast<gssize>(credential.blob.size()),
                                        "application/octet-stream");
  ErrorHolder error;
  const gboolean ok = secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                        value, nullptr, &error.error, "target", target.c_str(),
                                                        nullptr);
  secret_value_unref(value);
  if (!ok) return base::err(error_number(error.error));
  return {};
}

base::Result<std::string, std::uint32_t> SecretServiceCredentialStore::read(std::string_view target_view) {
  const std::string target(target_view);
  ErrorHolder error;
  SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error.error, "target",
                                                          target.c_str(), nullptr);
  if (!value) return base::err(error.error ? error_number(error.error) : kErrorNotFound);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string blob(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  return blob;
}

CredentialResult SecretServiceCredentialStore::remove(std::string_view target_view) {
  const std::string target(target_view);
  ErrorHolder error;
  const gboolean removed =
      secret_password_clear_sync(credential_schema(), nullptr, &error.error, "target", target.c_str(), nullptr);
  if (error.error) return base::err(error_number(error.error));
  if (!removed) return base::err(kErrorNotFound);
  return {};
}

CredentialStore& credential_store() {
  static CredentialStore* store = []() -> CredentialStore* {
    if (auto service = SecretServiceCredentialStore::connect()) return service.release();
    return new MemoryCredentialStore();
  }();
  return *store;
}

std::optional<MemoryOnlyReason> credential_store_memory_only() {
  if (credential_store().kind() != "memory") return std::nullopt;
  return memory_only_reason().value_or(MemoryOnlyReason::NoService);
}

// ---------------------------------------------------------------------------------------------
// Simulated

void SimulatedCredentialStore::fail(Op op, std::uint32_t error, int times) {
  std::lock_guard lock(mutex_);
  failures_[op] = Failure{error, times};
}

void SimulatedCredentialStore::clear_failures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

std::uint32_t SimulatedCredentialStore::take_failure(Op op) {
  auto it = failures_.find(op);
  if (it == failures_.end() || it->second.times == 0) return 0;
  if (it->second.times > 0) --it->second.times;
  return it->second.error;
}

CredentialResult SimulatedCredentialStore::write(const Credential& credential) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{Op::Write, credential.target});
  if (auto error = take_failure(Op::Write)) return base::err(error);
  if (credential.blob.size() > kMaxCredentialBlobBytes) return base::err(kErrorInvalidParameter);
  entries_.insert_or_assign(credential.target, credential);
  return {};
}

base::Result<std::string, std::uint32_t> SimulatedCredentialStore::read(std::string_view target) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{Op::Read, std::string(target)});
  if (auto error = take_failure(Op::Read)) return base::err(error);
  auto it = entries_.find(target);
  if (it == entries_.end()) return base::err(kErrorNotFound);
  return it->second.blob;
}

CredentialResult SimulatedCredentialStore::remove(std::string_view target) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{Op::Remove, std::string(target)});
  if (auto error = take_failure(Op::Remove)) return base::err(error);
  auto it = entries_.find(target);
  if (it == entries_.end()) return base::err(kErrorNotFound);
  entries_.erase(it);
  return {};
}

std::vector<SimulatedCredentialStore::Call> SimulatedCredentialStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void SimulatedCredentialStore::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::optional<Credential> SimulatedCredentialStore::peek(std::string_view target) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(target);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> SimulatedCredentialStore::targets() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [target, credential] : entries_) out.push_back(target);
  return out;
}

}  // namespace platform
