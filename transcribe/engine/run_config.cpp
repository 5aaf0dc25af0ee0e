/*
 * Turns a caller's run parameters into a RunConfig that owns its strings, refusing what the model
 * cannot do. parse_run_params does the checking for batch runs and stream starts alike;
 * result_language and render_options then combine the config with the model when a result is
 * built, and rely on the timestamp kind being resolved by then.
 */
#include "engine/run_config.hpp"

#include <algorithm>

namespace transcribe::engine {

namespace {

bool listed(const std::vector<std::string>& list, const std::string& code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

// Null means absent, while an empty string stays a present, empty value.
std::optional<std::string> opt_text(const char* p) {
  if (!p) return std::nullopt;
  return std::string(p);
}

}  // namespace

// Fills a local config and hands it over only at the end, so a refused call leaves out as it was.
transcribe_status parse_run_params(const Model& m, const transcribe_run_params* p, RunConfig& out) {
  if (auto s = check_record(p)) return s;
  if (m.family == Family::Vad) return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
  if (p->task > TRANSCRIBE_TASK_INSTRUCT || p->timestamps > TRANSCRIBE_TIMESTAMPS_TOKEN ||
      p->pnc > TRANSCRIBE_TOGGLE_ON || p->itn > TRANSCRIBE_TOGGLE_ON || p->diarize > TRANSCRIBE_TOGGLE_ON)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (p->n_vocabulary < 0 || (p->n_vocabulary > 0 && !p->vocabulary)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;

  RunConfig c;
  c.task = p->task;
  // Instruct passes the range check above yet is refused here for every model.
  if (c.task == TRANSCRIBE_TASK_INSTRUCT || (c.task == TRANSCRIBE_TASK_TRANSLATE && !m.translate))
    return TRANSCRIBE_ERR_UNSUPPORTED_TASK;

  // Kinds are compared by number: Auto takes the highest the model allows, and an explicit request
  // above that is refused, not lowered.
  const std::uint32_t max_ts = std::min<std::uint32_t>(m.max_timestamp_kind, TRANSCRIBE_TIMESTAMPS_TOKEN);
  if (p->timestamps == TRANSCRIBE_TIMESTAMPS_AUTO) c.timestamps = max_ts;
  else if (p->timestamps > max_ts) return TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS;
  else c.timestamps = p->timestamps;

  // A model without marks just yields false here, whereas asking for diarization it lacks is an
  // error.
  c.marks = m.marks && p->pnc != TRANSCRIBE_TOGGLE_OFF;
  if (p->diarize == TRANSCRIBE_TOGGLE_ON) {
    if (!m.diarize) return TRANSCRIBE_ERR_UNSUPPORTED_OPTION;
    c.diarize = true;
  }
  if (p->spec_k_drafts > 0 && !m.spec_decode) return TRANSCRIBE_ERR_UNSUPPORTED_OPTION;
  c.spec_k_drafts = p->spec_k_drafts;
  c.keep_special_tags = p->keep_special_tags != 0;

  if (p->language && *p->language && std::string_view(p->language) != "auto") {
    c.language = std::string(p->language);
    // An empty list means the model accepts any code.
    if (!m.languages.empty() && !listed(m.languages, *c.language)) return TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE;
  }
  if (p->target_language && *p->target_language) {
    c.target_language = std::string(p->target_language);
    // The target is kept for other tasks too, but checked against the list only when translating.
    if (c.task == TRANSCRIBE_TASK_TRANSLATE && !m.translate_targets.empty() &&
        !listed(m.translate_targets, *c.target_language))
      return TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE;
  }

  for (std::int32_t k = 0; k < p->n_vocabulary; ++k) {
    if (!p->vocabulary[k]) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    c.vocabulary.emplace_back(p->vocabulary[k]);
  }
  c.prompt = opt_text(p->prompt);
  c.prefix = opt_text(p->prefix);

  if (p->family_ext) {
    // Every extension record starts with its size, version and kind.
    const auto* head = static_cast<const std::uint32_t*>(p->family_ext);
    if (head[2] != TRANSCRIBE_EXT_WHISPER_RUN) return TRANSCRIBE_ERR_UNSUPPORTED_OPTION;
    const auto* ext = static_cast<const transcribe_whisper_run_ext*>(p->family_ext);
    if (auto s = check_record(ext)) return s;
    c.initial_prompt = opt_text(ext->initial_prompt);
  }
  out = std::move(c);
  return TRANSCRIBE_OK;
}

std::optional<std::string> result_language(const Model& m, const RunConfig& c) {
  if (c.language) return c.language;
  if (!m.languages.empty()) return m.languages.front();
  return std::nullopt;
}

RenderOptions render_options(const Model& m, const RunConfig& c) {
  RenderOptions o;
  o.marks = c.marks;
  o.timestamp_kind = c.timestamps;
  o.diarize = c.diarize;
  o.ts_tokens = m.knobs.ts_tokens;
  return o;
}

}  // namespace transcribe::engine
