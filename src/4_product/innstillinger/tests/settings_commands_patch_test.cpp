// The product settings commands over a temporary store: merge patches, refusals that store
// nothing, and the live effects in their order around the save.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>

#include "platform/credentials.hpp"
#include "1_ground/logging/logging.hpp"
#include "base/json.hpp"
#include "1_ground/product_settings/settings_json.hpp"
#include "4_product/innstillinger/settings_commands.hpp"
#include "base/log.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/store.hpp"
#include "base/testing/test_files.hpp"

namespace kvisl::settings_commands_test {
namespace {

namespace fs = std::filesystem;
namespace json = base::json;

// For literals that are known to be valid JSON; the result is unwrapped with no way to report a
// parse error to the caller.
json::Value parse(std::string_view text) { return MUST(json::parse(text)); }

// Records every effect, and every save of the settings, in one list.
class RecordingEffects final : public SettingsEffects {
 public:
  // Replaces the base class's version, so no latency log is opened or closed in these tests. The
  // log levels are not behind this interface and do change.
  void configure_latency_log(bool on) override { note(on ? "latency on" : "latency off"); }
  void post_overlay_hide() override { note("pill"); }
  // A query, not an effect, so it is left out of the list.
  bool has_history_manager() override { return history; }
  // The call is noted before the error is returned, so a failed clean-up still shows in the order.
  base::Result<void, std::string> apply_history_retention() override {
    note("retention");
    if (retention_error) return base::err(*retention_error);
    return {};
  }
  void start_history_compaction() override { note("compaction"); }
  void start_cloud_meeting_requeue() override { note("requeue"); }

  // The lock lets notes arrive from another thread than the one that takes them.
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Hands over the list and leaves it empty, so each expectation covers just what happened since
  // the previous take.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

  bool history = true;
  std::optional<std::string> retention_error;

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Runs the real settings store over a scratch folder with simulated credentials and a manual
// clock. Saves and effects are recorded in one list, which is what makes their relative order
// testable.
class KvislSettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::testing::scratch_test_dir("kv-kvisl");
    registry_ = std::make_unique<shell::StoreRegistry>(shell::StoreRegistry::Options{
        .base_dir = [this]() -> base::Result<fs::path, std::string> { return dir_; },
        .clock = &clock_,
    });
    // The registry's change event stands for the save: a payload whose `key` is the settings key
    // adds `save` to the list. Changes to other keys are ignored.
    registry_->set_emitter([this](std::string_view, const std::string& payload) {
      if (parse(payload).find("key")->as_string() == vimse::kSettingsKey) effects_.note("save");
    });
    store_ = std::make_unique<vimse::SettingsStore>(vimse::SettingsStoreOptions{
        .stores = registry_.get(),
        .store_path = []() -> base::Result<fs::path, std::string> { return fs::path(vimse::kSettingsStoreFile); },
        .credentials = &credentials_,
        .system_languages = [] { return std::vector<std::string>{"nb-NO"}; },
    });
    store_->read();  // the fresh record is stored
    store_->read();  // and found clean
    // Drops the saves caused by the two reads above, so each test starts with an empty list.
    effects_.take();
  }
  void TearDown() override {
    // The settings store holds a plain pointer to the registry, so it must go first.
    store_.reset();
    registry_.reset();
    fs::remove_all(dir_);
  }

  base::Result<KvislSettings, std::string> patch(std::string_view text) {
    return set_kvisl_settings(*store_, effects_, parse(text));
  }
  KvislSettings stored_block() { return get_kvisl_settings(*store_); }
  // Reads the record from the registry, past the settings store, so it shows the JSON that was
  // really stored, including whether an unknown member was kept.
  json::Value stored_value() { return *(*registry_->open(vimse::kSettingsStoreFile))->get(vimse::kSettingsKey); }

  fs::path dir_;
  base::ManualClock clock_;
  platform::SimulatedCredentialStore credentials_;
  RecordingEffects effects_;
  std::unique_ptr<shell::StoreRegistry> registry_;
  std::unique_ptr<vimse::SettingsStore> store_;
};

// A patch without members is valid: it is still saved, but as nothing differs, no effect follows.
TEST_F(KvislSettingsCommands, EmptyPatchSavesAndChangesNothing) {
  const KvislSettings before = stored_block();
  auto result = patch("{}");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, before);
  EXPECT_EQ(effects_.take(), std::vector<std::string>{"save"});
}

