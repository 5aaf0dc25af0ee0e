#pragma once
// The built kvisla as a user starts it, on the test desktop, through the shared start-up test
// helper: a scratch home of its own, the entry code traded for the run's secret, then commands,
// /test/ endpoints and the windows' event streams over HTTP; SIGTERM and the exit code at the end,
// or SIGKILL and a new start on the same home.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/core.h>

#include "base/testing/await.hpp"
#include "base/json.hpp"
#include "8_startup/startup/tests/page_server_client.hpp"
#include "8_startup/startup/tests/tool_process.hpp"
#include "tools/tone_encoder.hpp"
#include "tools/wav_writer.hpp"

namespace kvisla_e2e {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vimse::test::slurp;

// The text member `key` of a JSON object's text, or a text saying why there is none.
inline std::string json_string(const std::string& json_text, std::string_view key) {
  auto parsed = base::json::parse(json_text);
  if (!parsed || !parsed.value().is_object()) return "<not an object: " + json_text + ">";
  const auto* v = parsed.value().find(key);
  return v != nullptr && v->is_string() ? v->as_string() : "<no text " + std::string(key) + " in " + json_text + ">";
}

// The dictation chord for /test/keys: left Ctrl and left Win, both down or both up.
inline std::string chord_keys(bool down) {
  return fmt::format(R"({{"keys":[{{"key":"ctrl_left","down":{0}}},{{"key":"super_left","down":{0}}}]}})",
                     down ? "true" : "false");
}

// `text` tone-coded for the test model, as a 48 kHz 16-bit WAV file at `wav`; the error says why not.
inline std::optional<std::string> write_tone_wav(const fs::path& wav, std::string_view text) {
  const auto audio = transcribe::tools::encode_tones(std::string(text), {.sample_rate = 48000});
  std::string error;
  if (!transcribe::tools::write_wav(wav.string(), audio.samples, 48000, transcribe::tools::WavFormat::Pcm16, &error))
    return error;
  return std::nullopt;
}

// A file another thread of the program writes: looked at until it holds what is wanted, bounded by
// the limit every suite's waits share.
inline bool eventually(const std::function<bool()>& holds) {
  const auto until = std::chrono::steady_clock::now() + base::testing::kEventLimit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class KvislaRun {
 public:
  KvislaRun() : root_(vimse::test::make_root()) { fs::create_directories(data_dir()); }
  ~KvislaRun() {
    events_.reset();
    child_.reset();  // killed when still running
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  KvislaRun(const KvislaRun&) = delete;
  KvislaRun& operator=(const KvislaRun&) = delete;

  const fs::path& root() const { return root_; }
  // The application's data folder.
  fs::path data_dir() const { return root_ / "data" / "no.brattelidan.dictation"; }
  // The program's history database, to read what it stored. Read-write: an ended program's
  // write-ahead log may wait for its next opener to take it in, which a read-only connection
  // cannot do ("attempt to write a readonly database").
  SQLite::Database history_db() const {
    return SQLite::Database((data_dir() / "history.db").string(), SQLite::OPEN_READWRITE);
  }
  int pid() const { return child_ ? child_->pid() : -1; }
  // The page server as start() entered it.
  const vimse::test::PageSession& session() const { return *session_; }
  // What the program wrote (standard output and error) by the end of start(), or of the run once
  // terminate() returned.
  const std::string& log() const { return log_; }
  // What the program has written so far.
  std::string current_log() const { return child_ ? child_->output() : std::string(); }

  // Starts kvisla and waits (bounded) for the main window's address and the secret; the error
  // says why not. `env` adds NAME=VALUE entries.
  std::optional<std::string> start(const std::vector<std::string>& env) {
    std::vector<std::string> envs = vimse::test::child_environment(root_);
    envs.push_back("TZ=Europe/Oslo");
    envs.push_back("KVISL_TEST_DESKTOP=1");
    envs.insert(envs.end(), env.begin(), env.end());
    child_ = std::make_unique<vimse::test::Child>(std::vector<std::string>{vimse::test::kBinary.string(), "--start-hidden"},
                                                  envs, vimse::test::ChildOptions{.with_stderr = true});
    // Bounded by the limit every suite's waits share, as a loaded machine may take a while.
    session_ = vimse::test::enter_page_server(*child_);
    log_ = child_->output();
    if (!session_) return "no address or no secret within " + std::to_string(base::testing::kEventLimit.count()) + " s:\n" + log_;
    return std::nullopt;
  }

  // What a dictation starts from: the main window's event stream open, the page's start-up calls
  // made, the keyboard hook in place, notepad in front. The error says what failed.
  std::optional<std::string> notepad_in_front() {
    if (!listen_events()) return "the main window's event stream did not open";
    for (const char* command : {"initialize_input_simulation", "initialize_shortcuts"})
      if (const std::string answer = invoke(command); answer != R"({"ok":null})") return command + (": " + answer);
    // The listener installs its hook after the call has answered; keys sent before pass it by.
    if (get("/test/hooked").first != 200) return "the keyboard hook is not in place\n" + current_log();
    if (const auto [status, body] = post("/test/foreground", R"({"exe":"notepad.exe","class":"Notepad"})"); status != 200)
      return "notepad did not come to the front: " + body;
    return std::nullopt;
  }

  // start() and then notepad_in_front(): the first error, if any.
  std::optional<std::string> start_with_notepad_in_front(const std::vector<std::string>& env) {
    if (auto failed = start(env)) return failed;
    return notepad_in_front();
  }

  // A command as the main window's page calls it: the answer's JSON text ({"ok": ...} or {"err": ...}).
  std::string invoke(const std::string& command, const std::string& args = "{}") {
    const auto a =
        vimse::test::http(session_->port, vimse::test::invoke_request(session_->host, session_->secret, command, args));
    return a.status != 0 ? a.body : "<no answer>";
  }
  // A command that may answer later: the answer's JSON text as invoke gives it, taken from the main
  // window's event stream (listen_events first) when the command answered {"pending":N}.
  std::string call(const std::string& command, const std::string& args = "{}", std::chrono::seconds timeout = base::testing::kEventLimit) {
    const std::string first = invoke(command, args);
    const std::string head = "{\"pending\":";
    if (!first.starts_with(head) || !events_) return first;
    const std::string id = first.substr(head.size(), first.size() - head.size() - 1);
    const std::string needle = "event: kvisla://answer\ndata: {\"id\":" + id + ",";
    if (!events_->wait_for(needle, timeout)) return "<no answer>";
    const std::string all = events_->received();
    const std::size_t at = all.find(needle) + needle.size();
    return "{" + all.substr(at, all.find("\n\n", at) - at);
  }
  // A /test/ endpoint: status and body.
  std::pair<int, std::string> post(const std::string& path, const std::string& body,
                                   const std::string& type = "application/json") {
    return exchange(vimse::test::secret_request("POST", path, *session_, body, type));
  }
  std::pair<int, std::string> get(const std::string& path) {
    return exchange(vimse::test::secret_request("GET", path, *session_));
  }

  // Opens the main window's event stream; true once it is open.
  bool listen_events() {
    events_ = std::make_unique<vimse::test::EventStream>(session_->port, session_->host, session_->secret, "main");
    return events_->wait_for(": connected");
  }
  // True once the program's output matches, waiting at most `timeout`.
  bool log_shows(const std::string& pattern, std::chrono::seconds timeout = base::testing::kEventLimit) {
    return child_ && child_->wait_for(std::regex(pattern), timeout).has_value();
  }
  // Another window's event stream (the pill's is "recording_overlay", made after the main window's
  // address is out: wait for its log line first), once open; null when it did not open.
  std::unique_ptr<vimse::test::EventStream> window_events(const std::string& label) {
    auto stream = std::make_unique<vimse::test::EventStream>(session_->port, session_->host, session_->secret, label);
    return stream->wait_for(": connected") ? std::move(stream) : nullptr;
  }
  // The data of the first main-window event of that name, waiting at most `timeout` (the limit
  // every suite's waits share unless told: a shorter one is a check that nothing comes).
  std::optional<std::string> event(const std::string& name, std::chrono::seconds timeout = base::testing::kEventLimit) {
    return events_->event_data(name, timeout);
  }
  // True once the main window's stream has carried this text, waiting at most `timeout`.
  bool stream_holds(const std::string& text, std::chrono::seconds timeout = base::testing::kEventLimit) {
    return events_->wait_for(text, timeout);
  }

  // The pids of the engine workers this run has started and that are still there.
  std::vector<int> workers() const {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string cmdline = slurp(entry.path() / "cmdline");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      const std::string environ_text = slurp(entry.path() / "environ");
      if (cmdline.find("--transcribe-worker") == std::string::npos) continue;
      if (environ_text.find("HOME=" + root_.string()) == std::string::npos) continue;
      // A zombie is gone already: only its parent's reaping is missing.
      const std::string stat = slurp(entry.path() / "stat");
      const std::size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
      found.push_back(std::stoi(name));
    }
    return found;
  }

  // SIGTERM, then the exit code (bounded; -1 when it did not end, after which it is killed).
  int terminate(std::chrono::seconds limit = base::testing::kEventLimit) {
    events_.reset();
    ::kill(child_->pid(), SIGTERM);
    return wait_exit(limit);
  }

  // SIGKILL, as a crash or a power cut ends it: nothing of the program runs after. The data
  // folder stays for the next start().
  void kill_now() {
    events_.reset();
    ::kill(child_->pid(), SIGKILL);
    (void)wait_exit();
  }

  // The exit code of a run that ends by itself (bounded; -1 when it did not end).
  int wait_exit(std::chrono::seconds limit = base::testing::kEventLimit) {
    const std::optional<int> code = child_->wait_for_exit(limit);
    log_ = code ? child_->final_output() : child_->output();
    return code.value_or(-1);
  }

 private:
  std::pair<int, std::string> exchange(const std::string& request) {
    const auto a = vimse::test::http(session_->port, request);
    return a.status != 0 ? std::pair{a.status, a.body} : std::pair{0, std::string("<no answer>")};
  }

  fs::path root_;
  std::unique_ptr<vimse::test::Child> child_;
  std::optional<vimse::test::PageSession> session_;
  std::unique_ptr<vimse::test::EventStream> events_;
  std::string log_;
};

}  // namespace kvisla_e2e
