/*
 * Collects the time marks of each dictation while it runs and turns them into a closed record
 * whose times are milliseconds relative to the key release. A record is opened by begin_record,
 * filled by the mark methods and closed by finish_record, or closed as abandoned by a later begin.
 * A typed record whose paste has not been read yet waits in a single parked slot until a clipboard
 * read, a settled paste or the next dictation releases it. All of this state sits behind one lock,
 * and closed records are written only after that lock is released. The free functions at the end
 * forward to one timeline shared by the process.
 */
#include "2_tools/latency/timeline.hpp"

#include <algorithm>
#include <stdexcept>

#include "1_ground/context/config.hpp"

namespace kvisl {

namespace {

// 1000 times (t − r) in seconds, negative when t lies before r.
double signed_ms(base::Instant t, base::Instant r) {
  // Whole seconds and the remaining nanoseconds are converted apart, so a large count loses less
  // precision than in one division. The caller subtracts the earlier instant from the later one
  // and adds the sign afterwards: 300 ms before r gives -300.0.
  auto seconds = [](base::Nanos d) {
    const auto ns = d.count();
    return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  };
  return t >= r ? seconds(t - r) * 1000.0 : -(seconds(r - t) * 1000.0);
}

// The enum value is the index into mark_times, so the numbering of Mark and the size of that array
// must stay in step.
std::optional<base::Instant>& mark_time(OpenTimeline& open, Mark m) { return open.mark_times[static_cast<std::size_t>(m)]; }

// The first setting wins. A repeated or late call cannot move a mark that has already been taken.
void set_once(OpenTimeline& open, Mark m, base::Instant at) {
  auto& slot = mark_time(open, m);
  if (!slot) slot = at;
}

// This is the zero point of every time in a record: the key release, else the stop, else the
// key-down. begin_record always sets the key-down, so the throw is reached only by a record opened
// in some other way.
base::Instant release_point(const OpenTimeline& open) {
  const auto& t = open.mark_times;
  if (auto up = t[static_cast<std::size_t>(Mark::KeyUp)]) return *up;
  if (auto stop = t[static_cast<std::size_t>(Mark::StopCalled)]) return *stop;
  if (auto down = t[static_cast<std::size_t>(Mark::KeyDown)]) return *down;
  throw std::logic_error("a record always has a key-down");
}

// Reads from before the chord are stored too, so each one is compared. A read at the same instant
// as the chord counts.
bool read_after_chord(const OpenTimeline& open) {
  const auto chord = open.mark_times[static_cast<std::size_t>(Mark::ChordInjected)];
  if (!chord) return false;
  return std::any_of(open.clipboard_reads.begin(), open.clipboard_reads.end(),
                     [&](base::Instant r) { return r >= *chord; });
}

// Once the list is full, later reads are dropped and the earliest stay, which bounds the memory of
// a record that is never pasted.
void add_read(OpenTimeline& open, base::Instant at) {
  if (open.clipboard_reads.size() < kMaxClipboardReads) open.clipboard_reads.push_back(at);
}

// Takes the parked record out of the slot, closed as typed.
DictationTimeline unpark(LatencyState& s) {
  // The slot must be occupied and the caller must hold the lock. The awaited id is cleared only if
  // it still names this record, so a newer paste keeps its claim. The caller writes the returned
  // record after unlocking.
  auto [id, open] = std::move(*s.parked);
  s.parked.reset();
  if (s.awaiting_read == id) s.awaiting_read.reset();
  return latency_close_timeline(std::move(open), TimelineOutcome::Typed);
}

}  // namespace

std::optional<double>& Marks::at(Mark m) {
  // The const overload holds the only switch. Casting its result back is valid because this object
  // is not const.
  return const_cast<std::optional<double>&>(static_cast<const Marks&>(*this).at(m));
}

// latency_close_timeline casts plain indices to Mark, so every value below kMarkCount needs a case
// here; a missing one ends in the throw.
const std::optional<double>& Marks::at(Mark m) const {
  switch (m) {
    case Mark::KeyDown: return key_down;
    case Mark::OverlayVisible: return overlay_visible;
    case Mark::MicFirstSample: return mic_first_sample;
    case Mark::FirstSpeech: return first_speech;
    case Mark::KeyUp: return key_up;
    case Mark::StopCalled: return stop_called;
    case Mark::SamplesReady: return samples_ready;
    case Mark::SkySent: return sky_sent;
    case Mark::AsrDone: return asr_done;
    case Mark::TextDone: return text_done;
    case Mark::PolishDone: return polish_done;
    case Mark::ChordInjected: return chord_injected;
    case Mark::PasteRead: return paste_read;
    case Mark::HistoryDone: return history_done;
  }
  throw std::logic_error("unknown latency mark");
}

// Takes the open record by value, because it is used up here. Callers move it in and then erase or
// reset its old place.
DictationTimeline latency_close_timeline(OpenTimeline open, TimelineOutcome outcome) {
  auto& paste_read = mark_time(open, Mark::PasteRead);
  const auto chord = mark_time(open, Mark::ChordInjected);
  // The earliest read at or after the chord wins: with the chord at 100 and reads at 90, 120 and
  // 110, it is 110. paste_read refers to the slot in mark_times, so the loop further down converts
  // it with the other marks.
  if (!paste_read && chord) {
    for (base::Instant r : open.clipboard_reads)
      if (r >= *chord && (!paste_read || r < *paste_read)) paste_read = r;
  }
  const base::Instant release = release_point(open);

  // Only the record is moved out; the mark and chunk times in `open` are still needed below.
  DictationTimeline record = std::move(open.record);
  for (std::size_t i = 0; i < kMarkCount; ++i) {
    // A mark that was never set leaves the record's field as it is. One that was set replaces
    // anything update() wrote there.
    if (const auto& t = open.mark_times[i]) record.marks.at(static_cast<Mark>(i)) = signed_ms(*t, release);
  }
  // The chunk list is always rebuilt from the measured pairs, so entries added through update() do
  // not last.
  record.chunks.clear();
  for (const auto& [cut, done] : open.chunk_times) {
    ChunkMarks c;
    if (cut) c.cut = signed_ms(*cut, release);
    if (done) c.done = signed_ms(*done, release);
    record.chunks.push_back(c);
  }
  // A total set earlier through update() is kept; only zero is filled in from the pairs.
  if (record.chunks_total == 0) record.chunks_total = static_cast<std::uint32_t>(open.chunk_times.size());
  // An outcome set beforehand stands. Otherwise a read means Ok, a chord without a read NoReceipt,
  // and no chord at all Legacy.
  if (outcome == TimelineOutcome::Typed && !record.paste_outcome) {
    if (paste_read) record.paste_outcome = PasteOutcome::Ok;
    else if (chord) record.paste_outcome = PasteOutcome::NoReceipt;
    else record.paste_outcome = PasteOutcome::Legacy;
  } else if (outcome == TimelineOutcome::Cancelled && mark_time(open, Mark::KeyUp)) {
    // The key-up mark is set in mark_stop, so a release that was only noted and is still pending
    // does not count here.
    record.esc_after_key_up = true;
  }
  record.outcome = outcome;
  return record;
}

// A null clock selects the system clock. A clock passed in is only pointed to, so it must outlive
// the timeline.
LatencyTimeline::LatencyTimeline(Options options)
    : clock_(options.clock ? options.clock : &base::system_clock()),
      app_version_(std::move(options.app_version)) {}

// The wall clock serves only for the record's date. The marks use the monotonic clock, which does
// not jump when the system time is changed.
std::int64_t LatencyTimeline::now_unix_ms() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->wall().time_since_epoch()).count();
}

