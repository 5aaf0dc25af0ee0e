/*
 * Carries one transcript into the application in front by the method set: typing it, sending a
 * paste chord, or running a script. paste_transcript captures the target, waits its turn on the
 * paste lock, adjusts the text and runs the method, then submits and copies if the settings ask
 * for it. The chord methods loop through guards and a reliable or legacy paste, steered by error
 * text: kModifierHeld starts another round, kCopyInstead goes back to the caller, and other
 * reliable failures fall back to the legacy paste. Waits and deadlines here are measured on
 * paste_clock.
 */
#include "6_dictation/paste_tx/paste.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>

#include <fmt/core.h>

#include "6_dictation/actions/dictation_context.hpp"
#include "shell/application.hpp"
#include "platform/child_process.hpp"
#include "platform/clipboard.hpp"
#include "1_ground/clipboard/clipboard_text.hpp"
#include "base/debug_fmt.hpp"
#include "1_ground/application/app_work.hpp"
#include "1_ground/env/elevation.hpp"
#include "base/log.hpp"
#include "3_managers/audio/recording_manager.hpp"
#include "6_dictation/paste_tx/main_thread.hpp"
#include "6_dictation/paste_tx/reliable.hpp"
#include "base/poison.hpp"
#include "shell/services.hpp"
#include "base/thread.hpp"
#include "platform/window_manager.hpp"

