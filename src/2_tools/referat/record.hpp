#pragma once
// The minutes of one meeting, `Referat`, as both engines fill it and as `referat.json` in the
// meeting folder holds it: the record and its parts declared once on base/json, the strict reader
// behind read_minutes, the exact written form, and the run timer whose seconds the run log keeps.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/clock.hpp"
#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace kvisl::referat {

// The list a point belongs to.
enum class Typ { beslutning, oppgave, poeng };
// How a point's quote stands in the transcript.
enum class QuoteStatus { eksakt, delvis, ikke_funnet, kort };
// The engine that made the minutes.
enum class Motor { lokal, claude };

// The name the log lines show for an engine ("Lokal", "Claude").
std::string_view motor_display_name(Motor motor);

// The segments (first, last), both inclusive, that a decision of the decisions step came from.
struct DecisionWindow {
  std::size_t first = 0;
  std::size_t last = 0;
  friend bool operator==(const DecisionWindow&, const DecisionWindow&) = default;
};

struct Punkt {
  Typ type = Typ::poeng;
  std::string tekst;
  std::string hvem;
  std::string frist;
  std::string sitat;
  QuoteStatus sitat_status = QuoteStatus::ikke_funnet;
  std::string kilde_segment;
  std::string tid;
  std::vector<std::string> flagg;
  // In memory only, never written or read: the index of the transcript segment the point comes
  // from, and for a decision of the decisions step its window.
  std::optional<std::size_t> source_segment;
  std::optional<DecisionWindow> decision_window;
  friend bool operator==(const Punkt&, const Punkt&) = default;
};

struct Linje {
  std::string tekst;
  bool beslutning = false;
  std::string tidligere;
  std::vector<std::string> under;
  std::string kilde_segment;
  std::string tid;
  std::string sitat;
  std::vector<std::string> flagg;
  friend bool operator==(const Linje&, const Linje&) = default;
};

struct Seksjon {
  std::string tittel;
  std::vector<Linje> punkter;
  friend bool operator==(const Seksjon&, const Seksjon&) = default;
};

struct Steg {
  std::string hvem;
  std::string tekst;
  std::string frist;
  std::string kilde_segment;
  std::string tid;
  std::string sitat;
  friend bool operator==(const Steg&, const Steg&) = default;
};

// The run log: counts and seconds of the run that made the minutes.
struct Logg {
  std::uint64_t blokker = 0;
  std::uint64_t vedtak_vinduer = 0;
  std::uint64_t map_punkter = 0;
  std::uint64_t poeng_inn = 0;
  std::uint64_t poeng_ut = 0;
  std::uint64_t omtypet = 0;
  std::uint64_t fjernet = 0;
  std::uint64_t omskrevet = 0;
  std::uint64_t hvem_tomt = 0;
  std::uint64_t kall = 0;
  std::uint64_t kall_feil = 0;
  double map_s = 0.0;
  double vedtak_s = 0.0;
  double omskriving_s = 0.0;
  double sammendrag_s = 0.0;
  double total_s = 0.0;
  std::uint64_t sky_fjernet = 0;
  std::uint64_t sky_inn_tokens = 0;
  std::uint64_t sky_ut_tokens = 0;
  std::string prompt;
  std::uint64_t tema = 0;
  std::uint64_t apne = 0;
  double tema_s = 0.0;
  std::uint64_t til_oppgave = 0;
  std::uint64_t dobbel = 0;
  std::uint64_t prat = 0;
  std::uint64_t tema_flettet = 0;
  std::uint64_t paastand = 0;
  friend bool operator==(const Logg&, const Logg&) = default;
};

struct Referat {
  std::string sammendrag;
  std::vector<Punkt> beslutninger;
  std::vector<Punkt> oppgaver;
  std::vector<Punkt> poeng;
  Logg logg;
  std::string tldr;
  std::string kort;
  std::vector<Seksjon> seksjoner;
  std::vector<Linje> besluttet;
  std::vector<Steg> neste_steg;
  std::vector<Linje> apne;
  std::uint32_t oppsett = 0;
  Motor motor = Motor::lokal;
  friend bool operator==(const Referat&, const Referat&) = default;
};

