// The settings store file over temporary folders: repair with its exact load-log lines, the
// backup copy, the API keys kept out of the file, concurrent changes, and the privacy reset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "platform/child_process.hpp"
#include "platform/credentials.hpp"
#include "base/fs.hpp"
#include "json_text.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_defaults.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/store.hpp"

// POSIX leaves it to the program to declare this variable. The two-process test copies it to hand
// its children the full environment.
extern char** environ;

namespace vimse {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;

// The log target of the settings code. Assertions filter on it, so lines logged by other modules
// do not disturb the exact comparisons.
constexpr std::string_view kTarget = "vimse_app_lib::settings";
// The name under which the credential store holds this provider's key. It is spelled out so tests
// can look into the credential store directly, past the settings store, and so a changed naming
// scheme, which would orphan saved keys, fails here.
constexpr std::string_view kAppleKeyTarget = "no.brattelidan.dictation/post_process_api_key/apple_intelligence";

using testing::parse;

// A record as this build stores it, onboarded, so only the faults a case adds stand out.
AppSettings current_record() {
  // Several values are set away from the defaults so a kept field can be told from one that fell
  // back: a history limit of 40 was kept, one of 5 is the default.
  AppSettings s = get_default_settings(std::vector<std::string>{"nb-NO"});
  s.onboarding_completed = true;
  s.selected_model = "small-nb";
  s.spoken_languages = {"nb", "en"};
  s.history_limit = 40;
  s.kvisl.pille.valgt = true;
  s.kvisl.pille.hoyre = true;
  s.kvisl.privacy.history_retention = kvisl::HistoryRetention::Days30;
  return s;
}

json::Value current_value() { return settings_to_value(current_record()); }

// The current record's value with one member replaced by the JSON text given.
json::Value with_member(std::string_view dotted, std::string_view value_text) {
  // Walks down the dotted path one object at a time. For "kvisl.pille.alltid" the node moves to
  // kvisl, then to pille, and alltid is then set there.
  json::Value root = current_value();
  json::Value* node = &root;
  std::string_view rest = dotted;
  while (true) {
    const auto dot = rest.find('.');
    const std::string key(rest.substr(0, dot));
    // The last part must be handled before the prefix is removed: npos + 1 wraps to 0, so the rest
    // would never get shorter and the loop would not end.
    if (dot == std::string_view::npos) {
      node->set(key, parse(value_text));
      return root;
    }
    // Each part before the last must name an object already in the record, because the pointer is
    // used on the next turn without a check.
    node = node->find(key);
    rest.remove_prefix(dot + 1);
  }
}

// Gives each test its own folder and plays several program runs within one process. start_process
// replaces the registry and the settings store, while the folder, clock and simulated credential
// store live on, so what a later run sees has to come from the files or from the credentials.
class SettingsStoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and process id keep tests that run at the same time apart. The writer children
    // of the two-process test also get a folder of their own this way.
    dir_ = fs::temp_directory_path() /
           fmt::format("kv-settings-{}-{}", ::testing::UnitTest::GetInstance()->current_test_info()->name(), ::getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    start_process();
  }
  void TearDown() override {
    // The stores go first, because ending them can still write a pending save into the folder.
    stop_process();
    fs::remove_all(dir_);
  }

  // A new run: a fresh key-value store registry and settings store over the same folder.
  void start_process() {
    // The old run must end before the new one is built. Assigning to the unique_ptr alone would
    // construct the new registry while the old one still had its save to write.
    stop_process();
    registry_ = std::make_unique<shell::StoreRegistry>(shell::StoreRegistry::Options{
        .base_dir = [this]() -> base::Result<fs::path, std::string> { return dir_; },
        .clock = &clock_,
    });
    // The store gets plain pointers to the registry and the credentials and owns neither, so both
    // must outlive it.
    store_ = std::make_unique<SettingsStore>(SettingsStoreOptions{
        .stores = registry_.get(),
        .store_path = []() -> base::Result<fs::path, std::string> { return fs::path(kSettingsStoreFile); },
        .credentials = &credentials_,
        .system_languages = [] { return std::vector<std::string>{"nb-NO"}; },
    });
  }
  // Ends the run; the store's pending save reaches the file.
  void stop_process() {
    // The settings store uses the registry through a plain pointer, so it is destroyed first.
    store_.reset();
    registry_.reset();
  }

  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next line runs. An existing file is replaced.
  void write_file(const std::string& name, std::string_view text) { std::ofstream(dir_ / name) << text; }
  // Puts the record under "settings", the member the store reads, and bypasses the running store.
  // Tests follow it with start_process, so that the store under test opens the file with this
  // content already in it.
  void write_store_settings(const json::Value& settings) {
    json::Value file = json::Value::object();
    file.set("settings", settings);
    write_file("settings_store.json", json::to_string(file));
  }
  std::string read_file(const std::string& name) {
    auto text = base::read_file(dir_ / name);
    return text ? *text : std::string("<missing>");
  }
  // Asks the registry and not the file, so it also sees a change whose save is still pending.
  // Tests that check the file's own text end the run first.
  std::optional<json::Value> stored() { return (*registry_->open(kSettingsStoreFile))->get(kSettingsKey); }

  static std::vector<std::string> warnings(const base::log::ScopedCapture& capture) {
    std::vector<std::string> out;
    // The cast only gives access to the sink of a const capture; the entries are read, not
    // changed.
    for (const auto& entry : const_cast<base::log::ScopedCapture&>(capture).sink().entries()) {
      if (entry.target == kTarget && entry.level == base::log::Level::Warn) out.push_back(entry.message);
    }
    return out;
  }