// Callers run this after their locked block has ended, so that writing a record does not hold up
// marks from other threads.
void LatencyTimeline::write_all(std::vector<DictationTimeline> records) {
  for (auto& r : records) write_record(std::move(r));
}

void LatencyTimeline::mark(Mark m) {
  // The time is read before the lock is taken, so waiting for the lock does not make the mark
  // late. The other methods that take their own time do the same.
  const auto now = clock_->monotonic();
  auto s = state_.lock();
  if (!s->current) return;
  if (auto it = s->open.find(*s->current); it != s->open.end()) set_once(it->second, m, now);
}

void LatencyTimeline::mark_for(DictationId id, Mark m) {
  const auto now = clock_->monotonic();
  auto s = state_.lock();
  if (auto it = s->open.find(id); it != s->open.end()) set_once(it->second, m, now);
}

void LatencyTimeline::mark_piece(std::size_t index, bool cut) {
  const auto now = clock_->monotonic();
  auto s = state_.lock();
  if (!s->current) return;
  auto it = s->open.find(*s->current);
  if (it == s->open.end()) return;
  auto& pairs = it->second.chunk_times;
  // Pieces may be reported out of order: index 3 on an empty list makes four pairs, and the
  // skipped ones stay empty until their own call.
  if (pairs.size() <= index) pairs.resize(index + 1);
  auto& slot = cut ? pairs[index].first : pairs[index].second;
  if (!slot) slot = now;
}

