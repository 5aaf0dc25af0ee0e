#pragma once
// A credential store that keeps the session in memory, for tests that sign the process's account
// in without a keyring.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "2_tools/konto/mod.hpp"
#include "2_tools/konto/store.hpp"

namespace kvisl::konto::test_support {

class MemoryCredentials final : public CredentialStore {
 public:
  base::Result<std::optional<std::string>, std::string> read_secret() override { return secret_; }
  base::Result<void, std::string> write_secret(std::string_view bytes) override {
    secret_ = std::string(bytes);
    return {};
  }
  base::Result<void, std::string> delete_secret() override {
    secret_.reset();
    return {};
  }

 private:
  std::optional<std::string> secret_;
};

// The process's account with its session in memory, when this call is the first to make it: a
// session that a keyring of the machine holds never reaches a test. A renewal goes nowhere.
inline AccountState& memory_account() {
  BackendConfig backend;
  backend.base = "http://127.0.0.1:9";
  backend.key = "test-key";
  return init_account_state(AccountEnv{std::make_unique<MemoryCredentials>(), backend, nullptr});
}

}  // namespace kvisl::konto::test_support
