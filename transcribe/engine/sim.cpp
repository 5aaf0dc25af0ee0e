/*
 * Reads the simulation settings from one text and answers what they mean for a given model or
 * call. parse_sim splits the text into global settings, numbered faults and knobs with an optional
 * scope; knobs_for later folds the matching knobs into one set, and count_call advances the fault
 * counters and tells whether a call is hit. The counters live in the config, so the same SimConfig
 * must be kept across calls for the fault numbers to hold.
 */
#include "engine/sim.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace transcribe::engine {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool parse_u64(std::string_view s, std::uint64_t& out) {
  // Nineteen digits at most: 9999999999999999999 is still below 2^64, so the loop cannot overflow.
  if (s.empty() || s.size() > 19) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  out = v;
  return true;
}

// The whole text must be a number: "1.5x" stops strtod early and is refused, as is a negative
// value. The copy gives strtod the terminating zero that a string_view need not have.
bool parse_double(std::string_view s, double& out) {
  std::string text(s);
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && out >= 0;
}

bool parse_fault_action(std::string_view s, FaultAction& out) {
  if (s == "fail") out = FaultAction::Status;
  else if (s == "hang") out = FaultAction::Hang;
  else if (s == "crash") out = FaultAction::Crash;
  else return false;
  return true;
}

// "FUNC:N:STATUS" or "FUNC:N+:STATUS".
bool parse_fault(std::string_view v, SimFault& f) {
  // For "run:2+:5" this gives function run, nth 2, onwards set and status 5. f may be partly
  // written when a later piece fails, so the caller must drop it then.
  auto a = v.find(':');
  if (a == std::string_view::npos) return false;
  auto b = v.find(':', a + 1);
  if (b == std::string_view::npos) return false;
  f.function = std::string(v.substr(0, a));
  std::string_view n = v.substr(a + 1, b - a - 1);
  if (!n.empty() && n.back() == '+') {
    f.onwards = true;
    n.remove_suffix(1);
  }
  std::uint64_t status = 0;
  if (f.function.empty() || !parse_u64(n, f.nth) || f.nth == 0) return false;
  if (!parse_u64(v.substr(b + 1), status) || status == 0 || status > 0xFFFFFFFFu) return false;
  f.status = static_cast<std::uint32_t>(status);
  f.action = FaultAction::Status;
  return true;
}

bool is_scoped_knob(std::string_view name) {
  return name == "gpu_load" || name == "gpu_run" || name == "load" || name == "keep_words" || name == "drop_every" ||
         name == "drop_lead" || name == "repeat" || name == "ts_tokens" || name == "rtf" || name == "hold";
}

// Values are checked here while parsing, so knobs_for can convert them again without reporting
// errors.
bool valid_scoped_value(std::string_view name, std::string_view value) {
  FaultAction a;
  std::uint64_t n;
  double d;
  if (name == "gpu_load" || name == "gpu_run" || name == "load") return parse_fault_action(value, a);
  if (name == "ts_tokens") return value.empty() || value == "1" || value == "0";
  if (name == "rtf") return parse_double(value, d);
  if (name == "hold") return !value.empty();
  return parse_u64(value, n);
}

}  // namespace

// Matches any part of the file name but not the folders: "tiny" fits "/models/tiny.bin" and not
// "/tiny/base.bin".
bool scope_matches(std::string_view scope, std::string_view model_path) {
  if (scope.empty()) return true;
  auto slash = model_path.find_last_of('/');
  std::string_view file = slash == std::string_view::npos ? model_path : model_path.substr(slash + 1);
  return file.find(scope) != std::string_view::npos;
}