// The layout of the derived parts (tldr to apne) that both engines fill.
inline constexpr std::uint32_t kCurrentLayout = 2;
inline constexpr std::string_view kMinutesFile = "referat.json";

// The minutes of a meeting folder, or nothing when its referat.json is missing or does not read.
// Silent: no log line.
std::optional<Referat> read_minutes(const std::filesystem::path& folder);
// The strict reading of the file's bytes that read_minutes applies.
std::optional<Referat> minutes_from_json(std::string_view text);
// The written form: two-space indent, every field in the format's order, no final line feed.
std::string minutes_json(const Referat& record);
// Stores referat.json in the folder in one step; the folder must exist.
base::Result<void, std::error_code> write_minutes(const std::filesystem::path& folder, const Referat& record);

// Seconds with their fraction, whole seconds plus nanoseconds / 10^9; a negative span is 0.
double duration_seconds(base::Nanos span);

// The clock of one minutes run: the run starts when the timer is made.
class RunTimer {
 public:
  explicit RunTimer(const base::Clock& clock = base::system_clock());
  base::Instant now() const { return clock_->monotonic(); }
  base::Instant started() const { return start_; }
  // Seconds from `from` (the run's start when not given) to now.
  double seconds_since(base::Instant from) const;
  double seconds() const { return seconds_since(start_); }

 private:
  const base::Clock* clock_;
  base::Instant start_;
};

}  // namespace kvisl::referat

// The format's enumerations are JSON strings only, and its records JSON objects only: the array
// and one-key-object forms the generic readers also take are refused here.
namespace kvisl::referat::detail {

template <class E>
struct StringEnumCodec {
  static constexpr std::string_view expecting = base::json::detail::EnumInfo<E>::expecting_text.view();
  static base::Result<E, base::json::Error> read(const base::json::Value& v, const base::json::Reader& r) {
    if (!v.is_string()) return base::err(r.invalid_type(v, expecting));
    if (auto e = base::json::enum_from_name<E>(v.as_string())) return *e;
    return base::err(r.unknown_variant(v, v.as_string(), base::json::detail::EnumInfo<E>::accepted_names()));
  }
  static base::json::Value write(E e) { return base::json::Value(base::json::enum_name(e)); }
};

template <class T>
struct ObjectRecordCodec {
  static constexpr std::string_view expecting = base::json::detail::RecordInfo<T>::expecting_text.view();
  static base::Result<T, base::json::Error> read(const base::json::Value& v, const base::json::Reader& r) {
    if (!v.is_object()) return base::err(r.invalid_type(v, expecting));
    return base::json::detail::read_record<T>(v, r, base::json::detail::Expect{{"struct ", base::json::RecordDesc<T>::name}});
  }
  static base::json::Value write(const T& x) { return base::json::detail::write_record_members(x); }
};

}  // namespace kvisl::referat::detail

#define KVISL_REFERAT_ENUM(E, LOCATION, DOC, ...)                                     \
  template <>                                                                         \
  struct base::json::EnumDesc<kvisl::referat::E> {                              \
    using enum kvisl::referat::E;                                               \
    static constexpr std::string_view name = #E;                                      \
    static constexpr std::string_view location = LOCATION;                            \
    static constexpr std::string_view doc = DOC;                                      \
    static constexpr std::array variants = {__VA_ARGS__};                             \
  };                                                                                  \
  KVISL_REFERAT_STRING_CODEC(E)
#define KVISL_REFERAT_STRING_CODEC(E)                                                 \
  template <>                                                                         \
  struct base::json::Codec<kvisl::referat::E, void>                             \
      : kvisl::referat::detail::StringEnumCodec<kvisl::referat::E> {}

