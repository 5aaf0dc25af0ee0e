#include "package_identity.hpp"

#include <mutex>

namespace platform {

std::int32_t UnpackagedIdentity::current_package_family_name(std::uint32_t* length, char16_t*) const {
  if (length != nullptr) *length = 0;
  return kAppModelErrorNoPackage;
}

std::int32_t UnpackagedIdentity::current_package_full_name(std::uint32_t* length, char16_t*) const {
  if (length != nullptr) *length = 0;
  return kAppModelErrorNoPackage;
}

base::Result<std::uint32_t, std::string> UnpackagedIdentity::activation_kind() const {
  return base::err(std::string("the process has no package identity"));
}

std::int32_t PackagedIdentity::answer(const std::u16string& name, std::uint32_t* length, char16_t* buffer) const {
  const auto needed = static_cast<std::uint32_t>(name.size() + 1);
  if (buffer == nullptr || *length < needed) {
    *length = needed;
    return kErrorInsufficientBuffer;
  }
  if (fail_fill) return kErrorInsufficientBuffer;
  name.copy(buffer, name.size());
  buffer[name.size()] = u'\0';
  *length = needed;
  return kErrorSuccess;
}

std::int32_t PackagedIdentity::current_package_family_name(std::uint32_t* length, char16_t* buffer) const {
  return answer(family_, length, buffer);
}

std::int32_t PackagedIdentity::current_package_full_name(std::uint32_t* length, char16_t* buffer) const {
  return answer(full_, length, buffer);
}

namespace {

std::mutex& identity_mutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<PackageIdentity>& identity_slot() {
  static std::shared_ptr<PackageIdentity> slot;
  return slot;
}

}  // namespace

std::shared_ptr<PackageIdentity> package_identity() {
  std::lock_guard lock(identity_mutex());
  auto& slot = identity_slot();
  if (!slot) slot = std::make_shared<UnpackagedIdentity>();
  return slot;
}

std::shared_ptr<PackageIdentity> install_package_identity(std::shared_ptr<PackageIdentity> identity) {
  std::lock_guard lock(identity_mutex());
  auto previous = std::move(identity_slot());
  identity_slot() = std::move(identity);
  return previous;
}

}  // namespace platform
