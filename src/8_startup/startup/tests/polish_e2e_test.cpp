// Polish in the real executable: with a placeholder model file in its data folder and the server
// program named by KVISL_FINPUSS_SERVER, the start logs the polish state once and the status
// command answers over the page server.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <fmt/core.h>

#include "1_ground/env/machine.hpp"
#include "page_server_client.hpp"

namespace {

using namespace vimse::test;

TEST(PolishEndToEnd, TheStartLogsTheStateAndTheStatusAnswers) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path root = make_root();
  const fs::path models = root / "data" / "no.brattelidan.dictation" / "models" / "finpuss";
  fs::create_directories(models);
  std::ofstream(models / "Qwen3.5-2B-Q4_K_M.gguf") << "";
  auto env = child_environment(root);
  env.push_back("KVISL_FINPUSS_SERVER=" + (fs::path(KV_BINARY_DIR) / "fakes" / "fake_model_server").string());

  // Automatic polish follows this machine's memory.
  const auto memory = vimse::machine_memory_gb();
  const bool on = !memory || *memory >= 12;
  const std::string line = on ? "finpuss on: stykkevis, cold, starts at the next dictation"
                              : fmt::format("finpuss off: {} GB RAM, on by default from 12 GB", *memory);

  Child app({kBinary.string()}, env);
  auto session = enter_page_server(app);
  ASSERT_TRUE(session) << app.output();
  EXPECT_TRUE(app.wait_for(std::regex(line))) << app.output();
  EXPECT_EQ(http(session->port, invoke_request(session->host, session->secret, "kvisl_finpuss_status", "{}")).body,
            fmt::format(R"({{"ok":{{"enabled":{},"model_downloaded":true,"model_bytes":1280835840,"downloading":false,)"
                        R"("downloaded_bytes":0,"server_available":true,"server":"stopped","chain":"stykkevis"}}}})",
                        on));

  ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
  EXPECT_EQ(app.wait(), 0);
  const std::string out = app.output();
  EXPECT_EQ(out.find(line), out.rfind(line)) << "logged once";
  fs::remove_all(root);
}

}  // namespace
