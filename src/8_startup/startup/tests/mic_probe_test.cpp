/*
 * Checks how microphone consent values in the Windows registry become a permission status. Each
 * probe fills a fresh in-memory registry with up to three values, one for the machine and two for
 * the current user, and reads the status under a given package identity. That identity decides
 * which desktop key is read, so a value stored under another key has no effect. The JSON form and
 * the denied rule are checked on a status built by hand, without a registry.
 */
#include "1_ground/env/mic_probe.hpp"

#include <gtest/gtest.h>

#include "platform/package_identity.hpp"
#include "platform/registry.hpp"

namespace vimse {
namespace {

using platform::RegistryValue;
using platform::RootKey;

const std::string kBase(kMicrophoneConsentKey);
const std::string kNonPackaged = kBase + "\\NonPackaged";

std::optional<RegistryValue> text(const char* s) { return RegistryValue::sz(s); }

// An absent member writes no value at all, unlike `text("")`, which writes an empty one; both are
// read as unknown.
struct Consent {
  std::optional<RegistryValue> device, apps, desktop;
};

// `desktop_key` says only where the desktop value is stored. Where it is looked for follows from
// `identity`, so the two can be set to disagree.
WindowsMicrophonePermissionStatus probe(const Consent& c, const platform::PackageIdentity& identity,
                                        const std::string& desktop_key = kNonPackaged) {
  platform::MemoryRegistry hive;
  if (c.device) hive.put(RootKey::LocalMachine, kBase, "Value", *c.device);
  if (c.apps) hive.put(RootKey::CurrentUser, kBase, "Value", *c.apps);
  if (c.desktop) hive.put(RootKey::CurrentUser, desktop_key, "Value", *c.desktop);
  auto status = microphone_permission_status(hive, identity);
  EXPECT_EQ(hive.open_keys(), 0) << "every opened key is closed";
  return status;
}

TEST(MicrophoneProbe, ConsentTable) {
  using A = PermissionAccess;
  struct Case {
    std::string name;
    Consent consent;
    A device, apps, desktop, overall;
  };
  RegistryValue dword = RegistryValue::dword(1);
  // In these rows a denied part makes the whole denied, even beside an unknown one: allowed,
  // denied, unknown gives denied. Without a denial, one unknown part makes the whole unknown, and
  // allowed takes all three.
  const std::vector<Case> cases = {
      {"all allowed", {text("Allow"), text("Allow"), text("Allow")}, A::allowed, A::allowed, A::allowed, A::allowed},
      {"apps denied, desktop missing", {text("Allow"), text("Deny"), std::nullopt}, A::allowed, A::denied, A::unknown, A::denied},
      {"device key missing", {std::nullopt, text("Allow"), text("Allow")}, A::unknown, A::allowed, A::allowed, A::unknown},
      {"letter case does not matter", {text("ALLOW"), text("allow"), text("dEnY")}, A::allowed, A::allowed, A::denied, A::denied},
      {"a trailing space, another word, an empty text", {text("Allow "), text("Prompt"), text("")}, A::unknown, A::unknown, A::unknown, A::unknown},
      {"a number value", {dword, text("Allow"), text("Allow")}, A::unknown, A::allowed, A::allowed, A::unknown},
  };
  platform::UnpackagedIdentity unpackaged;
  for (const auto& c : cases) {
    auto s = probe(c.consent, unpackaged);
    EXPECT_TRUE(s.supported) << c.name;
    EXPECT_EQ(s.device_access, c.device) << c.name;
    EXPECT_EQ(s.app_access, c.apps) << c.name;
    EXPECT_EQ(s.desktop_app_access, c.desktop) << c.name;
    EXPECT_EQ(s.overall_access, c.overall) << c.name;
  }
}

TEST(MicrophoneProbe, APackagedProcessReadsItsOwnKeyAndNeverNonPackaged) {
  platform::PackagedIdentity packaged(u"Kvisla.Dictation_abc123", u"Kvisla.Dictation_1.0.0.0_x64__abc123");
  EXPECT_EQ(desktop_consent_key(packaged), kBase + "\\Kvisla.Dictation_abc123");
  auto own = probe({text("Allow"), text("Allow"), text("Deny")}, packaged, kBase + "\\Kvisla.Dictation_abc123");
  EXPECT_EQ(own.desktop_app_access, PermissionAccess::denied);
  // The same Deny now lies under NonPackaged, and the result is unknown: a packaged process does
  // not fall back to that key when its own is missing.
  auto other = probe({text("Allow"), text("Allow"), text("Deny")}, packaged, kNonPackaged);
  EXPECT_EQ(other.desktop_app_access, PermissionAccess::unknown);

  // A failed second call, or a name that is not valid UTF-16, falls back to the plain key.
  platform::PackagedIdentity failing(u"Kvisla.Dictation_abc123", u"x");
  failing.fail_fill = true;
  EXPECT_EQ(desktop_consent_key(failing), kNonPackaged);
  // 0xD800 is the first half of a surrogate pair and is not valid UTF-16 alone.
  platform::PackagedIdentity broken(std::u16string(1, char16_t(0xD800)), u"x");
  EXPECT_EQ(desktop_consent_key(broken), kNonPackaged);
  EXPECT_EQ(desktop_consent_key(platform::UnpackagedIdentity()), kNonPackaged);
}

TEST(MicrophoneProbe, TheRecordsJsonAndTheDeniedRule) {
  // The overall access comes second, straight after `supported` and before the three parts it sums
  // up.
  WindowsMicrophonePermissionStatus s{true, PermissionAccess::denied, PermissionAccess::allowed,
                                      PermissionAccess::denied, PermissionAccess::unknown};
  EXPECT_EQ(base::json::to_string(base::json::write(s)),
            "{\"supported\":true,\"overall_access\":\"denied\",\"device_access\":\"allowed\",\"app_access\":\"denied\","
            "\"desktop_app_access\":\"unknown\"}");
  EXPECT_TRUE(microphone_denied(s));
  // The overall access is still denied here, so the rule needs `supported` as well.
  s.supported = false;
  EXPECT_FALSE(microphone_denied(s));
  EXPECT_EQ(kMicrophoneConsentKey.size(), 89u);
}

}  // namespace
}  // namespace vimse