KVISL_REFERAT_ENUM(Typ, "src/kvisl/mote/referat/mod:56:69", "", variant(beslutning, "beslutning"),
                   variant(oppgave, "oppgave"), variant(poeng, "poeng"));
KVISL_REFERAT_ENUM(QuoteStatus, "src/kvisl/mote/referat/tekst:67:83", " Where a quote stands in the transcript.",
                   variant(eksakt, "eksakt"), variant(delvis, "delvis"), variant(ikke_funnet, "ikke_funnet"),
                   variant(kort, "kort"));
template <>
struct base::json::EnumDesc<kvisl::referat::Motor> {
  using enum kvisl::referat::Motor;
  static constexpr std::string_view name = "Motor";
  static constexpr std::string_view location = "src/kvisl/mote/referat/oppsett:26:78";
  static constexpr std::string_view doc = " Which engine wrote the notes.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("lokal", " Gemma 4 E4B on the Mac."),
      vimse::bindings::member_doc("claude", " Claude Sonnet 5.5 (the user turned «Referat med Claude» on).")};
  static constexpr std::array variants = {variant(lokal, "lokal"), variant(claude, "claude")};
};
KVISL_REFERAT_STRING_CODEC(Motor);
#undef KVISL_REFERAT_ENUM
#undef KVISL_REFERAT_STRING_CODEC

#define KVISL_REFERAT_OBJECT(T)                                                       \
  template <>                                                                         \
  struct base::json::Codec<kvisl::referat::T, void>                             \
      : kvisl::referat::detail::ObjectRecordCodec<kvisl::referat::T> {}

template <>
struct base::json::RecordDesc<kvisl::referat::Punkt> {
  using T = kvisl::referat::Punkt;
  static constexpr std::string_view name = "Punkt";
  static constexpr std::string_view location = "src/kvisl/mote/referat/mod:65:48";
  static constexpr std::string_view doc = " One point of the notes.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("kilde_segment", " `S0123`, the segment the quote comes from, or \"\"."),
      vimse::bindings::member_doc("tid", " `mm:ss` of that segment, or \"\".")};
  // The source segment and decision window stay in the back end.
  static constexpr std::array skipped = {vimse::bindings::skipped_field("seg", 9),
                                         vimse::bindings::skipped_field("vindu", 10)};
  // All nine are required; the in-memory fields are not part of the format.
  static constexpr auto fields = field_list(
      field("type", &T::type), field("tekst", &T::tekst), field("hvem", &T::hvem), field("frist", &T::frist),
      field("sitat", &T::sitat), field("sitat_status", &T::sitat_status), field("kilde_segment", &T::kilde_segment),
      field("tid", &T::tid), field("flagg", &T::flagg));
};
KVISL_REFERAT_OBJECT(Punkt);

template <>
struct base::json::RecordDesc<kvisl::referat::Linje> {
  using T = kvisl::referat::Linje;
  static constexpr std::string_view name = "Linje";
  static constexpr std::string_view location = "src/kvisl/mote/referat/oppsett:37:68";
  static constexpr std::string_view doc = " One bullet of a themed section.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("beslutning", " A decision of this meeting (a check instead of the dot)."),
      vimse::bindings::member_doc("tidligere", " The old value before the final decision («45 000 kroner»), or \"\"."),
      vimse::bindings::member_doc("under", " Optional sub-bullets."),
      vimse::bindings::member_doc("kilde_segment", " `S0012`, the transcript line it comes from, or \"\"."),
      vimse::bindings::member_doc("tid", " `mm:ss` of that line, or \"\"."),
      vimse::bindings::member_doc("sitat", " What was said (the line's text or the quote), or \"\".")};
  static constexpr bool default_all = true;
  // Written whole; the reader's defaults are for files older than a field.
  static constexpr bool all_written = true;
  static constexpr auto fields = field_list(
      field("tekst", &T::tekst), field("beslutning", &T::beslutning), field("tidligere", &T::tidligere),
      field("under", &T::under), field("kilde_segment", &T::kilde_segment), field("tid", &T::tid),
      field("sitat", &T::sitat), field("flagg", &T::flagg));
};
KVISL_REFERAT_OBJECT(Linje);

