/*
 * Plain aggregates come first, then the JSON declarations that give each its wire names,
 * locations, docs and annotations. Both the JSON writer and register_type read those declarations,
 * so changing one changes what is written and what is described together. The tests rely on the
 * order of members, alternatives and fields, on the exact doc texts and on the locations. A
 * declaration has to come before the first use that would instantiate its template for that type.
 */
#pragma once
// Declared records shaped like the application's event payloads, plus a few types that exercise
// the model's corners (a self-referring record, a skipped field, two types of one name).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"

namespace fixture {

// The tests build it by position, as in Entry{7, "a.wav", true, std::nullopt}, so a new or moved
// member changes those lines too.
struct Entry {
  std::int64_t id = 0;
  std::string file_name;
  bool saved = false;
  std::optional<std::string> corrected_text;
};

// Added and Updated have the same content but are separate types, so the alternative held by the
// variant tells which action happened.
struct Added {
  Entry entry;
};
struct Updated {
  Entry entry;
};
// Carries the id alone, unlike Added and Updated, which hold the whole entry.
struct Deleted {
  std::int64_t id = 0;
};
struct Toggled {
  std::int64_t id = 0;
};
using HistoryUpdatePayload = std::variant<Added, Updated, Deleted, Toggled>;

// Empty, and declared as a unit below: a queued job has nothing to send beyond its state.
struct Queued {};
struct Running {
  std::uint8_t percent = 0;
};
struct Finished {};
struct Failed {
  std::string error;
};
using TranscriptionJobStatus = std::variant<Queued, Running, Finished, Failed>;

// Registering it gives two entries, the job and its status. The four alternatives of the status do
// not become entries; their fields are described inside the variants.
struct TranscriptionJob {
  std::int64_t entry_id = 0;
  TranscriptionJobStatus status;
};

enum class StreamPhase { listening, working };
enum class StreamWorkKind { transcribing, polishing };

// `kind` is written only when it holds a value, so the number of keys varies from one value to the
// next.
struct StreamPhaseEvent {
  StreamPhase phase = StreamPhase::listening;
  std::optional<StreamWorkKind> kind;
};

enum class TranscriptionOutcome { typed, empty, silent, failed };

// No member is optional, so its five keys are written for each outcome, including `failed`.
struct TranscriptionCompleteEvent {
  TranscriptionOutcome outcome = TranscriptionOutcome::typed;
  double audio_seconds = 0;
  double wait_seconds = 0;
  std::string raw_text;
  std::string text;
};

// NoData and Miss are both empty; two types are needed so that the variant can tell the cases
// apart. The third alternative is a bare double, the one here that is no record.
struct NoData {};
struct Miss {};
using Percentile = std::variant<NoData, Miss, double>;

// Refers to itself through its children.
struct Tree {
  // A vector of the still incomplete Tree is allowed as a member since C++17.
  std::string label;
  std::vector<Tree> children;
};

// "usize" members and a field that never travels.
struct Counts {
  // Described as usize through an annotation, while `points` below keeps the u32 of its C++ type.
  std::uint64_t blocks = 0;
  std::uint32_t points = 0;
  std::optional<std::uint64_t> limit;
};

// Reaches Entry from two fields and a map.
struct Pair {
  Entry first;
  std::vector<Entry> rest;
  std::map<std::string, std::uint16_t> scores;
};

namespace a {
// Identical in name and content to b::Twin; only the declared locations differ, and these keep the
// two apart in the collection.
struct Twin {
  bool on = false;
};
}  // namespace a
namespace b {
struct Twin {
  bool on = false;
};
}  // namespace b

}  // namespace fixture

using base::json::field;
using base::json::Presence;
using base::json::Emit;
using vimse::bindings::member_doc;
using vimse::bindings::Primitive;

// The declared name differs from the C++ name, and it is `HistoryEntry` that shows up in
// descriptions and in the notation of commands.
template <>
struct base::json::RecordDesc<fixture::Entry> {
  static constexpr std::string_view name = "HistoryEntry";
  static constexpr std::string_view location = "src/managers/history:77:48";
  // Docs are attached by wire name and may cover only some of the fields; the other three get an
  // empty text. The leading space and the line break are part of the text the tests compare.
  static constexpr std::array docs = {
      member_doc("corrected_text", " The owner's own version of the text;\n `None` until he corrects it.")};
  static constexpr auto fields =
      field_list(field("id", &fixture::Entry::id), field("file_name", &fixture::Entry::file_name),
                      field("saved", &fixture::Entry::saved), field("corrected_text", &fixture::Entry::corrected_text));
};

