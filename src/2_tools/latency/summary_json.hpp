/*
 * Tells the JSON layer and the bindings how the summary types look outside C++: the enumeration
 * spellings, the member names with pointers to the fields, and the texts shown with them.
 * Converting a summary starts at its own description and follows the field types down through
 * buckets, stages and counters. Percentile alone has a codec of its own, and therefore also a
 * description written by hand at the end. These are template specialisations, so code that
 * converts a summary must include this header before it does so, not just the one with the
 * structs.
 */
#pragma once
// The JSON declaration of the latency summary, for the command and the tests.
#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "2_tools/latency/summary.hpp"

namespace base::json {

// The spellings are given one by one, with underscores such as "from5_to10s" that do not follow
// from the C++ names. A new bucket needs a row here, an edge in bucket_of, and a look at the loop
// in summarize_timelines that ends at Over120s.
template <>
struct EnumDesc<kvisl::LengthBucket> {
  static constexpr std::string_view name = "LengthBucket";
  static constexpr std::string_view location = "src/kvisl/latency:1:1";
  // Each value spelt exactly as the summary carries it.
  static constexpr std::string_view doc = " The length buckets of a dictation.";
  static constexpr std::array variants = {
      variant(kvisl::LengthBucket::Under5s, "under5s"),         variant(kvisl::LengthBucket::From5To10s, "from5_to10s"),
      variant(kvisl::LengthBucket::From10To30s, "from10_to30s"), variant(kvisl::LengthBucket::From30To60s, "from30_to60s"),
      variant(kvisl::LengthBucket::From60To120s, "from60_to120s"), variant(kvisl::LengthBucket::Over120s, "over120s")};
};

// A percentile is sometimes a bare string and sometimes an object, which a list of fields cannot
// express. Both functions are defined in summary.cpp; read puts the expecting text into its error.
template <>
struct Codec<kvisl::Percentile> {
  static constexpr std::string_view expecting = "\"no_data\", \"miss\" or {\"ms\": number}";
  static Result<kvisl::Percentile, Error> read(const Value& v, const Reader& r);
  static Value write(const kvisl::Percentile& p);
};

template <>
struct RecordDesc<kvisl::BucketSummary> {
  using T = kvisl::BucketSummary;
  static constexpr std::string_view name = "BucketSummary";
  static constexpr std::string_view location = "src/kvisl/latency:973:65";
  // The text is tied to its member by the string "misses", so renaming the field below means
  // changing it here too.
  static constexpr std::array docs = {vimse::bindings::member_doc(
      "misses",
      " Records without `paste_read` (legacy paste, no reader, focus fallback,\n failed paste); they count as slower "
      "than every target.")};
  // A bucket of four records, one without a paste receipt, could hold count 4, misses 1,
  // miss_share 0.25, p50 as {"ms":310.5} and p90 as "miss".
  static constexpr auto fields = field_list(field("bucket", &T::bucket), field("count", &T::count),
                                                 field("misses", &T::misses), field("miss_share", &T::miss_share),
                                                 field("p50", &T::p50), field("p90", &T::p90), field("p99", &T::p99));
};

template <>
struct RecordDesc<kvisl::StageMedians> {
  using T = kvisl::StageMedians;
  static constexpr std::string_view name = "StageMedians";
  static constexpr std::string_view location = "src/kvisl/latency:1:1";
  static constexpr std::string_view doc =
      " The median per stage (\"hvor tiden går\", where the time goes), in\n milliseconds; null when there is no median.";
  static constexpr std::array docs = {vimse::bindings::member_doc(
      "non_asr_overhead",
      " Key-up to paste read, minus the speech-recognition stage; its gate is a\n median of at most 40 ms.")};
  // The first six names also appear as stage names in the slow-dictation line in log.cpp; keeping
  // them alike lets a log line be matched with the summary.
  static constexpr auto fields = field_list(
      field("key_up_to_stop", &T::key_up_to_stop), field("stop_to_samples", &T::stop_to_samples),
      field("samples_to_asr", &T::samples_to_asr), field("asr_to_text", &T::asr_to_text),
      field("text_to_chord", &T::text_to_chord), field("chord_to_read", &T::chord_to_read),
      field("non_asr_overhead", &T::non_asr_overhead));
};

// Stands before Counters, which contains it, so the specialisation is already declared when the
// outer type is described.
template <>
struct RecordDesc<kvisl::BleFeilCounts> {
  using T = kvisl::BleFeilCounts;
  static constexpr std::string_view name = "BleFeilCounts";
  static constexpr std::string_view location = "src/kvisl/latency:1:1";
  static constexpr std::string_view doc =
      " The \"Ble feil\" (went wrong) reasons, read from the history's metadata and\n never sent anywhere by the "
      "application.";
  static constexpr auto fields =
      field_list(field("feil_ord", &T::feil_ord), field("manglet_tekst", &T::manglet_tekst),
                      field("limt_inn_feil_sted", &T::limt_inn_feil_sted), field("for_treg", &T::for_treg));
};

template <>
struct RecordDesc<kvisl::Counters> {
  using T = kvisl::Counters;
  static constexpr std::string_view name = "Counters";
  static constexpr std::string_view location = "src/kvisl/latency:1:1";
  static constexpr std::string_view doc = " Content-free counters.";
  // The string is the outside name and the pointer the C++ one, so a member can be renamed in C++
  // without changing the JSON. All are plain numbers except ble_feil, which is a nested object.
  static constexpr auto fields = field_list(
      field("dictations", &T::dictations), field("cancelled", &T::cancelled), field("synthetic", &T::synthetic),
      field("paste_ok", &T::paste_ok), field("paste_no_receipt", &T::paste_no_receipt),
      field("paste_focus_fallback", &T::paste_focus_fallback), field("paste_legacy", &T::paste_legacy),
      field("esc_after_key_up", &T::esc_after_key_up), field("mis_press_cancels", &T::mis_press_cancels),
      field("worker_restarts", &T::worker_restarts), field("model_loads_in_session", &T::model_loads_in_session),
      field("runaway_guard_fires", &T::runaway_guard_fires), field("truncation_guard_fires", &T::truncation_guard_fires),
      field("possible_content_loss_flags", &T::possible_content_loss_flags), field("ble_feil", &T::ble_feil));
};

// The top of the tree. Everything below it is a number, a bucket name or one of the two percentile
// words; a string field added at any level would break the promise in the text below.
template <>
struct RecordDesc<kvisl::LatencySummary> {
  using T = kvisl::LatencySummary;
  static constexpr std::string_view name = "LatencySummary";
  static constexpr std::string_view location = "src/kvisl/latency:1030:59";
  static constexpr std::string_view doc =
      " Aggregates only: numbers and values from fixed enumerations, never free\n"
      " text, so that the diagnostics view's \"Kopier sammendrag\" (copy the summary)\n"
      " can never leak dictated text.";
  static constexpr auto fields = field_list(field("records", &T::records), field("buckets", &T::buckets),
                                                 field("stages", &T::stages), field("counters", &T::counters));
};

}  // namespace base::json

