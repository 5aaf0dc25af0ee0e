/*
 * Decides whether text polishing can run, with which model files, and what the log says about it.
 * Settings and machine facts feed two consumers: polish_gate gives a quick yes or no, while
 * polish_state takes a snapshot that also covers the disk, the downloads and the sidecar, and
 * polish_state_line turns it into one line. resolve_finpuss_models builds the server configuration
 * from the same model table. Shared state is the facts override and the last logged line, each
 * under its own mutex, plus one process-wide block of download atomics.
 */
#include "2_tools/polish/state/state.hpp"

#include <mutex>

#include <fmt/core.h>

#include "1_ground/env/machine.hpp"
#include "2_tools/polish/helhet_available.hpp"
#include "2_tools/polish/sidecar/chat.hpp"
#include "1_ground/product_settings/app_handle.hpp"
#include "base/log.hpp"
#include "base/poison.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

using namespace std::chrono_literals;

std::mutex g_facts_mutex;
std::optional<PolishFacts> g_facts_override;  // under g_facts_mutex

// The static is filled once, on the first call, so a server program added or removed later does
// not change these facts.
PolishFacts process_facts() {
  static const PolishFacts facts{vimse::machine_memory_gb(), llama_server_path().has_value()};
  return facts;
}

base::PoisonMutex<std::string>& last_state_line() {
  static base::PoisonMutex<std::string> line;
  return line;
}

// The switch has no default; the empty text after it covers a value outside the enumerators.
std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::stopped: return "cold, starts at the next dictation";
    case Phase::starting: return "starting";
    case Phase::ready: return "warm";
    case Phase::failed: return "the server failed to start";
  }
  return "";
}

}  // namespace

