#pragma once
// The page tests' side of the test desktop: every command call recorded in order, canned answers
// for commands this build does not register, and events sent to the pages on a test's word.
//
// Endpoints (all under the page server's checks: the header X-Kvisla-Secret, or the cookie
// "kvisla-secret-<port>" that the entry address sets, and a loopback Host):
//
//   POST /test/emit    {"window": "main" | "recording_overlay" | null, "event": name, "payload": any}
//                      -> {"ok": true}; null sends to every window and the back end's listeners;
//                      404 for a window that does not exist. With "payloads": [any, ...] in place
//                      of "payload", one event per element, in order.
//   POST /test/canned  {"command": name, "ok": value} or {"command": name, "err": value}
//                      -> {"ok": true}; the command then answers that value. 409 when the build
//                      registers the command (a canned answer never overrides a real one); a later
//                      call for the same name replaces the answer.
//   GET  /test/calls   -> [{"command": name, "window": label, "args": {...}}, ...]: every command
//                      call since start, in arrival order, answered or not. A raw-byte call has
//                      "args": null; arguments that are not JSON appear as their text.
//
// A malformed body gets 400 with {"error": text}.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/application.hpp"

namespace vimse::test_desktop {

class PageTestDesk {
 public:
  // Whether the build registers a command of this name (canned answers are refused for those).
  void set_registered(std::function<bool(std::string_view)> registered);

  // From the invoke handler, before it dispatches the call.
  void record(const shell::InvokeMessage& message);
  // Answers the call with its canned answer, when there is one; true when it did.
  bool answer_canned(shell::InvokeRecord& record);

  // The routes above; none for any other path.
  std::optional<shell::TestRouteAnswer> route(shell::App& app, const shell::TestRouteRequest& request);

 private:
  struct Call {
    std::string command;
    std::string window;
    std::string args_json;
  };
  shell::TestRouteAnswer emit(shell::App& app, const shell::TestRouteRequest& request);
  shell::TestRouteAnswer canned(const shell::TestRouteRequest& request);
  shell::TestRouteAnswer calls();

  std::mutex mutex_;
  std::function<bool(std::string_view)> registered_;
  std::map<std::string, shell::CommandReply, std::less<>> canned_;
  std::vector<Call> calls_;
};

// The process's one desk.
PageTestDesk& page_test_desk();

// Answers for the routes: {"error": text} with the status, and {"ok": true}.
shell::TestRouteAnswer route_error(int status, std::string_view text);
shell::TestRouteAnswer route_ok();

}  // namespace vimse::test_desktop