// Must agree with Codec<Percentile> by hand, as nothing here ties the two together: a kind added
// to the codec alone would be written to JSON but be absent from the described type.
template <>
struct vimse::bindings::CustomDescription<kvisl::Percentile> {
  // Written by its own codec, so described by hand: two unit variants and a time in milliseconds.
  static TypeExpr describe(TypeCollection& c) {
    return register_named(
        c, "Percentile", "src/kvisl/latency:965:65",
        " One percentile: a time, a miss (the percentile falls among records with\n no paste receipt, slower than any "
        "target), or no data.",
        [](TypeCollection&, const TypeId& id) {
          // The callback is handed the type's id and has to put it into the shape itself, along
          // with the same name that was registered.
          EnumShape shape;
          shape.name = "Percentile";
          shape.id = id;
          // The names are the exact strings that the codec reads and writes. The first two get no
          // fields, as they are bare strings in JSON.
          VariantShape no_data, miss, ms;
          no_data.name = "no_data";
          miss.name = "miss";
          ms.name = "ms";
          // Unnamed, because the number stands directly under the "ms" key, as in {"ms": 12.5},
          // with no inner field name.
          ms.fields_kind = Fields::Unnamed;
          ms.fields.push_back(FieldDesc{.type = TypeExpr::of(Primitive::f64)});
          shape.variants = {no_data, miss, ms};
          return TypeExpr::in_place(std::move(shape));
        });
  }
};
