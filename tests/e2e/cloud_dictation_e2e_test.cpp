// A cloud dictation on the desktop, end to end, through the built kvisla signed in: a session bus
// and keyring of the test's own hold the stored sign-in, the back-end fake renews its token, and
// the cloud fake hears the stream's joined audio (or a whole take's) with the tone family and
// answers what it heard. Notepad in front, a 12 s tone-coded sentence on the simulated microphone:
// the stream sends two pieces and then only the tail, and notepad receives the cloud's text after
// the light pass. Then an end answered 503 sends the take whole, and a start answered 404 keeps the
// run's next dictation from streaming.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstring>
#include <mutex>
#include <span>
#include <thread>

#include "1_ground/env/app_kind.hpp"
#include "fake_backend.hpp"
#include "fake_cloud.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/konto/store.hpp"
#include "1_ground/product_settings/text_settings.hpp"
#include "2_tools/text_options/text_options.hpp"
#include "kvisla_run.hpp"
#include "3_managers/transcription/take.hpp"
#include "commands.hpp"
#include "pipeline.hpp"
#include "platform/testing/keyring_session.hpp"
#include "platform/testing/run_command.hpp"
#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"
#include "transcribe.h"

namespace kvisla_e2e::cloud {
namespace {

// 10.3 s of tones; with the voice activity's margins the take holds between two and three pieces.
constexpr std::string_view kSentence =
    "Hei, dette er en diktering gjennom skyen klokka 14. Lyden sendes i biter mens jeg snakker, og når jeg "
    "slipper tastene, går bare resten av opptaket til tjenesten.";
constexpr int kRate = 48000;
constexpr std::size_t kWavHeader = 44;

// The cloud's ear: the engine library's tone family over 16-bit audio.
class ToneEar {
 public:
  ToneEar() {
    transcribe_init_backends_default();
    transcribe_model_load_params p{};
    transcribe_model_load_params_init(&p);
    if (transcribe_model_load_file(KVISL_TONE_MODEL_PATH, &p, &model_) != TRANSCRIBE_OK) return;
    transcribe_session_params sp{};
    transcribe_session_params_init(&sp);
    if (transcribe_session_init(model_, &sp, &session_) != TRANSCRIBE_OK) session_ = nullptr;
  }
  ~ToneEar() {
    if (session_) transcribe_session_free(session_);
    if (model_) transcribe_model_free(model_);
  }
  ToneEar(const ToneEar&) = delete;
  ToneEar& operator=(const ToneEar&) = delete;

  bool ready() const { return session_ != nullptr; }
  // What it hears in `pcm16` (16-bit little-endian samples at 16 kHz).
  std::string hear(std::string_view pcm16) {
    std::vector<float> samples(pcm16.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      std::int16_t v = 0;
      std::memcpy(&v, pcm16.data() + 2 * i, 2);
      samples[i] = static_cast<float>(v) / 32767.0f;
    }
    std::lock_guard lock(mutex_);
    transcribe_run_params p{};
    transcribe_run_params_init(&p);
    if (transcribe_run(session_, samples.data(), static_cast<std::int32_t>(samples.size()), &p) != TRANSCRIBE_OK)
      return "<the tone family heard nothing>";
    return transcribe_full_text(session_);
  }

 private:
  std::mutex mutex_;
  transcribe_model* model_ = nullptr;
  transcribe_session* session_ = nullptr;
};

// The cloud's ordinary answer after the light pass, for a document program (notepad), with the
// stored text settings' defaults and the built-in word list: the steps' own calls.
std::string light_pass(const std::string& heard) {
  const kvisl::TextSettings settings;
  const kvisl::TextOptions options = kvisl::text_options_for(settings, vimse::AppKind::Dokument);
  kvisl_text::PipelineOptions pipeline = vimse::pipeline_options(options);
  if (pipeline.kind_code == 0) pipeline.small_numbers_as_words = 0;
  std::string text = heard;
  kvisl::with_compiled_dictionary([&](const kvisl_text::SeededDictionary& dictionary) {
    text = kvisl_text::apply_symbol_commands(heard, std::nullopt, dictionary, pipeline);
  });
  return kvisl::apply_text_settings(std::move(text), settings, vimse::AppKind::Dokument);
}

class CloudDictation : public ::testing::Test {
 protected:
  // The sentence, padded with silence to 12 s, as a 48 kHz WAV file.
  void write_sentence() {
    auto audio = transcribe::tools::encode_tones(kSentence, {.sample_rate = kRate});
    heard_ = transcribe::tools::expected_text(audio, false);
    ASSERT_LT(audio.samples.size(), 12u * kRate) << "the sentence is longer than 12 s";
    const auto pad = transcribe::tools::silence(1000.0 * (12.0 - static_cast<double>(audio.samples.size()) / kRate), kRate);
    audio.samples.insert(audio.samples.end(), pad.begin(), pad.end());
    wav_ = run_.root() / "sentence.wav";
    std::string error;
    ASSERT_TRUE(transcribe::tools::write_wav(wav_.string(), audio.samples, kRate, transcribe::tools::WavFormat::Pcm16,
                                             &error))
        << error;
  }

