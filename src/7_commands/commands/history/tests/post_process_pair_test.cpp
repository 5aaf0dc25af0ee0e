// One page changes the post-processing provider or prompt while another page's retried entry is
// post-processed, through the real command table, the job queue's worker and a loopback provider:
// the call runs with the settings as they stood when it began, never a mix of before and after,
// the entry records the prompt that was sent, and a deleted prompt is not sent once it is gone.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "7_commands/commands/history/tests/history_commands_fixture.hpp"
#include "3_managers/transcription_jobs/job_queue.hpp"
#include "6_dictation/actions/post_process.hpp"
#include "llm_provider.hpp"

namespace vimse::commands::testing::post_process_pair {
namespace {

constexpr int kRounds = 40;
constexpr std::string_view kProvider = "apple_intelligence";
constexpr std::string_view kHeard = "hei verden";

// What a call to the provider is made of: the model, the key and the selected prompt's text.
struct ProviderCall {
  std::string model;
  std::string key;
  std::string prompt;
  friend bool operator==(const ProviderCall&, const ProviderCall&) = default;
};
std::ostream& operator<<(std::ostream& out, const ProviderCall& p) {
  return out << "{" << p.model << ", " << p.key << ", " << p.prompt << "}";
}

class PostProcessBesideProviderChange : public HistoryCommandsFixture {
 protected:
  // The queue's events, of which the test counts the jobs that ended.
  class JobEnds final : public bindings::EventSink {
   public:
    explicit JobEnds(PostProcessBesideProviderChange& test) : test_(test) {}
    std::vector<std::string> window_labels() const override { return {"main"}; }
    base::Result<void, std::string> emit_to(std::string_view, std::string_view event, std::string_view json) override {
      if (event == "transcription-job" &&
          (json.find("\"finished\"") != std::string_view::npos || json.find("\"failed\"") != std::string_view::npos))
        test_.bump(test_.done_);
      return {};
    }

   private:
    PostProcessBesideProviderChange& test_;
  };

  void SetUp() override {
    HistoryCommandsFixture::SetUp();
    fake_.script("/chat/completions", {fakes::ProviderReply::chat("pusset")});
    // An entry dictated with post-processing, with its recording.
    sql("INSERT INTO transcription_history (id, file_name, timestamp, saved, title, transcription_text,\n"
        "post_process_requested) VALUES (1, 'vimse-1.wav', 1700000001, 0, 'title', 'tekst', 1);");
    history_test::write_wav(recordings() / "vimse-1.wav", 1600);

    transcription_jobs::JobQueueEnv env;
    env.history = manager_;
    env.events = std::make_shared<JobEnds>(*this);
    env.product_settings = [] {
      ::kvisl::KvislSettings s;
      s.sky.paa = true;
      return s;
    };
    env.cloud = [this](std::span<const float>, const std::atomic<bool>&) -> transcription_jobs::CloudJobText {
      bump(heard_);
      // Spreads the race over the rounds: the post-processing reads the settings before, during or after
      // the change of the other page.
      std::this_thread::sleep_for(stagger_.load());
      return std::optional<std::string>(std::string(kHeard));
    };
    // As the program's start-up joins the queue to post-processing.
    env.post_process = [this](const std::string& text, bool requested) {
      transcription_jobs::JobPostProcessed out;
      auto joined = std::move(runtime_->spawn(actions::post_process_transcript(*app_, text, requested))).wait();
      if (joined) {
        out.text = std::move(joined->post_processed);
        out.prompt = std::move(joined->prompt);
      }
      return out;
    };
    queue_ = std::make_shared<transcription_jobs::TranscriptionJobQueue>(env);
    app_->manage(std::shared_ptr<transcription_jobs::TranscriptionJobQueue>(queue_));
    auto started = transcription_jobs::start_transcription_job_worker(queue_);
    ASSERT_TRUE(started);
    worker_.emplace(std::move(*started));
  }
  void TearDown() override {
    if (queue_) queue_->stop();
    if (worker_) worker_->join();
    HistoryCommandsFixture::TearDown();
  }