template <>
struct base::json::RecordDesc<kvisl::referat::Seksjon> {
  using T = kvisl::referat::Seksjon;
  static constexpr std::string_view name = "Seksjon";
  static constexpr std::string_view location = "src/kvisl/mote/referat/oppsett:57:68";
  static constexpr std::string_view doc = " A themed section: a title in plain words and its bullets.";
  static constexpr bool default_all = true;
  // Written whole; the reader's defaults are for files older than a field.
  static constexpr bool all_written = true;
  static constexpr auto fields = field_list(field("tittel", &T::tittel), field("punkter", &T::punkter));
};
KVISL_REFERAT_OBJECT(Seksjon);

template <>
struct base::json::RecordDesc<kvisl::referat::Steg> {
  using T = kvisl::referat::Steg;
  static constexpr std::string_view name = "Steg";
  static constexpr std::string_view location = "src/kvisl/mote/referat/oppsett:65:68";
  static constexpr std::string_view doc = " One «Neste steg» row: owner first.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("hvem", " The owner as said in the meeting, or \"\" («Ingen»)."),
      vimse::bindings::member_doc("frist", " Only when a deadline was said.")};
  static constexpr bool default_all = true;
  // Written whole; the reader's defaults are for files older than a field.
  static constexpr bool all_written = true;
  static constexpr auto fields =
      field_list(field("hvem", &T::hvem), field("tekst", &T::tekst), field("frist", &T::frist),
                      field("kilde_segment", &T::kilde_segment), field("tid", &T::tid), field("sitat", &T::sitat));
};
KVISL_REFERAT_OBJECT(Steg);

