#include "6_dictation/paste_tx/reliable.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/clipboard.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"
#include "2_tools/latency/latency.hpp"
#include "base/log.hpp"
#include "5_desktop/overlay/overlay.hpp"
#include "6_dictation/paste_tx/input_state.hpp"
#include "6_dictation/paste_tx/key_chords.hpp"

namespace vimse::paste_tx {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kReliableLogTarget = "vimse_app_lib::paste_tx";
constexpr int kOpenAttempts = 30;
constexpr std::uint32_t kTimerId = 1;
constexpr std::size_t kMaxSavedFormat = 67'108'864;  // 64 MiB

std::atomic<std::uint64_t> g_reliable_count{0};
std::mutex g_current_mutex;
std::shared_ptr<ReliablePasteJob> g_current;

std::int64_t whole_ms(base::Nanos d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// Up to thirty attempts, 10 ms apart; the last attempt's error when all fail.
base::Result<void, std::string> open_clipboard(std::shared_ptr<platform::MessageWindow> owner) {
  std::string error;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(10ms);
    auto opened = platform::system_clipboard().open(owner);
    if (opened) return {};
    error = std::move(opened.error());
  }
  return base::err(std::move(error));
}

// Formats that cannot be copied as plain bytes, or that belong to another program's objects.
bool skipped_format(platform::Clipboard& clipboard, std::uint32_t format) {
  if (format == platform::kCfMetafilePict || format == platform::kCfPalette || format == platform::kCfEnhMetafile)
    return true;
  if ((format >= 128 && format <= 131) || format == 142 || (format >= 512 && format <= 1023)) return true;
  if (auto name = clipboard.format_name(format)) {
    const std::string shown = name->substr(0, 128);
    if (shown == "Ole Private Data" || shown == "DataObject") return true;
  }
  return false;
}

void save_clipboard(ReliablePasteJob& job, platform::Clipboard& clipboard) {
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> copies;
  for (const std::uint32_t format : clipboard.formats()) {
    if (format == platform::kCfBitmap) {
      auto bitmap = job.saved_bitmap.lock();
      if (!bitmap.was_poisoned())
        if (auto bytes = clipboard.get_data(format)) *bitmap = std::move(*bytes);
      continue;
    }
    if (skipped_format(clipboard, format)) continue;
    // The size first, as the block's size is read before its bytes are copied.
    if (auto size = clipboard.data_size(format); size && *size > kMaxSavedFormat) continue;
    auto bytes = clipboard.get_data(format);
    if (!bytes || bytes->empty() || bytes->size() > kMaxSavedFormat) continue;
    copies.emplace_back(format, std::move(*bytes));
  }
  auto saved = job.saved_formats.lock();
  if (!saved.was_poisoned()) *saved = std::move(copies);
}

void render_clipboard_text(ReliablePasteJob& job) {
  auto& clipboard = platform::system_clipboard();
  if (!clipboard.set_data(platform::kCfUnicodeText, platform::unicode_text_bytes(crlf_line_endings(job.text)))) return;
  *job.published_sequence.lock() = clipboard.sequence_number();
}

bool read_after_chord(const ReliablePasteJob::State& s) {
  return s.chord_at && !s.reads.empty() && s.reads.back() >= *s.chord_at;
}

void clear_current_if(const ReliablePasteJob* job) {
  std::lock_guard lock(g_current_mutex);
  if (g_current.get() == job) g_current.reset();
}

void settle(ReliablePasteJob& job, platform::MessageWindow& window, bool nobody_read, bool received,
            bool ownership_lost, bool chord_failed, std::optional<base::Instant> chord_at) {
  kvisl::latency_paste_settled(chord_at);
  if (ownership_lost) {
    base::log::info(kReliableLogTarget, "[reliable-paste] settling: clipboard ownership lost");
    if (job.submit_wanted && received) submit_once(job);
  } else if (received) {
    base::log::info(kReliableLogTarget, "[reliable-paste] settling: reads went quiet");
    if (job.submit_wanted) submit_once(job);
  } else if (chord_failed) {
    base::log::info(kReliableLogTarget, "[reliable-paste] settling: chord injection failed, restoring quickly");
  } else {
    base::log::info(kReliableLogTarget, "[reliable-paste] settling: no receipt after the chord");
  }
  const std::uint32_t published = *job.published_sequence.lock();
  if (!ownership_lost && platform::system_clipboard().sequence_number() == published) {
    if (nobody_read)
      leave_as_copied(job);
    else
      finish_published_text(job, published);
  } else {
    base::log::info(kReliableLogTarget, "[reliable-paste] clipboard changed externally; leaving it untouched");
  }
  clear_current_if(&job);
  window.post_quit();
}

// The 25 ms check: whether the target has had its chance to read, and then the settle.
void settling_check(ReliablePasteJob& job, platform::MessageWindow& window) {
  const base::Instant now = job.clock->monotonic();
  bool nobody_read = false, received = false, ownership_lost = false, chord_failed = false;
  std::optional<base::Instant> chord_at;
  {
    auto s = job.state.lock();
    if (s.was_poisoned()) return;
    bool due = false;
    const bool after = read_after_chord(*s);
    const bool quiet = after && now - s->reads.back() >= 200ms;
    if (s->settled || s->ownership_lost) {
      due = true;
    } else if (s->chord_failed) {
      due = quiet || now - s->last_activity >= 500ms;
    } else if (!s->chord_at) {
      due = false;
    } else {
      const bool waited_enough = quiet || now - s->last_activity >= 3s;
      const base::Nanos minimum = (!s->reads.empty() && !after) ? base::Nanos(8s) : base::Nanos(1s);
      due = waited_enough && now - *s->chord_at >= minimum;
    }
    if (!due) return;
    nobody_read = !s->settled && !s->chord_failed && s->reads.empty();
    s->settled = true;
    received = after;
    ownership_lost = s->ownership_lost;
    chord_failed = s->chord_failed;
    chord_at = s->chord_at;
  }
  settle(job, window, nobody_read, received, ownership_lost, chord_failed, chord_at);
}

void paste_window_proc(const std::shared_ptr<ReliablePasteJob>& job, platform::MessageWindow& window,
                       const platform::Message& message) {
  auto& clipboard = platform::system_clipboard();
  switch (message.kind) {
    case platform::WindowMessage::RenderFormat: {
      const base::Instant now = job->clock->monotonic();
      {
        auto s = job->state.lock();
        if (!s.was_poisoned()) {
          s->reads.push_back(now);
          if (!s->read_logged && s->chord_at && now >= *s->chord_at) {
            s->read_logged = true;
            base::log::info(kReliableLogTarget, "[reliable-paste] clipboard read {}ms after chord", whole_ms(now - *s->chord_at));
          }
        }
      }
      kvisl::latency_clipboard_read();
      if (message.param == platform::kCfUnicodeText) render_clipboard_text(*job);
      break;
    }
    case platform::WindowMessage::RenderAllFormats:
      if (clipboard.open(window.shared_from_this())) {
        if (clipboard.owner().get() == &window) render_clipboard_text(*job);
        (void)clipboard.close();
      }
      break;
    case platform::WindowMessage::DestroyClipboard: {
      auto s = job->state.lock();
      s->ownership_lost = true;
      break;
    }
    case platform::WindowMessage::Timer:
      settling_check(*job, window);
      break;
  }
}

// Settles the job that was current when a newer paste starts.
void finish_previous_job() {
  std::shared_ptr<ReliablePasteJob> previous;
  {
    std::lock_guard lock(g_current_mutex);
    previous = std::exchange(g_current, nullptr);
  }
  if (!previous) return;
  bool received = false;
  {
    auto s = previous->state.lock();
    if (s.was_poisoned()) return;
    s->settled = true;
    received = read_after_chord(*s);
  }
  if (previous->submit_wanted && received) submit_once(*previous);
  const std::uint32_t published = *previous->published_sequence.lock();
  if (platform::system_clipboard().sequence_number() == published) finish_published_text(*previous, published);
}

}  // namespace