  // The stored sign-in, as another process of the application would have written it.
  void store_session() {
    const kvisl::konto::StoredSession session{1, "refresh-e2e-1", "user-1", "ada@example.no",
                                              kvisl::konto::AuthProvider::Email};
    const std::string command = "printf %s " + platform::testing::shell_quoted(kvisl::konto::stored_session_json(session)) +
                                " | secret-tool store --label='Kvisla konto' xdg:schema kvisla.Credential target "
                                "no.brattelidan.dictation/konto";
    ASSERT_TRUE(platform::testing::run_command(command).ok()) << "secret-tool could not store the session";
  }

  // Keys down, `pause` of silence (a speaker who gathers their thoughts), the sentence on the
  // microphone, keys up; the completion's text.
  std::string dictate(std::chrono::milliseconds pause = 0ms) {
    EXPECT_TRUE(run_.listen_events()) << "the main window's event stream did not open";
    EXPECT_EQ(run_.post("/test/keys", chord_keys(true)).first, 200);
    if (!run_.event("recording-state-event")) {
      ADD_FAILURE() << "the chord started no take\n" << run_.current_log();
      return {};
    }
    std::this_thread::sleep_for(pause);
    const auto [played, answer] = run_.post("/test/microphone?wait=1", slurp(wav_), "audio/wav");
    EXPECT_EQ(played, 200) << answer << "\n" << run_.current_log();
    EXPECT_EQ(run_.post("/test/keys", chord_keys(false)).first, 200);
    const auto complete = run_.event("transcription-complete-event");
    if (!complete) {
      ADD_FAILURE() << "no transcription-complete-event\n" << run_.current_log();
      return {};
    }
    EXPECT_EQ(json_string(*complete, "outcome"), "typed") << *complete;
    return json_string(*complete, "text");
  }

  std::size_t whole_takes() const { return cloud_.received("/v1/diktat").size(); }
  std::size_t starts() const { return cloud_.received("/v1/diktat/strom").size(); }

