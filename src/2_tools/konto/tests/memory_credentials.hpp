#pragma once
// A credential store that keeps the session in memory, for tests that sign the process's account
// in without a keyring.
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace kvisl::konto::test_support
