// The settings pages' choice lists: a provider's model list against a loopback fake provider, and
// the accelerator choices run on the blocking pool.
#include <gtest/gtest.h>

#include "7_commands/commands/provider_commands.hpp"
#include "2_tools/llm_client/llm_client.hpp"
#include "llm_provider.hpp"
#include "3_managers/transcription/tests/manager_fixture.hpp"

namespace vimse {
namespace {

using fakes::ProviderReply;
using Models = base::Result<std::vector<std::string>, std::string>;

// Asks for model lists from a loopback fake provider and compares the names, headers and error
// texts, then checks the accelerator choices without a working worker process. settings() builds
// four providers that share the fake's URL, and list() runs the task on a small runtime and waits
// for its result. A test scripts the fake's reply first, calls list(), and then reads
// fake_.received() to see what was sent.
class ModelListTest : public ::testing::Test {
 protected:
  AppSettings settings() const {
    AppSettings s;
    const auto add = [&](std::string id, std::string label, PostProcessApiFormat format) {
      PostProcessProvider p;
      p.id = std::move(id);
      p.label = std::move(label);
      // The two extra slashes and the unused endpoint below are there to be dropped: the request
      // target must still come out as /v1/models.
      p.base_url = fake_.base_url() + "//";
      p.api_format = format;
      p.models_endpoint = "/ignored";
      s.post_process_providers.push_back(p);
    };
    add("openai", "OpenAI", PostProcessApiFormat::Openai);
    add("anthropic", "Anthropic", PostProcessApiFormat::Anthropic);
    add("custom", "Custom", PostProcessApiFormat::Openai);
    add("apple_intelligence", "Apple Intelligence", PostProcessApiFormat::Openai);
    s.post_process_api_keys["openai"] = "sk-o";
    s.post_process_api_keys["anthropic"] = "sk-a";
    // A custom provider may have an empty key: its list is still requested, just without a key
    // header.
    s.post_process_api_keys["custom"] = "";
    return s;
  }
  Models list(std::string id, AppSettings s) {
    auto joined = std::move(rt_.spawn(list_provider_models(std::move(s), std::move(id)))).wait();
    EXPECT_TRUE(joined.has_value());
    return joined ? std::move(*joined) : Models(base::err(std::string("join")));
  }
  Models list(std::string id) { return list(std::move(id), settings()); }