void LatencyTimeline::update(std::optional<DictationId> id, const std::function<void(DictationTimeline&)>& change) {
  auto s = state_.lock();
  // An explicit id wins over the current dictation. If neither leads to an open record, the change
  // is never called.
  const auto target = id ? id : s->current;
  if (!target) return;
  // The callback runs with the lock held, so a slow one blocks every other mark.
  if (auto it = s->open.find(*target); it != s->open.end()) change(it->second.record);
}

// The press usually comes before its record exists, so it waits here for begin_record. A second
// press before that replaces the first.
void LatencyTimeline::note_key_down(base::Instant at) { state_.lock()->pending_key_down = at; }
// The release waits in the same way for mark_stop, and the next begin_record discards it if no
// stop came.
void LatencyTimeline::note_key_up(base::Instant at) { state_.lock()->pending_key_up = at; }

// The result is empty when nothing is current, and also while the current dictation has not been
// stopped.
std::optional<base::Instant> LatencyTimeline::current_key_up() {
  auto s = state_.lock();
  if (!s->current) return std::nullopt;
  auto it = s->open.find(*s->current);
  if (it == s->open.end()) return std::nullopt;
  return mark_time(it->second, Mark::KeyUp);
}

std::optional<DictationId> LatencyTimeline::current_dictation() { return state_.lock()->current; }

void LatencyTimeline::begin_record(DictationId id) {
  const auto now = clock_->monotonic();
  const auto at_unix_ms = now_unix_ms();
  std::vector<DictationTimeline> to_write;
  {
    auto s = state_.lock();
    // A new recording ends the wait for a late read, so the parked record closes with whatever it
    // has.
    if (s->parked) to_write.push_back(unpark(*s));
    // Relies on `open` being ordered by id. Earlier dictations that were never stopped are closed
    // as abandoned, while stopped ones may still be in processing and are left alone.
    for (auto it = s->open.begin(); it != s->open.end() && it->first < id;) {
      if (!mark_time(it->second, Mark::StopCalled)) {
        to_write.push_back(latency_close_timeline(std::move(it->second), TimelineOutcome::Abandoned));
        it = s->open.erase(it);
      } else {
        ++it;
      }
    }
    // At most three earlier records stay, so four can be open once the new one is added. The
    // oldest id goes first.
    while (s->open.size() > 3) {
      auto oldest = s->open.begin();
      to_write.push_back(latency_close_timeline(std::move(oldest->second), TimelineOutcome::Abandoned));
      s->open.erase(oldest);
    }
    // Without a noted press the record starts now. Both pending times are cleared, so that an old
    // release cannot become the origin of this dictation.
    const base::Instant key_down = s->pending_key_down.value_or(now);
    s->pending_key_down.reset();
    s->pending_key_up.reset();

    OpenTimeline open;
    open.record.v = 1;
    open.record.at_unix_ms = at_unix_ms;
    open.record.app_version = app_version_;
    // Setting this for every record is what lets release_point always find an origin.
    mark_time(open, Mark::KeyDown) = key_down;
    // An id that is still open would have its record replaced without being written, so each
    // dictation needs an id of its own.
    s->open.insert_or_assign(id, std::move(open));
    s->current = id;
  }
  write_all(std::move(to_write));
}