// No location is declared here, unlike for Entry: the record is described as part of
// HistoryUpdatePayload, not as an entry of its own.
template <>
struct base::json::RecordDesc<fixture::Added> {
  static constexpr std::string_view name = "Added";
  static constexpr auto fields = field_list(field("entry", &fixture::Added::entry));
};
template <>
struct base::json::RecordDesc<fixture::Updated> {
  static constexpr std::string_view name = "Updated";
  static constexpr auto fields = field_list(field("entry", &fixture::Updated::entry));
};
// Inside the payload its field stands next to the tag: Deleted{1} is written as
// {"action":"deleted","id":1}.
template <>
struct base::json::RecordDesc<fixture::Deleted> {
  static constexpr std::string_view name = "Deleted";
  static constexpr auto fields = field_list(field("id", &fixture::Deleted::id));
};
template <>
struct base::json::RecordDesc<fixture::Toggled> {
  static constexpr std::string_view name = "Toggled";
  static constexpr auto fields = field_list(field("id", &fixture::Toggled::id));
};
template <>
struct base::json::VariantDesc<fixture::HistoryUpdatePayload> {
  static constexpr std::string_view name = "HistoryUpdatePayload";
  static constexpr std::string_view location = "src/managers/history:64:48";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "action";
  // Paired with the alternatives by position: index 2 is Deleted, hence "deleted". Reordering the
  // std::variant without this list would send values under the wrong action.
  static constexpr std::array<std::string_view, 4> names = {"added", "updated", "deleted", "toggled"};
};

// `unit` makes the alternative a variant without fields, so a queued status holds nothing but its
// tag.
template <>
struct base::json::RecordDesc<fixture::Queued> {
  static constexpr std::string_view name = "Queued";
  static constexpr bool unit = true;
  static constexpr auto fields = field_list();
};
template <>
struct base::json::RecordDesc<fixture::Running> {
  static constexpr std::string_view name = "Running";
  static constexpr auto fields = field_list(field("percent", &fixture::Running::percent));
};
template <>
struct base::json::RecordDesc<fixture::Finished> {
  static constexpr std::string_view name = "Finished";
  static constexpr bool unit = true;
  static constexpr auto fields = field_list();
};
template <>
struct base::json::RecordDesc<fixture::Failed> {
  static constexpr std::string_view name = "Failed";
  static constexpr auto fields = field_list(field("error", &fixture::Failed::error));
};
// Internally tagged like the history payload but under the key `state`, so Running{40} becomes
// {"state":"running","percent":40}.
template <>
struct base::json::VariantDesc<fixture::TranscriptionJobStatus> {
  static constexpr std::string_view name = "TranscriptionJobStatus";
  static constexpr std::string_view location = "src/managers/transcription_jobs:40:1";
  static constexpr Tagging tagging = Tagging::Internal;
  static constexpr std::string_view tag = "state";
  static constexpr std::array<std::string_view, 4> names = {"queued", "running", "finished", "failed"};
  // Keyed by variant name, not by position; `finished` and `failed` are left out and get an empty
  // doc.
  static constexpr std::array docs = {member_doc("queued", " Waiting behind another job."),
                                      member_doc("running", " `percent` of the audio is transcribed.")};
};

template <>
struct base::json::RecordDesc<fixture::TranscriptionJob> {
  static constexpr std::string_view name = "TranscriptionJob";
  static constexpr std::string_view location = "src/managers/transcription_jobs:30:1";
  // Describes the type as a whole, whereas the `docs` arrays elsewhere hold texts for single
  // members.
  static constexpr std::string_view doc = " A background transcription of one history entry.";
  static constexpr auto fields = field_list(field("entry_id", &fixture::TranscriptionJob::entry_id),
                                                 field("status", &fixture::TranscriptionJob::status));
};

// Each value is tied to its name explicitly, so the wire name does not depend on the enumerator's
// spelling.
template <>
struct base::json::EnumDesc<fixture::StreamPhase> {
  static constexpr std::string_view name = "StreamPhase";
  static constexpr std::string_view location = "src/managers/transcription:20:1";
  static constexpr std::array variants = {variant(fixture::StreamPhase::listening, "listening"),
                                          variant(fixture::StreamPhase::working, "working")};
  // `listening` is left without a doc on purpose of the test, which expects an empty text for it.
  static constexpr std::array docs = {member_doc("working", " Finalising or post-processing: show a spinner.")};
};
template <>
struct base::json::EnumDesc<fixture::StreamWorkKind> {
  static constexpr std::string_view name = "StreamWorkKind";
  static constexpr std::string_view location = "src/managers/transcription:30:1";
  static constexpr std::array variants = {variant(fixture::StreamWorkKind::transcribing, "transcribing"),
                                          variant(fixture::StreamWorkKind::polishing, "polishing")};
};
// On `kind`, Presence::Default lets a reader accept a missing key and Emit::SkipIfNone makes the
// writer leave an empty one out. The description therefore marks it optional, and `phase` not.
template <>
struct base::json::RecordDesc<fixture::StreamPhaseEvent> {
  static constexpr std::string_view name = "StreamPhaseEvent";
  static constexpr std::string_view location = "src/managers/transcription:10:1";
  static constexpr std::array docs = {member_doc("kind", " Present only when `phase` is `working`.")};
  static constexpr auto fields =
      field_list(field("phase", &fixture::StreamPhaseEvent::phase),
                      field("kind", &fixture::StreamPhaseEvent::kind, Presence::Default, Emit::SkipIfNone));
};