// Items are separated by semicolons; one that fits no branch goes whole into the warnings, and
// parsing goes on.
SimConfig parse_sim(std::string_view text) {
  SimConfig cfg;
  while (!text.empty()) {
    auto semi = text.find(';');
    std::string_view item = trim(text.substr(0, semi));
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    if (item.empty()) continue;

    std::string_view name = item, value;
    bool has_value = false;
    // Splitting at '=' before '@' keeps an '@' inside a value out of the scope:
    // "drop_every@tiny=3" gives name drop_every, scope tiny and value 3.
    if (auto eq = item.find('='); eq != std::string_view::npos) {
      name = trim(item.substr(0, eq));
      value = trim(item.substr(eq + 1));
      has_value = true;
    }
    std::string scope;
    if (auto at = name.find('@'); at != std::string_view::npos) {
      scope = std::string(name.substr(at + 1));
      name = name.substr(0, at);
    }
    auto bad = [&] { cfg.warnings.push_back(std::string(item)); };

    std::uint64_t n = 0;
    // Each gpu setting below switches the device on as well, so this bare form is needed only
    // without them.
    if (name == "gpu" && !has_value && scope.empty()) {
      cfg.gpu = true;
    } else if (name == "gpu_name" && has_value && scope.empty()) {
      cfg.gpu = true;
      cfg.gpu_name = std::string(value);
    } else if (name == "gpu_description" && has_value && scope.empty()) {
      cfg.gpu = true;
      cfg.gpu_description = std::string(value);
    } else if (name == "gpu_id" && has_value && scope.empty()) {
      cfg.gpu = true;
      cfg.gpu_id = value.empty() ? std::nullopt : std::optional<std::string>(std::string(value));
    } else if (name == "gpu_type" && has_value && scope.empty() && (value == "gpu" || value == "igpu")) {
      cfg.gpu = true;
      cfg.gpu_type = value == "gpu" ? 1 : 2;
    } else if (name == "gpu_memory_mb" && has_value && scope.empty() && parse_u64(value, n)) {
      cfg.gpu = true;
      cfg.gpu_memory = n << 20;
    } else if (name == "print" && has_value && scope.empty() &&
               (value == "stdout" || value == "stderr" || value == "both")) {
      cfg.print_stdout = value != "stderr";
      cfg.print_stderr = value != "stdout";
    } else if (name == "version" && has_value && scope.empty()) {
      cfg.version = std::string(value);
    } else if (name == "fail" && has_value) {
      SimFault f;
      f.scope = scope;
      if (parse_fault(value, f)) cfg.faults.push_back(std::move(f));
      else bad();
    } else if ((name == "crash_run" || name == "hang_run") && has_value && parse_u64(value, n) && n > 0) {
      SimFault f;
      f.scope = scope;
      f.function = "run";
      f.nth = n;
      f.action = name == "crash_run" ? FaultAction::Crash : FaultAction::Hang;
      cfg.faults.push_back(std::move(f));
    } else if (is_scoped_knob(name) && valid_scoped_value(name, value) && (has_value || name == "ts_tokens")) {
      // Only ts_tokens may stand without a value, and knobs_for reads its empty value as on.
      cfg.scoped.push_back({scope, std::string(name), std::string(value)});
    } else {
      bad();
    }
  }
  return cfg;
}

SimConfig read_sim_from_env() {
  const char* v = std::getenv("KVISL_TRANSCRIBE_SIM");
  return v ? parse_sim(v) : SimConfig{};
}

// Matching knobs are applied in the order given, so the last one wins: "rtf=1;rtf@tiny=2" gives a
// tiny model 2, while the reverse order gives it 1.
ModelKnobs SimConfig::knobs_for(std::string_view model_path) const {
  ModelKnobs k;
  for (const auto& s : scoped) {
    if (!scope_matches(s.scope, model_path)) continue;
    std::uint64_t n = 0;
    if (s.name == "gpu_load") parse_fault_action(s.value, k.gpu_load);
    else if (s.name == "load") parse_fault_action(s.value, k.load);
    else if (s.name == "gpu_run") parse_fault_action(s.value, k.gpu_run);
    else if (s.name == "keep_words" && parse_u64(s.value, n)) k.keep_words = static_cast<std::int64_t>(n);
    else if (s.name == "drop_every" && parse_u64(s.value, n)) k.drop_every = static_cast<std::int64_t>(n);
    else if (s.name == "drop_lead" && parse_u64(s.value, n)) k.drop_lead = static_cast<std::int64_t>(n);
    else if (s.name == "repeat" && parse_u64(s.value, n)) k.repeat = static_cast<std::int64_t>(n);
    else if (s.name == "ts_tokens") k.ts_tokens = s.value != "0";
    else if (s.name == "rtf") parse_double(s.value, k.rtf);
    else if (s.name == "hold") k.hold = s.value;
  }
  return k;
}

// Every matching fault counts the call, even when an earlier one has already decided the hit, so
// its number does not depend on the others; the first to fire in list order wins. With nth 2 a
// fault fires when seen reaches 2, and with onwards on each later match too.
FaultHit count_call(SimConfig& sim, std::string_view function, std::string_view model_path) {
  FaultHit hit;
  for (auto& f : sim.faults) {
    if (f.function != function) continue;
    // A scoped fault skips calls that carry no model path and does not count them.
    if (!f.scope.empty() && (model_path.empty() || !scope_matches(f.scope, model_path))) continue;
    ++f.seen;
    bool fires = f.onwards ? f.seen >= f.nth : f.seen == f.nth;
    if (fires && hit.action == FaultAction::None) {
      hit.action = f.action;
      hit.status = f.status;
    }
  }
  return hit;
}

void sim_crash() { std::abort(); }

// Sleeping in an endless loop keeps the thread stuck without using the processor.
void sim_hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace transcribe::engine