  base::Runtime rt_{base::RuntimeOptions{.workers = 2}};
  fakes::FakeLlmProvider fake_;
};

TEST_F(ModelListTest, RefusalsBeforeAnythingIsSent) {
  AppSettings blank = settings();
  // A key of blanks alone counts as no key, so the request is refused as it would be for a missing
  // one.
  blank.post_process_api_keys["openai"] = "  ";
  struct Row {
    std::string id;
    AppSettings s;
    std::string error;
  };
  const Row rows[] = {
      {"nobody", settings(), "Provider 'nobody' not found"},
      {"apple_intelligence", settings(),
       "Apple Intelligence is only available on Apple silicon Macs running macOS 15 or later."},
      {"openai", blank, "API key is required for OpenAI. Please add an API key to list available models."},
  };
  for (const Row& row : rows) {
    const Models got = list(row.id, row.s);
    ASSERT_FALSE(got.has_value()) << row.id;
    EXPECT_EQ(got.error(), row.error);
  }
  // One check after the loop covers all three rows, since the fake keeps the requests it has
  // received.
  EXPECT_TRUE(fake_.received().empty());
}

TEST_F(ModelListTest, AnswersAndHeaders) {
  struct Row {
    std::string id;
    std::string body;
    std::vector<std::string> models;
    std::optional<std::string> authorization, x_api_key;
  };
  // In the first row a text id wins, a missing or numeric id falls back to the name ("b" and "c"),
  // and the bare string and the empty object are skipped. The second row is a top-level array: its
  // strings are kept in order with the duplicate "x", and the number is dropped. The last two rows
  // have no array where one is looked for, which gives an empty list rather than an error.
  const Row rows[] = {
      {"openai", R"({"data":[{"id":"a"},{"name":"b"},{"id":3,"name":"c"},"bare",{}]})", {"a", "b", "c"}, "Bearer sk-o",
       std::nullopt},
      {"anthropic", R"(["x",1,"y","x"])", {"x", "y", "x"}, std::nullopt, "sk-a"},
      {"custom", R"({"models":["m"]})", {}, std::nullopt, std::nullopt},
      {"custom", R"({"data":{"id":"m"}})", {}, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    fake_.script("/models", {ProviderReply::json(200, row.body)});
    const Models got = list(row.id);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, row.models) << row.body;
    // Earlier rows' requests are still in the list, so the last one is this row's.
    const auto seen = fake_.received().back();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/v1/models") << "one slash before models";
    // An empty optional demands that the header is absent: a key goes out either as a bearer token
    // or as x-api-key, not as both.
    EXPECT_EQ(seen.header("authorization"), row.authorization) << row.id;
    EXPECT_EQ(seen.header("x-api-key"), row.x_api_key) << row.id;
  }
}

TEST_F(ModelListTest, FailureTexts) {
  // The redirect's target would answer with a valid list, so following the redirect would turn the
  // expected failure into a success.
  fakes::FakeLlmProvider other;
  other.script("/models", {ProviderReply::json(200, R"(["stolen"])")});
  struct Row {
    ProviderReply reply;
    // Two of the texts go on with a URL, so only the beginning is compared.
    std::string starts;
  };
  const Row rows[] = {
      {ProviderReply::json(401, "{}"), "Model list request failed with status 401: Unauthorized"},
      {ProviderReply::json(200, "not json"), "Failed to parse model list response (kind: decode, url: "},
      {ProviderReply::redirect(other.url("/v1/models")), "Failed to fetch models (kind: redirect, url: "},
  };
  for (const Row& row : rows) {
    fake_.script("/models", {row.reply});
    const Models got = list("openai");
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().starts_with(row.starts)) << got.error();
    // The stored key must not leak into a text that the page shows.
    EXPECT_EQ(got.error().find("sk-o"), std::string::npos);
  }
  EXPECT_TRUE(other.received().empty()) << "the key never reaches another host";
}

TEST_F(ModelListTest, AProviderThatNeverAnswersIsGivenUpAfterTheLimit) {
  // The task measures its limit on this clock, so the test passes the limit without waiting for
  // it.
  base::ManualClock clock;
  auto hold = std::make_shared<fakes::Gate>();
  fake_.script("/models", {ProviderReply::held(hold)});
  auto handle = rt_.spawn(list_provider_models(settings(), "openai", &clock));
  // The request must have reached the provider before the clock moves, or the limit might be
  // counted from the later time and not run out.
  hold->wait_reached();
  clock.advance(llm::kModelListLimit + std::chrono::seconds(1));
  auto joined = std::move(handle).wait();
  ASSERT_TRUE(joined.has_value());
  ASSERT_FALSE(joined->has_value());
  EXPECT_TRUE(joined->error().starts_with("Failed to fetch models (kind: request, timeout")) << joined->error();
  // The gate stays shut until the error has been checked, so the result cannot come from a late
  // reply.
  hold->open();
}

DeviceInfo device(std::string name, std::string description, DeviceType type, std::uint64_t memory) {
  DeviceInfo d;
  d.name = std::move(name);
  d.description = std::move(description);
  d.device_type = type;
  d.memory_total = memory;
  d.key = d.name + "-key";
  return d;
}

TEST(Accelerators, DeviceOptionsUseTheBestNameAndWholeMegabytes) {
  // 8,589,934,591 bytes is one byte short of 8192 MB, so rounding down gives 8191. The empty
  // description falls back to the name "GPU0", and the CPU device is left out.
  EXPECT_EQ(gpu_device_options({device("GPU0", "", DeviceType::Gpu, 8'589'934'591ull),
                                device("CPU", "Host", DeviceType::Cpu, 1ull << 34)}),
            (std::vector<GpuDeviceOption>{{"GPU0-key", "GPU0", 8191}}));
}

class AcceleratorCommand : public transcription_testing::TranscriptionFixture {};

TEST_F(AcceleratorCommand, RunsOnTheBlockingPoolAndHonoursEmulation) {
  WorkerLaunch launch;
  // No worker can start from this path, so listing the devices fails and the command must still
  // answer with its fixed choices.
  launch.program = "/nonexistent/kvisla";
  start_manager({}, launch);
  base::Runtime rt(base::RuntimeOptions{.workers = 2});
  for (const bool emulated : {false, true}) {
    set_arm64_emulation_for_tests(emulated);
    auto joined = std::move(rt.spawn(list_accelerators(tm_))).wait();
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->transcribe, emulated ? std::vector<std::string>{"cpu"}
                                           : (std::vector<std::string>{"auto", "cpu", "gpu"}));
    EXPECT_TRUE(joined->gpu_devices.empty()) << "devices that cannot be listed give none";
  }
  // The override is not part of the fixture, so it is cleared here to keep it from reaching later
  // tests.
  set_arm64_emulation_for_tests(std::nullopt);
}

}  // namespace
}  // namespace vimse