  // The provider as stored, with the model, key and two prompts of `before`, the first selected.
  void store(const ProviderCall& before) {
    settings_->update([&](AppSettings& s) {
      PostProcessProvider p;
      p.id = std::string(kProvider);
      p.label = "Lokal";
      p.base_url = fake_.base_url();
      p.api_format = PostProcessApiFormat::Openai;
      s.post_process_providers = {p};
      s.post_process_provider_id = p.id;
      s.post_process_models = {{p.id, before.model}};
      s.post_process_api_keys[p.id] = before.key;
      s.post_process_prompts = {{"p1", "Første", before.prompt}, {"p2", "Andre", "Andre: ${output}"}};
      s.post_process_selected_prompt_id = "p1";
      return true;
    });
  }

  // What the provider was sent by call `n` (from 0).
  ProviderCall sent(std::size_t n) const {
    const auto requests = fake_.received("/chat/completions");
    if (n >= requests.size()) return {"<no call>", "", ""};
    const base::json::Value body = MUST(base::json::parse(requests[n].body));
    const std::string auth = requests[n].header("authorization").value_or("");
    return {body.find("model")->as_string(), auth.starts_with("Bearer ") ? auth.substr(7) : auth,
            body.find("messages")->as_array().at(0).find("content")->as_string()};
  }
  // The call `p` makes of the heard text.
  static ProviderCall sent_for(ProviderCall p) {
    const auto at = p.prompt.find("${output}");
    if (at != std::string::npos) p.prompt.replace(at, 9, kHeard);
    return p;
  }
  // What the entry holds of its post-processing: the text and the prompt.
  std::string recorded() const {
    return sql("SELECT COALESCE(post_processed_text, '-') || '|' || COALESCE(post_process_prompt, '-') FROM "
               "transcription_history WHERE id = 1;");
  }

  void bump(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    changed_.notify_all();
  }
  // Whether `counter` reached `at_least` within the limit a page waits for an answer.
  bool wait_for(const int& counter, int at_least) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return counter >= at_least; });
  }
  int jobs_done() {
    std::lock_guard lock(mutex_);
    return done_;
  }

  fakes::FakeLlmProvider fake_;
  std::shared_ptr<transcription_jobs::TranscriptionJobQueue> queue_;
  std::optional<base::Thread> worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int heard_ = 0;  // the jobs that have their text and post-process next
  int done_ = 0;   // the jobs that ended
  std::atomic<std::chrono::microseconds> stagger_{std::chrono::microseconds(0)};
};