const FinpussModelFile kStykkevisModel{"unsloth/Qwen3.5-2B-GGUF", "f6d5376be1edb4d416d56da11e5397a961aca8ae",
                                       "Qwen3.5-2B-Q4_K_M.gguf",
                                       "aaf42c8b7c3cab2bf3d69c355048d4a0ee9973d48f16c731c0520ee914699223",
                                       "Apache-2.0", 1'280'835'840};
const FinpussModelFile kHelhetModel{"unsloth/gemma-4-E4B-it-GGUF", "bfc15c382204943c3a8fff0c750b94ae2364d7a3",
                                    "gemma-4-E4B-it-Q4_K_M.gguf",
                                    "85a896a047553e842f25297ee5b031d64ff30147d9c4af17b1e4b394cd1fab87", "Apache-2.0",
                                    4'977'171'584};
// Optional next to the main whole-text file: together they are 4,977,171,584 + 98,653,248 =
// 5,075,824,832 bytes, but the chain also runs without this one.
const FinpussModelFile kHelhetDraftModel{"unsloth/gemma-4-E4B-it-GGUF", "bfc15c382204943c3a8fff0c750b94ae2364d7a3",
                                         "mtp-gemma-4-E4B-it.gguf",
                                         "b6a723115efa510d3b3215db1e26790dae84cd08c2134a764f3d194f1f0c3376",
                                         "Apache-2.0", 98'653'248};

const FinpussModelFile& main_model(bool stykkevis) { return stykkevis ? kStykkevisModel : kHelhetModel; }

// None while there is no product data folder, which model_on_disk then reports as not on disk.
std::optional<std::filesystem::path> model_path(const FinpussModelFile& row) {
  auto data = product_data_dir();
  if (!data) return std::nullopt;
  return finpuss_model_path(*data, row.file);
}

bool model_on_disk(const FinpussModelFile& row) {
  auto path = model_path(row);
  return path && finpuss_file_on_disk(*path);
}

PolishSettings read_polish_settings() { return product_settings_or_default().polish; }

PolishFacts polish_facts() {
  {
    // The lock covers just the override and is released before process_facts, so the first probe
    // of the machine does not run under it.
    std::lock_guard lock(g_facts_mutex);
    if (g_facts_override) return *g_facts_override;
  }
  return process_facts();
}

void override_polish_facts_for_tests(std::optional<PolishFacts> facts) {
  std::lock_guard lock(g_facts_mutex);
  g_facts_override = facts;
}

// `enabled` has three states, and an empty optional does not equal false, so unset passes the
// second test and meets the memory rule. With 8 GiB, unset gives false and on gives true; with
// unknown memory, unset gives true.
bool polish_gate(const PolishSettings& settings, const PolishFacts& facts) {
  if (!facts.server_program) return false;
  if (settings.enabled == false) return false;
  if (!settings.enabled && facts.memory_gib && *facts.memory_gib < kPolishMemoryGib) return false;
  return true;
}

bool polish_gate(const PolishSettings& settings) { return polish_gate(settings, polish_facts()); }

// The error_code overload makes an unreadable or missing path answer false instead of throwing. An
// empty file counts as present.
bool finpuss_file_on_disk(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool selects_stykkevis(const PolishSettings& settings) { return settings.chain.value_or(Chain::Stykkevis) == Chain::Stykkevis; }

std::string_view chain_name(bool stykkevis) { return stykkevis ? "stykkevis" : "helhet"; }

const base::Clock& polish_clock() {
  auto handle = product_app_handle();
  return handle && handle->clock ? *handle->clock : base::system_clock();
}

PolishState polish_state(const PolishSettings& settings) {
  const PolishFacts facts = polish_facts();
  PolishState s;
  s.memory_known = facts.memory_gib.has_value();
  s.memory_gib = facts.memory_gib.value_or(0);
  // The cached fact is joined with a fresh lookup, so a program that has vanished since first use
  // shows as missing. An overridden fact of true still needs a real program here.
  s.server_program = facts.server_program && llama_server_path().has_value();
  s.stykkevis = selects_stykkevis(settings);
  s.model_on_disk = model_on_disk(main_model(s.stykkevis));
  s.downloading = polish_download_state().downloading.load();
  s.enabled = !settings.enabled ? PolishSwitch::unset : *settings.enabled ? PolishSwitch::on : PolishSwitch::off;
  s.phase = sidecar_status(*polish_sidecar());
  return s;
}

// The first matching reason wins, so the order is part of the result: the switch and memory come
// before the program, and a model on disk reads as "on" even while a download runs. Unset with 8
// GB gives "off: 8 GB RAM, on by default from 12 GB".
std::string polish_state_line(const PolishState& s) {
  if (s.enabled == PolishSwitch::off) return "off: turned off in the settings";
  // memory_known has to be tested too, because unknown memory is stored as 0 and would otherwise
  // pass for a figure below the limit.
  if (s.enabled == PolishSwitch::unset && s.memory_known && s.memory_gib < kPolishMemoryGib)
    return fmt::format("off: {} GB RAM, on by default from {} GB", s.memory_gib, kPolishMemoryGib);
  if (!s.server_program) return "off: no llama-server next to the app";
  if (s.model_on_disk) return fmt::format("on: {}, {}", chain_name(s.stykkevis), phase_text(s.phase));
  if (s.downloading) return fmt::format("off: the {} model is downloading", chain_name(s.stykkevis));
  return fmt::format("off: the {} model is not downloaded", chain_name(s.stykkevis));
}

// Despite its name it logs "on" lines as well. Only the latest line is remembered, so a change
// from A to B and back to A logs three times.
void polish_off_reason(const PolishSettings& settings) {
  const std::string line = polish_state_line(polish_state(settings));
  // Held across the comparison, the logging and the store, so two threads with the same new line
  // log it once.
  auto last = last_state_line().lock();
  if (*last == line) return;
  base::log::info(kFinpussTarget, "finpuss {}", line);
  *last = line;
}

void reset_polish_state_line_for_tests() { last_state_line().lock()->clear(); }

std::optional<SidecarConfig> resolve_finpuss_models(bool stykkevis) {
  if (!product_app_handle()) return std::nullopt;
  auto data = product_data_dir();
  if (!data) return std::nullopt;
  const std::filesystem::path model = finpuss_model_path(*data, main_model(stykkevis).file);
  if (!finpuss_file_on_disk(model)) return std::nullopt;
  auto program = llama_server_path();
  if (!program) return std::nullopt;
  SidecarConfig config;
  config.program = *program;
  config.model = model;
  // A missing draft file is no failure: draft_model stays unset and the configuration is still
  // returned.
  if (!stykkevis) {
    const std::filesystem::path draft = finpuss_model_path(*data, kHelhetDraftModel.file);
    if (finpuss_file_on_disk(draft)) config.draft_model = draft;
  }
  config.start_timeout = 240s;
  config.context_size = 8192;
  config.warm_with_whole_text_prompt = !stykkevis;
  return config;
}

bool helhet_model_available() {
  const PolishSettings settings = read_polish_settings();
  const PolishFacts facts = polish_facts();
  if (!facts.server_program) return false;
  // The memory rule of polish_gate written as one condition: an explicit switch decides, otherwise
  // unknown memory or at least 12 GiB counts as on.
  const bool on = settings.enabled ? *settings.enabled : !facts.memory_gib || *facts.memory_gib >= kPolishMemoryGib;
  // An unset chain differs from Chain::Helhet, so it ends here as not available.
  if (!on || settings.chain != Chain::Helhet) return false;
  return product_app_handle() && model_on_disk(kHelhetModel);
}

PolishDownloadState& polish_download_state() {
  static PolishDownloadState* state = new PolishDownloadState();  // never freed: read by any thread
  return *state;
}

std::string helhet_report_line(std::string_view text, const HelhetReport& r, std::string_view timings,
                               double elapsed_ms) {
  // A dash marks a step without a measurement, which keeps it apart from one that took 0 ms.
  const auto or_dash = [](const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
  std::size_t words = 0;
  bool in_word = false;
  // next_char moves pos forward, hence no increment in the loop header. A word is counted where a
  // non-space follows a space or the start, so " to  ord " gives 2 and an empty text 0.
  for (std::size_t pos = 0; pos < text.size();) {
    const bool space = base::unicode::is_white_space(base::unicode::next_char(text, pos));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return fmt::format(
      "finpuss helhet: {}, words {}, hearing {} ms (waited {:.0f}), model {} ms ({}), guard {} ms, sentences {}/{} "
      "salvaged {} heard {} etter {}, key-up to text {:.0f} ms",
      r.label.value_or("ok"), words, or_dash(r.hearing_ms), r.waited_ms, or_dash(r.model_ms), timings,
      or_dash(r.guard_ms), r.sentences_kept, r.sentences_total, r.salvaged, r.heard, r.etter, elapsed_ms);
}

void log_helhet_report(std::string_view text, base::Instant base_time, const HelhetReport& report) {
  // Leaves before the clock is read and the words are counted when nobody would see the line.
  if (!base::log::level_enabled(base::log::Level::Info) || !base::log::wanted(base::log::Level::Info, kFinpussTarget))
    return;
  // base_time must come from the monotonic side of the same clock, or the difference means
  // nothing.
  const double elapsed =
      std::chrono::duration<double, std::milli>(polish_clock().monotonic() - base_time).count();
  base::log::info(kFinpussTarget, "{}", helhet_report_line(text, report, last_timings(), elapsed));
}

}  // namespace kvisl
