// The page types as their own declarations describe them: what the writers write agrees with the
// description, and the edge cases of the wire shapes hold.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <string>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "7_commands/commands/audio/audio_commands.hpp"
#include "1_ground/env/mic_probe.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/entries.hpp"
#include "2_tools/dict_store/bedrift.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/fn_key/fn_key.hpp"
#include "4_product/kanal/kanal.hpp"
#include "2_tools/konto/sign_in.hpp"
#include "4_product/mote/chat/mod.hpp"
#include "4_product/mote/edits.hpp"
#include "4_product/mote/info.hpp"
#include "4_product/mote/questions.hpp"
#include "4_product/mote/status.hpp"
#include "4_product/notat/synk.hpp"
#include "4_product/nyheter/nyheter.hpp"
#include "4_product/polish_model/status_json.hpp"
#include "4_product/rettinger/forslag.hpp"
#include "4_product/sky/mod.hpp"
#include "4_product/support/support.hpp"
#include "4_product/kalender/kalender_json.hpp"
#include "2_tools/konto/errors.hpp"
#include "2_tools/konto/mod.hpp"
#include "2_tools/konto/store.hpp"
#include "2_tools/latency/summary_json.hpp"
#include "4_product/mcp/access.hpp"
#include "4_product/mcp/state.hpp"
#include "4_product/mcp/team/records/team_cache.hpp"
#include "4_product/mote/detail.hpp"
#include "4_product/mote/feedback.hpp"
#include "4_product/mote/folders.hpp"
#include "2_tools/referat/record.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/mote/transcript_view.hpp"
#include "4_product/notat/store.hpp"
#include "5_desktop/oppdatering/status.hpp"
#include "1_ground/product_settings/settings_json.hpp"
#include "1_ground/product_settings/text_settings_json.hpp"
#include "3_managers/history/history_entry.hpp"
#include "3_managers/history/page_ops.hpp"
#include "3_managers/history/stats.hpp"
#include "3_managers/model/retired.hpp"
#include "3_managers/transcription/engine_start.hpp"
#include "1_ground/secure_input/status.hpp"
#include "5_desktop/shortcut/shortcut_settings_commands.hpp"
#include "3_managers/model/model_info_json.hpp"
#include "1_ground/settings/settings_json.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"

