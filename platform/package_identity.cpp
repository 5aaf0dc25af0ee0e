#include "platform/package_identity.hpp"

#include "platform/service_slot.hpp"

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

constinit ServiceSlot<PackageIdentity> identity_slot{[]() -> std::shared_ptr<PackageIdentity> {
  return std::make_shared<UnpackagedIdentity>();
}};

}  // namespace

std::shared_ptr<PackageIdentity> package_identity() { return identity_slot.get(); }

std::shared_ptr<PackageIdentity> install_package_identity(std::shared_ptr<PackageIdentity> identity) {
  return identity_slot.install(std::move(identity));
}

}  // namespace platform