std::shared_ptr<ReliablePasteJob> new_reliable_paste_job(shell::App* app, std::string text, std::string copy_text,
                                                         bool submit_wanted, ClipboardHandling handling,
                                                         AutoSubmitKey key, const base::Clock& clock) {
  auto job = std::make_shared<ReliablePasteJob>();
  job->app = app;
  job->clock = &clock;
  job->text = std::move(text);
  job->copy_text = std::move(copy_text);
  job->job_number = g_reliable_count.fetch_add(1) + 1;
  job->submit_wanted = submit_wanted;
  job->clipboard_handling = handling;
  job->auto_submit_key = key;
  job->state.lock()->last_activity = clock.monotonic();
  return job;
}

std::uint64_t reliable_paste_count() { return g_reliable_count.load(); }

std::shared_ptr<ReliablePasteJob> current_reliable_job() {
  std::lock_guard lock(g_current_mutex);
  return g_current;
}

void reliable_paste_worker(std::shared_ptr<ReliablePasteJob> job, ReliableAnswer answer) {
  finish_previous_job();
  auto& clipboard = platform::system_clipboard();
  auto window = platform::MessageWindow::create(
      [job](platform::MessageWindow& w, const platform::Message& m) { paste_window_proc(job, w, m); }, *job->clock);
  auto fail = [&](std::string text) {
    answer.set_value(base::err(std::move(text)));
    window->destroy();
  };

  if (auto opened = open_clipboard(window); !opened) return fail(fmt::format("OpenClipboard failed: {}", opened.error()));
  save_clipboard(*job, clipboard);
  (void)clipboard.close();

  {
    auto s = job->state.lock();
    if (!s.was_poisoned() && s->settled) {
      s.unlock();
      // The routine stopped waiting; the newest such job still leaves its text as a copy.
      if (reliable_paste_count() == job->job_number) leave_as_copied(*job);
      return fail("the clipboard's owner answered too late");
    }
  }

  if (auto opened = open_clipboard(window); !opened) return fail(fmt::format("OpenClipboard failed: {}", opened.error()));
  if (auto emptied = clipboard.empty(); !emptied) {
    (void)clipboard.close();
    restore_previous_clipboard(*job, false, 0);
    return fail(fmt::format("EmptyClipboard failed: {}", emptied.error()));
  }
  set_clipboard_dword("ExcludeClipboardContentFromMonitorProcessing", 1);
  set_clipboard_dword("CanIncludeInClipboardHistory", 0);
  set_clipboard_dword("CanUploadToCloudClipboard", 0);
  if (auto offered = clipboard.set_data(platform::kCfUnicodeText, std::nullopt); !offered) {
    (void)clipboard.close();
    restore_previous_clipboard(*job, false, 0);
    return fail(fmt::format("SetClipboardData failed: {}", offered.error()));
  }
  (void)clipboard.close();

  *job->published_sequence.lock() = clipboard.sequence_number();
  job->state.lock()->last_activity = job->clock->monotonic();
  {
    std::lock_guard lock(g_current_mutex);
    g_current = job;
  }
  window->set_timer(kTimerId, 25ms);
  answer.set_value({});
  window->run_message_loop();
  window->kill_timer(kTimerId);
  window->destroy();
}