void LatencyTimeline::mark_stop(DictationId id) {
  const auto now = clock_->monotonic();
  auto s = state_.lock();
  const base::Instant release = s->pending_key_up.value_or(now);
  // The pending release is used up even when the id is not open, so it cannot attach itself to a
  // later stop.
  s->pending_key_up.reset();
  if (auto it = s->open.find(id); it != s->open.end()) {
    // Both marks are set once, so a second stop for the same dictation changes nothing.
    set_once(it->second, Mark::KeyUp, release);
    set_once(it->second, Mark::StopCalled, now);
  }
}

std::optional<double> LatencyTimeline::finish_record(DictationId id, TimelineOutcome outcome) {
  std::vector<DictationTimeline> to_write;
  std::optional<double> wait;
  {
    auto s = state_.lock();
    // Marks without an id must stop reaching this dictation from here on, even if its record was
    // already closed as abandoned.
    if (s->current == id) s->current.reset();
    auto it = s->open.find(id);
    if (it == s->open.end()) return std::nullopt;
    OpenTimeline open = std::move(it->second);
    s->open.erase(it);

    const auto chord = mark_time(open, Mark::ChordInjected);
    // Parking is for a typed record with a chord but no read since, and only while its paste is
    // still the awaited one. If another paste has taken over, later reads would belong to that
    // one, so this record closes now.
    const bool park = outcome == TimelineOutcome::Typed && chord && !mark_time(open, Mark::PasteRead) &&
                      !read_after_chord(open) && s->awaiting_read == id;
    if (park) {
      // The wait cannot include a read that has not happened, so it runs from the release to the
      // chord, in seconds.
      wait = signed_ms(*chord, release_point(open)) / 1000.0;
      // There is only one slot, so an earlier occupant is closed before this record moves in.
      if (s->parked) to_write.push_back(unpark(*s));
      s->parked.emplace(id, std::move(open));
      s->awaiting_read = id;
    } else {
      if (s->awaiting_read == id) s->awaiting_read.reset();
      DictationTimeline closed = latency_close_timeline(std::move(open), outcome);
      const auto& m = closed.marks;
      // The best evidence of arrival comes first: the read, then the chord, then the finished
      // text. Marks are in milliseconds, so 163.5 becomes 0.1635 seconds; with none of the three
      // the result is empty.
      if (m.paste_read) wait = *m.paste_read / 1000.0;
      else if (m.chord_injected) wait = *m.chord_injected / 1000.0;
      else if (m.text_done) wait = *m.text_done / 1000.0;
      to_write.push_back(std::move(closed));
    }
  }
  write_all(std::move(to_write));
  return wait;
}

void LatencyTimeline::await_paste_read(DictationId id) {
  std::vector<DictationTimeline> to_write;
  {
    auto s = state_.lock();
    // A new paste makes later clipboard reads ambiguous, so another dictation's parked record is
    // closed first. Repeating the call for the parked id keeps it waiting.
    if (s->parked && s->parked->first != id) to_write.push_back(unpark(*s));
    s->awaiting_read = id;
  }
  write_all(std::move(to_write));
}

void LatencyTimeline::mark_chord(base::Instant at) {
  auto s = state_.lock();
  if (!s->awaiting_read) return;
  // The chord goes to the awaited dictation, not the current one, because a new recording may have
  // begun while the older text was being pasted.
  if (auto it = s->open.find(*s->awaiting_read); it != s->open.end()) set_once(it->second, Mark::ChordInjected, at);
}