  fs::path dir_;
  // Members are destroyed in reverse order: the settings store, the registry, then the credentials
  // and the clock they point to. Keep this order when adding members.
  base::ManualClock clock_;
  platform::SimulatedCredentialStore credentials_;
  std::unique_ptr<shell::StoreRegistry> registry_;
  std::unique_ptr<SettingsStore> store_;
};

// The warnings of a repair, compared word for word. L1 is logged when a stored value does not read
// as a whole, L4 once for a dropped field.
const std::string L1 = "Failed to parse stored settings (Data error); salvaging valid fields";
// L2 and L6 both mean the record came from the backup: L6 when the backup read in full, L2 when it
// had to be salvaged field by field.
const std::string L2 = "Settings store was empty; salvaged the backup copy";
const std::string L3 = "Stored settings are not a JSON object; falling back to defaults";
const std::string L6 = "Settings store was empty; restored the backup copy";
// The field is given by its dotted path, so a nested member is named exactly, as in
// 'kvisl.pille.alltid'.
std::string L4(std::string_view field) {
  return fmt::format("Dropping invalid settings field '{}', keeping its default", field);
}

// Each case lays down a store file, a backup, both or neither, reads once, and compares the
// warnings and the resulting record. A second read then has to be silent.
TEST_F(SettingsStoreFile, RepairTable) {
  struct Case {
    const char* name;
    std::optional<std::string> store_file;  // whole file text; nothing: no file
    std::optional<std::string> backup;      // backup file text
    // The exact warnings in the order they are logged; an empty list means the case must pass
    // without a warning.
    std::vector<std::string> lines;
    std::function<void(const AppSettings&)> check;
  };
  const auto store_text = [](const json::Value& settings) {
    json::Value file = json::Value::object();
    file.set("settings", settings);
    return json::to_string(file);
  };
  // What a read must give when neither the store file nor the backup yields a record.
  const AppSettings fresh = get_default_settings(std::vector<std::string>{"nb-NO"});
  const Case cases[] = {
      {"history_limit -1", store_text(with_member("history_limit", "-1")), std::nullopt, {L1, L4("history_limit")},
       [](const AppSettings& s) {
         // The stored -1 is dropped and the default 5 takes its place, not the 40 of the record
         // the case was built from. The other fields keep their stored values, so one bad field
         // does not cost the user the rest.
         EXPECT_EQ(s.history_limit, 5u);
         EXPECT_EQ(s.selected_model, "small-nb");
         EXPECT_EQ(s.kvisl.privacy.history_retention, kvisl::HistoryRetention::Days30);
       }},
      {"unknown enumeration value", store_text(with_member("paste_method", R"("telepathy")")), std::nullopt,
       {L1, L4("paste_method")},
       [](const AppSettings& s) {
         // An unknown name falls back to this field's default and the neighbouring fields are
         // kept.
         EXPECT_EQ(s.paste_method, PasteMethod::CtrlV);
         EXPECT_EQ(s.history_limit, 40u);
       }},
      {"kvisl.pille.alltid yes", store_text(with_member("kvisl.pille.alltid", R"("yes")")), std::nullopt,
       {L1, L4("kvisl.pille.alltid")},
       [](const AppSettings& s) {
         // The string "yes" is not converted to a boolean; the field takes its default. Only this
         // leaf is dropped: the siblings in the same nested object keep the values that were
         // stored.
         EXPECT_TRUE(s.kvisl.pille.alltid);
         EXPECT_TRUE(s.kvisl.pille.valgt);
         EXPECT_TRUE(s.kvisl.pille.hoyre);
         EXPECT_EQ(s.kvisl.privacy.history_retention, kvisl::HistoryRetention::Days30);
       }},
      {"one malformed provider drops the list", store_text(with_member("post_process_providers", R"([{"id": "x"}])")),
       std::nullopt, {L1, L4("post_process_providers")},
       [](const AppSettings& s) { EXPECT_TRUE(s.post_process_providers.empty()); }},
      {"settings is a string", store_text(json::Value("oops")), std::nullopt, {L1, L3},
       [](const AppSettings& s) {
         // These are a stored record's defaults and not the fresh record, which has
         // running_version() in this field. The three bindings are there all the same.
         EXPECT_EQ(s.whats_new_last_seen_version, "");
         EXPECT_EQ(s.chinese_script, ChineseScript::AsTranscribed);
         EXPECT_EQ(s.bindings.size(), 3u);
       }},
      {"damaged store with a good backup", std::string("{\"settings\": {"),
       json::to_string(with_member("selected_model", R"("from-backup")")), {L6},
       [](const AppSettings& s) { EXPECT_EQ(s.selected_model, "from-backup"); }},
      {"damaged store without a backup", std::string("not json"), std::nullopt, {},
       [&](const AppSettings& s) { EXPECT_EQ(s, fresh); }},
      {"backup holding an array", std::nullopt, std::string("[1, 2]"), {},
       [&](const AppSettings& s) { EXPECT_EQ(s, fresh); }},
      {"backup holding broken JSON", std::nullopt, std::string("{\"a\":"), {},
       [&](const AppSettings& s) { EXPECT_EQ(s, fresh); }},
      {"backup that does not read", std::nullopt, json::to_string(with_member("history_limit", "-1")),
       {L1, L2, L4("history_limit")},
       [](const AppSettings& s) {
         // The salvage works on the backup as it does on the store file: the bad field gets its
         // default and the good ones survive. The line naming the backup comes between L1 and the
         // dropped field.
         EXPECT_EQ(s.history_limit, 5u);
         EXPECT_EQ(s.selected_model, "small-nb");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's run ends before its folder is removed, otherwise its pending save could
    // land among the files of the next case.
    stop_process();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (c.store_file) write_file("settings_store.json", *c.store_file);
    if (c.backup) write_file("settings_store.json.bak", *c.backup);
    start_process();

    // The capture starts just before the read, because the repair and its warnings happen there
    // and not when the store is built.
    base::log::ScopedCapture capture;
    const AppSettings settings = store_->read();
    // Compares whole vectors, so an extra, missing or reordered warning fails the case.
    EXPECT_EQ(warnings(capture), c.lines);
    c.check(settings);

    // The repaired record is stored back, so the damage is logged once.
    ASSERT_TRUE(stored());
    // The stored value must now read without any salvage and give the very record the caller got.
    EXPECT_EQ(settings_from_value(*stored()).value(), settings);
    base::log::ScopedCapture again;
    EXPECT_EQ(store_->read(), settings);
    EXPECT_TRUE(warnings(again).empty());
  }
}

TEST_F(SettingsStoreFile, FreshInstallStoresTheFreshRecordAndBacksUpOnTheNextRead) {
  base::log::ScopedCapture capture;
  // Nothing is stored yet, so this read has nothing to copy to a backup; it only stores the fresh
  // record. The second read finds that record and backs it up.
  const AppSettings first = store_->read();
  // The backup is written in the background. Without this wait, the check that no backup exists
  // could pass merely because it came too early.
  store_->wait_for_backup();
  EXPECT_EQ(first, get_default_settings(std::vector<std::string>{"nb-NO"}));
  EXPECT_TRUE(capture.messages(kTarget).empty());
  EXPECT_FALSE(fs::exists(dir_ / "settings_store.json.bak"));

  EXPECT_EQ(store_->read(), first);
  store_->wait_for_backup();
  // Both sides are compared as JSON values, so the formatting of the file does not matter here.
  EXPECT_EQ(parse(read_file("settings_store.json.bak")), settings_to_value(first));
}

TEST_F(SettingsStoreFile, BackupIsWrittenOncePerRunFromThePreMigrationValueWithoutKeys) {
  json::Value old = current_value();
  old.erase("overlay_style");                                        // a migration fires
  old.set("push_to_talk", json::Value(true));                        // a member the record does not know
  // The key is placed in the settings themselves, as plain text. The first read has to move it to
  // the credential store.
  old.find("post_process_api_keys")->set("apple_intelligence", json::Value("sk-secret"));
  write_store_settings(old);
  start_process();

  const AppSettings settings = store_->read();
  store_->wait_for_backup();

  // The expected backup is the raw value from before the migration: overlay_style is still absent
  // and push_to_talk still present. Only the API keys are emptied. The members are sorted because
  // the comparison is of exact text and the backup is written in sorted order.
  json::Value expected = old;
  expected.set("post_process_api_keys", json::Value::object());
  expected.sort_keys();
  EXPECT_EQ(read_file("settings_store.json.bak"), json::to_string(expected));

  // The record has the key; the store and the credential store agree on where it lives.
  EXPECT_EQ(settings.post_process_api_keys, (SecretMap{{"apple_intelligence", "sk-secret"}}));
  EXPECT_EQ(credentials_.peek(kAppleKeyTarget)->blob, "sk-secret");
  EXPECT_EQ(stored()->find("post_process_api_keys")->size(), 0u);
  EXPECT_EQ(settings.overlay_style, OverlayStyle::Live);
  // The unknown member is gone from the stored record once it is written back; the backup of this
  // run still has it.
  EXPECT_FALSE(stored()->find("push_to_talk"));

  // Later reads of the run write no backup.
  fs::remove(dir_ / "settings_store.json.bak");
  // The backup was deleted just above, so if this read wrote another one, the file would be back.
  store_->read();
  store_->wait_for_backup();
  EXPECT_FALSE(fs::exists(dir_ / "settings_store.json.bak"));

  // The next run refreshes it from the migrated record; no secret reached either file.
  start_process();
  EXPECT_EQ(store_->read(), settings);
  store_->wait_for_backup();
  // The member that was missing in the first backup is there now, which shows that the new run
  // copied the migrated record.
  EXPECT_TRUE(parse(read_file("settings_store.json.bak")).find("overlay_style"));
  // Ending the run brings the pending save to disk, so the search for the key looks at the final
  // file.
  stop_process();
  EXPECT_EQ(read_file("settings_store.json").find("sk-secret"), std::string::npos);
  EXPECT_EQ(read_file("settings_store.json.bak").find("sk-secret"), std::string::npos);
}

TEST_F(SettingsStoreFile, MissingDefaultBindingsAreMergedAndOthersLeftAlone) {
  json::Value value = current_value();
  json::Value* bindings = value.find("bindings");
  // One default binding is removed and another changed by the user: the first has to come back,
  // the second has to stay as it is.
  bindings->erase("cancel");
  bindings->find("transcribe")->set("current_binding", json::Value("alt+d"));
  write_store_settings(value);
  start_process();

  base::log::ScopedCapture capture;
  const AppSettings settings = store_->read();
  EXPECT_TRUE(capture.contains("Adding missing binding: cancel"));
  EXPECT_EQ(settings.bindings.at("cancel"), default_bindings().at("cancel"));
  // The user's shortcut stands. A merge that overwrote existing entries would give "ctrl+super"
  // here.
  EXPECT_EQ(settings.bindings.at("transcribe").current_binding, "alt+d");
  // The merged binding is also stored, not just added to the returned record.
  EXPECT_TRUE(stored()->find("bindings")->find("cancel"));
}

TEST_F(SettingsStoreFile, WrittenRecordReadsBackAndKeysStayOutOfTheFile) {
  AppSettings s = current_record();
  s.post_process_providers = {{"apple_intelligence", "Apple", "apple-intelligence://local"}};
  s.post_process_api_keys = {{"apple_intelligence", "sk-apple"}};
  s.post_process_models = {{"apple_intelligence", "base"}};
  // 0.7 has no exact binary form, so the equality below holds only if the way through JSON text
  // gives back the very same float.
  s.audio_feedback_volume = 0.7f;
  store_->write(s);
  // The record comes back with its key, although the key is kept in the credential store; the read
  // puts the two together again.
  EXPECT_EQ(store_->read(), s);
  EXPECT_EQ(credentials_.peek(kAppleKeyTarget)->blob, "sk-apple");

  // A new run finds the key again in the credential store.
  start_process();
  EXPECT_EQ(store_->read(), s);
  stop_process();
  EXPECT_EQ(read_file("settings_store.json").find("sk-apple"), std::string::npos);
  start_process();

  // A record written without a key that its writer never saw keeps the stored key...
  AppSettings unseen = s;
  unseen.post_process_api_keys.clear();
  // The returned list names the keys that could not be saved. It is empty here: leaving out a key
  // this run has not read is no failure and no removal.
  EXPECT_TRUE(store_->write(unseen).empty());
  EXPECT_EQ(credentials_.peek(kAppleKeyTarget)->blob, "sk-apple");
  // This read also hands the key to the caller. From here on, a record written without it counts
  // as a removal, which the next step relies on.
  EXPECT_EQ(store_->read(), s);

  // ...and removing the provider and its key after reading them deletes the stored key.
  s.post_process_providers.clear();
  s.post_process_api_keys.clear();
  store_->write(s);
  EXPECT_FALSE(credentials_.peek(kAppleKeyTarget));
  EXPECT_TRUE(store_->read().post_process_api_keys.empty());
}

TEST_F(SettingsStoreFile, KeysOfRemovedProvidersLeaveTheCredentialStoreToo) {
  // The stored record selects a provider that gets removed on load, with its key in plain text.
  // The read has to clear the provider, the key and the enabled flag together.
  json::Value value = current_value();
  value.set("post_process_enabled", json::Value(true));
  value.set("post_process_provider_id", json::Value("openai"));
  value.set("post_process_providers", parse(R"([{"id": "openai", "label": "OpenAI", "base_url": "https://x"}])"));
  value.set("post_process_api_keys", parse(R"({"openai": "sk-open"})"));
  write_store_settings(value);
  start_process();

  const AppSettings settings = store_->read();
  EXPECT_FALSE(settings.post_process_enabled);
  EXPECT_TRUE(settings.post_process_providers.empty());
  EXPECT_TRUE(settings.post_process_api_keys.empty());
  // No entry is left at all, so the key was not moved to the credential store and then forgotten
  // there.
  EXPECT_TRUE(credentials_.targets().empty());
  stop_process();
  EXPECT_EQ(read_file("settings_store.json").find("sk-open"), std::string::npos);
}

TEST_F(SettingsStoreFile, CredentialFailuresAreLoggedWithoutTheKeyAndReported) {
  // Without a count, the injected failure applies to each write until clear_failures is called.
  credentials_.fail(platform::SimulatedCredentialStore::Op::Write, platform::kErrorAccessDenied);
  AppSettings s = current_record();
  s.post_process_api_keys = {{"apple_intelligence", "sk-apple"}};
  base::log::ScopedCapture capture;
  // The failure is both returned to the caller and logged. Error 5 in the log text is the same
  // code as kErrorAccessDenied in the result.
  EXPECT_EQ(store_->write(s), (std::vector<ApiKeyNotSaved>{{"apple_intelligence", platform::kErrorAccessDenied}}));
  EXPECT_EQ(warnings(capture), std::vector<std::string>{"Could not keep the API key of provider 'apple_intelligence' "
                                                        "in the credential store (error 5)"});
  EXPECT_FALSE(capture.contains("sk-apple"));
  // A key that could not be saved is not put in the settings file as a way out.
  EXPECT_EQ(stored()->find("post_process_api_keys")->size(), 0u);
}

// Each way the credential store can fail a key, then the run reads, writes and reads again, and a
// new run reads: the key is always there. Only the user's clear removes it.
TEST_F(SettingsStoreFile, ApiKeysSurviveEveryCredentialStoreFailure) {
  using Op = platform::SimulatedCredentialStore::Op;
  const std::string apple = "apple_intelligence";
  const auto key_of = [&](const AppSettings& s) {
    auto it = s.post_process_api_keys.find(apple);
    return it == s.post_process_api_keys.end() ? std::string("<none>") : it->second;
  };
  // The comma expression changes the limit and then yields true, which tells update to store the
  // record. The change has nothing to do with keys, so it must leave them as they are.
  const auto unrelated_change = [](AppSettings& s) { return ++s.history_limit, true; };
  // Writes straight to the credential store, past the settings store, as if an earlier run had
  // saved the key.
  const auto hold_in_credentials = [&](const std::string& key) {
    ASSERT_TRUE(credentials_.write({std::string(kAppleKeyTarget), apple, "", key}));
  };
  // The common end of the failure cases. The key must survive a read, an unrelated update and a
  // new run; then erasing it must remove it from the record, from the credential store and from
  // the run after that.
  const auto kept_then_cleared = [&](const std::string& key) {
    EXPECT_EQ(key_of(store_->read()), key);
    EXPECT_EQ(key_of(store_->update(unrelated_change).settings), key);
    EXPECT_EQ(key_of(store_->read()), key);
    // A failed ASSERT returns from this lambda only, not from the test. It guards the dereference
    // on the next line.
    ASSERT_TRUE(credentials_.peek(kAppleKeyTarget));
    EXPECT_EQ(credentials_.peek(kAppleKeyTarget)->blob, key);
    start_process();
    EXPECT_EQ(key_of(store_->read()), key);

    // The callback returns true only if there was a key to erase, so with no key the update would
    // store nothing.
    const StoredSettings cleared = store_->update([&](AppSettings& s) { return s.post_process_api_keys.erase(apple) > 0; });
    EXPECT_EQ(key_of(cleared.settings), "<none>");
    EXPECT_FALSE(credentials_.peek(kAppleKeyTarget));
    EXPECT_EQ(key_of(store_->read()), "<none>");
    // A new run shows that the clear is lasting and was not just remembered in memory.
    start_process();
    EXPECT_EQ(key_of(store_->read()), "<none>");
  };
  const auto fresh_folder = [&] {
    stop_process();
    // Injected failures are cleared before the removal, because a pending one could make the
    // removal itself fail.
    credentials_.clear_failures();
    credentials_.remove(kAppleKeyTarget);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  };

  {
    SCOPED_TRACE("the credential store refuses the save");
    fresh_folder();
    write_store_settings(current_value());
    start_process();
    // The count of 1 makes just the first write fail, so the next store can succeed.
    credentials_.fail(Op::Write, platform::kErrorAccessDenied, 1);
    const StoredSettings saved = store_->update([&](AppSettings& s) { return s.post_process_api_keys[apple] = "sk-1", true; });
    EXPECT_EQ(saved.keys_not_saved, (std::vector<ApiKeyNotSaved>{{apple, platform::kErrorAccessDenied}}));
    // The caller still gets the key in the returned record, although it is in neither the
    // credential store nor the file.
    EXPECT_EQ(key_of(saved.settings), "sk-1");
    EXPECT_FALSE(credentials_.peek(kAppleKeyTarget));
    EXPECT_EQ(stored()->find("post_process_api_keys")->size(), 0u);
    // Held for the run, and saved by the next store.
    kept_then_cleared("sk-1");
  }
  {
    SCOPED_TRACE("a lookup fails for a moment");
    fresh_folder();
    write_store_settings(current_value());
    hold_in_credentials("sk-2");
    start_process();
    // The two failures are used up one by one: the first by the read below, the second by the read
    // inside update. The third lookup, made before the update writes, succeeds and finds "sk-2".
    credentials_.fail(Op::Read, platform::kErrorNoSuchLogonSession, 2);
    base::log::ScopedCapture capture;
    EXPECT_EQ(key_of(store_->read()), "<none>");
    EXPECT_TRUE(capture.contains("Could not read the API key of provider 'apple_intelligence' from the credential "
                                 "store (error 1312)"));
    // The update's own read fails as well; the store looks again before it writes.
    EXPECT_EQ(key_of(store_->update(unrelated_change).settings), "sk-2");
    kept_then_cleared("sk-2");
  }
  {
    SCOPED_TRACE("every lookup fails");
    fresh_folder();
    write_store_settings(current_value());
    hold_in_credentials("sk-3");
    start_process();
    credentials_.fail(Op::Read, platform::kErrorNoSuchLogonSession);
    EXPECT_EQ(key_of(store_->read()), "<none>");
    EXPECT_EQ(key_of(store_->update(unrelated_change).settings), "<none>");
    // The record written back lacks the key only because it could not be looked up. The store must
    // not take that for the user's removal, and the next line checks that the key is still there.
    store_->write(store_->read());
    EXPECT_EQ(credentials_.peek(kAppleKeyTarget)->blob, "sk-3");
    credentials_.clear_failures();
    kept_then_cleared("sk-3");
  }
  {
    SCOPED_TRACE("no store file and no backup");
    fresh_folder();
    // Neither file exists to mention the key, so it must be found by looking in the credential
    // store.
    hold_in_credentials("sk-4");
    start_process();
    kept_then_cleared("sk-4");
  }
  {
    SCOPED_TRACE("the credential store refuses the clear");
    fresh_folder();
    hold_in_credentials("sk-5");
    start_process();
    EXPECT_EQ(key_of(store_->read()), "sk-5");
    credentials_.fail(Op::Remove, platform::kErrorAccessDenied, 1);
    store_->update([&](AppSettings& s) { return s.post_process_api_keys.erase(apple) > 0; });
    // The key is still in the credential store at this point, since its removal was refused, yet
    // the read must not bring it back.
    EXPECT_EQ(key_of(store_->read()), "<none>");
    // The clear stands and is carried out by the next store.
    store_->update(unrelated_change);
    EXPECT_FALSE(credentials_.peek(kAppleKeyTarget));
  }
}

TEST_F(SettingsStoreFile, TwoThreadsChangingDifferentSettingsLoseNothing) {
  // Stores the fresh record first, so both threads start from the same stored state with a limit
  // of 5.
  store_->read();
  constexpr int kRounds = 100;
  std::thread a([&] {
    // Each update reads the whole record, changes it and stores it. If two of them overlapped, one
    // would write back the other's old field and a change would be lost, although the threads
    // touch different settings.
    for (int i = 0; i < kRounds; ++i) store_->update([](AppSettings& s) { return ++s.history_limit, true; });
  });
  std::thread b([&] {
    for (int i = 0; i < kRounds; ++i) {
      store_->update([i](AppSettings& s) {
        s.custom_words.push_back(std::to_string(i));
        return true;
      });
    }
  });
  a.join();
  b.join();
  const AppSettings settings = store_->read();
  // 5 + 100 increments gives 105, and 100 words must have been added; a lower number in either
  // means lost updates.
  EXPECT_EQ(settings.history_limit, 5u + kRounds);
  EXPECT_EQ(settings.custom_words.size(), static_cast<std::size_t>(kRounds));
}

// Cut short, emptied or made a folder, the store file opens empty: the record comes back from the
// backup, and the damaged file is kept beside the new one and named to the user, never written over.
TEST_F(SettingsStoreFile, ADamagedStoreFileIsKeptBesideItAndTheUserIsTold) {
  store_->update([](AppSettings& s) { return s.history_limit = 42, true; });
  stop_process();
  // A new run, because the backup is made once per run: its first read copies the record that
  // already holds 42.
  start_process();
  store_->read();
  store_->wait_for_backup();
  const std::string whole = read_file("settings_store.json");
  for (const std::string damage : {"cut short", "emptied", "a folder"}) {
    SCOPED_TRACE(damage);
    stop_process();
    fs::remove_all(dir_ / "settings_store.json");
    // The entry inside the folder is looked for again later, to show that the folder was moved
    // aside with its contents.
    if (damage == "a folder") fs::create_directories(dir_ / "settings_store.json" / "x");
    else write_file("settings_store.json", damage == "emptied" ? "" : whole.substr(0, whole.size() / 2));
    clock_.advance(std::chrono::seconds(1));
    // The list of kept files belongs to the whole process and grows from case to case, so the test
    // compares with the count from before the damage.
    const std::size_t told = base::kept_damaged_files().size();
    start_process();
    base::log::ScopedCapture logs;
    // The 42 can only come from the backup, since the damaged file gives no record.
    EXPECT_EQ(store_->read().history_limit, 42u);
    const auto kept = base::kept_damaged_files();
    ASSERT_EQ(kept.size(), told + 1);
    EXPECT_EQ(kept.back().file, dir_ / "settings_store.json");
    const fs::path copy = kept.back().kept;
    EXPECT_EQ(copy.parent_path(), dir_);
    EXPECT_TRUE(copy.filename().string().starts_with("settings_store.json.skadet-")) << copy;
    if (damage == "a folder") EXPECT_TRUE(fs::is_directory(copy / "x"));
    else EXPECT_EQ(MUST(base::read_file(copy)), damage == "emptied" ? "" : whole.substr(0, whole.size() / 2));
    // Ends the run so that the restored record is written to a new file under the original name,
    // which the next line reads.
    stop_process();
    EXPECT_NE(read_file("settings_store.json").find("\"history_limit\": 42"), std::string::npos);
    // The kept copy can be a file or a folder, and remove_all takes either.
    fs::remove_all(copy);
  }
}

// A change whose file cannot be written says so, where it was only logged and gone after a restart.
TEST_F(SettingsStoreFile, AChangeThatCannotBeWrittenSaysSo) {
  EXPECT_FALSE(store_->update([](AppSettings& s) { return s.history_limit = 7, true; }).not_saved);
  fs::remove(dir_ / "settings_store.json");
  // A folder now stands where the file should go, so the save cannot succeed. It is put there in
  // the middle of a run, after the store has been opened and used.
  fs::create_directories(dir_ / "settings_store.json" / "x");
  const StoredSettings stored = store_->update([](AppSettings& s) { return s.history_limit = 8, true; });
  ASSERT_TRUE(stored.not_saved);
  // The text meant for the user opens with a fixed sentence, followed by the cause.
  EXPECT_TRUE(stored.not_saved->starts_with("Innstillingene ble ikke lagret: ")) << *stored.not_saved;
  fs::remove_all(dir_ / "settings_store.json");
}

TEST_F(SettingsStoreFile, UpdateThatDeclinesStoresNothingAndReturnsTheStoredRecord) {
  store_->read();
  const json::Value before = *stored();
  // Returning false throws away what the callback did to its copy, so the result holds the stored
  // limit of 5 and not 99.
  const AppSettings seen = store_->update([](AppSettings& s) {
    s.history_limit = 99;
    return false;
  }).settings;
  EXPECT_EQ(seen.history_limit, 5u);
  EXPECT_EQ(*stored(), before);
}

// Stored as null, such a float would make the next read drop the field with a repair warning.
TEST_F(SettingsStoreFile, AFloatThatIsNotFiniteIsNeverStored) {
  store_->update([](AppSettings& s) { return s.audio_feedback_volume = 0.7f, true; });
  const json::Value before = *stored();
  base::log::ScopedCapture capture;

  // The refusal covers the whole record: the valid change to 99 is dropped along with the NaN, and
  // the caller gets back what is stored.
  const AppSettings seen = store_->update([](AppSettings& s) {
    s.history_limit = 99;
    s.audio_feedback_volume = std::numeric_limits<float>::quiet_NaN();
    return true;
  }).settings;
  EXPECT_EQ(seen.history_limit, 5u);
  EXPECT_EQ(seen.audio_feedback_volume, 0.7f);
  AppSettings infinite = store_->read();
  infinite.word_correction_threshold = std::numeric_limits<double>::infinity();
  // write has the same check as update, and it covers the double field as well as the float.
  store_->write(infinite);

  EXPECT_EQ(*stored(), before);
  // One line per refused record, naming the field. Messages of any level are compared, so no other
  // line may appear from this target.
  EXPECT_EQ(capture.messages(kTarget),
            (std::vector<std::string>{"Refusing to store the settings: audio_feedback_volume is not a finite number",
                                      "Refusing to store the settings: word_correction_threshold is not a finite number"}));
  EXPECT_EQ(store_->read().audio_feedback_volume, 0.7f);
}

TEST_F(SettingsStoreFile, LoadLogListsTheKeysAtDebugOnly) {
  base::log::ScopedCapture capture;
  store_->log_loaded();
  const auto messages = capture.messages(kTarget);
  ASSERT_EQ(messages.size(), 1u);
  // rfind with start position 0 matches only at the beginning, so this is a prefix test. The keys
  // are listed in alphabetical order.
  EXPECT_EQ(messages[0].rfind("Loaded settings keys: always_on_microphone, app_language, append_trailing_space, ", 0),
            0u);
  EXPECT_TRUE(messages[0].ends_with(", vad_backend, vad_enabled, whats_new_last_seen_version, word_correction_threshold"));

  // The log level holds for the whole process, so it is set back to Trace below before other tests
  // run.
  base::log::set_max_level(base::log::Level::Info);
  base::log::ScopedCapture quiet;
  // The settings are still returned when the level hides the line.
  EXPECT_EQ(store_->log_loaded(), store_->read());
  base::log::set_max_level(base::log::Level::Trace);
  EXPECT_TRUE(quiet.messages(kTarget).empty());
}

// No fixture and no folder: the death test's child runs the test from its start and ends inside
// it, where no tear-down would remove a folder it made.
TEST(SettingsStoreUnopenable, UnopenableStoreAbandonsAWriteAndEndsAReadAtStart) {
  base::ManualClock clock;
  platform::SimulatedCredentialStore credentials;
  shell::StoreRegistry registry(shell::StoreRegistry::Options{
      .base_dir = []() -> base::Result<fs::path, std::string> { return base::err(std::string("no data folder")); },
      .clock = &clock,
  });
  SettingsStore broken(SettingsStoreOptions{
      .stores = &registry,
      .store_path = []() -> base::Result<fs::path, std::string> { return base::err(std::string("no data folder")); },
      .credentials = &credentials,
  });
  base::log::ScopedCapture capture;
  // A write to a store that cannot be opened logs the reason and returns; only the read further
  // down ends the process.
  broken.write(current_record());
  EXPECT_TRUE(capture.contains("Failed to initialize store: no data folder"));
  EXPECT_FALSE(broken.backup_path());

  // In this style the child starts the test program anew instead of going on from a bare fork,
  // which is unreliable if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The read must exit with code 101, and the pattern is matched against what the child prints to
  // stderr, so the reason has to be written there too.
  EXPECT_EXIT(broken.read(), ::testing::ExitedWithCode(101), "Failed to initialize store: no data folder");
}

TEST_F(SettingsStoreFile, PrivacyResetRemovesTheStoreWithItsBackupAndTemporaryFiles) {
  store_->update([](AppSettings& s) {
    s.selected_model = "private";
    return true;
  });
  store_->read();  // a clean read: the backup
  store_->wait_for_backup();
  // Brings the store file to disk now, so there is a real file for the reset to remove.
  registry_->flush_all();
  write_file("settings_store.json.tmp", "x");
  write_file("settings_store.json.tmp-Ab12Cd", "x");
  write_file("settings_store.json.bak.tmp-x9Y8z7", "x");
  // A temporary file with the same ending that belongs to another store. The reset must go by the
  // settings file's own name and leave this one.
  write_file("other.json.tmp-x9Y8z7", "not ours");
  ASSERT_TRUE(fs::exists(dir_ / "settings_store.json.bak"));

  ASSERT_TRUE(store_->remove_files());
  for (const char* name : {"settings_store.json", "settings_store.json.bak", "settings_store.json.tmp",
                           "settings_store.json.tmp-Ab12Cd", "settings_store.json.bak.tmp-x9Y8z7"}) {
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  }
  EXPECT_TRUE(fs::exists(dir_ / "other.json.tmp-x9Y8z7"));
  // The registry's copy must be gone too, or a later save would write the private record back to
  // disk.
  EXPECT_FALSE(stored());

  // The next start finds nothing to restore.
  start_process();
  base::log::ScopedCapture capture;
  EXPECT_EQ(store_->read().selected_model, "");
  EXPECT_TRUE(warnings(capture).empty());
}

// Several processes share the settings file (a one-shot start opens the same one): two of them
// storing changed records as fast as they can and this one reading the file in between never
// sees anything but a whole file. Each child is this test again, in the writer's part.
TEST_F(SettingsStoreFile, TwoProcessesWritingTheFileAndOneReadingNeverSeeItTorn) {
  constexpr std::string_view kWriterVariable = "KV_SETTINGS_WRITER";
  // With the variable set, this process is a writer child and leaves through _Exit below; without
  // it, it is the parent that starts the writers and reads.
  if (const char* role = std::getenv(std::string(kWriterVariable).c_str())) {
    // "<folder>\n<writer number>\n<milliseconds>"
    std::istringstream in(role);
    std::string folder, number, ms;
    std::getline(in, folder);
    std::getline(in, number);
    std::getline(in, ms);
    // The child builds its own stores over the parent's folder. The fixture's store_ points to the
    // child's own folder and is not used for the writing.
    shell::StoreRegistry registry(shell::StoreRegistry::Options{
        .base_dir = [folder]() -> base::Result<fs::path, std::string> { return fs::path(folder); },
        .clock = &clock_,
    });
    SettingsStore store(SettingsStoreOptions{
        .stores = &registry,
        .store_path = []() -> base::Result<fs::path, std::string> { return fs::path(kSettingsStoreFile); },
        .credentials = &credentials_,
        .system_languages = [] { return std::vector<std::string>{"nb-NO"}; },
    });
    // A handle on the same file as the settings store uses, needed to force a save in each round.
    auto file = registry.open(kSettingsStoreFile).value();
    int failures = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(ms));
    for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
      // Records of many sizes, so a file cut short or mixed from two never reads as whole.
      store.update([&](AppSettings& s) {
        // The count jumps about: round 0 gives 50 words, round 1 gives 1047, round 20 gives 19990
        // and round 21 falls back to 987. The word itself, "w0" or "w1", carries the writer's
        // number.
        s.custom_words.assign(static_cast<std::size_t>(50 + (round * 997) % 20000), "w" + number);
        return true;
      });
      // Saves at once, so each round really writes the file and the two processes collide as often
      // as possible.
      if (!file->save()) ++failures;
    }
    stop_process();
    fs::remove_all(dir_);  // this child's own folder from SetUp
    // _Exit skips destructors and TearDown, which is why the folder is removed by hand just
    // before. The parent takes any code but 0 as a failure.
    std::_Exit(failures == 0 ? 0 : 3);
  }

  // On Linux this link leads to the running program, so the children run the same test binary.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter =
      "--gtest_filter=" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
      "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::vector<pid_t> writers;
  for (int n = 0; n < 2; ++n) {
    std::vector<std::string> args = {self, filter};
    std::vector<std::string> env;
    // The child gets the parent's whole environment plus the variable that makes it a writer.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // For the first writer the value is the folder, 0 and 1500 on three lines: it writes for 1.5
    // seconds.
    env.push_back(fmt::format("{}={}\n{}\n{}", kWriterVariable, dir_.string(), n, 1500));
    platform::ChildSpec child_request;
    child_request.program = self;
    // The first element is the program's own path, which is given separately, so only the filter
    // is passed on.
    child_request.args.assign(args.begin() + 1, args.end());
    child_request.environment = std::move(env);
    child_request.streams = {-1, -1, STDERR_FILENO};  // the writer's output is not read
    child_request.tie = platform::ChildTie::Plain;
    auto spawned = platform::spawn_child(child_request);
    ASSERT_TRUE(spawned) << spawned.error().message();
    writers.push_back(spawned->pid);
  }

  int reads = 0, torn = 0;
  // The file is read for as long as the writers write.
  std::vector<int> statuses(writers.size(), -1);
  std::size_t ended = 0;
  while (ended < writers.size()) {
    for (std::size_t i = 0; i < writers.size(); ++i) {
      // -1 marks a writer that has not ended. WNOHANG returns at once while the child runs, so
      // reading goes on. An ended child can be waited for only once, hence the test of the status
      // first.
      if (statuses[i] == -1 && ::waitpid(writers[i], &statuses[i], WNOHANG) == writers[i]) ++ended;
    }
    auto text = base::read_file(dir_ / "settings_store.json");
    // Until the first save there is no file; such a turn counts neither as a read nor as torn.
    if (!text) continue;
    ++reads;
    auto file = json::parse(*text);
    const json::Value* settings = file ? file->find("settings") : nullptr;
    // Torn means the text does not parse, has no "settings" member, or holds a record that does
    // not read without repair.
    if (!settings || !settings_from_value(*settings)) ++torn;
  }
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Without a fair number of reads, zero torn files would prove nothing.
  EXPECT_GT(reads, 20);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

TEST(WriteFileAtomically, ReplacesWholeAndFailsWithoutAFolder) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("kv-atomic-{}", ::getpid());
  fs::remove_all(dir);
  fs::create_directories(dir);

  ASSERT_TRUE(write_file_atomically(dir / "a.json", "first"));
  ASSERT_TRUE(write_file_atomically(dir / "a.json", "second"));
  EXPECT_EQ(*base::read_file(dir / "a.json"), "second");
  // Exactly one entry, the target itself, so no temporary file is left behind by the two writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  auto missing = write_file_atomically(dir / "no" / "b.json", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  // A missing folder is an error for the caller to handle; the function does not create it.
  EXPECT_FALSE(fs::exists(dir / "no"));

  // Writers of one target take turns: each write succeeds and the file holds one whole text.
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      // Each thread has its own letter and length, from 1000 times 'a' to 1003 times 'd', so a mix
      // of two texts can be recognised.
      const std::string text(1000 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 10; ++i) {
        if (!write_file_atomically(dir / "shared.json", text)) ++failures;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string final_text = *base::read_file(dir / "shared.json");
  // Rules out an empty or shortened file before the first character is used below.
  ASSERT_GE(final_text.size(), 1000u);
  // The file must consist of one letter repeated; any of the four texts may be the last one
  // written.
  EXPECT_EQ(final_text, std::string(final_text.size(), final_text[0]));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vimse
