#pragma once
// The package identity of the running process, asked the way the system's calls answer: a length
// query first, then the name into a buffer of that many UTF-16 units. A process installed as a
// plain program has no identity and gets error 15700; that is always the answer on this system.
// Tests put a packaged identity in place, including the ways its calls can fail.
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "platform/service_slot.hpp"

namespace platform {

inline constexpr std::int32_t kErrorSuccess = 0;
inline constexpr std::int32_t kErrorInsufficientBuffer = 122;
inline constexpr std::int32_t kAppModelErrorNoPackage = 15700;

// How the process was activated, for a packaged process; the kind of a start by a startup task.
inline constexpr std::uint32_t kActivationStartupTask = 1020;

class PackageIdentity {
 public:
  virtual ~PackageIdentity() = default;
  // Both take the buffer's length in UTF-16 units (terminating NUL included) and a buffer (null
  // when the length is 0). When the buffer is too small they set *length to the units needed and
  // return kErrorInsufficientBuffer; without a package they return kAppModelErrorNoPackage.
  virtual std::int32_t current_package_family_name(std::uint32_t* length, char16_t* buffer) const = 0;
  virtual std::int32_t current_package_full_name(std::uint32_t* length, char16_t* buffer) const = 0;
  // The activation kind of this process; an error text when it cannot be read.
  virtual base::Result<std::uint32_t, std::string> activation_kind() const = 0;
};

// A plain program: no package.
class UnpackagedIdentity final : public PackageIdentity {
 public:
  std::int32_t current_package_family_name(std::uint32_t* length, char16_t* buffer) const override;
  std::int32_t current_package_full_name(std::uint32_t* length, char16_t* buffer) const override;
  base::Result<std::uint32_t, std::string> activation_kind() const override;
};

// A packaged process with the given names, for tests. `fail_fill` makes the call that fills the
// buffer fail (the length query still answers).
class PackagedIdentity final : public PackageIdentity {
 public:
  PackagedIdentity(std::u16string family_name, std::u16string full_name,
                   base::Result<std::uint32_t, std::string> activation = 0u)
      : family_(std::move(family_name)), full_(std::move(full_name)), activation_(std::move(activation)) {}
  bool fail_fill = false;

  std::int32_t current_package_family_name(std::uint32_t* length, char16_t* buffer) const override;
  std::int32_t current_package_full_name(std::uint32_t* length, char16_t* buffer) const override;
  base::Result<std::uint32_t, std::string> activation_kind() const override { return activation_; }

 private:
  std::int32_t answer(const std::u16string& name, std::uint32_t* length, char16_t* buffer) const;
  std::u16string family_;
  std::u16string full_;
  base::Result<std::uint32_t, std::string> activation_;
};

// The identity in use; never null (the unpackaged one by default). Installing null puts the
// default back.
std::shared_ptr<PackageIdentity> package_identity();
std::shared_ptr<PackageIdentity> install_package_identity(std::shared_ptr<PackageIdentity> identity);

using ScopedPackageIdentity = ScopedService<PackageIdentity, install_package_identity>;

}  // namespace platform
