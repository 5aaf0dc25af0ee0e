#pragma once
// What the shortcut tests set up alike: a settings store in the test's scratch folder, and an
// application without a page server that holds the store, the framework's shortcut service and a
// coordinator whose queue the test reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/application.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "shell/services.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/testing/scratch_dir.hpp"

namespace vimse::testing {

// The store's file lies in `dir`; `settings` is written to it before the application starts.
inline std::shared_ptr<SettingsStore> scratch_settings(const std::filesystem::path& dir,
                                                       const std::function<void(AppSettings&)>& settings) {
  SettingsStoreOptions options;
  options.store_path = [d = dir]() -> base::Result<std::filesystem::path, std::string> {
    return d / "settings_store.json";
  };
  auto store = std::make_shared<SettingsStore>(std::move(options));
  store->update([&](AppSettings& s) {
    settings(s);
    return true;
  });
  return store;
}

// With `handler`, the pages' calls reach it through the in-process bridge.
inline std::unique_ptr<shell::App> shortcut_app(const std::shared_ptr<SettingsStore>& store,
                                                const std::shared_ptr<shell::GlobalShortcuts>& shortcuts,
                                                base::Receiver<StampedCommand>& queue,
                                                shell::InvokeHandler handler = {}) {
  shell::AppConfig config;
  config.serve_pages = false;
  shell::AppBuilder builder;
  if (handler) builder.invoke_handler(std::move(handler));
  auto app = builder.build(config).value();
  app->manage(store);
  app->manage(shortcuts);
  auto [sender, receiver] = base::make_channel<StampedCommand>();
  app->manage(TranscriptionCoordinator{std::move(sender)});
  queue = std::move(receiver);
  return app;
}

}  // namespace vimse::testing