namespace vimse::paste_tx {

namespace {

using namespace std::chrono_literals;
using Answer = base::Result<void, std::string>;

constexpr std::string_view kClipboardTarget = "vimse_app_lib::clipboard";
constexpr std::string_view kPasteTarget = "vimse_app_lib::paste_tx";
constexpr std::string_view kReliableTarget = "vimse_app_lib::paste_tx::windows";

// Null stands for the system clock. The pointer is not owned, so a clock set here must outlive
// every paste that uses it.
std::atomic<const base::Clock*> g_clock{nullptr};
base::PoisonMutex<bool> g_paste_lock;  // held for a whole paste

// Moved means another window has come to the front, StillHeld that a modifier stayed down past the
// limit. Both end in a copy instead of a chord.
enum class ChordGate { Send, Moved, StillHeld };

std::string_view gate_name(ChordGate gate) {
  switch (gate) {
    case ChordGate::Send: return "Send";
    case ChordGate::Moved: return "Moved";
    case ChordGate::StillHeld: return "StillHeld";
  }
  return "Send";
}

// Only spaces may follow the line feed: "hi\n  " gives true, "hi\n x" false, and an empty or
// all-space text false.
bool ends_with_line_feed_after_spaces(std::string_view text) {
  const auto last = text.find_last_not_of(' ');
  return last != std::string_view::npos && text[last] == '\n';
}

// Tabs and carriage returns are kept. " \nhi\n " becomes "hi", and a text of nothing but spaces
// and line feeds becomes empty.
std::string trim_spaces_and_line_feeds(std::string_view text) {
  const auto first = text.find_first_not_of(" \n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \n");
  return std::string(text.substr(first, last - first + 1));
}

PasteTarget capture_target() {
  PasteTarget target;
  if (auto front = platform::foreground_window()) {
    target.window = front->root;
    target.process_id = front->process_id;
  }
  // Without a process id the target counts as unknown, and the later checks for a changed window
  // are skipped.
  target.target_known = target.process_id != 0;
  return target;
}

// Waits while a modifier is down: without end while the dictation still records (its key chord
// may hold one), then 3 s.
ChordGate wait_for_modifiers(shell::App& app, const PasteTarget& target) {
  const base::Clock& clock = paste_clock();
  auto recording = actions::managed_recording(app);
  // The 3 s count from the first look that finds no recording, so they never start before it ended.
  std::optional<base::Instant> since;
  while (modifier_down()) {
    // A null manager counts as not recording. Seeing a recording clears the count: if it ends at
    // second 10 with the key still down, StillHeld comes at about second 13, not earlier.
    if (recording && recording->is_recording()) {
      since.reset();
    } else if (!since) {
      since = clock.monotonic();
    } else if (clock.monotonic() - *since >= 3s) {
      return ChordGate::StillHeld;
    }
    clock.sleep_for(5ms);
  }
  // Compared only after the wait, which may have been long enough for the user to switch windows.
  // A front window that can't be read counts as unmoved.
  if (target.target_known) {
    const auto front = platform::foreground_window();
    if (front && front->process_id != 0 && (front->process_id != target.process_id || front->root != target.window))
      return ChordGate::Moved;
  }
  return ChordGate::Send;
}

// Falls back to a fresh system view when no service is managed or the managed pointer is null, so
// the result is never null.
std::shared_ptr<shell::ClipboardService> clipboard_service(shell::App& app) {
  if (auto managed = app.try_state<std::shared_ptr<shell::ClipboardService>>(); managed && *managed) return *managed;
  return std::make_shared<shell::SystemClipboardView>();
}

// One pass of the legacy paste: save the clipboard, write the text, send the chord, wait, restore.
Answer legacy_paste(shell::App& app, const AppSettings& settings, const std::string& text, const PasteTarget& target,
                    PasteMethod method) {
  const base::Clock& clock = paste_clock();
  auto service = clipboard_service(app);
  std::optional<std::string> saved_text;
  std::optional<std::vector<std::uint8_t>> saved_image;
  // At most one of the two is saved: the image is read only when there is no text or the text is
  // empty.
  if (auto t = service->read_text(); t && !t->empty()) {
    saved_text = std::move(*t);
  } else if (auto image = service->read_image(); image) {
    saved_image = std::move(*image);
  }
  // A failed write returns before any chord is sent, so the target never gets the old content
  // pasted in place of the transcript.
  if (auto written = set_clipboard_text(text); !written) return written;
  clock.sleep_for(std::chrono::milliseconds(settings.paste_delay_ms));
  Answer chord = paste_chord_request(app, target, method);
  // The target reads the clipboard in its own time after the chord, and restoring too early would
  // hand it the old content. A setting of 200 therefore waits 1000 ms after a sent chord and 1500
  // stays 1500; after a failed chord 200 stays 200.
  const std::uint64_t after = chord ? std::max<std::uint64_t>(settings.paste_delay_after_ms, 1000)
                                    : settings.paste_delay_after_ms;
  clock.sleep_for(std::chrono::milliseconds(after));
  // The restore runs after a failed chord too. Its own result is dropped, so the answer tells only
  // whether the chord went out.
  if (saved_text) {
    (void)service->write_text(std::move(*saved_text));
  } else if (saved_image) {
    base::log::info(kClipboardTarget, "Restoring image to clipboard");
    (void)service->write_image(std::move(*saved_image));
  } else {
    (void)service->clear();
  }
  return chord;
}

// The reliable paste's side of the routine: the worker publishes, the chord goes on the main thread.
Answer reliable_paste(shell::App& app, const AppSettings& settings, const std::string& text, const PasteTarget& target,
                      PasteMethod method, bool submit_wanted) {
  const base::Clock& clock = paste_clock();
  std::string copy_text;
  {
    auto record = last_clipboard_write().lock();
    // Only the copy text is joined with the earlier write; the job gets the plain text separately
    // for the paste.
    copy_text = join_space_prefix(*record, platform::system_clipboard().sequence_number(), std::nullopt, text);
  }
  auto job = new_reliable_paste_job(&app, text, std::move(copy_text), submit_wanted, settings.clipboard_handling,
                                    settings.auto_submit_key, clock);
  // The worker's answer, relayed so that this thread can wait for it on the paste clock.
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Answer> answer;  // none: the worker ended without answering
    bool ended = false;
  };
  // Shared because this thread can give up after 8 s while the relay still has to write its result
  // here.
  auto slot = std::make_shared<Slot>();
  ReliableAnswer promise;
  auto future = std::make_shared<std::future<Answer>>(promise.get_future());
  // The worker outlives this paste until its window settles, with the application in its job.
  auto worker = base::spawn_thread("<unnamed>", 0,
                                   [job, p = std::make_shared<ReliableAnswer>(std::move(promise)),
                                    work = AppWork::begin()]() mutable {
                                     reliable_paste_worker(std::move(job), std::move(*p));
                                   });
  if (!worker) return base::err(fmt::format("could not start the reliable paste worker: {}", worker.error().message()));
  worker->detach();
  auto relay = base::spawn_thread("<unnamed>", 0, [slot, future] {
    std::optional<Answer> got;
    // A worker that ends without answering breaks its promise. `got` then stays empty, which is
    // reported below as the worker having died.
    try {
      got = future->get();
    } catch (const std::future_error&) {
    }
    {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(got);
      slot->ended = true;
    }
    slot->cv.notify_all();
  });
  if (!relay) return base::err(fmt::format("could not wait for the reliable paste worker: {}", relay.error().message()));
  relay->detach();