void submit_once(ReliablePasteJob& job) {
  {
    auto s = job.state.lock();
    if (s.was_poisoned() || s->submitted) return;
    s->submitted = true;
  }
  if (!job.app) return;
  auto simulator = shared_input_simulator(*job.app);
  if (!simulator) return;
  auto held = simulator->try_lock();
  if (!held || held->was_poisoned() || !**held) {
    base::log::warn(kReliableLogTarget, "[reliable-paste] skipping auto-submit: input state busy");
    return;
  }
  (void)send_key_chord(***held, job.auto_submit_key);
}

void finish_published_text(ReliablePasteJob& job, std::uint32_t sequence) {
  if (job.clipboard_handling == ClipboardHandling::DontModify) {
    restore_previous_clipboard(job, true, sequence);
    return;
  }
  if (auto left = set_clipboard_text(job.copy_text); left)
    base::log::info(kReliableLogTarget, "[reliable-paste] left transcript on clipboard, concealed");
  else
    base::log::warn(kReliableLogTarget, "[reliable-paste] could not leave transcript on clipboard: {}", left.error());
}

void restore_previous_clipboard(ReliablePasteJob& job, bool compare, std::uint32_t sequence) {
  auto& clipboard = platform::system_clipboard();
  if (!open_clipboard(nullptr)) {
    base::log::warn(kReliableLogTarget, "[reliable-paste] could not open clipboard to restore");
    return;
  }
  if (compare && clipboard.sequence_number() != sequence) {
    (void)clipboard.close();
    base::log::info(kReliableLogTarget, "[reliable-paste] clipboard changed while waiting for it; leaving it untouched");
    return;
  }
  (void)clipboard.empty();
  bool restored = false;
  {
    auto saved = job.saved_formats.lock();
    for (const auto& [format, bytes] : *saved) {
      const auto name = clipboard.format_name(format);
      if (name == "CanUploadToCloudClipboard" || name == "CanIncludeInClipboardHistory") continue;
      restored = set_clipboard_bytes(format, bytes).has_value() || restored;
    }
  }
  {
    auto bitmap = job.saved_bitmap.lock();
    if (auto taken = std::exchange(*bitmap, std::nullopt))
      restored = set_clipboard_bytes(platform::kCfBitmap, *taken).has_value() || restored;
  }
  if (restored) {
    set_clipboard_dword("CanIncludeInClipboardHistory", 0);
    set_clipboard_dword("CanUploadToCloudClipboard", 0);
  }
  (void)clipboard.close();
  base::log::info(kReliableLogTarget, "[reliable-paste] restored previous clipboard");
}

void leave_as_copied(ReliablePasteJob& job) {
  auto left = set_clipboard_text(job.copy_text);
  if (left)
    base::log::warn(kReliableLogTarget, "[reliable-paste] not pasted: left on the clipboard as «Kopiert»");
  else
    base::log::warn(kReliableLogTarget, "[reliable-paste] not pasted, and the text could not stay ({})", left.error());
  if (!job.app) return;
  int notice = 2;
  {
    auto record = last_clipboard_write().lock();
    std::optional<std::pair<std::string, std::uint32_t>> write;
    if (left) write = std::pair{job.copy_text, platform::system_clipboard().sequence_number()};
    notice = record_clipboard_write(*record, overlay::overlay_showing().load(), std::nullopt, std::move(write));
  }
  if (notice == 0) overlay::show_copied_notice(*job.app);
  if (notice == 1) overlay::show_failure_notice(*job.app, overlay::FailureKind::Failed);
}

}  // namespace vimse::paste_tx
