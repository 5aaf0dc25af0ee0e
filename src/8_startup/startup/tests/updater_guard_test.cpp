/*
 * Checks how updater_config_matches decides whether an updater configuration belongs to a given
 * UpdaterSource. The helpers build the two sides: own() gives the expected source, and plugins()
 * wraps an address list and a public key as the configuration. One table varies the addresses
 * under a matching key, the other varies the key under a matching address, so a failing row points
 * at one half of the check. The remaining tests read a key id straight from a key file's text, and
 * take away the updater object or the expected key.
 */
#include "1_ground/context/updater_guard.hpp"

#include <gtest/gtest.h>

#include "base/encoding.hpp"

namespace vimse {
namespace {

namespace json = base::json;

// A 32-character manifest host and a 21-character mirror, as the product's source has.
UpdaterSource own() {
  return {"abcdefghijklmnopqrst.example.net", "/storage/v1/object/public/kvisla-oppdatering/", "releases.example.org",
          "0123456789ABCDEF"};
}

// The key line under the comment stays the same for each id_line, so rows built here differ only
// in the comment's text. Both lines together are Base64-encoded, since that is the form the pubkey
// setting is matched in.
std::string key_file(std::string_view id_line) {
  return base::base64_encode(std::string("untrusted comment: minisign public key: ") + std::string(id_line) +
                             "\nRWQBI0VniavN7wAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
}

// Takes both values by copy and moves them on, so the const table rows passed in stay unchanged.
context::PluginSettings plugins(json::Value endpoints, json::Value pubkey) {
  json::Value updater = json::Value::object();
  updater.set("endpoints", std::move(endpoints));
  updater.set("pubkey", std::move(pubkey));
  context::PluginSettings p;
  p.emplace("updater", std::move(updater));
  return p;
}

// An empty initializer list gives an empty array and not null; the row "an empty list" needs that
// difference.
json::Value endpoints(std::initializer_list<const char*> urls) {
  json::Array a;
  for (const char* u : urls) a.emplace_back(u);
  return json::Value(std::move(a));
}

// Must stay under the host and folder of own(): the key table pairs each of its rows with this
// address, so its expected matches depend on it.
constexpr const char* kManifest =
    "https://abcdefghijklmnopqrst.example.net/storage/v1/object/public/kvisla-oppdatering/stabil/latest.json";

// Paths count after their dot segments are resolved, and comparing raw text with the folder would
// fail rows both ways. `kvisla-oppdatering/../other/latest.json` starts with the folder but
// resolves to `other/latest.json`, so it is refused; `other/../kvisla-oppdatering/latest.json`
// starts elsewhere but resolves into the folder, so it matches. One foreign address also spoils a
// list: kManifest beside a third host gives false.
TEST(UpdaterGuard, EndpointsTable) {
  struct Case {
    std::string name;
    json::Value endpoints;
    bool own;
  };
  const std::vector<Case> cases = {
      {"the manifest host under its folder", endpoints({kManifest}), true},
      {"the mirror, any path", endpoints({kManifest, "https://releases.example.org/any/where.json"}), true},
      {"host names compare without case", endpoints({"https://ABCDEFGHIJKLMNOPQRST.example.net/storage/v1/object/public/kvisla-oppdatering/x"}), true},
      {"an empty list", endpoints({}), false},
      {"http", endpoints({"http://abcdefghijklmnopqrst.example.net/storage/v1/object/public/kvisla-oppdatering/x"}), false},
      {"an explicit port", endpoints({"https://abcdefghijklmnopqrst.example.net:8443/storage/v1/object/public/kvisla-oppdatering/x"}), false},
      {"user information", endpoints({"https://me:pw@abcdefghijklmnopqrst.example.net/storage/v1/object/public/kvisla-oppdatering/x"}), false},
      {"a third host", endpoints({kManifest, "https://elsewhere.example.com/latest.json"}), false},
      {"the manifest host outside its folder", endpoints({"https://abcdefghijklmnopqrst.example.net/storage/v1/object/public/other/latest.json"}), false},
      {"dot segments that climb out of the folder", endpoints({"https://abcdefghijklmnopqrst.example.net/storage/v1/object/public/kvisla-oppdatering/../other/latest.json"}), false},
      {"encoded dot segments", endpoints({"https://abcdefghijklmnopqrst.example.net/storage/v1/object/public/kvisla-oppdatering/%2E%2e/other/latest.json"}), false},
      {"backslashes as separators", endpoints({"https://abcdefghijklmnopqrst.example.net/storage/v1/object/public/kvisla-oppdatering\\..\\other\\latest.json"}), false},
      {"dot segments that stay inside", endpoints({"https://abcdefghijklmnopqrst.example.net/storage/v1/object/public/kvisla-oppdatering/./stabil/../stabil/latest.json"}), true},
      {"a climb back into the folder", endpoints({"https://abcdefghijklmnopqrst.example.net/storage/v1/object/public/other/../kvisla-oppdatering/latest.json"}), true},
      {"not a list", json::Value(kManifest), false},
      {"an element that is no text", json::Value(json::Array{json::Value(1)}), false},
  };
  // Matches own(), so only the addresses can turn a row false.
  const json::Value key = key_file("0123456789ABCDEF");
  for (const auto& c : cases) EXPECT_EQ(updater_config_matches(plugins(c.endpoints, key), own()), c.own) << c.name;
}

// A public key file as `minisign -G` wrote it: its key line's id, whatever the comment says.
TEST(UpdaterGuard, TheSigningToolsOwnKeyFileGivesItsKeyId) {
  // The function takes the decoded text of the file, not the Base64 form that key_file returns.
  EXPECT_EQ(minisign_key_id("untrusted comment: minisign public key B1F48AB2208200D9\n"
                            "RWTZAIIgsor0sSlGHllrl5OQVMHyEUtM/IoxjwyK/zZ8aXEMCKOHJr9s\n"),
            "B1F48AB2208200D9");
  // With the key line gone there is no id, even though the comment still names one.
  EXPECT_EQ(minisign_key_id("untrusted comment: minisign public key B1F48AB2208200D9\n"), std::nullopt);
}

// With a colon in the comment, the id written there decides: "another key" changes nothing else
// and is refused. The id must be exactly 16 hexadecimal digits, so 15, 17 or a G fail, while
// letter case, trailing blanks and a carriage return do not matter.
TEST(UpdaterGuard, KeyTable) {
  struct Case {
    std::string name;
    json::Value pubkey;
    bool own;
  };
  const std::vector<Case> cases = {
      {"the own key", key_file("0123456789ABCDEF"), true},
      {"the id in lower case", key_file("0123456789abcdef"), true},
      {"blanks around the id and the text", json::Value("  " + key_file("0123456789ABCDEF  ") + "\n"), true},
      {"a carriage return before the line feed", key_file("0123456789ABCDEF\r"), true},
      {"another key", key_file("FEDCBA9876543210"), false},
      {"15 characters", key_file("0123456789ABCDE"), false},
      {"17 characters", key_file("0123456789ABCDEF0"), false},
      {"not hexadecimal", key_file("0123456789ABCDEG"), false},
      {"another comment line", json::Value(base::base64_encode("untrusted comment: signify public key: 0123456789ABCDEF\n")), false},
      // As `minisign -G` writes it: no colon, and the id's leading zeros dropped; the key line holds it.
      {"the signing tool's own file", json::Value(base::base64_encode(
           "untrusted comment: minisign public key 123456789ABCDEF\nRWTvzauJZ0UjAQABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f\n")), true},
      {"its key line cut short", json::Value(base::base64_encode(
           "untrusted comment: minisign public key 123456789ABCDEF\nRWTvzauJZ0UjAQABAgMEBQYHCAkKCwwNDg8QERITFBUW\n")), false},
      {"not Base64", json::Value("not base64!"), false},
      {"not text", json::Value(5), false},
  };
  for (const auto& c : cases) EXPECT_EQ(updater_config_matches(plugins(endpoints({kManifest}), c.pubkey), own()), c.own) << c.name;
}

TEST(UpdaterGuard, WithoutAnUpdaterObjectOrAnOwnKeyNothingIsOwn) {
  EXPECT_FALSE(updater_config_matches({}, own()));
  // An "updater" entry that is text instead of an object counts as no match, just like a missing
  // entry.
  context::PluginSettings not_object;
  not_object.emplace("updater", json::Value("x"));
  EXPECT_FALSE(updater_config_matches(not_object, own()));
  // The configuration below is the one that matches in the key table's first row, so the cleared
  // key id alone makes the answer false.
  UpdaterSource keyless = own();
  keyless.key_id.clear();
  EXPECT_FALSE(updater_config_matches(plugins(endpoints({kManifest}), key_file("0123456789ABCDEF")), keyless));
  // A build that names no update source has nothing of its own.
  EXPECT_EQ(own_updater_source().manifest_path_prefix, "/storage/v1/object/public/kvisla-oppdatering/");
}

}  // namespace
}  // namespace vimse
