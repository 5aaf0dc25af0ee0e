// A stand-in for the local language-model server, for tests. It takes the real server's command
// line, binds the given --host and --port, and behaves as the JSON script named by the environment
// variable KVISL_FAKE_MODEL_SERVER says:
//
//   "record":          file to append one JSON line per event to: the start (argv, environment,
//                      pid), the port bound (or taken), each health check, each chat request body
//   "notify_port":     a loopback port that gets each event line as POST /event as well
//   "port_taken":      "exit" (default) or "stay": alive without listening when the port is taken
//   "health_503_count": the first N health checks answer 503
//   "health_ok_after_ms": health answers 503 until this long after the start
//   "health_exit_at":  ends the process (code 3) at the N-th health check, without answering
//   "sequence":        replies by chat number: the N-th chat request takes element N - 1 when
//                      there is one, before every rule below
//   "replies_by_system": [{"contains": text, "reply": {...}}, ...]: the first whose text the
//                      system message holds
//   "replies":         chat replies keyed by the text inside <tekst>...</tekst> of the last user
//                      message; "default_reply" for any other text (else the text is echoed)
//
// A reply: "content", "finish_reason", "timings" (object), "delay_ms", "status", "framing"
// ("length" or "chunked"), "body" (raw body in place of the JSON answer), "action" ("exit",
// "abort" or "silent": ends, aborts, or never answers).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using json = nlohmann::json;

json g_script = json::object();
std::mutex g_record_mutex;
int g_health_count = 0;  // under g_record_mutex
int g_chat_count = 0;    // under g_record_mutex
const auto g_started = std::chrono::steady_clock::now();

void record(const json& event) {
  const std::string line = event.dump();
  {
    std::lock_guard lock(g_record_mutex);
    if (g_script.contains("record")) {
      std::ofstream out(g_script["record"].get<std::string>(), std::ios::app);
      out << line << '\n';
    }
  }
  if (g_script.contains("notify_port")) {
    httplib::Client client("127.0.0.1", g_script["notify_port"].get<int>());
    client.set_connection_timeout(2);
    client.Post("/event", line, "application/json");
  }
}

[[noreturn]] void stay_silent() {
  while (true) ::pause();
}

std::string tagged_text(const std::string& content) {
  const std::string open = "<tekst>", close = "</tekst>";
  const auto a = content.find(open);
  const auto b = content.rfind(close);
  if (a == std::string::npos || b == std::string::npos || b < a) return content;
  std::string inner = content.substr(a + open.size(), b - a - open.size());
  if (!inner.empty() && inner.front() == '\n') inner.erase(0, 1);
  if (!inner.empty() && inner.back() == '\n') inner.pop_back();
  return inner;
}

void answer_health(const httplib::Request&, httplib::Response& res) {
  int count;
  {
    std::lock_guard lock(g_record_mutex);
    count = ++g_health_count;
  }
  if (g_script.value("health_exit_at", 0) == count) std::_Exit(3);
  bool ok = count > g_script.value("health_503_count", 0);
  const auto after_ms = g_script.value("health_ok_after_ms", 0);
  if (after_ms > 0 && std::chrono::steady_clock::now() - g_started < std::chrono::milliseconds(after_ms)) ok = false;
  record({{"event", "health"}, {"status", ok ? 200 : 503}});
  res.status = ok ? 200 : 503;
  res.set_content(ok ? R"({"status":"ok"})" : R"({"error":{"code":503,"message":"Loading model"}})", "application/json");
}

void answer_chat(const httplib::Request& req, httplib::Response& res) {
  record({{"event", "chat"}, {"body", req.body}});
  int number;
  {
    std::lock_guard lock(g_record_mutex);
    number = ++g_chat_count;
  }
  std::string text, system;
  try {
    const json body = json::parse(req.body);
    for (const auto& m : body.at("messages")) {
      if (m.value("role", "") == "user") text = tagged_text(m.value("content", ""));
      if (m.value("role", "") == "system") system = m.value("content", "");
    }
  } catch (const std::exception&) {
    res.status = 400;
    return;
  }
  json reply = json::object();
  const json* by_system = nullptr;
  if (g_script.contains("replies_by_system"))
    for (const auto& r : g_script["replies_by_system"])
      if (const std::string needle = r.value("contains", ""); !needle.empty() && system.find(needle) != std::string::npos) {
        by_system = &r["reply"];
        break;
      }
  if (g_script.contains("sequence") && number <= static_cast<int>(g_script["sequence"].size()))
    reply = g_script["sequence"][number - 1];
  else if (by_system != nullptr) reply = *by_system;
  else if (g_script.contains("replies") && g_script["replies"].contains(text)) reply = g_script["replies"][text];
  else if (g_script.contains("default_reply")) reply = g_script["default_reply"];
  else reply["content"] = text;

  const std::string action = reply.value("action", "");
  if (action == "exit") std::_Exit(4);
  if (action == "abort") std::abort();
  if (action == "silent") stay_silent();
  if (const int delay = reply.value("delay_ms", 0); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));

  std::string out;
  if (reply.contains("body")) {
    out = reply["body"].get<std::string>();
  } else {
    json choice = {{"index", 0}, {"message", {{"role", "assistant"}, {"content", reply.value("content", "")}}}};
    choice["finish_reason"] = reply.contains("finish_reason") ? reply["finish_reason"] : json("stop");
    json answer = {{"choices", json::array({choice})}};
    if (reply.contains("timings")) answer["timings"] = reply["timings"];
    out = answer.dump();
  }
  res.status = reply.value("status", 200);
  if (reply.value("framing", "length") == "chunked") {
    res.set_chunked_content_provider("application/json", [out](std::size_t, httplib::DataSink& sink) {
      // Two chunks, so a reader must join them.
      const std::size_t half = out.size() / 2;
      sink.write(out.data(), half);
      sink.write(out.data() + half, out.size() - half);
      sink.done();
      return true;
    });
  } else {
    res.set_content(out, "application/json");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv("KVISL_FAKE_MODEL_SERVER")) {
    std::ifstream in(path);
    try {
      g_script = json::parse(in);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "fake_model_server: bad script: %s\n", e.what());
      return 2;
    }
  }
  std::string host = "127.0.0.1";
  int port = 0;
  json args = json::array();
  for (int i = 0; i < argc; ++i) {
    args.push_back(argv[i]);
    const std::string a = argv[i];
    if (a == "--host" && i + 1 < argc) host = argv[i + 1];
    if (a == "--port" && i + 1 < argc) port = std::atoi(argv[i + 1]);
  }
  json env = json::array();
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.push_back(*e);
  record({{"event", "start"}, {"pid", static_cast<int>(::getpid())}, {"argv", args}, {"env", env}});

  httplib::Server server;
  server.Get("/health", answer_health);
  server.Post("/v1/chat/completions", answer_chat);
  if (!server.bind_to_port(host, port)) {
    record({{"event", "port_taken"}});
    if (g_script.value("port_taken", "exit") == "stay") stay_silent();
    return 5;
  }
  // Connections wait in the backlog from here on, so a health check now reaches this server.
  record({{"event", "bound"}});
  server.listen_after_bind();
  return 0;
}
