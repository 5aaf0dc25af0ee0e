// The paste step of a dictation, on its thread "paste".
#include <chrono>

#include "6_dictation/actions/dictation_context.hpp"
#include "6_dictation/actions/dictation_events.hpp"
#include "6_dictation/actions/paste_handover.hpp"
#include "6_dictation/actions/post_process.hpp"
#include "shell/application.hpp"
#include "base/debug_fmt.hpp"
#include "platform/foreground.hpp"
#include "2_tools/auto_rett/auto_rett.hpp"
#include "2_tools/latency/latency.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "3_managers/transcription/dictation_record.hpp"
#include "3_managers/transcription/transcription_coordinator.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "6_dictation/paste_tx/copy.hpp"
#include "6_dictation/paste_tx/main_thread.hpp"
#include "6_dictation/paste_tx/paste.hpp"
#include "5_desktop/shortcut/vimse_keys.hpp"
#include "base/unicode.hpp"
#include "platform/window_manager.hpp"

namespace vimse::actions {

namespace {

using namespace std::chrono_literals;

// The process of the foreground window itself, not of its root; 0 without one.
std::uint32_t foreground_own_process() {
  auto& table = platform::window_table();
  auto handle = table.foreground();
  if (!handle) return 0;
  auto window = table.window(*handle);
  return window ? window->process_id : 0;
}

bool front_changed_since_stop(DictationRecord* record, std::uint64_t dictation_id) {
  const auto front = platform::foreground_window();
  const bool front_known = front && front->process_id != 0;
  const auto pill = vimse::pill_window_handle();
  if (front_known && pill && front->root == *pill) return true;
  if (auto target = record ? record->target(dictation_id) : std::nullopt) {
    if (target->has_window) {
      if (front_known && (front->process_id != target->process_id || front->root != target->window)) return true;
    } else if (front_known) {
      return true;
    }
  }
  if (auto at_stop = record ? record->foreground_at_stop(dictation_id) : std::nullopt; at_stop && at_stop->first) {
    const std::uint32_t own = foreground_own_process();
    if (own != 0 && own != at_stop->second) return true;
  }
  return false;
}

// A space in front when this text continues the last paste into the same application.
std::string with_joining_space(std::string text) {
  if (text.empty()) return text;
  ::kvisl::auto_rett::LastPaste record;
  {
    auto held = ::kvisl::auto_rett::last_paste().lock();
    record = *held;
  }
  const std::uint32_t process = foreground_own_process();
  std::size_t pos = 0;
  const char32_t first = base::unicode::next_char(text, pos);
  const bool joins = record.pasted_at && process != 0 && process == record.process_id &&
                     base::system_clock().monotonic() - *record.pasted_at < 180s && !record.ended_with_line_break &&
                     record.typed_keys_at_paste == ::kvisl::auto_rett::typed_key_count.load() && base::unicode::is_alphanumeric(first);
  return joins ? " " + text : text;
}

class AppPasteServices final : public PasteServices {
 public:
  explicit AppPasteServices(shell::App& app) : app_(app) {}

  bool join_space_wanted() override { return dictation_settings(app_).kvisl.gesture.join_space; }
  base::Result<void, std::string> paste(const std::string& text) override { return paste_tx::paste_transcript(app_, text); }
  std::uint64_t newest_dictation_id() override { return vimse::newest_dictation_id(app_); }
  base::Result<void, std::string> copy(std::uint64_t newest_at_paste, std::string_view text) override {
    return paste_tx::copy_transcript(app_, newest_at_paste, newest_dictation_id(), text);
  }
  void after_paste(const std::optional<std::string>& text, std::optional<std::int64_t> entry_id,
                   AppKind kind) override {
    ::kvisl::auto_rett::after_paste(app_, text, entry_id, kind);
  }
  void tell_paste_error() override { app_.emit("paste-error", "null"); }
  void end_pill_session() override { overlay::end_overlay_session(app_); }
  void pill_recording_off() override { overlay::set_dictation_recording(app_, false); }
  void show_microphone_failed() override { overlay::show_failure_notice(app_, overlay::FailureKind::MicFailed); }
  void tell_complete(TranscriptionOutcome outcome, std::uint64_t samples, base::Instant stop_moment,
                     std::uint64_t dictation_id, std::pair<std::string, std::string> texts) override {
    emit_transcription_complete(app_, outcome, samples, stop_moment, dictation_id, std::move(texts));
  }