  KvislaRun run_;
  fakes::FakeBackend backend_;
  fakes::FakeCloud cloud_;
  ToneEar ear_;
  std::string heard_;
  fs::path wav_;
};

TEST_F(CloudDictation, TheStreamCarriesATakeToNotepadAndFallsBackToTheWholeTake) {
  if (auto missing = platform::testing::missing_keyring_program()) GTEST_SKIP() << *missing << " is missing";
  if (auto ran = platform::testing::run_inside_keyring(
          "CloudDictation.TheStreamCarriesATakeToNotepadAndFallsBackToTheWholeTake")) {
    EXPECT_TRUE(*ran) << "the run inside the keyring failed";
    return;
  }
  ASSERT_TRUE(ear_.ready()) << "the tone model did not load";
  write_sentence();
  if (HasFatalFailure()) return;
  store_session();
  if (HasFatalFailure()) return;

  // The renewal of the stored sign-in, and a cloud that hears what it holds.
  backend_.script_token("refresh_token", {fakes::BackendReply::json(
                                             200, fakes::token_json({.access_token = "access-e2e-1",
                                                                     .refresh_token = "refresh-e2e-2"}))});
  cloud_.script_stream_starts({fakes::StreamReply::ok()});
  cloud_.set_stream_end_handler([this](std::string_view pcm16) { return fakes::CloudReply::text(ear_.hear(pcm16)); });
  cloud_.answer_with("/v1/diktat", [this](const fakes::CloudRequest& r) {
    const std::string_view wav = r.request.body;
    return fakes::CloudReply::text(ear_.hear(wav.substr(std::min(wav.size(), kWavHeader))));
  });

  std::ofstream(run_.data_dir() / "settings_store.json") << fmt::format(
      R"({{"settings":{{"selected_model":"kvisl-tone-test","onboarding_completed":true,)"
      R"("kvisl":{{"sky":{{"paa":true,"adresse":{}}}}}}}}})",
      base::json::quote(cloud_.base_url()));
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  ASSERT_NE(bus, nullptr);
  const auto failed =
      run_.start({std::string("DBUS_SESSION_BUS_ADDRESS=") + bus, "KVISL_TEST_BACKEND=" + backend_.base_url()});
  ASSERT_FALSE(failed) << *failed;
  const auto unready = run_.notepad_in_front();
  ASSERT_FALSE(unready) << *unready;

  // 1. Through the stream: pieces at 0 and 80,000, then only the tail.
  const std::string expected = light_pass(heard_);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(dictate(), expected);
  EXPECT_EQ(json_string(run_.get("/test/foreground").second, "text"), expected);
  auto sessions = cloud_.stream_sessions();
  ASSERT_EQ(sessions.size(), 1u) << run_.current_log();
  const fakes::CloudStreamSession& first = sessions[0];
  EXPECT_EQ(first.pieces, (std::vector<std::uint64_t>{0, 80'000}));
  EXPECT_EQ(first.end_fra, "160000");
  ASSERT_TRUE(first.tail);
  const std::uint64_t take = 160'000 + first.tail->size() / 2;
  EXPECT_EQ(first.end_prover, std::to_string(take));
  EXPECT_FALSE(first.deleted);
  EXPECT_EQ(whole_takes(), 0u);
  EXPECT_EQ(cloud_.stream_faults(), std::vector<std::string>{});
  EXPECT_EQ(cloud_.received("/v1/diktat/strom/" + first.okt + "/slutt").at(0).header("authorization"),
            "Bearer access-e2e-1");
  EXPECT_EQ(backend_.count("/auth/v1/token", "refresh_token"), 1u);

  // 2. An end answered 503: the take goes whole, once. The speaker starts a second after the
  // keys, longer than the sentence's lead silence: the take hears only what it was played.
  cloud_.script_stream_ends({fakes::StreamReply::status(503)});
  EXPECT_EQ(dictate(1s), expected);
  EXPECT_EQ(cloud_.stream_sessions().size(), 2u);
  EXPECT_EQ(whole_takes(), 1u);
  EXPECT_NE(run_.current_log().find("sky strom: slutt http_503, whole take"), std::string::npos) << run_.current_log();

  // 3. A start answered 404: the service does not stream, so the run's next dictation sends no start.
  cloud_.script_stream_starts({fakes::StreamReply::status(404)});
  EXPECT_EQ(dictate(), expected);
  EXPECT_EQ(starts(), 3u);
  EXPECT_EQ(whole_takes(), 2u);
  EXPECT_EQ(dictate(), expected);
  EXPECT_EQ(starts(), 3u);
  EXPECT_EQ(whole_takes(), 3u);

  EXPECT_EQ(run_.terminate(), 0) << run_.log();
  SQLite::Database db = run_.history_db();
  SQLite::Statement row(db, "SELECT transcription_text, app_kind, audio_ms FROM transcription_history ORDER BY id");
  ASSERT_TRUE(row.executeStep()) << "no history row";
  EXPECT_EQ(row.getColumn(0).getString(), expected);
  EXPECT_EQ(row.getColumn(1).getString(), "dokument");
  // The stream's count is the take's.
  EXPECT_EQ(row.getColumn(2).getInt64(), static_cast<std::int64_t>(take * 1000 / 16000));
  int rows = 1;
  while (row.executeStep()) ++rows;
  EXPECT_EQ(rows, 4) << "four dictations, four rows";
}

}  // namespace
}  // namespace kvisla_e2e::cloud