namespace vimse::bindings {
namespace {

// The named description of T, registered into a fresh collection.
template <class T>
NamedType described() {
  // describe returns a reference to the type, and find turns that reference into the registered
  // entry with its shape. The entry is copied out below because the collection, and every pointer
  // into it, ends with this call.
  TypeCollection c;
  TypeExpr ref = describe<T>(c);
  const NamedType* type = c.find(ref.ref);
  // ADD_FAILURE and not an ASSERT macro, since those return without a value and this function has
  // to return one. The empty NamedType handed back has neither record nor enumeration to inspect,
  // so the two conformance helpers stop at their own ASSERT as well.
  if (type == nullptr) ADD_FAILURE() << "not registered: " << ref.ref.name;
  return type ? *type : NamedType{};
}

// Keeps the order in which the object holds its members, so a comparison of two such lists checks
// order as well as spelling. The value must be a JSON object.
std::vector<std::string> keys_of(const base::json::Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.as_object()) out.push_back(m.key);
  return out;
}

// The wire names of the fields that travel, in described order.
std::vector<std::string> travelling_fields(const NamedType& type) {
  // A field without a type is one the description lists but the writer leaves out, such as `seg`
  // and `vindu` in Punkt. Skipping those makes the list comparable with the keys that are really
  // written. A type that is not a record gives an empty list.
  std::vector<std::string> out;
  if (type.shape.record)
    for (const auto& f : type.shape.record->fields)
      if (f.type) out.push_back(f.name);
  return out;
}

// Checks that the writer of R and the description of R name the same keys in the same order. It
// writes a default-constructed R, so empty optionals must still appear, as null, for their keys to
// be found; a writer that dropped them would fail here. Only the outermost keys are compared: a
// record nested inside R needs a call of its own.
template <class R>
void expect_record_conforms() {
  const NamedType type = described<R>();
  // Guards the comparison from a type described as something other than a record. ASSERT returns
  // from this helper only, so the calling test goes on with its remaining types.
  ASSERT_TRUE(type.shape.record) << type.name;
  EXPECT_EQ(keys_of(base::json::write(R{})), travelling_fields(type)) << type.name;
}

// Writes every variant listed in EnumDesc and compares the results with the described names, in
// order. Each variant must be written as a plain JSON string, so an enumeration whose variants
// carry data, such as Percentile, does not belong here.
template <class E>
void expect_enum_conforms() {
  const NamedType type = described<E>();
  ASSERT_TRUE(type.shape.enumeration) << type.name;
  std::vector<std::string> written, names;
  for (const auto& v : base::json::EnumDesc<E>::variants) written.push_back(base::json::write(v.value).as_string());
  for (const auto& v : type.shape.enumeration->variants) names.push_back(v.name);
  EXPECT_EQ(written, names) << type.name;
}

// The list is kept by hand: a record is checked only if it has a line here or in one of the tests
// below. Records and the records they contain stand side by side, for example Referat with Punkt,
// Logg, Seksjon, Linje and Steg, because one check does not look into nested objects.
TEST(DeclaredTypes, WritersWriteExactlyTheDescribedKeysInOrder) {
  expect_record_conforms<history::HistoryEntry>();
  expect_record_conforms<BindingResponse>();
  expect_record_conforms<model::ModelInfo>();
  expect_record_conforms<commands::AudioDevice>();
  expect_record_conforms<kvisl::mote::MoteMeta>();
  expect_record_conforms<kvisl::mote::Tider>();
  expect_record_conforms<kvisl::mote::Tilbakemelding>();
  expect_record_conforms<kvisl::mote::Mappe>();
  expect_record_conforms<kvisl::mote::MoteDetalj>();
  expect_record_conforms<kvisl::referat::Referat>();
  expect_record_conforms<kvisl::referat::Punkt>();
  expect_record_conforms<kvisl::referat::Logg>();
  expect_record_conforms<kvisl::referat::Seksjon>();
  expect_record_conforms<kvisl::referat::Linje>();
  expect_record_conforms<kvisl::referat::Steg>();
  expect_record_conforms<kvisl::mote::Replikk>();
  expect_record_conforms<kvisl::mote::Taler>();
  expect_record_conforms<kvisl::mcp::TeamListe>();
  expect_record_conforms<kvisl::mcp::TeamMappe>();
  expect_record_conforms<kvisl::mcp::TeamReferat>();
  expect_record_conforms<kvisl::mcp::TeamPunkt>();
  expect_record_conforms<kvisl::mcp::McpStatus>();
  expect_record_conforms<kvisl::mcp::SynkInfo>();
  expect_record_conforms<kvisl::konto::AuthStatus>();
  expect_record_conforms<kvisl::oppdatering::OppdateringStatus>();
  expect_record_conforms<kvisl::kalender::KalenderStatus>();
  expect_record_conforms<kvisl::notat::Notat>();
  expect_record_conforms<kvisl::KvislDictEntry>();
}

// A name spelled differently by writer and description, a missing variant or a different order all
// fail in the same comparison of whole lists, and the message prints both lists beside the type's
// name.
TEST(DeclaredTypes, EnumerationsWriteExactlyTheirDescribedNames) {
  expect_enum_conforms<PermissionAccess>();
  expect_enum_conforms<kvisl::mote::Vei>();
  expect_enum_conforms<kvisl::mote::Verdi>();
  expect_enum_conforms<kvisl::referat::Typ>();
  expect_enum_conforms<kvisl::referat::QuoteStatus>();
  expect_enum_conforms<kvisl::referat::Motor>();
  expect_enum_conforms<kvisl::konto::AuthProvider>();
  expect_enum_conforms<kvisl::konto::AuthError>();
  expect_enum_conforms<kvisl::oppdatering::Tilstand>();
  expect_enum_conforms<kvisl::kalender::Leverandor>();
  expect_enum_conforms<kvisl::KvislDictKind>();
  expect_enum_conforms<kvisl::KvislDictSource>();
}

// Despite the test's name, the last six lines check enumerations, among them LengthBucket and
// Phase, which occur as field types of records checked above them.
TEST(DeclaredTypes, CommandRecordsWriteExactlyTheirDescribedKeys) {
  expect_record_conforms<ImplementationChangeResult>();
  expect_record_conforms<AvailableAccelerators>();
  expect_record_conforms<GpuDeviceOption>();
  expect_record_conforms<secure_input::SecureInputStatus>();
  expect_record_conforms<secure_input::KeyboardDiagnosticReport>();
  expect_record_conforms<model::RetiredModelOnDisk>();
  expect_record_conforms<WindowsMicrophonePermissionStatus>();
  expect_record_conforms<history::PaginatedHistory>();
  expect_record_conforms<history::KvislaStats>();
  expect_record_conforms<history::DayWords>();
  expect_record_conforms<kvisl::LatencySummary>();
  expect_record_conforms<kvisl::BucketSummary>();
  expect_record_conforms<kvisl::StageMedians>();
  expect_record_conforms<kvisl::Counters>();
  expect_record_conforms<kvisl::BleFeilCounts>();
  expect_record_conforms<kvisl::NewDictEntry>();
  expect_record_conforms<kvisl::CompanyDictionary>();
  expect_record_conforms<kvisl::notat::NotatKort>();
  expect_record_conforms<kvisl::notat::NotatSynkStatus>();
  expect_record_conforms<kvisl::DictSuggestion>();
  expect_record_conforms<kvisl::FnKeyStatus>();
  expect_record_conforms<kvisl::FinpussStatus>();
  expect_record_conforms<kvisl::mote::MoteInfo>();
  expect_record_conforms<kvisl::mote::OpptakStatus>();
  expect_record_conforms<kvisl::mote::SporLinje>();
  expect_record_conforms<kvisl::mote::SporSvar>();
  expect_record_conforms<kvisl::mote::MoteEndring>();
  expect_record_conforms<kvisl::mote::chat::ChatTur>();
  expect_record_conforms<kvisl::mote::chat::ChatKilde>();
  expect_record_conforms<kvisl::mote::chat::ChatSvar>();
  expect_record_conforms<kvisl::sky::SkyStatus>();
  expect_record_conforms<kvisl::konto::SignupResult>();
  expect_record_conforms<kvisl::kalender::Hendelse>();
  expect_record_conforms<kvisl::LoggPakke>();
  expect_record_conforms<kvisl::KanalStatus>();
  expect_record_conforms<kvisl::KanalLagret>();
  expect_record_conforms<kvisl::NyheterStatus>();
  expect_record_conforms<kvisl::SamtykkeLagret>();
  expect_enum_conforms<kvisl::LengthBucket>();
  expect_enum_conforms<AppKind>();
  expect_enum_conforms<kvisl::Phase>();
  expect_enum_conforms<kvisl::KanalSvar>();
  expect_enum_conforms<kvisl::SamtykkeSvar>();
  expect_enum_conforms<kvisl::SamtykkeKilde>();
}

// A named type in one line: its location, then each field (or value) with its notation, a "*"
// after the name of one that has a documentation text; a "*" before it when the type has one.
std::string summary_of(const NamedType& type) {
  // The star and the place come first, so BleFeilCounts starts "*src/kvisl/latency:1:1 ". The
  // type's own name is not part of the line, which is why the caller adds it to the failure
  // message. A type that is neither record nor enumeration would yield just this prefix.
  std::string out = (type.doc.empty() ? "" : "*") + fmt::format("{}:{}:{} ", type.location.file, type.location.line,
                                                               type.location.column);
  bool first = true;
  if (type.shape.record) {
    for (const auto& f : type.shape.record->fields) {
      // Two marks must be kept apart: the "?" that comes out of notation means the value may be
      // null, while "(optional)" means the key may be absent. NewDictEntry shows both: `spoken:
      // [text] (optional)` may be left out, and `source` may be left out or null. A field that
      // does not travel has no type and prints "-".
      out += fmt::format("{}{}{}: {}{}", first ? "" : "; ", f.name, f.doc.empty() ? "" : "*",
                         f.type ? notation(*f.type) : "-", f.optional ? " (optional)" : "");
      first = false;
    }
  } else if (type.shape.enumeration) {
    for (const auto& v : type.shape.enumeration->variants) {
      // Values are joined by a comma and fields by a semicolon, so the two kinds of type cannot be
      // mistaken for each other in a row. A documented value gets its star after the name: Phase
      // ends in "ready, failed*".
      out += fmt::format("{}{}{}", first ? "" : ", ", v.name, v.doc.empty() ? "" : "*");
      first = false;
    }
  }
  return out;
}

// Pins names, types, order, the presence of documentation and the declared place for each type in
// one line of text. Adding a field, giving it a first documentation text or moving the declared
// place therefore needs a matching edit of the row here. The wording of a documentation text is
// not compared, only whether there is one.
TEST(DeclaredTypes, CommandRecordsHaveTheirFieldsDocumentationAndPlace) {
  struct Row {
    NamedType type;
    std::string expected;
  };
  // Adjacent literals join into a single string, so the blank at the end of a broken line is the
  // separator before the next field; dropping it makes the row fail. Names are those used on the
  // wire, hence `wordsTotal` in KvislaStats beside the snake-case names elsewhere. Every
  // `described` call runs while the vector is built, before the first comparison.
  const std::vector<Row> rows = {
      {described<ImplementationChangeResult>(), "*src/shortcut:1:1 success: bool; reset_bindings*: [text]"},
      {described<AvailableAccelerators>(),
       "src/managers/transcription:1:1 transcribe: [text]; gpu_devices: [`GpuDeviceOption`]"},
      {described<GpuDeviceOption>(), "src/managers/transcription:1:1 id: text; name: text; total_vram_mb: usize"},
      {described<secure_input::SecureInputStatus>(),
       "src/secure_input:1:1 enabled*: bool; sustained*: bool; culprit_pid: i32?; culprit_name: text?; "
       "fallback_active*: bool; covered_bindings*: [text]; degraded_bindings*: [text]; uncovered_bindings*: [text]; "
       "recorder_blocked*: bool"},
      {described<secure_input::KeyboardDiagnosticReport>(),
       "src/secure_input:1:1 secure_input_enabled: bool; culprit_pid: i32?; culprit_name: text?; key_down*: u32; "
       "key_up: u32; flags_changed: u32; mouse: u32; duration_ms: u32"},
      {described<model::RetiredModelOnDisk>(),
       "*src/managers/model:1:1 id: text; name: text; size_mb: u64; replacement_repo: text"},
      {described<WindowsMicrophonePermissionStatus>(),
       "src/commands/audio:52:48 supported: bool; overall_access: `PermissionAccess`; device_access: "
       "`PermissionAccess`; app_access: `PermissionAccess`; desktop_app_access: `PermissionAccess`"},
      {described<history::PaginatedHistory>(),
       "src/managers/history:58:48 entries: [`HistoryEntry`]; has_more: bool"},
      {described<history::KvislaStats>(),
       "*src/kvisl/stats:1:1 wordsTotal*: u64?; wordsByDay*: [`DayWords`]; dictations*: u64; audioSeconds*: u64?; "
       "longestDictationS: u64?; fillersRemoved*: u64?; restartsFixed: u64?; dictionaryHits: u64?; lineBreaks: u64?; "
       "categoryShare*: {`AppKind`: f64}?; busiestHour*: u32?; longestStreak: u32?; currentStreak*: u32?"},
      {described<history::DayWords>(), "*src/kvisl/stats:1:1 day*: text; words: u64"},
      {described<AppKind>(),
       "*src/kvisl/app_context:1:1 ki_og_terminal*, epost*, meldinger*, jobbchat*, dokument*, annet*"},
      {described<kvisl::LatencySummary>(),
       "*src/kvisl/latency:1030:59 records: u32; buckets: [`BucketSummary`]; stages: `StageMedians`; counters: "
       "`Counters`"},
      {described<kvisl::BucketSummary>(),
       "src/kvisl/latency:973:65 bucket: `LengthBucket`; count: u32; misses*: u32; miss_share: f64; p50: "
       "`Percentile`; p90: `Percentile`; p99: `Percentile`"},
      {described<kvisl::LengthBucket>(),
       "*src/kvisl/latency:1:1 under5s, from5_to10s, from10_to30s, from30_to60s, from60_to120s, over120s"},
      {described<kvisl::StageMedians>(),
       "*src/kvisl/latency:1:1 key_up_to_stop: f64?; stop_to_samples: f64?; samples_to_asr: f64?; asr_to_text: f64?; "
       "text_to_chord: f64?; chord_to_read: f64?; non_asr_overhead*: f64?"},
      {described<kvisl::Counters>(),
       "*src/kvisl/latency:1:1 dictations: u32; cancelled: u32; synthetic: u32; paste_ok: u32; paste_no_receipt: u32; "
       "paste_focus_fallback: u32; paste_legacy: u32; esc_after_key_up: u32; mis_press_cancels: u32; "
       "worker_restarts: u32; model_loads_in_session: u32; runaway_guard_fires: u32; truncation_guard_fires: u32; "
       "possible_content_loss_flags: u32; ble_feil: `BleFeilCounts`"},
      {described<kvisl::BleFeilCounts>(),
       "*src/kvisl/latency:1:1 feil_ord: u32; manglet_tekst: u32; limt_inn_feil_sted: u32; for_treg: u32"},
      {described<kvisl::NewDictEntry>(),
       "*src/kvisl/dict_store:390:37 kind: `KvislDictKind`; written: text; spoken: [text] (optional); source*: "
       "`KvislDictSource`? (optional)"},
      {described<kvisl::CompanyDictionary>(),
       "*src/kvisl/dict_store/bedrift:84:50 firma: text; entries: [`KvislDictEntry`]"},
      {described<kvisl::notat::NotatKort>(),
       "*src/kvisl/notat/mod:1:1 id: text; tittel*: text; utdrag*: text; opprettet: i64; endret: i64"},
      {described<kvisl::notat::NotatSynkStatus>(),
       "*src/kvisl/notat/synk:1:1 innlogget: bool; pa*: bool; sist*: i64?; feil*: text?"},
      {described<kvisl::DictSuggestion>(),
       "*src/kvisl/rettinger:372:50 word*: text; times*: u32; kind*: `KvislDictKind`; spoken*: [text]; strong*: bool"},
      {described<kvisl::FnKeyStatus>(),
       "*src/kvisl/fn_key:1:1 fn_is_shortcut*: bool; usage*: i32?; needs_hint*: bool"},
      {described<kvisl::Phase>(), "*src/kvisl/polish/sidecar:1:1 stopped, starting, ready, failed*"},
      {described<kvisl::FinpussStatus>(),
       "*src/kvisl/polish:1:1 enabled: bool; model_downloaded: bool; model_bytes*: u64; downloading: bool; "
       "downloaded_bytes: u64; server_available*: bool; server: `Phase`; chain*: `Chain`"},
      {described<kvisl::mote::MoteInfo>(),
       "*src/kvisl/mote/mod:1:1 systemlyd*: bool; modell*: bool; behold_lyd: bool; referat_claude*: bool; "
       "andre_talere*: bool; claude_nokkel*: bool; claude_tillatt*: bool; modell_bytes*: u64; modell_laster*: bool; "
       "sky*: bool"},
      {described<kvisl::mote::OpptakStatus>(),
       "*src/kvisl/mote/mod:1:1 id: text; tittel: text; sekunder: f64; mikrofon*: f32; system: f32; systemlyd: bool; "
       "system_stille*: bool; dempet*: bool; skrivefeil*: bool; system_borte*: bool; mikrofon_stille*: bool"},
      {described<kvisl::mote::SporLinje>(), "src/kvisl/mote/referat/sky/mod:1:1 kilde_segment: text; tid: text"},
      {described<kvisl::mote::SporSvar>(),
       "*src/kvisl/mote/referat/sky/mod:1:1 svar: text; linjer*: [`SporLinje`]"},
      {described<kvisl::mote::MoteEndring>(),
       "*src/kvisl/mote/mod:1:1 tittel*: text?; deltakere*: text?; notater*: text?; mappe*: text?"},
      {described<kvisl::mote::chat::ChatTur>(), "*src/kvisl/mote/chat/mod:1:1 rolle*: text; tekst: text"},
      {described<kvisl::mote::chat::ChatKilde>(), "*src/kvisl/mote/chat/mod:1:1 id: text; tittel: text; dato*: text"},
      {described<kvisl::mote::chat::ChatSvar>(), "*src/kvisl/mote/chat/mod:1:1 svar: text; kilder: [`ChatKilde`]"},
      {described<kvisl::sky::SkyStatus>(), "*src/kvisl/sky/mod:1:1 i_bruk*: bool; lokal_klar*: bool; valgt*: bool?"},
      {described<kvisl::konto::SignupResult>(), "*src/kvisl/konto/mod:202:50 confirm: bool; status: `AuthStatus`"},
      {described<kvisl::kalender::Hendelse>(),
       "*src/kvisl/kalender/hendelser:1:1 id*: text; tittel*: text; start*: i64; slutt: i64; deltakere*: [text]; "
       "antall_deltakere*: u32"},
      {described<kvisl::LoggPakke>(), "*src/kvisl/support:1:1 fil*: text; mappe*: text; versjon*: text"},
      {described<kvisl::KanalStatus>(), "*src/kvisl/kanal:1:1 vis*: bool"},
      {described<kvisl::KanalSvar>(),
       "*src/kvisl/kanal:1:1 google, ki, linkedin, youtube, sosiale, kollega, jobben, foredrag, presse, annet, hopp*"},
      {described<kvisl::KanalLagret>(), "*src/kvisl/kanal:1:1 lagret*: bool"},
      {described<kvisl::NyheterStatus>(),
       "*src/kvisl/nyheter:1:1 vis*: bool; nyheter*: bool; reservert*: bool; spurt*: bool; sporsmal*: bool"},
      {described<kvisl::SamtykkeSvar>(), "*src/kvisl/nyheter:1:1 ja*, nei*, tom*"},
      {described<kvisl::SamtykkeKilde>(), "*src/kvisl/nyheter:1:1 registrering*, sporsmal*, innstillinger*"},
      {described<kvisl::SamtykkeLagret>(), "*src/kvisl/nyheter:1:1 nyheter*: bool; reservert*: bool"},
  };
  // EXPECT lets the remaining rows run after a mismatch, so one change that touches several types
  // shows all of them in a single run.
  for (const auto& row : rows) EXPECT_EQ(summary_of(row.type), row.expected) << row.type.name;
}

// Describing one record must also register the records its fields refer to, since otherwise a
// page's type would point at a name that nothing defines.
TEST(DeclaredTypes, AcceleratorsRegisterTheirDeviceRecord) {
  TypeCollection c;
  const TypeExpr accelerators = describe<AvailableAccelerators>(c);
  // One entry for AvailableAccelerators itself and one for GpuDeviceOption, reached through the
  // list in its second field.
  EXPECT_EQ(c.size(), 2u);
  const NamedType* device = c.find("GpuDeviceOption");
  ASSERT_NE(device, nullptr);
  // The entry was found by name; comparing the identity shows that this name belongs to the C++
  // type GpuDeviceOption and not to a namesake.
  EXPECT_EQ(device->id, type_id<GpuDeviceOption>());
  // Field 1 is `gpu_devices`, after `transcribe`. The backquotes in the expected text mark a
  // reference to a registered type, in contrast to a built-in such as text.
  EXPECT_EQ(notation(c.find(accelerators.ref)->shape.record->fields.at(1).type.value()), "[`GpuDeviceOption`]");
}

// A type that contains itself is the hard case for registration: describing its array and object
// variants comes back to the type being described, and that must end in a reference and not in
// endless recursion or a second entry.
TEST(DeclaredTypes, AnyJsonValueIsOneUntaggedTypeThatRefersToItself) {
  TypeCollection c;
  const TypeExpr first = describe<base::json::Value>(c);
  // Asks for the same type a second time, now wrapped in a list, to show that the existing entry
  // is reused.
  const TypeExpr again = describe<std::vector<base::json::Value>>(c);
  // One entry is enough for everything: the number type is described in place and so takes no
  // entry of its own.
  ASSERT_EQ(c.size(), 1u);
  // A list expression holds its element type as item 0, so this compares the element with the
  // plain reference from the first call.
  EXPECT_EQ(again.items.at(0), first);
  const NamedType* json = c.find(first.ref);
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(json->name, "JsonValue");
  const EnumShape& shape = *json->shape.enumeration;
  EXPECT_EQ(shape.repr.kind, Representation::Kind::Untagged);
  std::vector<std::string> names, types;
  for (const auto& v : shape.variants) {
    names.push_back(v.name);
    // A variant without fields is shown as "-", which only Null should give. Each of the others
    // carries its payload as field 0.
    types.push_back(v.fields.empty() ? "-" : notation(*v.fields.at(0).type));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Null", "Bool", "Number", "String", "Array", "Object"}));
  // `JsonValue` is in backquotes because it is a reference to a registered type. Number stands
  // bare because it is an enumeration given in place.
  EXPECT_EQ(types, (std::vector<std::string>{"-", "bool", "Number", "text", "[`JsonValue`]", "{text: `JsonValue`}"}));
  // Its arrays and objects hold the type itself, by the same identity.
  EXPECT_EQ(shape.variants[4].fields[0].type->items.at(0).ref, json->id);
  // An object is a map, whose items are the key type at 0 and the value type at 1; the array above
  // has just its element at 0. Comparing against the entry's id closes the circle.
  EXPECT_EQ(shape.variants[5].fields[0].type->items.at(1).ref, json->id);
  // The number is given in place, as whichever of the three kinds it is.
  const TypeExpr& number = *shape.variants[2].fields[0].type;
  // ASSERT, because the next lines dereference `enumeration`, which is meaningful only for this
  // kind of expression.
  ASSERT_EQ(number.kind, TypeExpr::Kind::Enum);
  EXPECT_EQ(number.enumeration->repr.kind, Representation::Kind::Untagged);
  std::vector<std::string> kinds;
  for (const auto& v : number.enumeration->variants) kinds.push_back(notation(*v.fields.at(0).type));
  // The order is part of the check: it is the order in which the three kinds are described.
  EXPECT_EQ(kinds, (std::vector<std::string>{"f64", "i64", "u64"}));
}

// The other tests compare descriptions with writers or with each other, and would still pass if
// every identifier changed at once. These literals are fixed, so such a change fails here.
TEST(DeclaredTypes, GoldenIdentifiers) {
  // The suffix is needed: this value is larger than the greatest signed 64-bit number,
  // 9223372036854775807.
  EXPECT_EQ(type_id<history::HistoryEntry>().hash, 15692078129576033559ull);
  EXPECT_EQ(type_id<kvisl::mote::MoteDetalj>().hash, 4134835337862692138ull);
  // The module is the path in front of the type's name, in `::` notation, and is not the C++
  // namespace the type is declared in.
  EXPECT_EQ(described<kvisl::mote::MoteDetalj>().module(), "vimse_app_lib::kvisl::mote");
}

// One row per wire shape: the value and the JSON text its writer gives.
TEST(DeclaredTypes, WireShapes) {
  using base::json::to_string;
  // A fresh entry has no correction, so its three correction keys must be written as null and not
  // left out. The texts searched for have no blank after the colon, so this also depends on
  // compact output.
  history::HistoryEntry entry;
  const std::string written = to_string(entry);
  for (const char* key : {"\"corrected_text\":null", "\"corrected_at\":null", "\"correction_source\":null"})
    EXPECT_NE(written.find(key), std::string::npos) << key;

  struct Row {
    std::string written, expected;
  };
  // The three kinds of Percentile, of which Ms alone carries its number to the wire. The 0 in the
  // other two merely fills the member and must not show up in the text.
  kvisl::Percentile ms{kvisl::Percentile::Kind::Ms, 12.5}, miss{kvisl::Percentile::Kind::Miss, 0},
      none{kvisl::Percentile::Kind::NoData, 0};
  // Three ways of writing a choice appear here. ModelSource writes a bare name for a variant
  // without fields and otherwise an object keyed by the name: LocalSource gives "Local", UrlSource
  // gives {"Url":{...}}. Status puts its name inside the object, under `steg`, beside the
  // variant's own fields, so Skriver{40} gives `steg` and then `prosent`. AuthError writes a bare
  // string. The row with no sha256 shows that an empty optional within a variant is still written,
  // as null.
  const std::vector<Row> rows = {
      {to_string(ms), R"({"ms":12.5})"},
      {to_string(miss), R"("miss")"},
      {to_string(none), R"("no_data")"},
      {to_string(model::ModelSource{model::LocalSource{}}), R"("Local")"},
      {to_string(model::ModelSource{model::UrlSource{"https://x/m.bin", std::nullopt}}),
       R"({"Url":{"url":"https://x/m.bin","sha256":null}})"},
      {to_string(model::ModelSource{model::HuggingFaceSource{"a/b", "main"}}),
       R"({"HuggingFace":{"repo_id":"a/b","revision":"main"}})"},
      {to_string(kvisl::mote::Status{kvisl::mote::Skriver{40}}), R"({"steg":"skriver","prosent":40})"},
      {to_string(kvisl::mote::Status{kvisl::mote::Ferdig{}}), R"({"steg":"ferdig"})"},
      {to_string(kvisl::konto::AuthError::PortsBusy), R"("ports_busy")"},
      {to_string(kvisl::konto::AuthStatus{}), R"({"signed_in":false,"email":null,"provider":null})"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.written, row.expected);
}

// Files written before a key existed have to stay readable, so reading must fill in absent keys
// with defaults while still refusing a file that lacks one of the original keys.
TEST(DeclaredTypes, OldFilesWithoutTheLaterKeysStillRead) {
  // Just the five required keys. The tests below look at two of the absent ones: `tider` must come
  // out empty and `tale_vei` must come out as `lokal`.
  auto meta = base::json::from_str<kvisl::mote::MoteMeta>(
      R"({"id":"m1","tittel":"T","startet":1,"varighet_s":2.5,"status":{"steg":"ferdig"}})");
  ASSERT_TRUE(meta.has_value());
  EXPECT_FALSE(meta->tider.has_value());
  EXPECT_EQ(meta->tale_vei, kvisl::mote::Vei::lokal);
  // The five first keys stay required.
  EXPECT_FALSE(base::json::from_str<kvisl::mote::MoteMeta>(R"({"id":"m1","tittel":"T","startet":1,"varighet_s":2.5})")
                   .has_value());

  // The log is produced by its own writer because none of its keys is optional, as checked further
  // down; a hand-written "{}" would be refused. The default log contributes the complete set of
  // keys.
  const std::string logg = base::json::to_string(kvisl::referat::Logg{});
  // The raw literal stops right after "logg": so that the written log becomes its value, and the
  // last brace closes the outer object.
  auto referat = base::json::from_str<kvisl::referat::Referat>(
      R"({"sammendrag":"","beslutninger":[],"oppgaver":[],"poeng":[],"logg":)" + logg + "}");
  ASSERT_TRUE(referat.has_value());
  // `oppsett` is not in the text, so 0 is what a file without that key reads as.
  EXPECT_EQ(referat->oppsett, 0u);

  // Optional exactly where the description says so.
  auto optional_names = [](const NamedType& type) {
    // Collects the keys a reader may find missing. A value that may be null does not count, so a
    // required key with a nullable value is not listed.
    std::vector<std::string> out;
    for (const auto& f : type.shape.record->fields)
      if (f.optional) out.push_back(f.name);
    return out;
  };
  // Nine names, none of them among the five keys used in the text above, so the description and
  // the reader agree on what is required. The order is that of the fields.
  EXPECT_EQ(optional_names(described<kvisl::mote::MoteMeta>()),
            (std::vector<std::string>{"deltakere", "systemlyd", "behold_lyd", "lyd_slettet", "tider", "mappe",
                                      "tale_vei", "referat_vei", "nytt_forsok"}));
  // The same agreement for Referat: `sammendrag`, `beslutninger`, `oppgaver`, `poeng` and `logg`
  // were supplied above and are absent from this list.
  EXPECT_EQ(optional_names(described<kvisl::referat::Referat>()),
            (std::vector<std::string>{"tldr", "kort", "seksjoner", "besluttet", "neste_steg", "apne", "oppsett",
                                      "motor"}));
  EXPECT_TRUE(optional_names(described<kvisl::referat::Logg>()).empty());
  EXPECT_TRUE(optional_names(described<kvisl::KvislDictEntry>()).empty());
  // A HistoryEntry's correction keys may hold null, yet they are not optional: the key itself must
  // be there. Null and absent are different things in these descriptions.
  EXPECT_TRUE(optional_names(described<history::HistoryEntry>()).empty());
}

// Some fields are known to the description without being part of what is sent. Punkt has two, and
// this test holds both sides together: they are listed, in last place, and the writer leaves them
// out.
TEST(DeclaredTypes, PunktListsSegAndVinduWithoutEverWritingThem) {
  const NamedType punkt = described<kvisl::referat::Punkt>();
  // ASSERT, since the next lines index fields 9 and 10 directly and need all eleven to be there.
  ASSERT_EQ(punkt.shape.record->fields.size(), 11u);
  EXPECT_EQ(punkt.shape.record->fields[9].name, "seg");
  EXPECT_EQ(punkt.shape.record->fields[10].name, "vindu");
  // Fails if either of the two has a type; having no type is what marks a field as not travelling.
  EXPECT_FALSE(punkt.shape.record->fields[9].type || punkt.shape.record->fields[10].type);
  kvisl::referat::Punkt p;
  p.source_segment = 3;
  const std::string written = base::json::to_string(p);
  // The closing quote is part of the search on purpose. It finds a key that ends in `seg`, but not
  // one such as `source_segment`, where other letters follow.
  EXPECT_EQ(written.find("seg\""), std::string::npos);
  EXPECT_EQ(written.find("vindu"), std::string::npos);
}

// Gathers single facts about order, number and numeric width, which the conformance checks above
// do not pin: those compare names with names, and a field changed from u64 to f64 would pass them.
TEST(DeclaredTypes, OrderOfProvidersAndWideKinds) {
  auto names = [](const NamedType& type) {
    std::vector<std::string> out;
    for (const auto& v : type.shape.enumeration->variants) out.push_back(v.name);
    return out;
  };
  // Only the first value is pinned for these two enumerations, so values may be added after it
  // without touching this test.
  EXPECT_EQ(names(described<kvisl::kalender::Leverandor>()).front(), "microsoft");
  EXPECT_EQ(names(described<kvisl::konto::AuthProvider>()).front(), "google");
  // A count and not the names: adding or removing an error needs a new number here, while renaming
  // one does not.
  EXPECT_EQ(names(described<kvisl::konto::AuthError>()).size(), 21u);

  const NamedType logg = described<kvisl::referat::Logg>();
  auto kind_of = [&](std::string_view name) {
    for (const auto& f : logg.shape.record->fields)
      if (f.name == name) return f.type->primitive;
    // Bool is the answer for a name that is not found. None of the three expectations below is
    // Bool, so a renamed or removed field fails there and cannot pass unnoticed.
    return Primitive::Bool;
  };
  // Three numeric kinds are told apart: a count of blocks is usize, the token total u64 and the
  // duration f64.
  EXPECT_EQ(kind_of("blokker"), Primitive::usize);
  EXPECT_EQ(kind_of("sky_inn_tokens"), Primitive::u64);
  EXPECT_EQ(kind_of("map_s"), Primitive::f64);

  // Holds the description of BucketSummary, the record whose fields refer to Percentile;
  // Percentile's own entry is looked up through `p` below.
  const NamedType percentile = described<kvisl::BucketSummary>();
  TypeCollection c;
  // Called for its effect on the collection, and the returned expression is dropped.
  // LatencySummary reaches Percentile by way of BucketSummary, so finding it afterwards shows that
  // registration goes more than one level deep.
  describe<kvisl::LatencySummary>(c);
  const NamedType* p = c.find("Percentile");
  ASSERT_NE(p, nullptr);
  // Stops before variants[2] is touched if there are fewer than three.
  ASSERT_EQ(p->shape.enumeration->variants.size(), 3u);
  // The third described variant is the one that carries a value, an f64 number.
  EXPECT_EQ(p->shape.enumeration->variants[2].fields.at(0).type->primitive, Primitive::f64);
  // Field 4 is `p50`, after `bucket`, `count`, `misses` and `miss_share`.
  EXPECT_EQ(notation(percentile.shape.record->fields.at(4).type.value()), "`Percentile`");
}

// Returns how many named types describing T leaves in an empty collection: T itself, if it is a
// named type, and all it reaches. On the way it checks that a second description changes nothing.
template <class T>
std::size_t registered_count() {
  TypeCollection c;
  const TypeExpr first = describe<T>(c);
  const std::size_t size = c.size();
  // A full copy and not just the size, because a second call could also alter an existing entry
  // without adding one.
  const TypeCollection before = c;
  EXPECT_EQ(describe<T>(c), first);
  EXPECT_EQ(c, before) << "registering again changed the collection";
  return size;
}

TEST(DeclaredTypes, RegistrationFillsTheCollectionWithWhatATypeReaches) {
  // The totals are fixed numbers, so a new named type anywhere below the settings changes them. A
  // new field whose type is built in, or already registered, does not.
  EXPECT_EQ(registered_count<AppSettings>(), 50u);
  EXPECT_EQ(registered_count<kvisl::KvislSettings>(), 28u);
  // Two means the type and one other that it refers to; CategoryOverride below reaches two others.
  EXPECT_EQ(registered_count<kvisl::SlikSkriverDu>(), 2u);
  EXPECT_EQ(registered_count<kvisl::CategoryOverride>(), 3u);
  // The eight types that commands ask for alone.
  EXPECT_EQ(registered_count<ShortcutActivation>(), 1u);
  // A count of 1 means that the type refers to no other named type. That holds for LLMPrompt too,
  // although it is a record and not an enumeration.
  EXPECT_EQ(registered_count<PostProcessApiFormat>(), 1u);
  EXPECT_EQ(registered_count<LLMPrompt>(), 1u);
  EXPECT_EQ(registered_count<VadBackend>(), 1u);
  EXPECT_EQ(registered_count<ChineseScript>(), 1u);
  EXPECT_EQ(registered_count<TranscribeAcceleratorSetting>(), 1u);
  EXPECT_EQ(registered_count<LogLevel>(), 1u);
  EXPECT_EQ(registered_count<ModelUnloadTimeout>(), 1u);

  // The text settings' shape alone registers the twelve types it is made of, not itself.
  TypeCollection c;
  // shape_of hands back the fields themselves where describe would hand back a reference, so the
  // outer type gets no entry. The types its fields refer to are still registered in the
  // collection.
  const TypeExpr shape = shape_of<kvisl::TextSettings>(c);
  EXPECT_EQ(shape.kind, TypeExpr::Kind::Record);
  EXPECT_EQ(c.size(), 12u);
  EXPECT_EQ(c.find("TextSettings"), nullptr);
  // SlikSkriverDu is a separate type that the text settings do not reach, so it must not slip in
  // here.
  EXPECT_EQ(c.find("SlikSkriverDu"), nullptr);

  // Seven fields, all of the same record type. The loop names the field in its message, so a
  // single field that departs from the rest is easy to find.
  const NamedType overrides = described<kvisl::CategoryOverrides>();
  ASSERT_EQ(overrides.shape.record->fields.size(), 7u);
  for (const auto& f : overrides.shape.record->fields) EXPECT_EQ(notation(*f.type), "`CategoryOverride`") << f.name;
}

// Covers the two settings roots through the functions that write them as text, then each record
// and enumeration inside them on its own line, since a check of the roots sees only their
// outermost keys.
TEST(DeclaredTypes, SettingsWritersWriteTheDescribedKeys) {
  auto described_keys = [](const NamedType& type) { return travelling_fields(type); };
  // These two writers return text and not a JSON value, so it has to be parsed before its keys can
  // be listed. The parsed value is a temporary that lives until keys_of has copied the keys out.
  auto parsed_keys = [](const std::string& text) { return keys_of(*base::json::parse(text)); };
  // Compares default settings in the form meant for the pages. Both sides keep their order, so a
  // setting written at a different position from the described one fails as well.
  EXPECT_EQ(parsed_keys(settings_to_pages_json(AppSettings{})), described_keys(described<AppSettings>()));
  EXPECT_EQ(parsed_keys(kvisl::kvisl_settings_to_json(kvisl::KvislSettings{})),
            described_keys(described<kvisl::KvislSettings>()));
  // Nested records from here on, followed by the enumerations they use. A new settings type needs
  // its own line; a missing one does not show up by itself.
  expect_record_conforms<ShortcutBinding>();
  expect_record_conforms<LLMPrompt>();
  expect_record_conforms<PostProcessProvider>();
  expect_record_conforms<kvisl::EngineSettings>();
  expect_record_conforms<kvisl::GestureSettings>();
  expect_record_conforms<kvisl::PrivacySettings>();
  expect_record_conforms<kvisl::DiagSettings>();
  expect_record_conforms<kvisl::PolishSettings>();
  expect_record_conforms<kvisl::MoteSettings>();
  expect_record_conforms<kvisl::PilleSettings>();
  expect_record_conforms<kvisl::SkySettings>();
  expect_record_conforms<kvisl::TextSettings>();
  expect_record_conforms<kvisl::CategoryOverrides>();
  expect_record_conforms<kvisl::CategoryOverride>();
  expect_record_conforms<kvisl::FormatOptions>();
  expect_record_conforms<kvisl::LayoutOverrides>();
  expect_record_conforms<kvisl::SlikSkriverDu>();
  expect_enum_conforms<ShortcutActivation>();
  expect_enum_conforms<SoundTheme>();
  expect_enum_conforms<OverlayPosition>();
  expect_enum_conforms<LogLevel>();
  expect_enum_conforms<ModelUnloadTimeout>();
  expect_enum_conforms<RecordingRetentionPeriod>();
  expect_enum_conforms<PasteMethod>();
  expect_enum_conforms<ClipboardHandling>();
  expect_enum_conforms<AutoSubmitKey>();
  expect_enum_conforms<PostProcessApiFormat>();
  expect_enum_conforms<Theme>();
  expect_enum_conforms<KeyboardImplementation>();
  expect_enum_conforms<TypingTool>();
  expect_enum_conforms<ChineseScript>();
  expect_enum_conforms<TranscribeAcceleratorSetting>();
  expect_enum_conforms<VadBackend>();
  expect_enum_conforms<OverlayStyle>();
  expect_enum_conforms<kvisl::ModelChoice>();
  expect_enum_conforms<kvisl::ModelTier>();
  expect_enum_conforms<kvisl::HistoryRetention>();
  expect_enum_conforms<kvisl::AudioRetention>();
  expect_enum_conforms<kvisl::ProcessingMode>();
  expect_enum_conforms<kvisl::Chain>();
  expect_enum_conforms<kvisl::TextLevel>();
  expect_enum_conforms<kvisl::TextStyle>();
  expect_enum_conforms<kvisl::Skriftform>();
  expect_enum_conforms<kvisl::Bokmalsform>();
  expect_enum_conforms<kvisl::PercentFormat>();
  expect_enum_conforms<kvisl::MoneyFormat>();
  expect_enum_conforms<kvisl::TimeFormat>();
  expect_enum_conforms<kvisl::PhoneFormat>();
}

// Pins single names and positions, and which settings keys may be absent. As with the older files
// above, a key that is absent and a value that is null are treated as separate matters.
TEST(DeclaredTypes, SettingsShapes) {
  auto names = [](const NamedType& type) {
    std::vector<std::string> out;
    for (const auto& v : type.shape.enumeration->variants) out.push_back(v.name);
    return out;
  };
  // Position 2 is the third value; the values around it are not checked.
  EXPECT_EQ(names(described<PasteMethod>()).at(2), "none");
  EXPECT_EQ(names(described<LogLevel>()), (std::vector<std::string>{"trace", "debug", "info", "warn", "error"}));
  EXPECT_EQ(names(described<ModelUnloadTimeout>()).back(), "sec15");
  EXPECT_EQ(names(described<KeyboardImplementation>()).front(), "global_shortcut");
  EXPECT_EQ(names(described<kvisl::TextLevel>()), (std::vector<std::string>{"l1", "l2", "l3", "l4"}));
  // An enumeration with a single value is still described as an enumeration, and not as plain
  // text.
  EXPECT_EQ(names(described<kvisl::ProcessingMode>()), (std::vector<std::string>{"local"}));

  // A provider without its optional members reads; one without base_url does not.
  EXPECT_TRUE(base::json::from_str<PostProcessProvider>(R"({"id":"x","label":"X","base_url":"https://x"})").has_value());
  // `base_url` is required: the text above differs from this one only in having it, and that one
  // reads.
  EXPECT_FALSE(base::json::from_str<PostProcessProvider>(R"({"id":"x","label":"X"})").has_value());

  auto optional_of = [](const NamedType& type) {
    std::vector<std::string> out;
    for (const auto& f : type.shape.record->fields)
      if (f.optional) out.push_back(f.name);
    return out;
  };
  // The complement of the three keys given in the text that was read: `id`, `label` and `base_url`
  // are not in this list.
  EXPECT_EQ(optional_of(described<PostProcessProvider>()),
            (std::vector<std::string>{"allow_base_url_edit", "models_endpoint", "supports_structured_output", "api_format"}));
  // Only the number is checked, as the list is long. A new setting that may be absent raises it by
  // one, and making an existing one required lowers it.
  EXPECT_EQ(optional_of(described<AppSettings>()).size(), 66u);
  EXPECT_EQ(optional_of(described<kvisl::EngineSettings>()), (std::vector<std::string>{"pair_marks"}));
  EXPECT_EQ(optional_of(described<kvisl::PolishSettings>()), (std::vector<std::string>{"budget_ms"}));
  // At this level every key has to be present; among the groups inside, EngineSettings and
  // PolishSettings each allow a single absent key, as checked just above.
  EXPECT_TRUE(optional_of(described<kvisl::KvislSettings>()).empty());
  EXPECT_TRUE(optional_of(described<kvisl::TextSettings>()).empty());
  // tier: present, possibly null.
  const NamedType engine = described<kvisl::EngineSettings>();
  // Field 1 of EngineSettings is `tier`. The "?" allows null, while the list of optional keys
  // above holds only `pair_marks`, so `tier` itself has to be there.
  EXPECT_EQ(notation(*engine.shape.record->fields.at(1).type), "`ModelTier`?");

  const NamedType settings = described<AppSettings>();
  // Looks a field up by name and not by position, so settings may be added or moved without
  // disturbing these checks. A name that is not found matches none of the expected texts.
  auto type_of = [&](std::string_view name) {
    for (const auto& f : settings.shape.record->fields)
      if (f.name == name) return notation(*f.type);
    return std::string();
  };
  // A map is written in braces as key and value type. It is described in place, while its value is
  // a reference to the registered ShortcutBinding.
  EXPECT_EQ(type_of("bindings"), "{text: `ShortcutBinding`}");
  // In contrast to `bindings`, this field refers to a named type of its own and is not spelled out
  // as a map.
  EXPECT_EQ(type_of("post_process_api_keys"), "`SecretMap`");
  EXPECT_EQ(type_of("history_limit"), "usize");
  // The "?" says that null is a valid value, here for a 16-bit unsigned number and below for a
  // text.
  EXPECT_EQ(type_of("selected_channel"), "u16?");
  EXPECT_EQ(type_of("transcribe_gpu_device"), "text?");
  EXPECT_EQ(type_of("kvisl"), "`KvislSettings`");
}

}  // namespace
}  // namespace vimse::bindings