  std::optional<Answer> answer;
  {
    std::unique_lock lock(slot->mutex);
    // The predicate also covers a relay that finished before this wait began, whose notify would
    // otherwise be missed.
    const bool ended = clock.wait_until(lock, slot->cv, clock.monotonic() + 8s, [&] { return slot->ended; });
    if (!ended) {
      // The slot is unlocked first, so this thread never holds the slot's and the job's locks
      // together.
      lock.unlock();
      job->state.lock()->settled = true;
      base::log::warn(kReliableTarget, "[reliable-paste] the clipboard's owner did not answer; copying instead");
      return base::err(std::string(kCopyInstead));
    }
    answer = std::move(slot->answer);
  }
  // This text is neither of the two special errors, so clipboard_paste goes on to the legacy
  // paste. The same holds for a thread that could not start.
  if (!answer) return base::err(std::string("reliable paste worker died before publishing"));
  if (!*answer) return std::move(*answer);
  base::log::info(kReliableTarget, "[reliable-paste] published transcript (delayed render)");

  Answer chord = reliable_chord_request(app, target, job, method);
  if (!chord) {
    // Set for every failed chord, a held modifier included, since another round publishes through
    // a new job and this one must send nothing more.
    job->state.lock()->chord_failed = true;
    // Handed on unchanged so that clipboard_paste waits for the modifiers again. Other chord
    // failures become kCopyInstead, which rules out the legacy paste after them.
    if (chord.error() == kModifierHeld) return chord;
    base::log::error(kReliableTarget, "[reliable-paste] failed to send paste chord: {}", chord.error());
    return base::err(std::string(kCopyInstead));
  }
  base::log::info(kReliableTarget, "[reliable-paste] paste chord sent");
  return {};
}

// Runs the program with the text as its one argument (the user's scripts read it there) and
// nothing on its standard streams, in a process group of its own. It gets at most 10 s: a paste
// waits for it with every later paste waiting behind; at the limit the whole group goes, so a
// helper the script started does not live on.
Answer run_external_script(const std::string& path, const std::string& text) {
  const base::Clock& clock = paste_clock();
  platform::ChildSpec request;
  request.program = path;
  request.args = {text};
  request.environment = platform::inherited_environment();
  auto spawned = platform::spawn_hidden_child(request);
  if (!spawned)
    return base::err(fmt::format("Failed to execute external script '{}': {}", path, spawned.error().message()));
  platform::ChildProcess& child = *spawned->child;
  const base::Instant deadline = clock.monotonic() + 10s;
  // Looks in steps of 10 ms, so the limit is noticed shortly after it passes. A script that ends
  // in time returns without waiting out the rest.
  while (!child.wait_for(10ms)) {
    if (clock.monotonic() >= deadline) {
      // The wait after terminate collects the ended child before the error goes back.
      child.terminate();
      (void)child.wait();
      return base::err(fmt::format("External script '{}' did not finish within 10 s", path));
    }
  }
  const std::optional<int> code = child.exit_code();
  // An end without a readable code counts as a failure, never as success.
  if (!code) return base::err(fmt::format("Failed to execute external script '{}': its end could not be read", path));
  if (*code != 0) return base::err(fmt::format("External script '{}' failed with exit code {}", path, *code));
  return {};
}

// The clipboard methods: the guards, then the reliable or the legacy paste, again from the
// modifier wait whenever a chord finds a modifier down. True in `done` when the reliable paste
// finished the routine (its window does the auto-submit and the copy setting).
Answer clipboard_paste(shell::App& app, const AppSettings& settings, const std::string& text, const PasteTarget& target,
                       PasteMethod method, bool submit_wanted, bool& done) {
  // Each round repeats every guard, since the window in front may have changed while a modifier
  // was down. Only kModifierHeld leads to another round, and the number of rounds has no limit.
  for (;;) {
    const ChordGate gate = wait_for_modifiers(app, target);
    if (gate != ChordGate::Send) {
      base::log::warn(kPasteTarget, "[paste] no chord ({}); copying instead", gate_name(gate));
      return base::err(std::string(kCopyInstead));
    }
    // Windows does not deliver input injected by a less elevated process to a more elevated one,
    // so a chord would be lost there.
    if (auto front = platform::foreground_window(); front && front->process_id != 0 &&
                                                    process_more_elevated(front->process_id)) {
      base::log::warn(kPasteTarget, "[paste] the app in front is elevated; copying instead");
      return base::err(std::string(kCopyInstead));
    }
    // Starts from the configured method in each round, so a swap made below does not carry over.
    PasteMethod chord_method = method;
    if (target.target_known) {
      std::string class_name;
      // If the window is not in the table the name stays empty and neither console rule applies.
      if (auto window = platform::window_table().window(target.window)) class_name = window->class_name.substr(0, 128);
      const bool lines = text.find_first_of("\r\n") != std::string::npos;
      // Only Ctrl+V is swapped: a one-line text set to Ctrl+Shift+V keeps its chord in mintty.
      if (class_name == "mintty" && !lines && chord_method == PasteMethod::CtrlV) chord_method = PasteMethod::ShiftInsert;
      // One line break anywhere is enough, a trailing one included: "ls\n" is copied, "ls" is
      // pasted.
      if ((class_name == "mintty" || class_name == "ConsoleWindowClass") && lines) {
        base::log::warn(kPasteTarget, "[paste] lines into a console would run; copying instead");
        return base::err(std::string(kCopyInstead));
      }
    }
    if (settings.reliable_paste) {
      // Success sets `done`, which keeps the caller from submitting or copying a second time.
      Answer reliable = reliable_paste(app, settings, text, target, chord_method, submit_wanted);
      if (reliable) {
        done = true;
        return reliable;
      }
      if (reliable.error() == kModifierHeld) continue;
      if (reliable.error() == kCopyInstead) return reliable;
      base::log::warn(kClipboardTarget, "Reliable paste unavailable ({}); falling back to legacy paste",
                      reliable.error());
    }
    Answer legacy = legacy_paste(app, settings, text, target, chord_method);
    if (!legacy && legacy.error() == kModifierHeld) continue;
    return legacy;
  }
}

}  // namespace