void LatencyTimeline::clipboard_read() {
  const auto now = clock_->monotonic();
  std::vector<DictationTimeline> to_write;
  {
    auto s = state_.lock();
    if (!s->awaiting_read) return;
    const DictationId awaited = *s->awaiting_read;
    // While the record is still open the read is only stored, since its chord may not have been
    // noted yet; latency_close_timeline decides later which reads count.
    if (!s->parked || s->parked->first != awaited) {
      if (auto it = s->open.find(awaited); it != s->open.end()) add_read(it->second, now);
    } else {
      OpenTimeline& parked = s->parked->second;
      add_read(parked, now);
      // A parked record leaves as soon as a read at or after its chord is stored. If the list was
      // already full, the read is lost and the record stays parked.
      if (mark_time(parked, Mark::PasteRead) || read_after_chord(parked)) to_write.push_back(unpark(*s));
    }
  }
  write_all(std::move(to_write));
}

void LatencyTimeline::paste_settled(std::optional<base::Instant> chord) {
  std::vector<DictationTimeline> to_write;
  {
    auto s = state_.lock();
    // A given chord must match the parked one, so a late report about an earlier paste cannot
    // close a newer record. Without a chord, any parked record is closed.
    if (s->parked && (!chord || chord == mark_time(s->parked->second, Mark::ChordInjected)))
      to_write.push_back(unpark(*s));
  }
  write_all(std::move(to_write));
}

LatencyTimeline& process_latency_timeline() {
  // A local static is built on first use, and the language guarantees that this happens once even
  // when threads race. The null clock selects the system clock.
  static LatencyTimeline timeline(LatencyTimeline::Options{nullptr, std::string(vimse::context::kVersion)});
  return timeline;
}

// The functions from here on let callers record marks without holding a timeline object. They keep
// no state and add no checks, so the rules of the methods apply unchanged.
void latency_mark(Mark mark) { process_latency_timeline().mark(mark); }
void latency_mark_for(DictationId id, Mark mark) { process_latency_timeline().mark_for(id, mark); }
void latency_mark_piece(std::size_t index, bool cut) { process_latency_timeline().mark_piece(index, cut); }
void latency_update(std::optional<DictationId> id, const std::function<void(DictationTimeline&)>& change) {
  process_latency_timeline().update(id, change);
}
void latency_note_key_down(base::Instant at) { process_latency_timeline().note_key_down(at); }
void latency_note_key_up(base::Instant at) { process_latency_timeline().note_key_up(at); }
std::optional<DictationId> latency_current_dictation() { return process_latency_timeline().current_dictation(); }
std::optional<base::Instant> latency_current_key_up() { return process_latency_timeline().current_key_up(); }
void latency_begin_record(DictationId id) { process_latency_timeline().begin_record(id); }
void latency_mark_stop(DictationId id) { process_latency_timeline().mark_stop(id); }
std::optional<double> latency_finish_record(DictationId id, TimelineOutcome outcome) {
  return process_latency_timeline().finish_record(id, outcome);
}
void latency_await_paste_read(DictationId id) { process_latency_timeline().await_paste_read(id); }
void latency_mark_chord(base::Instant at) { process_latency_timeline().mark_chord(at); }
void latency_clipboard_read() { process_latency_timeline().clipboard_read(); }
void latency_paste_settled(std::optional<base::Instant> chord) { process_latency_timeline().paste_settled(chord); }
void configure_latency_log(std::optional<std::filesystem::path> folder, bool enabled) {
  process_latency_timeline().configure_log(std::move(folder), enabled);
}
void reconfigure_latency_log(bool enabled) { process_latency_timeline().reconfigure_log(enabled); }
std::vector<DictationTimeline> recent_timelines() { return process_latency_timeline().recent(); }

}  // namespace kvisl
