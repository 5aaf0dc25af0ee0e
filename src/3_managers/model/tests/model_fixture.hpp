#pragma once
// What the discovery, file-state, selection and construction tests share: a scratch folder per
// test, hand-made model files and hub caches, a settings store of their own and a manager over
// them with a fixed machine and a recording event sink.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "1_ground/bindings/event_sink.hpp"
#include "platform/credentials.hpp"
#include "platform/machine_probe.hpp"
#include "3_managers/model/hf_cache.hpp"
#include "3_managers/model/model_manager.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "1_ground/settings/tests/scratch_store.hpp"
#include "shell/store.hpp"
#include "tools/gguf_writer.hpp"
#include "base/testing/scratch_dir.hpp"
#include "1_ground/settings/tests/scratch_data.hpp"

namespace vimse::model::testing {

namespace fs = std::filesystem;

// A model file's stand-in bytes: n of them, another sequence for another salt.
inline std::string object_bytes(std::size_t n, char salt = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + static_cast<std::size_t>(salt)) % 53);
  return s;
}

// A file's bytes, or nothing when it cannot be opened.
inline std::optional<std::string> read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct GgufSpec {
  std::string architecture = "whisper";
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> languages;
  std::optional<bool> streaming;
};

inline void write_gguf(const fs::path& path, const GgufSpec& spec = {}) {
  transcribe::tools::GgufWriter w;
  w.set_string("general.architecture", spec.architecture);
  if (spec.name) w.set_string("general.name", *spec.name);
  if (spec.languages) w.set_strings("general.languages", *spec.languages);
  if (spec.streaming) w.set_bool("stt.capability.streaming", *spec.streaming);
  const auto bytes = w.bytes();
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A hub repository folder inside a cache root: its snapshots and refs.
struct HubRepo {
  fs::path dir;
  HubRepo(const fs::path& root, std::string_view repo_id) : dir(root / hf_repo_folder_name(repo_id)) {}
  fs::path snapshot(std::string_view commit) const {
    fs::create_directories(dir / "snapshots" / commit);
    return dir / "snapshots" / commit;
  }
  void ref(std::string_view name, std::string_view content) const { write_file(dir / "refs" / name, content); }
  // The file as the hub stores it: a link in the snapshot to a blob.
  fs::path linked_file(std::string_view commit, std::string_view filename, std::string_view bytes = "x") const {
    const fs::path blob = dir / "blobs" / (std::string(commit) + "-" + std::string(filename));
    write_file(blob, bytes);
    const fs::path link = snapshot(commit) / filename;
    fs::create_symlink(blob, link);
    return link;
  }
};

class ScratchDir : public base::testing::ScratchDirTest {
 protected:
  ScratchDir() : ScratchDirTest("models2", Named::BySuiteAndTest) {}
  // The settings' backup and delayed save land before the folder goes.
  void TearDown() override { (void)vimse::testing::remove_scratch_data(dir_); }
};

// A manager over a models folder, one hub root and a settings store of its own.
class ManagerFixture : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    models_dir_ = dir_ / "data" / "models";
    hub_root_ = dir_ / "hf" / "hub";
    fs::create_directories(models_dir_);
    stores_ = std::make_unique<shell::StoreRegistry>(shell::StoreRegistry::Options{
        .base_dir = [d = dir_] { return base::Result<fs::path, std::string>(d); }});
    stores_->set_emitter([this](std::string_view, const std::string&) { ++store_changes_; });
    settings_ = vimse::testing::scratch_settings_store(dir_, *stores_, credentials_);
    events_ = std::make_shared<bindings::RecordingEventSink>(std::vector<std::string>{"main"});
    machine_.name = "Intel(R) Core(TM) i7";
    machine_.memory_bytes = 16ull << 30;
    machine_.cores = 4;
  }
  void TearDown() override {
    settings_.reset();
    stores_.reset();
    ScratchDir::TearDown();
  }

  ModelManagerEnv env() {
    ModelManagerEnv e;
    e.app_data_dir = [d = dir_ / "data"] { return base::Result<fs::path, std::string>(d); };
    e.resolve_resource = [d = dir_ / "app"](const fs::path& rel) { return std::optional<fs::path>(d / rel); };
    e.events = events_;
    e.settings = settings_.get();
    e.hf_cache_roots = [r = hub_root_] { return std::vector<fs::path>{r}; };
    e.machine = &machine_;
    return e;
  }

  std::unique_ptr<ModelManager> manager(ModelMap models) {
    return std::make_unique<ModelManager>(env(), models_dir_, std::move(models));
  }

  void set_settings(const std::string& selected, bool onboarded) {
    settings_->update([&](AppSettings& s) {
      s.selected_model = selected;
      s.onboarding_completed = onboarded;
      return true;
    });
  }
  std::string selected() { return settings_->read().selected_model; }

  std::size_t models_updated_events() const {
    std::size_t n = 0;
    for (const auto& e : events_->emitted())
      if (e.event == kModelsUpdatedEvent && e.json == "null") ++n;
    return n;
  }

  fs::path models_dir_;
  fs::path hub_root_;
  platform::SimulatedCredentialStore credentials_;  // a test may make it refuse
  std::unique_ptr<shell::StoreRegistry> stores_;
  std::unique_ptr<SettingsStore> settings_;
  std::shared_ptr<bindings::RecordingEventSink> events_;
  platform::FixedMachineInfo machine_;
  std::atomic<int> store_changes_{0};  // every member set in a settings store
};

inline ModelInfo local_entry(std::string id, std::string filename, bool custom = false) {
  ModelInfo m;
  m.id = std::move(id);
  m.name = m.id;
  m.filename = std::move(filename);
  m.source = LocalSource{};
  m.is_custom = custom;
  return m;
}

inline ModelInfo hub_entry(std::string id, std::string repo, std::string revision, std::string filename) {
  ModelInfo m;
  m.id = std::move(id);
  m.name = m.id;
  m.filename = std::move(filename);
  m.source = HuggingFaceSource{std::move(repo), std::move(revision)};
  return m;
}

}  // namespace vimse::model::testing