TEST_F(KvislSettingsCommands, RefusedPatchesStoreNothingAndRunNoEffect) {
  struct Case {
    const char* patch;
    std::string error;
  };
  // The third group of rows fails on reading the merged tree: a block given as text, a negative
  // number where none is allowed, and an unknown level. The `L3` row also carries a valid pill
  // change, which must be lost with it, since a patch is taken whole or not at all. The last rows
  // read well but hold an address that may not be stored.
  const Case cases[] = {
      {"null", std::string(kPatchNotAnObject)},
      {"[1]", std::string(kPatchNotAnObject)},
      {R"("x")", std::string(kPatchNotAnObject)},
      {R"({"engine": "fast"})", "invalid kvisl settings patch at line 0 column 0"},
      {R"({"gesture": {"max_dictation_min": -1}})", "invalid kvisl settings patch at line 0 column 0"},
      {R"({"text": {"default_level": "L3"}, "pille": {"alltid": false}})",
       "invalid kvisl settings patch at line 0 column 0"},
      {R"({"sky": {"adresse": "http://cloud.example"}})", std::string(kCloudAddressRefused)},
      {R"({"sky": {"adresse": "https://user:pw@cloud.example"}})", std::string(kCloudAddressRefused)},
  };
  // The entire settings record is compared, not just the `kvisl` block, so a refusal may not touch
  // its neighbours either.
  const json::Value before = stored_value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    auto result = patch(c.patch);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(stored_value(), before);
    EXPECT_TRUE(effects_.take().empty());
  }
}

// Follows one store through several patches, each building on the state the previous one left.
TEST_F(KvislSettingsCommands, MergeRulesAndThePillChoice) {
  // alltid changed: the user has chosen, whatever the patch says about valgt.
  auto r = patch(R"({"pille": {"alltid": false, "valgt": false}})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->pille.alltid);
  EXPECT_TRUE(r->pille.valgt);
  // Two pill fields changed, but the effect runs once per patch, not once per field.
  EXPECT_EQ(effects_.take(), (std::vector<std::string>{"save", "pill"}));

  // The same again changes nothing and evaluates nothing.
  ASSERT_TRUE(patch(R"({"pille": {"alltid": false}})"));
  // `alltid` is already false, so there is no new choice and no pill effect; the save happens
  // regardless.
  EXPECT_EQ(effects_.take(), std::vector<std::string>{"save"});

  // valgt alone is saved as given.
  r = patch(R"({"pille": {"valgt": false}})");
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->pille.valgt);
  // `valgt` belongs to the compared pill block, so changing it alone is enough for the pill
  // effect.
  EXPECT_EQ(effects_.take(), (std::vector<std::string>{"save", "pill"}));

  // A null removes the key: the field, or the whole block, takes its default.
  ASSERT_TRUE(patch(R"({"text": {"default_style": "formell"}, "engine": {"model_choice": "fast", "pair_marks": false}})"));
  // Both values must first be stored as something other than the default, or the nulls in the next
  // patch would prove nothing.
  EXPECT_EQ(stored_block().text.default_style, TextStyle::Formell);
  EXPECT_EQ(stored_block().engine.model_choice, ModelChoice::Fast);
  r = patch(R"({"text": {"default_style": null}, "engine": null})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text.default_style, TextStyle::Noytral);
  EXPECT_EQ(r->engine, EngineSettings{});

  // A member that is no setting is merged, skipped, and gone.
  ASSERT_TRUE(patch(R"({"no_such_block": {"a": 1}})"));
  // The member is in the merged tree but has no place in the typed settings, so it disappears when
  // the block is written back.
  EXPECT_FALSE(stored_value().find("kvisl")->find("no_such_block"));

  // The result and the next read give the same text.
  r = patch(R"({"gesture": {"no_speech_cancel_s": 9}})");
  ASSERT_TRUE(r);
  EXPECT_EQ(kvisl_settings_to_json(*r), kvisl_settings_to_json(stored_block()));
  EXPECT_EQ(stored_block().gesture.no_speech_cancel_s, 9u);
}

// One patch that triggers everything at once. The latency change comes before the save, as it is
// applied inside the store's update; the rest follows it. `sky.paa` goes from absent to false, and
// absent counts as on, hence the re-queue.
TEST_F(KvislSettingsCommands, LiveEffectsRunInTheirOrderAroundTheSave) {
  ASSERT_TRUE(patch(R"({"diag": {"save_latency": true}, "pille": {"hoyre": true},
                        "privacy": {"history_retention": "dont_keep"}, "sky": {"paa": false}})"));
  EXPECT_EQ(effects_.take(), (std::vector<std::string>{"latency on", "save", "pill", "retention", "compaction",
                                                       "requeue"}));
  // Sent again, nothing differs.
  ASSERT_TRUE(patch(R"({"diag": {"save_latency": true}, "privacy": {"history_retention": "dont_keep"},
                        "sky": {"paa": false}})"));
  // Equal values trigger nothing, so sending the same patch twice does not compact or re-queue
  // twice.
  EXPECT_EQ(effects_.take(), std::vector<std::string>{"save"});
}

TEST_F(KvislSettingsCommands, RetentionAndCloudEffects) {
  ASSERT_TRUE(patch(R"({"privacy": {"audio_retention": "days3"}})"));
  // A change of the audio retention runs the clean-up but no compaction, which is tied to the
  // history retention becoming `dont_keep`.
  EXPECT_EQ(effects_.take(), (std::vector<std::string>{"save", "retention"}));

  // From here the clean-up fails. The patch must still succeed and stay stored, with the failure
  // visible in the log only.
  effects_.retention_error = "disk full";
  base::log::ScopedCapture capture;
  ASSERT_TRUE(patch(R"({"privacy": {"history_retention": "hours24"}})"));
  EXPECT_TRUE(capture.contains("History retention clean-up failed: disk full"));
  EXPECT_EQ(stored_block().privacy.history_retention, HistoryRetention::Hours24);
  effects_.take();

  // The change from `hours24` to `dont_keep` would normally run both clean-up and compaction;
  // without a history manager both are skipped and only the save remains.
  effects_.history = false;
  ASSERT_TRUE(patch(R"({"privacy": {"history_retention": "dont_keep"}})"));
  EXPECT_EQ(effects_.take(), std::vector<std::string>{"save"});

  // The cloud switch going off from true re-queues; from false, or to absent, it does not.
  ASSERT_TRUE(patch(R"({"sky": {"paa": true}})"));
  ASSERT_TRUE(patch(R"({"sky": {"paa": false}})"));
  // The first `save` belongs to switching on, which has no effect of its own; the second save and
  // the re-queue belong to switching off.
  EXPECT_EQ(effects_.take(), (std::vector<std::string>{"save", "save", "requeue"}));
  ASSERT_TRUE(patch(R"({"sky": {"paa": false}})"));
  ASSERT_TRUE(patch(R"({"sky": {"paa": null}})"));
  // False to false is no change, and false to absent is not a switch to off, so neither re-queues.
  EXPECT_EQ(effects_.take(), (std::vector<std::string>{"save", "save"}));
  EXPECT_FALSE(stored_block().sky.paa);
}

// The chosen level is Info throughout. With the latency log on, the file level follows it; with
// the log off, the file level is Warn.
TEST_F(KvislSettingsCommands, SaveLatencySetsTheFileLogLevelFromTheChosenLevel) {
  store_->update([](vimse::AppSettings& s) {
    s.log_level = vimse::LogLevel::Info;
    return true;
  });
  ASSERT_TRUE(patch(R"({"diag": {"save_latency": true}})"));
  EXPECT_EQ(vimse::logging::file_log_level(), vimse::logging::LevelFilter::Info);
  ASSERT_TRUE(patch(R"({"diag": {"save_latency": false}})"));
  EXPECT_EQ(vimse::logging::file_log_level(), vimse::logging::LevelFilter::Warn);
  // The first `save` comes from the direct update at the top. After it, each patch shows its
  // latency change ahead of its own save.
  EXPECT_EQ(effects_.take(), (std::vector<std::string>{"save", "latency on", "save", "latency off", "save"}));
}

// Addresses that pass the check reach the stored block unchanged, and a null takes the address out
// again without being checked.
TEST_F(KvislSettingsCommands, CloudAddressesThatMayBeStored) {
  ASSERT_TRUE(patch(R"({"sky": {"adresse": "https://sky.example/v1"}})"));
  EXPECT_EQ(stored_block().sky.adresse, "https://sky.example/v1");
  ASSERT_TRUE(patch(R"({"sky": {"adresse": "http://127.0.0.1:8080"}})"));
  ASSERT_TRUE(patch(R"({"sky": {"adresse": null}})"));
  EXPECT_FALSE(stored_block().sky.adresse);
}

// Runs the merge on bare JSON values, with no settings involved. Arrays are replaced whole and
// never merged by element. Only a null in the patch removes a key: the null already in the target
// of the `e` row stays.
TEST(MergePatch, FollowsTheMergePatchRules) {
  struct Case {
    const char* target;
    const char* patch;
    const char* result;
  };
  const Case cases[] = {
      {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
      {R"({"a":"b"})", R"({"a":null})", R"({})"},
      {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
      {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
      {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
      {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"({"e":null})", R"({"a":1})", R"({"e":null,"a":1})"},
      {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
      {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
      {R"({"a":"x"})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
  };
  for (const auto& c : cases) {
    json::Value target = parse(c.target);
    merge_patch(target, parse(c.patch));
    // Compares parsed values, so the spacing of the literals plays no part.
    EXPECT_EQ(target, parse(c.result)) << c.target << " + " << c.patch;
  }
}

TEST(CloudAddress, HttpsOrLoopbackHttpOnly) {
  // Scheme and host are matched in either case, a port and a path may follow, and the short form
  // `127.1` counts as loopback like the full address.
  for (const char* ok : {"https://sky.example", "HTTPS://sky.example:443/x", "http://localhost:3000",
                         "http://127.0.0.1", "http://127.1.2.3:9/", "http://[::1]:8080/api", "https://example.no:8443",
                         "http://LOCALHOST:8080", "http://127.1:8080"}) {
    EXPECT_TRUE(is_allowed_cloud_address(ok)) << ok;
  }
  for (const char* refused : {"http://sky.example", "ftp://sky.example", "sky.example", "https://", "https:///x",
                              "http://127.0.0.1.evil.example", "http://128.0.0.1", "https://a@sky.example",
                              "https://sky.example/ x", "http://localhost@evil.example", "http://[::2]",
                              "http://127.0.0.1:99999", "https://sky.example:65536", "https:/sky.example",
                              "https://:pw@sky.example", "https://[::1"}) {
    EXPECT_FALSE(is_allowed_cloud_address(refused)) << refused;
  }
}

}  // namespace
}  // namespace kvisl::settings_commands_test