// Page B changes one thing as page A's retried entry reaches its post-processing. The call is
// made wholly of the settings before the change or wholly of those after, and the entry records
// the prompt of that call.
TEST_F(PostProcessBesideProviderChange, ACallIsMadeOfTheSettingsBeforeOrAfterAChangeNeverAMix) {
  struct Change {
    std::string what;
    std::string command;
    std::function<std::string(int round)> payload;
    std::function<void(ProviderCall&, int round)> apply;
  };
  const std::vector<Change> changes = {
      {"prompt text", "update_post_process_prompt",
       [](int r) { return fmt::format(R"({{"id":"p1","name":"Første","prompt":"Etter {}: ${{output}}"}})", r); },
       [](ProviderCall& p, int r) { p.prompt = fmt::format("Etter {}: ${{output}}", r); }},
      {"model", "change_post_process_model_setting",
       [](int r) { return fmt::format(R"({{"providerId":"{}","model":"model-{}"}})", kProvider, r); },
       [](ProviderCall& p, int r) { p.model = fmt::format("model-{}", r); }},
      {"key", "change_post_process_api_key_setting",
       [](int r) { return fmt::format(R"({{"providerId":"{}","apiKey":"key-{}"}})", kProvider, r); },
       [](ProviderCall& p, int r) { p.key = fmt::format("key-{}", r); }},
      {"selection", "set_post_process_selected_prompt", [](int) { return std::string(R"({"id":"p2"})"); },
       [](ProviderCall& p, int) { p.prompt = "Andre: ${output}"; }},
      // The deleted prompt's selection moves on to the first prompt left.
      {"deletion", "delete_post_process_prompt", [](int) { return std::string(R"({"id":"p1"})"); },
       [](ProviderCall& p, int) { p.prompt = "Andre: ${output}"; }},
  };
  std::size_t calls = 0;
  for (const Change& change : changes) {
    int before_won = 0, after_won = 0;
    for (int round = 0; round < kRounds; ++round) {
      const ProviderCall before{"model-before", "key-before", fmt::format("Før {}: ${{output}}", round)};
      ProviderCall after = before;
      change.apply(after, round);
      store(before);
      stagger_ = std::chrono::microseconds(250 * (round % 8));
      const int jobs = jobs_done() + 1;
      auto b = std::async(std::launch::async, [&] {
        if (!wait_for(heard_, jobs)) return rejected("the job never reached its post-processing");
        return call_from("side-b", change.command, change.payload(round));
      });
      EXPECT_EQ(call_from("side-a", "retry_history_entry_transcription", R"({"id":1})"), resolved("null"));
      EXPECT_EQ(b.get(), resolved("null")) << change.what << " round " << round;
      ASSERT_TRUE(wait_for(done_, jobs)) << change.what << " round " << round;

      const ProviderCall got = sent(calls++);
      const ProviderCall* won = got == sent_for(before) ? &before : got == sent_for(after) ? &after : nullptr;
      ASSERT_TRUE(won) << change.what << " round " << round << ": sent " << got << ", before " << before
                       << ", after " << after;
      (won == &before ? before_won : after_won)++;
      EXPECT_EQ(recorded(), "pusset|" + won->prompt) << change.what << " round " << round;
    }
    ::testing::Test::RecordProperty(change.what + " before", before_won);
    ::testing::Test::RecordProperty(change.what + " after", after_won);
  }
  EXPECT_EQ(fake_.received("/chat/completions").size(), calls);
}

// A call already on its way when page B deletes its prompt and changes the model finishes as it
// began, and the entry says so; the next call runs with the prompt that took the selection over
// and the new model, and the deleted prompt is never sent again.
TEST_F(PostProcessBesideProviderChange, ACallOnItsWayFinishesAsItBeganAndTheNextTakesTheChange) {
  auto hold = std::make_shared<fakes::Gate>();
  fakes::ProviderReply held = fakes::ProviderReply::chat("pusset");
  held.hold = hold;
  fake_.script("/chat/completions", {held, fakes::ProviderReply::chat("pusset igjen")});
  const ProviderCall before{"model-before", "key-before", "Før: ${output}"};
  store(before);
  ASSERT_EQ(call_from("side-a", "retry_history_entry_transcription", R"({"id":1})"), resolved("null"));
  ASSERT_TRUE(hold->wait_reached_for(1, std::chrono::seconds(20)));
  EXPECT_EQ(call_from("side-b", "delete_post_process_prompt", R"({"id":"p1"})"), resolved("null"));
  EXPECT_EQ(call_from("side-b", "change_post_process_model_setting",
                      fmt::format(R"({{"providerId":"{}","model":"model-after"}})", kProvider)),
            resolved("null"));
  hold->open();
  ASSERT_TRUE(wait_for(done_, 1));
  EXPECT_EQ(sent(0), sent_for(before));
  EXPECT_EQ(recorded(), "pusset|Før: ${output}");

  ASSERT_EQ(call_from("side-a", "retry_history_entry_transcription", R"({"id":1})"), resolved("null"));
  ASSERT_TRUE(wait_for(done_, 2));
  EXPECT_EQ(sent(1), sent_for({"model-after", "key-before", "Andre: ${output}"}));
  EXPECT_EQ(recorded(), "pusset igjen|Andre: ${output}");
}

}  // namespace
}  // namespace vimse::commands::testing::post_process_pair