template <>
struct base::json::EnumDesc<fixture::TranscriptionOutcome> {
  static constexpr std::string_view name = "TranscriptionOutcome";
  static constexpr std::string_view location = "src/actions:20:1";
  // The order here is the order of the described variants, which the tests walk by index alongside
  // the enumerators.
  static constexpr std::array variants = {
      variant(fixture::TranscriptionOutcome::typed, "typed"), variant(fixture::TranscriptionOutcome::empty, "empty"),
      variant(fixture::TranscriptionOutcome::silent, "silent"),
      variant(fixture::TranscriptionOutcome::failed, "failed")};
};
template <>
struct base::json::RecordDesc<fixture::TranscriptionCompleteEvent> {
  static constexpr std::string_view name = "TranscriptionCompleteEvent";
  static constexpr std::string_view location = "src/actions:10:1";
  static constexpr auto fields = field_list(
      field("outcome", &fixture::TranscriptionCompleteEvent::outcome),
      field("audio_seconds", &fixture::TranscriptionCompleteEvent::audio_seconds),
      field("wait_seconds", &fixture::TranscriptionCompleteEvent::wait_seconds),
      field("raw_text", &fixture::TranscriptionCompleteEvent::raw_text),
      field("text", &fixture::TranscriptionCompleteEvent::text));
};

// A unit inside an externally tagged variant is written as its bare name, `no_data`, and not as an
// object.
template <>
struct base::json::RecordDesc<fixture::NoData> {
  static constexpr std::string_view name = "NoData";
  static constexpr bool unit = true;
  static constexpr auto fields = field_list();
};
template <>
struct base::json::RecordDesc<fixture::Miss> {
  static constexpr std::string_view name = "Miss";
  static constexpr bool unit = true;
  static constexpr auto fields = field_list();
};
// With external tagging the name wraps the value: 12.5 becomes {"ms":12.5}, while Miss becomes the
// text "miss". The name `ms` exists only in this list, since a double has no declaration to take
// one from.
template <>
struct base::json::VariantDesc<fixture::Percentile> {
  static constexpr std::string_view name = "Percentile";
  static constexpr std::string_view location = "src/kvisl/latency:965:65";
  static constexpr Tagging tagging = Tagging::External;
  static constexpr std::string_view tag = "";
  static constexpr std::array<std::string_view, 3> names = {"no_data", "miss", "ms"};
};

// `children` leads back to this same declaration, which is why registration needs a placeholder
// for Tree before it looks at the fields.
template <>
struct base::json::RecordDesc<fixture::Tree> {
  static constexpr std::string_view name = "Tree";
  static constexpr std::string_view location = "src/bindings/tests/fixtures:90:1";
  static constexpr auto fields =
      field_list(field("label", &fixture::Tree::label), field("children", &fixture::Tree::children));
};

// Three lists adjust the description beyond the fields: one replaces a kind, one adds a field the
// struct does not have, and one documents it.
template <>
struct base::json::RecordDesc<fixture::Counts> {
  static constexpr std::string_view name = "Counts";
  static constexpr std::string_view location = "src/kvisl/mote/referat/mod:100:10";
  static constexpr std::array kinds = {vimse::bindings::wire_kind("blocks", Primitive::usize)};
  // `window` has no member in Counts. The 1 is its place in the description, after `blocks`:
  // described are blocks, window, points, limit; written are blocks, points, limit.
  static constexpr std::array skipped = {vimse::bindings::skipped_field("window", 1)};
  static constexpr std::array docs = {member_doc("window", " Never leaves the back end.")};
  static constexpr auto fields =
      field_list(field("blocks", &fixture::Counts::blocks), field("points", &fixture::Counts::points),
                      field("limit", &fixture::Counts::limit, Presence::Default));
};

template <>
struct base::json::RecordDesc<fixture::Pair> {
  static constexpr std::string_view name = "Pair";
  static constexpr std::string_view location = "src/bindings/tests/fixtures:110:1";
  // Makes each member optional in the description without a Presence::Default on the single
  // fields.
  static constexpr bool default_all = true;
  static constexpr auto fields =
      field_list(field("first", &fixture::Pair::first), field("rest", &fixture::Pair::rest),
                      field("scores", &fixture::Pair::scores));
};

// Shares its name with the next declaration, so the location has to differ: with the same one the
// two types could no longer be told apart by what is declared here.
template <>
struct base::json::RecordDesc<fixture::a::Twin> {
  static constexpr std::string_view name = "Twin";
  static constexpr std::string_view location = "src/kvisl/a:1:1";
  static constexpr auto fields = field_list(field("on", &fixture::a::Twin::on));
};
template <>
struct base::json::RecordDesc<fixture::b::Twin> {
  static constexpr std::string_view name = "Twin";
  static constexpr std::string_view location = "src/kvisl/b:1:1";
  static constexpr auto fields = field_list(field("on", &fixture::b::Twin::on));
};
