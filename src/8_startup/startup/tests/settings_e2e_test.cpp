// The settings commands against the real executable, called with curl as any outside client would
// call the page server: the defaults and a fresh record match their committed texts byte for
// byte, a trimmed version is stored, a call without the run's secret is refused, and with the
// updater switched off by the environment the update-check setting cannot change.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/core.h>

#include "file_text.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "page_server_client.hpp"

namespace {

using namespace vimse::test;

const fs::path kGolden = fs::path(KV_SOURCE_DIR) / "src" / "8_startup" / "startup" / "tests" / "golden";

// The environment with the language fixed, so the fresh record's language is known.
std::vector<std::string> fixed_environment(const fs::path& root, bool updater_off) {
  std::vector<std::string> env;
  for (auto& v : child_environment(root)) {
    if (v.starts_with("LANG=") || v.starts_with("LANGUAGE=") || v.starts_with("LC_") ||
        v.starts_with("VIMSE_DISABLE_UPDATER="))
      continue;
    env.push_back(std::move(v));
  }
  env.emplace_back("LANG=nb_NO.UTF-8");
  if (updater_off) env.emplace_back("VIMSE_DISABLE_UPDATER=1");
  return env;
}

class SettingsEndToEnd : public CurlEndToEnd {
 protected:
  fs::path store_file() const { return root_ / "data" / "no.brattelidan.dictation" / "settings_store.json"; }
};

TEST_F(SettingsEndToEnd, TheRecordTheDefaultsAndAVersionThroughCurl) {
  Child app({kBinary.string()}, fixed_environment(root_, false));
  auto session = enter_page_server(app);
  ASSERT_TRUE(session) << app.output();

  const auto defaults = curl_invoke(*session, "get_default_settings", "{}");
  EXPECT_EQ(defaults.status, 200);
  EXPECT_EQ(defaults.body, "{\"ok\":" + slurp(kGolden / "default_settings.json") + "}");
  const auto fresh = curl_invoke(*session, "get_app_settings", "{}");
  EXPECT_EQ(fresh.status, 200);
  EXPECT_EQ(fresh.body, "{\"ok\":" + slurp(kGolden / "fresh_settings.json") + "}");

  EXPECT_EQ(curl_invoke(*session, "change_whats_new_last_seen_version_setting", R"({"version":"  1.4.2  "})").body,
            R"({"ok":null})");
  const auto after = curl_invoke(*session, "get_app_settings", "{}");
  EXPECT_NE(after.body.find(R"("whats_new_last_seen_version":"1.4.2",)"), std::string::npos) << after.body;

  EXPECT_EQ(curl_invoke(*session, "get_app_settings", "{}", false).status, 403);

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0);
}

TEST_F(SettingsEndToEnd, WithTheUpdaterOffTheSettingStays) {
  {
    Child app({kBinary.string()}, fixed_environment(root_, true));
    auto session = enter_page_server(app);
    ASSERT_TRUE(session) << app.output();
    EXPECT_EQ(curl_invoke(*session, "is_update_checks_locked", "{}").body, R"({"ok":true})");
    EXPECT_EQ(curl_invoke(*session, "change_update_checks_setting", R"({"enabled":false})").body,
              R"x({"err":"Update checks are disabled by system configuration (VIMSE_DISABLE_UPDATER)"})x");
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.wait(), 0);
  }
  auto stored = base::json::parse(slurp(store_file()));
  ASSERT_TRUE(stored) << store_file();
  const auto* settings = stored->find("settings");
  ASSERT_NE(settings, nullptr);
  const auto* enabled = settings->find("update_checks_enabled");
  ASSERT_NE(enabled, nullptr);
  EXPECT_EQ(base::json::to_string(*enabled), "true");
}

}  // namespace