 private:
  shell::App& app_;
};

}  // namespace

std::shared_ptr<PasteServices> app_paste_services(shell::App& app) { return std::make_shared<AppPasteServices>(app); }

std::optional<std::int64_t> history_row_id(const HistoryRow& row) {
  if (!row.valid()) return std::nullopt;
  try {
    return row.get();
  } catch (const std::future_error&) {
    return std::nullopt;
  }
}

void run_paste_step(PasteHandOver handover) {
  PasteServices& out = *handover.services;
  // Cancelled after the text was handed over.
  if (handover.recording && handover.recording->take_id.load() != handover.take_generation) {
    base::log::debug(kActionsTarget, "Transcription operation cancelled before paste");
    out.end_pill_session();
    out.pill_recording_off();
    return;
  }
  // The timeline now waits for this dictation's paste to be read, so the paste's marks land in its record.
  ::kvisl::latency_await_paste_read(handover.dictation_id);

  // A joining space is added only when the same window is still in front.
  const bool front_changed = front_changed_since_stop(handover.record.get(), handover.dictation_id);
  std::string text = handover.final_text;
  if (!front_changed && out.join_space_wanted()) text = with_joining_space(std::move(text));

  TranscriptionOutcome outcome = TranscriptionOutcome::typed;
  bool pasted = false;
  if (front_changed) {
    base::log::debug(kActionsTarget, "Front app changed since the stop; copying instead of pasting");
    out.after_paste(std::nullopt, std::nullopt, handover.app_kind);
    if (auto copied = out.copy(handover.newest_dictation_id, handover.final_text); !copied) {
      base::log::error(kActionsTarget, "Failed to copy transcription: {}", copied.error());
      out.tell_paste_error();
      outcome = TranscriptionOutcome::failed;
    }
  } else {
    // The same window is in front: paste into it.
    auto result = out.paste(text);
    if (result) {
      const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(base::system_clock().monotonic() -
                                                                             handover.paste_started);
      base::log::debug(kActionsTarget, "Text pasted successfully in {}", base::format_duration(took));
      out.after_paste(text, history_row_id(handover.history_row), handover.app_kind);
      pasted = true;
    } else if (result.error() == paste_tx::kCopyInstead) {
      out.after_paste(std::nullopt, std::nullopt, handover.app_kind);
      if (auto copied = out.copy(handover.newest_dictation_id, text); !copied) {
        base::log::error(kActionsTarget, "Failed to copy transcription: {}", copied.error());
        out.tell_paste_error();
        outcome = TranscriptionOutcome::failed;
      }
    } else {
      base::log::error(kActionsTarget, "Failed to paste transcription: {}", result.error());
      out.after_paste(std::nullopt, std::nullopt, handover.app_kind);
      out.tell_paste_error();
      if (auto copied = out.copy(handover.newest_dictation_id, text); !copied)
        base::log::error(kActionsTarget, "Failed to copy after a failed paste: {}", copied.error());
      outcome = TranscriptionOutcome::failed;
    }
  }

  // Only the newest dictation closes the pill; a later one still owns it otherwise.
  if (out.newest_dictation_id() == handover.newest_dictation_id) {
    if (pasted) {
      if (handover.recording && handover.recording->microphone_failed_in(handover.dictation_id))
        out.show_microphone_failed();
      else
        out.end_pill_session();
    }
    out.pill_recording_off();
  }
  out.tell_complete(outcome, handover.samples, handover.stop_moment, handover.dictation_id,
                    std::make_pair(std::move(handover.raw_text), std::move(handover.final_text)));
}

}  // namespace vimse::actions