void set_paste_clock(const base::Clock* clock) { g_clock.store(clock); }

const base::Clock& paste_clock() {
  const base::Clock* clock = g_clock.load();
  return clock ? *clock : base::system_clock();
}

base::Result<void, std::string> paste_transcript(shell::App& app, std::string text) {
  // Captured before the lock: this paste may wait behind another one, and the window meant is the
  // one in front now, not the one in front when its turn comes.
  const PasteTarget target = capture_target();
  auto held = g_paste_lock.lock();  // a poisoned lock is used as usual
  // One copy taken after the wait, so the whole paste works with the same settings even if they
  // change meanwhile.
  const AppSettings settings = actions::dictation_settings(app);
  const PasteMethod method = settings.paste_method;

  // Decided before the trim below, which would remove the line feed it looks for. A text ending in
  // "\n" is not followed by a submit key.
  const bool submit_wanted = settings.auto_submit && !ends_with_line_feed_after_spaces(text);
  // With Direct, "hi\n" is typed as "hi". The chord and script methods keep their line feeds.
  if (method == PasteMethod::Direct && (ends_with_line_feed_after_spaces(text) || (!text.empty() && text[0] == '\n')))
    text = trim_spaces_and_line_feeds(text);
  // Nothing left to paste counts as success, with no submit and no copy. It also makes the back()
  // below valid.
  if (text.empty()) return {};
  if (settings.append_trailing_space && text.back() != '\n') text.push_back(' ');

  base::log::info(kClipboardTarget, "Using paste method: {}, delay before: {}ms, delay after: {}ms",
                  paste_method_name(method), settings.paste_delay_ms, settings.paste_delay_after_ms);
  switch (method) {
    case PasteMethod::None:
      // The text is not pasted or submitted, but the copy setting at the end still applies.
      base::log::info(kClipboardTarget, "PasteMethod::None selected - skipping paste action");
      break;
    case PasteMethod::Direct:
      if (auto typed = type_text_request(app, text); !typed) return typed;
      break;
    case PasteMethod::ExternalScript: {
      const std::string path = settings.external_script_path.value_or("");
      if (path.empty()) return base::err(std::string("External script path is not configured"));
      base::log::info(kClipboardTarget, "Pasting via external script: {}", path);
      if (auto ran = run_external_script(path, text); !ran) return ran;
      break;
    }
    case PasteMethod::CtrlV:
    case PasteMethod::ShiftInsert:
    case PasteMethod::CtrlShiftV: {
      bool done = false;
      Answer pasted = clipboard_paste(app, settings, text, target, method, submit_wanted, done);
      // A failed paste returns here, so the submit key is never pressed without the text.
      if (!pasted || done) return pasted;
      break;
    }
  }

  if (method != PasteMethod::None && submit_wanted) {
    paste_clock().sleep_for(50ms);
    // A refused submit is only logged: the text has already gone out, and an error would tell the
    // caller that the paste failed.
    if (auto submitted = auto_submit_request(app, settings.auto_submit_key); !submitted)
      base::log::warn(kClipboardTarget, "Paste succeeded, but auto-submit failed: {}", submitted.error());
  }
  // Comes last because the legacy paste has put the old clipboard back by now. The copy is the
  // text as pasted, with the trim and the added space, so "hi" may be copied as "hi ".
  if (settings.clipboard_handling == ClipboardHandling::CopyToClipboard)
    if (auto copied = set_clipboard_text(text); !copied) return copied;
  return {};
}

}  // namespace vimse::paste_tx
