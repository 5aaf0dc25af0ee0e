// The supervisor against the fake server program, on a clock the test drives.
#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <future>
#include <thread>

#include "fake_http.hpp"
#include "fake_raw.hpp"
#include "2_tools/polish/piece_messages.hpp"
#include "2_tools/polish/sidecar/chat.hpp"
#include "base/log.hpp"
#include "platform/child_process.hpp"
#include "sidecar_support.hpp"

extern char** environ;

namespace kvisl {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeScript;
using testing::Harness;
using testing::fake_config;
namespace fs = std::filesystem;

bool logged(const base::log::ScopedCapture& log, const std::string& line) {
  for (const std::string& m : log.messages())
    if (m == line) return true;
  return false;
}

int count_logged(const base::log::ScopedCapture& log, const std::string& line) {
  int n = 0;
  for (const std::string& m : log.messages()) n += m == line;
  return n;
}

// Kills the server child and waits, in real time, until it can be reaped (left for the supervisor
// to reap). The server has threads, and a process ends only when the last of them has: a loaded
// machine takes its time over that, while the supervisor's watch polls found it still running and
// the test clock ran on by each poll, up to five minutes of test time between two kills, so that
// four ends spanned more than the crash window and the supervisor restarted the fourth time.
bool kill_and_see_it_end(int pid) {
  if (pid <= 0 || ::kill(pid, SIGKILL) != 0) return false;
  // Waits for its end as the kernel tells it, leaving it unreaped; a process killed so always ends.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
    if (errno != EINTR) return errno == ECHILD;  // the supervisor reaped it first
  return info.si_pid == pid;
}

// ---- where the program is found

TEST(LlamaServerPath, BesideTheExecutableOrNamedByTheVariable) {
  FakeScript dirs;
  const fs::path with = dirs.dir() / "with", folder = dirs.dir() / "folder", empty = dirs.dir() / "empty";
  fs::create_directories(with);
  fs::create_directories(folder / "llama-server");
  fs::create_directories(empty);
  std::ofstream(with / "llama-server") << "#!/bin/sh\n";
  fs::permissions(with / "llama-server", fs::perms::owner_all);
  const fs::path plain = dirs.dir() / "plain";
  std::ofstream(plain) << "x";

  struct Case {
    const char* name;
    std::optional<fs::path> folder;
    const char* override_path;
    std::optional<fs::path> expected;
  };
  const std::string program = (with / "llama-server").string();
  const std::vector<Case> cases = {
      {"beside the executable", with, nullptr, with / "llama-server"},
      {"missing", empty, nullptr, std::nullopt},
      {"a folder of that name", folder, nullptr, std::nullopt},
      {"no executable folder", std::nullopt, nullptr, std::nullopt},
      {"empty variable means unset", with, "", with / "llama-server"},
      {"the variable replaces the lookup", empty, program.c_str(), fs::path(program)},
      {"a relative path in the variable", with, "llama-server", std::nullopt},
      {"a file that cannot run", with, plain.c_str(), std::nullopt},
      {"a folder in the variable", with, folder.c_str(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(llama_server_path_in(c.folder, c.override_path), c.expected);
  }
  EXPECT_EQ(finpuss_model_path("/data", "m.gguf"), fs::path("/data/models/finpuss/m.gguf"));
}

// ---- a start that works

TEST(SidecarSupervisor, StartsEachConfigurationWithItsCommandLineAndEnvironment) {
  ::setenv("HF_HOME", "/tmp/hub", 1);
  ::setenv("HF_ENDPOINT", "http://hub.invalid", 1);
  ::setenv("LLAMA_ARG_CTX_SIZE", "4", 1);
  ::setenv("LLAMA_ARG_OFFLINE", "0", 1);
  ::setenv("KEEP_ME", "yes", 1);

  SidecarConfig piece = fake_config();
  SidecarConfig whole = fake_config("/models/gemma-4-E4B-it-Q4_K_M.gguf");
  whole.draft_model = "/models/mtp-gemma-4-E4B-it.gguf";
  whole.warm_with_whole_text_prompt = true;
  SidecarConfig minutes = fake_config("/models/gemma-4-E4B-it-Q4_K_M.gguf");
  minutes.context_size = 16384;

  const std::vector<std::string> common = {"-ngl", "99", "-fa", "on"};
  struct Case {
    const char* name;
    SidecarConfig config;
    std::vector<std::string> tail;  // after "-c"
  };
  const std::vector<std::string> fixed = {"--parallel", "1", "--reasoning", "off", "--no-webui", "--offline",
                                          "--log-disable", "--swa-full"};
  std::vector<Case> cases = {
      {"piece-wise", piece, {"8192"}},
      {"whole text with a draft", whole, {"8192"}},
      {"minutes", minutes, {"16384"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScript fake;
    base::log::ScopedCapture log;
    Harness h({}, &fake);
    h.start(c.config);
    ASSERT_TRUE(h.drive_to(Phase::ready));
    const auto port = sidecar_ready_port(*h.sidecar);
    ASSERT_TRUE(port);

    // Another process on the machine can take the chosen port before the child binds it; the supervisor
    // then starts again on a new one, so only the start that bound is checked.
    const auto starts = fake.events("start");
    ASSERT_EQ(starts.size(), 1u + fake.events("port_taken").size());
    std::vector<std::string> expected = {c.config.program.string(), "-m", c.config.model.string(), "--host",
                                         "127.0.0.1", "--port", std::to_string(*port)};
    expected.insert(expected.end(), common.begin(), common.end());
    expected.push_back("-c");
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    expected.insert(expected.end(), fixed.begin(), fixed.end());
    if (c.config.draft_model)
      expected.insert(expected.end(), {"--spec-type", "draft-mtp", "-md", c.config.draft_model->string(),
                                       "--spec-draft-n-max", "4"});
    EXPECT_EQ(starts.back()["argv"].get<std::vector<std::string>>(), expected);

    const auto env = starts.back()["env"].get<std::vector<std::string>>();
    EXPECT_EQ(std::count(env.begin(), env.end(), "LLAMA_ARG_OFFLINE=1"), 1);
    EXPECT_EQ(std::count(env.begin(), env.end(), "KEEP_ME=yes"), 1);
    for (const std::string& e : env) {
      EXPECT_FALSE(e.starts_with("HF_")) << e;
      if (e.starts_with("LLAMA_ARG_")) {
        EXPECT_EQ(e, "LLAMA_ARG_OFFLINE=1");
      }
    }

    // The warm-up: one request, one token, the messages of the configuration's chain.
    const auto chats = fake.events("chat");
    ASSERT_EQ(chats.size(), 1u);
    EXPECT_EQ(chats[0]["body"].get<std::string>(), build_chat_body(default_warm_up_messages(c.config), 1, nullptr));
    // Logged before the phase changed.
    EXPECT_TRUE(logged(log, "finpuss: the model server is warm (" + c.config.model.filename().string() + ")"));
  }
  for (const char* name : {"HF_HOME", "HF_ENDPOINT", "LLAMA_ARG_CTX_SIZE", "LLAMA_ARG_OFFLINE", "KEEP_ME"}) ::unsetenv(name);
}

TEST(SidecarSupervisor, PollsHealthUntilReadyThenWarmsUp) {
  FakeScript fake(json{{"health_503_count", 3}});
  Harness h({}, &fake);
  h.start(fake_config());
  const auto began = h.clock.monotonic();
  ASSERT_TRUE(h.drive_to(Phase::ready));
  std::vector<int> statuses;
  for (const auto& e : fake.events("health")) statuses.push_back(e["status"].get<int>());
  EXPECT_EQ(statuses, (std::vector<int>{503, 503, 503, 200}));
  EXPECT_GE(h.clock.monotonic() - began, 750ms);  // three polls 250 ms apart
  const auto chats = fake.events("chat");
  ASSERT_EQ(chats.size(), 1u);
  const json body = json::parse(chats[0]["body"].get<std::string>());
  EXPECT_EQ(body["max_tokens"], 1);
  EXPECT_EQ(body["messages"].size(), 16u);
  EXPECT_EQ(body["messages"].back()["content"], "<tekst>\nHei.\n</tekst>");
  EXPECT_EQ(sidecar_status(*h.sidecar), Phase::ready);
  EXPECT_EQ(h.sidecar->state.lock()->fail_count, 0u);
}

// Takes its time over the warm line, as a thread held up on a loaded machine would, and tells
// when that line is written.
class SlowWarmLine final : public base::log::Sink {
 public:
  void write(const base::log::Record& record) override {
    if (!record.message.starts_with("finpuss: the model server is warm")) return;
    std::this_thread::sleep_for(300ms);
    written = true;
  }
  std::atomic<bool> written{false};
};

TEST(SidecarSupervisor, WhoeverFindsTheServerReadyFindsItsWarmLineWritten) {
  // Else a caller's own lines, and a log captured after the wait, could get the line later.
  FakeScript fake;
  Harness h({}, &fake);
  const auto slow = std::make_shared<SlowWarmLine>();
  base::log::add_sink(slow);
  struct Removed {
    std::shared_ptr<SlowWarmLine> sink;
    ~Removed() { base::log::remove_sink(sink); }
  } removed{slow};
  h.start(fake_config());
  ASSERT_TRUE(h.drive_to(Phase::ready));
  EXPECT_TRUE(slow->written);
}

TEST(SidecarSupervisor, AReadyServerAnswersChatsOneAtATime) {
  FakeScript fake(json{{"replies",
                        {{"delt", {{"content", "Delt svar."}, {"finish_reason", "length"}, {"framing", "chunked"},
                                   {"timings", {{"prompt_n", 30}, {"predicted_n", 4}}}}},
                         {"feil", {{"status", 500}}}}}});
  Harness h({}, &fake);
  h.start(fake_config());
  ASSERT_TRUE(h.drive_to(Phase::ready));
  const auto port = sidecar_ready_port(*h.sidecar);
  ASSERT_TRUE(port);
  auto held = h.sidecar->request_lock.try_lock();
  ASSERT_TRUE(held.has_value()) << "the warm-up let the lock go";
  EXPECT_FALSE(h.sidecar->request_lock.try_lock().has_value());
  auto reply = sidecar_chat(*port, build_piece_messages({}, "delt"), 64, 10s);
  ASSERT_TRUE(reply) << reply.error().to_string();
  EXPECT_EQ(*reply, (ChatReply{"Delt svar.", "length"}));
  EXPECT_EQ(last_timings(), "prompt 30 gen 4 draft -/-");
  auto failed = sidecar_chat(*port, build_piece_messages({}, "feil"), 64, 10s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "http 500");
}

TEST(SidecarSupervisor, AFailedStartIsRecordedWithItsBackOff) {
  struct Case {
    const char* name;
    json script;
    bool missing_program;
    std::chrono::seconds at_least;  // test time the failure took
    bool squat = false;              // another server holds the chosen port
    bool wrapper = false;            // a script that starts the server without exec
    const char* reason = nullptr;    // logged before the failure
  };
  const std::vector<Case> cases = {
      {"no program", json::object(), true, 0s},
      {"the process ends during the health wait", json{{"health_503_count", 100}, {"health_exit_at", 2}}, false, 0s},
      {"health never answers 200", json{{"health_503_count", 1000000}}, false, 240s},
      {"the port is taken and the child exits", json{{"port_taken", "exit"}}, false, 0s, true},
      {"a wrapper script without exec", json::object(), false, 0s, false, true,
       "is owned by another process than the one started"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScript fake(c.script);
    base::log::ScopedCapture log;
    std::optional<fakes::FakeHttpServer> squatter;
    SidecarEnv env;
    if (c.squat) {
      squatter.emplace();  // answers 404 to everything
      env.choose_port = [&] { return base::Result<std::uint16_t, std::error_code>(squatter->port()); };
    }
    Harness h(env, &fake);
    SidecarConfig config = fake_config();
    if (c.missing_program) config.program = fake.dir() / "no-such-program";
    if (c.wrapper) {
      const std::filesystem::path script = fake.dir() / "wrapper.sh";
      std::ofstream(script) << "#!/bin/sh\n\"" << config.program.string() << "\" \"$@\"\n";
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
      config.program = script;
    }
    const auto began = h.clock.monotonic();
    h.start(config);
    ASSERT_TRUE(h.drive_to(Phase::failed));
    EXPECT_GE(h.clock.monotonic() - began, c.at_least);
    EXPECT_EQ(h.sidecar->state.lock()->fail_count, 1u);
    EXPECT_FALSE(h.sidecar->state.lock()->running.has_value());
    EXPECT_TRUE(logged(log, "finpuss: the model server did not start (fail 1); next try in 30 s"));
    if (c.reason) EXPECT_TRUE(log.contains(c.reason));
    EXPECT_EQ(sidecar_ready_port(*h.sidecar), std::nullopt);
  }
}

TEST(SidecarSupervisor, BackOffDoublesToTenMinutes) {
  const std::vector<std::pair<std::uint32_t, int>> ladder = {{0, 30},   {1, 30},   {2, 60},  {3, 120},
                                                             {4, 240},  {5, 480},  {6, 600}, {7, 600},
                                                             {17, 600}, {18, 600}, {UINT32_MAX, 600}};
  for (auto [fails, seconds] : ladder)
    EXPECT_EQ(backoff_delay(30s, fails), std::chrono::seconds(seconds)) << fails;

  // Consecutive failed starts: a start within the back-off does nothing, one after it tries again.
  FakeScript fake;
  base::log::ScopedCapture log;
  Harness h({}, &fake);
  SidecarConfig config = fake_config();
  config.program = fake.dir() / "no-such-program";
  const std::vector<int> delays = {30, 60, 120, 240, 480, 600, 600};
  for (std::size_t i = 0; i < delays.size(); ++i) {
    h.start(config);
    ASSERT_TRUE(h.drive_to(Phase::failed));
    ASSERT_EQ(h.spawns.load(), static_cast<int>(i + 1));
    EXPECT_TRUE(logged(log, fmt::format("finpuss: the model server did not start (fail {}); next try in {} s", i + 1,
                                        delays[i])));
    h.clock.advance(std::chrono::seconds(delays[i]) - 1s);
    h.start(config);
    EXPECT_EQ(h.spawns.load(), static_cast<int>(i + 1)) << "a start within the back-off";
    h.clock.advance(1s);
  }
}

TEST(SidecarSupervisor, ThreeEndsRestartTheFourthGivesUp) {
  FakeScript fake;
  base::log::ScopedCapture log;
  Harness h({}, &fake);
  h.start(fake_config());
  ASSERT_TRUE(h.drive_to(Phase::ready));
  for (int end = 1; end <= 3; ++end) {
    SCOPED_TRACE(end);
    ASSERT_TRUE(kill_and_see_it_end(h.last_pid()));
    ASSERT_TRUE(h.drive([&] { return h.spawns.load() == end + 1 && h.phase() == Phase::ready; }));
  }
  EXPECT_EQ(count_logged(log, "finpuss: the model server stopped; restarting"), 3);
  ASSERT_TRUE(kill_and_see_it_end(h.last_pid()));
  ASSERT_TRUE(h.drive_to(Phase::failed));
  EXPECT_TRUE(h.drive([&] { return logged(log, "finpuss: the model server crashed too often; next try in 30 s"); }));
  EXPECT_EQ(h.spawns.load(), 4);
  EXPECT_EQ(h.sidecar->state.lock()->fail_count, 1u);
}

TEST(SidecarSupervisor, EndsFarApartNeverReachTheLimit) {
  FakeScript fake;
  base::log::ScopedCapture log;
  Harness h({}, &fake);
  h.start(fake_config());
  ASSERT_TRUE(h.drive_to(Phase::ready));
  for (int end = 1; end <= 5; ++end) {
    SCOPED_TRACE(end);
    h.clock.advance(601s);
    ASSERT_TRUE(kill_and_see_it_end(h.last_pid()));
    ASSERT_TRUE(h.drive([&] { return h.spawns.load() == end + 1 && h.phase() == Phase::ready; }));
  }
  EXPECT_FALSE(log.contains("crashed too often"));
}

TEST(SidecarSupervisor, AStopDuringHealthOrWarmUpStaysStopped) {
  for (const bool in_warm_up : {false, true}) {
    SCOPED_TRACE(in_warm_up ? "warm-up" : "health");
    FakeScript fake(in_warm_up ? json{{"replies", {{"Hei.", {{"action", "silent"}}}}}} : json{{"health_503_count", 1000000}});
    base::log::ScopedCapture log;
    Harness h({}, &fake);
    const auto began = h.clock.monotonic();
    h.start(fake_config());
    if (in_warm_up) {
      // The warm-up holds the request lock while it waits for the silent server.
      ASSERT_TRUE(h.drive([&] { return !h.sidecar->request_lock.try_lock().has_value(); }));
    } else {
      ASSERT_TRUE(h.drive([&] { return h.clock.monotonic() - began >= 2s; }));
    }
    const int pid = h.last_pid();
    stop_sidecar(*h.sidecar);
    EXPECT_EQ(::kill(pid, 0), -1) << "the child is gone";
    ASSERT_TRUE(h.drive([&] { return h.supervisors_ended.load() == 1; }));
    EXPECT_EQ(h.phase(), Phase::stopped);
    EXPECT_EQ(sidecar_status(*h.sidecar), Phase::stopped);
    EXPECT_EQ(h.spawns.load(), 1);
    EXPECT_FALSE(log.contains("warm"));
    EXPECT_FALSE(log.contains("did not start"));
  }
}

// The thread may first run after a stop that followed its start at once (a gate closed right
// after a dictation); it must end without spawning, and the exit's wait must see it end.
TEST(SidecarSupervisor, AStopBeforeTheThreadRunsEndsItWithoutAServer) {
  base::ThreadBody held;
  SidecarEnv env;
  env.start_thread = [&](std::string, base::ThreadBody body) -> base::Result<void, std::error_code> {
    held = std::move(body);
    return {};
  };
  Harness h(env);
  h.start(fake_config());
  stop_sidecar(*h.sidecar);
  EXPECT_FALSE(wait_for_supervisors(*h.sidecar, 0s)) << "the held thread counts until it has run";
  held();
  EXPECT_EQ(h.spawns.load(), 0);
  EXPECT_EQ(h.phase(), Phase::stopped);
  EXPECT_TRUE(wait_for_supervisors(*h.sidecar, 0s));
}

TEST(SidecarSupervisor, ARogueListenerOnThePortGetsNoText) {
  // Alone on the port (the child cannot bind it and stays alive), or sharing it with the child
  // through SO_REUSEPORT, as an httplib server does: either way the rogue answers the health check.
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared port" : "the child could not bind");
    std::vector<std::string> rogue_methods;
    std::uint16_t port = 0;
    fakes::FakeHttpServer events;  // the child's record as it happens
    events.route("POST", "/event", fakes::Reply::bytes(200, ""));
    FakeScript fake(json{{"port_taken", "stay"}, {"notify_port", events.port()}});
    auto settled = std::make_shared<fakes::Gate>();
    std::optional<fakes::FakeRawServer> raw;
    std::optional<fakes::FakeHttpServer> http;
    if (shared) {
      http.emplace();
      http->route("GET", "/health", fakes::Reply::bytes(200, R"({"status":"ok"})"));
      http->route("POST", "/v1/chat/completions", fakes::Reply::bytes(200, R"({"choices":[]})"));
      port = http->port();
    } else {
      // The answer waits until the child has tried the port, so the record shows it alive.
      raw.emplace([settled](const fakes::RawRequest&) {
        fakes::RawReply reply;
        reply.then("HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n{\"status\":\"ok\"}", settled);
        return reply;
      });
      port = raw->port();
    }
    SidecarEnv env;
    env.choose_port = [port] { return base::Result<std::uint16_t, std::error_code>(port); };
    Harness h(env, &fake);
    h.start(fake_config());
    if (!shared) {
      settled->wait_reached();
      events.wait_requests(2);  // its start and the port it found taken
      settled->open();
    }
    ASSERT_TRUE(h.drive_to(Phase::failed));
    EXPECT_EQ(fake.events("port_taken").size(), shared ? 0u : 1u);
    if (shared) {
      for (const auto& r : http->requests()) rogue_methods.push_back(r.method);
    } else {
      for (const auto& r : raw->requests()) rogue_methods.push_back(r.method);
    }
    EXPECT_EQ(std::count(rogue_methods.begin(), rogue_methods.end(), "POST"), 0) << "no text reached the rogue";
    if (!shared) EXPECT_FALSE(rogue_methods.empty()) << "the rogue answered the health check";
  }
}

// ---- the start rules

TEST(StartRules, DecideByProcessConfigurationPhaseAndBackOff) {
  SidecarConfig a = fake_config("/m/a.gguf"), b = fake_config("/m/b.gguf");
  const base::Instant now{std::chrono::hours(10)};
  enum class Run { none, same, other };
  enum class Stored { none, same, other };
  struct Case {
    Run run;
    Stored stored;
    Phase phase;
    bool backoff_passed;
    bool start;
  };
  const std::vector<Case> cases = {
      {Run::same, Stored::same, Phase::starting, true, false},  {Run::same, Stored::same, Phase::ready, true, false},
      {Run::same, Stored::same, Phase::stopped, false, true},   {Run::same, Stored::same, Phase::failed, false, false},
      {Run::same, Stored::same, Phase::failed, true, true},     {Run::other, Stored::other, Phase::stopped, false, true},
      {Run::none, Stored::same, Phase::starting, true, false},  {Run::other, Stored::other, Phase::ready, true, true},
      {Run::none, Stored::same, Phase::ready, true, false},     {Run::none, Stored::same, Phase::failed, false, false},
      {Run::none, Stored::same, Phase::failed, true, true},     {Run::none, Stored::other, Phase::failed, false, true},
      {Run::none, Stored::none, Phase::starting, true, false},  {Run::none, Stored::none, Phase::stopped, true, true},
      {Run::none, Stored::none, Phase::ready, true, true},      {Run::none, Stored::none, Phase::failed, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.run) << static_cast<int>(c.stored) << phase_name(c.phase)
                                      << c.backoff_passed);
    SidecarState s;
    if (c.run != Run::none) s.running = RunningServer{nullptr, c.run == Run::same ? a : b, 1};
    if (c.stored != Stored::none) s.config = c.stored == Stored::same ? a : b;
    s.phase = c.phase;
    s.fail_count = 2;  // back-off 60 s
    s.failed_at = c.backoff_passed ? now - 60s : now - 59s;
    EXPECT_EQ(start_needed(s, a, now, 30s), c.start);
  }
}

TEST(StartRules, ReadyWithTheSameConfigurationStaysAnotherModelRestarts) {
  FakeScript fake;
  Harness h({}, &fake);
  h.start(fake_config());
  ASSERT_TRUE(h.drive_to(Phase::ready));
  const int first = h.last_pid();
  h.start(fake_config());
  EXPECT_EQ(h.spawns.load(), 1);
  h.start(fake_config("/models/other.gguf"));
  EXPECT_EQ(::kill(first, 0), -1) << "the old server was ended";
  ASSERT_TRUE(h.drive([&] { return h.spawns.load() == 2 && h.phase() == Phase::ready; }));
  EXPECT_EQ(h.sidecar->state.lock()->running->config.model, fs::path("/models/other.gguf"));
}

TEST(StartRules, ASupervisorThatCannotStartIsAFailedStart) {
  base::log::ScopedCapture log;
  SidecarEnv env;
  env.start_thread = [](std::string, base::ThreadBody) -> base::Result<void, std::error_code> {
    return base::err(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  Harness h(env);
  h.start(fake_config());
  EXPECT_EQ(h.phase(), Phase::failed);
  EXPECT_EQ(h.sidecar->state.lock()->fail_count, 1u);
  EXPECT_TRUE(logged(log, "finpuss: the model server did not start (fail 1); next try in 30 s"));
  EXPECT_FALSE(wait_for_sidecar_ready(*h.sidecar, 1000s));
  // The back-off holds as after any failed start, and a start after it tries again.
  h.start(fake_config());
  EXPECT_EQ(h.sidecar->state.lock()->fail_count, 1u);
  h.clock.advance(30s);
  h.start(fake_config());
  EXPECT_EQ(h.sidecar->state.lock()->fail_count, 2u);
}

// ---- waiting, status and stop with a process the test holds

struct Held {
  std::atomic<bool> ended{false};
  std::atomic<int> terminated{0};
  std::promise<void> entered, release;
  std::shared_future<void> released{release.get_future().share()};
  std::atomic<std::int64_t> waited_for_ns{0};
};

// A child whose wait the test holds; its record outlives it.
class HeldChild final : public platform::ChildProcess {
 public:
  explicit HeldChild(std::shared_ptr<Held> held) : held_(std::move(held)) {}
  int pid() const override { return 999999; }
  base::Result<bool, std::error_code> has_ended() override { return held_->ended.load(); }
  void terminate() override { ++held_->terminated; }
  base::Result<void, std::error_code> wait() override {
    held_->entered.set_value();
    held_->released.wait();
    return {};
  }
  bool wait_for(std::chrono::nanoseconds timeout) override {
    held_->waited_for_ns = timeout.count();
    return false;
  }

 private:
  std::shared_ptr<Held> held_;
};

void make_ready(Sidecar& sidecar, std::unique_ptr<platform::ChildProcess> child) {
  auto s = sidecar.state.lock();
  s->running = RunningServer{std::move(child), fake_config(), 4242};
  s->config = fake_config();
  s->phase = Phase::ready;
}

TEST(SidecarStatus, NeverWaitsForADyingProcess) {
  Harness h;
  auto heldp = std::make_shared<Held>();
  Held& held = *heldp;
  make_ready(*h.sidecar, std::make_unique<HeldChild>(heldp));
  auto stopping = std::async(std::launch::async, [&] { stop_sidecar(*h.sidecar); });
  held.entered.get_future().wait();  // the stop is now waiting for the process

  const auto t0 = std::chrono::steady_clock::now();
  const Phase phase = sidecar_status(*h.sidecar);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(phase, Phase::stopped);
  EXPECT_EQ(sidecar_ready_port(*h.sidecar), std::nullopt);
  EXPECT_EQ(held.terminated.load(), 1);
  EXPECT_EQ(stopping.wait_for(0s), std::future_status::timeout) << "the wait is still held";
  // Typically well under 10 ms; the bound is generous for a loaded machine, and the wait still
  // being held above is what shows that the status did not wait for the process.
  EXPECT_LT(took, 1s);
  held.release.set_value();
  stopping.get();
}

TEST(SidecarStatus, AReadyRecordWhoseProcessEndedReadsStarting) {
  Harness h;
  auto heldp = std::make_shared<Held>();
  Held& held = *heldp;
  make_ready(*h.sidecar, std::make_unique<HeldChild>(heldp));
  EXPECT_EQ(sidecar_status(*h.sidecar), Phase::ready);
  EXPECT_EQ(sidecar_ready_port(*h.sidecar), 4242);
  held.ended = true;
  EXPECT_EQ(sidecar_status(*h.sidecar), Phase::starting);
  EXPECT_EQ(sidecar_ready_port(*h.sidecar), std::nullopt) << "the port may be another program's now";
  held.release.set_value();
}

TEST(SidecarStatus, TheExitStopWaitsAtMostFiveSeconds) {
  Harness h;
  auto heldp = std::make_shared<Held>();
  Held& held = *heldp;
  make_ready(*h.sidecar, std::make_unique<HeldChild>(heldp));
  stop_sidecar_for_exit(*h.sidecar);
  EXPECT_EQ(held.terminated.load(), 1);
  EXPECT_EQ(held.waited_for_ns.load(), std::chrono::nanoseconds(5s).count());
  EXPECT_EQ(h.phase(), Phase::stopped);
  held.release.set_value();
}

TEST(WaitForSidecarReady, AnswersByPhase) {
  Harness h;
  EXPECT_FALSE(wait_for_sidecar_ready(*h.sidecar, 1000s)) << "stopped";
  h.sidecar->state.lock()->phase = Phase::failed;
  EXPECT_FALSE(wait_for_sidecar_ready(*h.sidecar, 1000s)) << "failed";
  h.sidecar->state.lock()->phase = Phase::ready;
  EXPECT_TRUE(wait_for_sidecar_ready(*h.sidecar, 1000s)) << "ready";

  h.sidecar->state.lock()->phase = Phase::starting;
  auto timed_out = std::async(std::launch::async, [&] { return wait_for_sidecar_ready(*h.sidecar, 10s); });
  while (timed_out.wait_for(5ms) != std::future_status::ready) h.clock.advance(10s);
  EXPECT_FALSE(timed_out.get()) << "still starting after the time-out";

  auto woken = std::async(std::launch::async, [&] { return wait_for_sidecar_ready(*h.sidecar, 1000s); });
  {
    auto s = h.sidecar->state.lock();
    s->phase = Phase::ready;
    h.sidecar->changed.notify_all();
  }
  EXPECT_TRUE(woken.get());
  h.sidecar->state.lock()->phase = Phase::stopped;
}

// ---- a crash of the application takes the server with it

TEST(SidecarLifetime, AKilledApplicationLeavesNoServerRunning) {
  // Orphans come to this process, so the server's end can be seen and reaped here; only during
  // this test: a later suite's program whose helper outlives it a moment would leave that helper
  // here, unreaped.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct OrphansGoElsewhere {
    ~OrphansGoElsewhere() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } orphans_go_elsewhere;
  FakeScript fake;
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  platform::ChildSpec child_request;
  child_request.program = fs::path(KV_BINARY_DIR) / "fakes" / "sidecar_probe";
  child_request.args = {testing::fake_server_program().string()};
  child_request.environment = platform::inherited_environment();
  child_request.streams = {-1, out[1], STDERR_FILENO};
  child_request.tie = platform::ChildTie::Plain;
  auto spawned = platform::spawn_child(child_request);
  ::close(out[1]);
  ASSERT_TRUE(spawned) << spawned.error().message();
  const pid_t app = spawned->pid;

  std::string line;
  char c;
  pollfd p{out[0], POLLIN, 0};
  while (line.empty() || line.back() != '\n') {
    ASSERT_GT(::poll(&p, 1, 120000), 0) << "the probe never said its server's pid";
    ASSERT_EQ(::read(out[0], &c, 1), 1);
    line += c;
  }
  ::close(out[0]);
  const int server = std::stoi(line);
  const int server_fd = static_cast<int>(::syscall(SYS_pidfd_open, server, 0));
  ASSERT_GE(server_fd, 0);

  ASSERT_EQ(::kill(app, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  pollfd ended{server_fd, POLLIN, 0};
  EXPECT_EQ(::poll(&ended, 1, 1000), 1) << "the server outlived the application by a second";
  ::kill(server, SIGKILL);
  ::waitpid(server, &status, 0);
  ::close(server_fd);
}

}  // namespace
}  // namespace kvisl
