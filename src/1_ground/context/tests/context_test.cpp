/*
 * Checks the application context from its parts to the whole: security policy, updater settings,
 * configuration record and version parsing, then the assembled context and the thread it is built
 * on. The later tests feed small fixed pages, a blank icon and test updater settings into
 * generated_context. The death tests cover the two ways start-up can end early, a panicking
 * builder and a thread that cannot start.
 */
#include "1_ground/context/app_context.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>

#include "base/encoding.hpp"

namespace vimse::context {
namespace {

// A key file in the updater's format made for these tests: a comment line and a key line of 56
// characters each.
constexpr std::string_view kTestPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDA4MDcwNjA1MDQwMzAyMDEKUldRQkFnTUVCUVlIQ0VKQ1FrSkNRa0pDUWtKQ1FrSkNRa0pDUWtKQ1FrSkNRa0pDUWtKQ1FrSkMK";
// The .test ending is reserved for testing, so the host cannot be a real one.
const UpdaterBuildSettings kTestUpdater{"updates.test", std::string(kTestPubkey)};

TEST(Context, ContentSecurityPolicyText) {
  EXPECT_EQ(csp_text(security_settings().csp),
            "default-src 'self'; "
            "img-src 'self' asset: http://asset.localhost data:; "
            "media-src 'self' asset: http://asset.localhost blob:; "
            "style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; "
            "connect-src 'self' ipc: http://ipc.localhost; "
            "object-src 'none'; "
            "base-uri 'none'");
  SecuritySettings s = security_settings();
  EXPECT_EQ(s.unmodified_directives, std::vector<std::string>{"style-src"});
  EXPECT_EQ(s.asset_scope.allow, std::vector<std::string>{"$APPDATA/recordings/**"});
  EXPECT_TRUE(s.asset_scope.deny.empty());
  EXPECT_FALSE(s.asset_scope.require_literal_leading_dot);
  EXPECT_FALSE(s.asset_protocol_enabled);
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_FALSE(s.dev_csp);
  EXPECT_TRUE(s.capabilities.empty());
}

TEST(Context, UpdaterPluginSettingsJson) {
  PluginSettings plugins = plugin_settings(kTestUpdater);
  // Both checks stop the test before at(), which would throw on a missing entry.
  ASSERT_EQ(plugins.size(), 1u);
  ASSERT_EQ(plugins.count("updater"), 1u);
  EXPECT_EQ(base::json::to_string(plugins.at("updater")),
            "{\"endpoints\":[\"https://updates.test/storage/v1/object/public/kvisla-oppdatering/stabil/latest.json\"],"
            "\"pubkey\":\"" + std::string(kTestPubkey) + "\",\"windows\":{\"installMode\":\"passive\"}}");

  // The key is kept unchanged: a Base64 file of two 56-character lines.
  EXPECT_EQ(kTestPubkey.size(), 152u);
  auto file = base::base64_decode(kTestPubkey);
  ASSERT_TRUE(file);
  // 152 Base64 characters without padding give 152 / 4 * 3 = 114 bytes: two lines of 56
  // characters, each with its line break. The first break is therefore at index 56 and the second
  // is the last byte.
  EXPECT_EQ(file->size(), 114u);
  EXPECT_EQ(file->find('\n'), 56u);
  EXPECT_EQ(file->back(), '\n');

  // A build that names no host has no address to fetch from.
  EXPECT_EQ(base::json::to_string(updater_plugin_value({"", ""})),
            R"({"endpoints":[],"pubkey":"","windows":{"installMode":"passive"}})");
}

TEST(Context, ConfigurationRecordValues) {
  ConfigRecord c = config_record(plugin_settings(kTestUpdater));
  EXPECT_EQ(c.identity.product_name, "Kvisla");
  // The binary is named after the product, while the package's program name, checked further down,
  // is a different text.
  EXPECT_EQ(c.identity.main_binary_name, c.identity.product_name);
  EXPECT_EQ(c.identity.version, "0.3.14");
  EXPECT_EQ(c.identity.identifier, "no.brattelidan.dictation");
  EXPECT_FALSE(c.app.declares_windows);
  EXPECT_FALSE(c.app.declares_tray_icon);
  EXPECT_FALSE(c.app.global_page_api);
  EXPECT_EQ(c.build.dev_url.text(), "http://localhost:1420/");
  EXPECT_EQ(c.build.page_folder, "../dist");
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_TRUE(c.bundle.active);
  EXPECT_TRUE(c.bundle.windows_bundle.webview_install_silent);
  EXPECT_TRUE(c.bundle.windows_bundle.allow_downgrades);
}

TEST(Context, VersionTexts) {
  EXPECT_EQ(parse_version("0.3.14"), (Version{0, 3, 14, "", ""}));
  EXPECT_EQ(parse_version("1.2.3-rc.1+build.5"), (Version{1, 2, 3, "rc.1", "build.5"}));
  // Covers missing and surplus parts, a leading zero, a part that is no number, an empty suffix
  // after "-" or "+", an empty piece between dots, and a sign.
  for (std::string_view bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "1.2.3-a..b", "-1.2.3"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

constexpr std::array<std::uint8_t, 3> kScript = {1, 2, 3};
// 32 x 32 pixels of 4 bytes, 4096 in all. Context and pages only refer to these arrays, so they
// need static storage to outlive every context built from them.
constexpr std::array<std::uint8_t, 32 * 32 * 4> kIcon = {};

// Two pages have hash entries but only one has an asset, so the two maps need not share the same
// keys.
PageContainer test_pages() {
  PageContainer p;
  p.assets.emplace("/index.html", std::span<const std::uint8_t>(kScript));
  p.script_hashes.push_back("'sha256-AAAA'");
  p.page_hashes.emplace("/index.html", std::vector<std::string_view>{});
  p.page_hashes.emplace("/src/overlay/index.html", std::vector<std::string_view>{});
  return p;
}

TEST(Context, GeneratedContext) {
  AppContext c = generated_context(test_pages(), Icon{32, 32, kIcon}, kTestUpdater);
  EXPECT_EQ(c.package.name, "Kvisla");
  EXPECT_EQ(c.package.version, (Version{0, 3, 14, "", ""}));
  EXPECT_EQ(c.package.authors.size(), 12u);
  EXPECT_EQ(c.package.description, "Kvisla");
  EXPECT_EQ(c.package.program_name, "vimse");
  EXPECT_EQ(c.default_window_icon.width, 32u);
  EXPECT_EQ(c.default_window_icon.rgba.data(), kIcon.data());  // referred to in place
  EXPECT_FALSE(c.app_icon);
  EXPECT_FALSE(c.tray_icon);
  EXPECT_FALSE(c.global_api_scripts);
  ASSERT_TRUE(c.pages);
  ASSERT_NE(c.pages->find("/index.html"), nullptr);
  // Comparing the data pointer, not the content, shows that the asset is referred to in place as
  // well.
  EXPECT_EQ(c.pages->find("/index.html")->data(), kScript.data());
  EXPECT_EQ(c.pages->find("/missing.js"), nullptr);
  EXPECT_EQ(c.config.plugins.at("updater"), updater_plugin_value(kTestUpdater));
}

TEST(Context, BuiltOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string thread_name;
  // The builder measures the thread it runs on, so the queries have to be inside it. It writes to
  // locals by reference, which works because the call returns only once the context is built.
  AppContext c = build_on_context_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    thread_name = base::current_thread_name();
    return generated_context(test_pages(), Icon{32, 32, kIcon}, kTestUpdater);
  });
  // At least, not exactly: the system may give a thread more than was asked for.
  EXPECT_GE(stack, kContextStackSize);
  // The name has 17 characters, more than the 15 Linux keeps for a thread, so the full text cannot
  // come from the system's own record.
  EXPECT_EQ(thread_name, "generated-context");
  EXPECT_EQ(c.package.name, "Kvisla");
}

TEST(ContextDeathTest, ABuilderThatPanicsEndsStartUpWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the builder runs on a thread of its own
  // The return type is spelled out because the body has no return statement and would otherwise be
  // deduced as void. The exit happens in a child process, and the text is matched against its
  // error output.
  EXPECT_EXIT(build_on_context_thread([]() -> AppContext { base::panic("bad fixed text"); }),
              ::testing::ExitedWithCode(101), "the generated context panicked during creation");
}

TEST(ContextDeathTest, AThreadThatCannotStartEndsStartUpWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Stands in for the real thread start and fails at once, dropping the function it is given. The
  // builder therefore does not run, and the exit comes from the failed start alone.
  ThreadSpawner refuse = [](std::string, std::size_t, std::function<void()>)
      -> base::Result<base::Thread, std::error_code> { return base::err(std::make_error_code(std::errc::resource_unavailable_try_again)); };
  EXPECT_EXIT(build_on_context_thread([] { return AppContext{}; }, refuse), ::testing::ExitedWithCode(101),
              "unable to create thread with 8MiB stack");
}

}  // namespace
}  // namespace vimse::context