template <>
struct base::json::RecordDesc<kvisl::referat::Logg> {
  using T = kvisl::referat::Logg;
  static constexpr std::string_view name = "Logg";
  static constexpr std::string_view location = "src/kvisl/mote/referat/mod:86:57";
  static constexpr std::string_view doc = " Counts and times of one run (never text).";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("sky_fjernet", " T81 (Claude): items its guard dropped."),
      vimse::bindings::member_doc("sky_inn_tokens", " T81 (Claude): tokens in and out of the one call."),
      vimse::bindings::member_doc("prompt", " T81 (Claude): the first 12 hex digits of the prompt's sha256."),
      vimse::bindings::member_doc("tema", " T88: topic sections and open questions of the layout."),
      vimse::bindings::member_doc("til_oppgave", " T88b: points moved to tasks (local)."),
      vimse::bindings::member_doc("dobbel", " T88b: points or tasks that restated a decision or task nearby."),
      vimse::bindings::member_doc("prat", " T88b: small-talk points left out of the topics (local)."),
      vimse::bindings::member_doc("tema_flettet", " T88b: one-point topics folded into a neighbour (local)."),
      vimse::bindings::member_doc("paastand", " T88b: summary sentences that claimed what the lists do not hold.")};
  // Counts are machine-word sizes; only the token counts are plain u64.
  static constexpr std::array kinds = {
      vimse::bindings::wire_kind("blokker", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("vedtak_vinduer", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("map_punkter", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("poeng_inn", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("poeng_ut", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("omtypet", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("fjernet", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("omskrevet", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("hvem_tomt", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("kall", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("kall_feil", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("sky_fjernet", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("tema", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("apne", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("til_oppgave", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("dobbel", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("prat", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("tema_flettet", vimse::bindings::Primitive::usize),
      vimse::bindings::wire_kind("paastand", vimse::bindings::Primitive::usize)};
  static constexpr bool default_all = true;
  // Written whole; the reader's defaults are for files older than a field.
  static constexpr bool all_written = true;
  static constexpr auto fields = field_list(
      field("blokker", &T::blokker), field("vedtak_vinduer", &T::vedtak_vinduer),
      field("map_punkter", &T::map_punkter), field("poeng_inn", &T::poeng_inn), field("poeng_ut", &T::poeng_ut),
      field("omtypet", &T::omtypet), field("fjernet", &T::fjernet), field("omskrevet", &T::omskrevet),
      field("hvem_tomt", &T::hvem_tomt), field("kall", &T::kall), field("kall_feil", &T::kall_feil),
      field("map_s", &T::map_s), field("vedtak_s", &T::vedtak_s), field("omskriving_s", &T::omskriving_s),
      field("sammendrag_s", &T::sammendrag_s), field("total_s", &T::total_s), field("sky_fjernet", &T::sky_fjernet),
      field("sky_inn_tokens", &T::sky_inn_tokens), field("sky_ut_tokens", &T::sky_ut_tokens),
      field("prompt", &T::prompt), field("tema", &T::tema), field("apne", &T::apne), field("tema_s", &T::tema_s),
      field("til_oppgave", &T::til_oppgave), field("dobbel", &T::dobbel), field("prat", &T::prat),
      field("tema_flettet", &T::tema_flettet), field("paastand", &T::paastand));
};
KVISL_REFERAT_OBJECT(Logg);

template <>
struct base::json::RecordDesc<kvisl::referat::Referat> {
  using T = kvisl::referat::Referat;
  static constexpr std::string_view name = "Referat";
  static constexpr std::string_view location = "src/kvisl/mote/referat/mod:134:57";
  static constexpr std::string_view doc =
      " The finished notes.\n\n The lists (`beslutninger`, `oppgaver`, `poeng`) feed search and the MCP\n sync; the "
      "layout (`kort`, `seksjoner`, `besluttet`, `neste_steg`, `apne`)\n feeds the meeting page and the copy. Both are "
      "always filled\n (`oppsett::fra_lister`, `oppsett::fyll_oppsett` for stored notes).";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("sammendrag", " Two to five sentences; empty when the summary call failed its guard."),
      vimse::bindings::member_doc("tldr", " T81: one sentence for «1 min å lese»."),
      vimse::bindings::member_doc("kort", " T88: «Kort fortalt», two or three sentences."),
      vimse::bindings::member_doc("seksjoner", " One section per topic, in the order they came up (T88: topics only;\n "
                                               "T81 also had decisions here)."),
      vimse::bindings::member_doc("besluttet", " T88: «Beslutninger»."),
      vimse::bindings::member_doc("neste_steg", " «Oppgaver» (T81: «Neste steg»), owner first."),
      vimse::bindings::member_doc("apne", " T88: «Åpne spørsmål»."),
      vimse::bindings::member_doc("oppsett", " T88: the layout's version (`oppsett::OPPSETT`); 0 before T88."),
      vimse::bindings::member_doc("motor", " T81: which engine wrote it.")};
  // The first five are required; the derived parts came later and default when missing.
  static constexpr auto fields = field_list(
      field("sammendrag", &T::sammendrag), field("beslutninger", &T::beslutninger), field("oppgaver", &T::oppgaver),
      field("poeng", &T::poeng), field("logg", &T::logg), field("tldr", &T::tldr, Presence::Default),
      field("kort", &T::kort, Presence::Default), field("seksjoner", &T::seksjoner, Presence::Default),
      field("besluttet", &T::besluttet, Presence::Default), field("neste_steg", &T::neste_steg, Presence::Default),
      field("apne", &T::apne, Presence::Default), field("oppsett", &T::oppsett, Presence::Default),
      field("motor", &T::motor, Presence::Default));
};
KVISL_REFERAT_OBJECT(Referat);
#undef KVISL_REFERAT_OBJECT
