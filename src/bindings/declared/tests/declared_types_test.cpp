// The page types as their own declarations describe them: what the writers write agrees with the
// description, and the edge cases of the wire shapes hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings/describe.hpp"
#include "commands/audio/audio_commands.hpp"
#include "env/mic_probe.hpp"
#include "json.hpp"
#include "kvisl/dict_store/entries.hpp"
#include "kvisl/kalender/kalender_json.hpp"
#include "kvisl/konto/errors.hpp"
#include "kvisl/konto/mod.hpp"
#include "kvisl/konto/store.hpp"
#include "kvisl/latency/summary_json.hpp"
#include "kvisl/mcp/access.hpp"
#include "kvisl/mcp/state.hpp"
#include "kvisl/mcp/team_cache.hpp"
#include "kvisl/mote/detail.hpp"
#include "kvisl/mote/feedback.hpp"
#include "kvisl/mote/folders.hpp"
#include "kvisl/mote/referat/record.hpp"
#include "kvisl/mote/store.hpp"
#include "kvisl/mote/transcript_view.hpp"
#include "kvisl/notat/store.hpp"
#include "kvisl/oppdatering/status.hpp"
#include "kvisl/product_settings/settings_json.hpp"
#include "kvisl/product_settings/text_settings_json.hpp"
#include "managers/history/history_entry.hpp"
#include "managers/model/model_info_json.hpp"
#include "settings/settings_json.hpp"
#include "shortcut/shortcut_service.hpp"

namespace vimse::bindings {
namespace {

// The named description of T, registered into a fresh collection.
template <class T>
NamedType described() {
  // The collection is local, so the description is looked up by the reference that describe
  // returns and copied out before the collection goes away.
  TypeCollection c;
  TypeExpr ref = describe<T>(c);
  const NamedType* type = c.find(ref.ref);
  // ADD_FAILURE records the failure and lets the function run on; ASSERT_* cannot be used here,
  // since it needs a function that returns void. The caller then gets an empty NamedType.
  if (type == nullptr) ADD_FAILURE() << "not registered: " << ref.ref.name;
  return type ? *type : NamedType{};
}

// Needs a JSON object. The keys keep the order in which the object holds them, and that order
// matters: callers compare whole vectors, so two swapped keys fail the test.
std::vector<std::string> keys_of(const base::json::Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.as_object()) out.push_back(m.key);
  return out;
}

// The wire names of the fields that travel, in described order.
std::vector<std::string> travelling_fields(const NamedType& type) {
  // A field without a type is part of the description but never goes on the wire, so it is left
  // out here; Punkt's seg and vindu are two such fields. A type that is not a record gives an
  // empty list.
  std::vector<std::string> out;
  if (type.shape.record)
    for (const auto& f : type.shape.record->fields)
      if (f.type) out.push_back(f.name);
  return out;
}

// Writes a default-constructed R and compares its keys with the fields that travel. R must
// therefore be default-constructible, and its writer must write a key even when the value is
// unset: a key dropped for null would be missing from the left side. Only names and order are
// compared, not the types of the values.
template <class R>
void expect_record_conforms() {
  const NamedType type = described<R>();
  // ASSERT returns from this helper only, not from the test that called it, so the remaining types
  // in the list are still checked. The type's name in the message tells which one failed.
  ASSERT_TRUE(type.shape.record) << type.name;
  EXPECT_EQ(keys_of(base::json::write(R{})), travelling_fields(type)) << type.name;
}

// Walks the writer's own variant table, writes each value and compares the texts with the
// described names in order. Each value must be written as a bare string, so an enumeration whose
// values carry data does not fit here; such shapes have their rows in WireShapes.
template <class E>
void expect_enum_conforms() {
  const NamedType type = described<E>();
  ASSERT_TRUE(type.shape.enumeration) << type.name;
  std::vector<std::string> written, names;
  for (const auto& v : base::json::EnumDesc<E>::variants) written.push_back(base::json::write(v.value).as_string());
  for (const auto& v : type.shape.enumeration->variants) names.push_back(v.name);
  EXPECT_EQ(written, names) << type.name;
}

// The list is kept by hand: a new page type is covered once it has a line here.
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
  expect_record_conforms<kvisl::mote::referat::Referat>();
  expect_record_conforms<kvisl::mote::referat::Punkt>();
  expect_record_conforms<kvisl::mote::referat::Logg>();
  expect_record_conforms<kvisl::mote::referat::Seksjon>();
  expect_record_conforms<kvisl::mote::referat::Linje>();
  expect_record_conforms<kvisl::mote::referat::Steg>();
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

// This compares the writer's table with the description, so it passes when both are reordered
// together. Where the order itself matters, OrderOfProvidersAndWideKinds and SettingsShapes pin it
// by literal names.
TEST(DeclaredTypes, EnumerationsWriteExactlyTheirDescribedNames) {
  expect_enum_conforms<PermissionAccess>();
  expect_enum_conforms<kvisl::mote::Vei>();
  expect_enum_conforms<kvisl::mote::Verdi>();
  expect_enum_conforms<kvisl::mote::referat::Typ>();
  expect_enum_conforms<kvisl::mote::referat::QuoteStatus>();
  expect_enum_conforms<kvisl::mote::referat::Motor>();
  expect_enum_conforms<kvisl::konto::AuthProvider>();
  expect_enum_conforms<kvisl::konto::AuthError>();
  expect_enum_conforms<kvisl::oppdatering::Tilstand>();
  expect_enum_conforms<kvisl::kalender::Leverandor>();
  expect_enum_conforms<kvisl::kalender::KalenderFeil>();
  expect_enum_conforms<kvisl::KvislDictKind>();
  expect_enum_conforms<kvisl::KvislDictSource>();
}

// Fixed values, so a change in how identifiers are computed fails here even when descriptions and
// writers still agree with each other. The first number is above 9223372036854775807, the largest
// signed 64-bit value, and needs the unsigned suffix.
TEST(DeclaredTypes, GoldenIdentifiers) {
  EXPECT_EQ(type_id<history::HistoryEntry>().hash, 15692078129576033559ull);
  EXPECT_EQ(type_id<kvisl::mote::MoteDetalj>().hash, 4134835337862692138ull);
  EXPECT_EQ(described<kvisl::mote::MoteDetalj>().module(), "vimse_app_lib::kvisl::mote");
}

// One row per wire shape: the value and the JSON text its writer gives.
TEST(DeclaredTypes, WireShapes) {
  using base::json::to_string;
  // An entry without a correction still carries its three correction keys, each with null.
  // Substrings are searched for, so the entry's other keys are free to change without breaking
  // this check.
  history::HistoryEntry entry;
  const std::string written = to_string(entry);
  for (const char* key : {"\"corrected_text\":null", "\"corrected_at\":null", "\"correction_source\":null"})
    EXPECT_NE(written.find(key), std::string::npos) << key;

  // Both sides are plain text, so key order and number formatting count as well as the values.
  struct Row {
    std::string written, expected;
  };
  // The 0 in miss and none is only a filler: those two kinds are written as bare strings, and only
  // Ms writes its number, 12.5 giving {"ms":12.5}.
  kvisl::Percentile ms{kvisl::Percentile::Kind::Ms, 12.5}, miss{kvisl::Percentile::Kind::Miss, 0},
      none{kvisl::Percentile::Kind::NoData, 0};
  // Two ways of marking a variant meet here. ModelSource wraps the data in an object under the
  // variant's name, or writes the name alone when there is no data, as for Local. Status puts its
  // mark inside the object under "steg", beside the data: Skriver{40} gives "steg":"skriver" and
  // "prosent":40, while Ferdig has the mark alone.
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
  // EXPECT rather than ASSERT, so one wrong row does not hide the ones after it.
  for (const auto& row : rows) EXPECT_EQ(row.written, row.expected);
}

TEST(DeclaredTypes, OldFilesWithoutTheLaterKeysStillRead) {
  // Just the five required keys. The keys left out must read as defaults, not as errors: tider
  // stays empty and tale_vei becomes lokal.
  auto meta = base::json::from_str<kvisl::mote::MoteMeta>(
      R"({"id":"m1","tittel":"T","startet":1,"varighet_s":2.5,"status":{"steg":"ferdig"}})");
  // Has to stop the test on failure, since the next lines dereference the result.
  ASSERT_TRUE(meta.has_value());
  EXPECT_FALSE(meta->tider.has_value());
  EXPECT_EQ(meta->tale_vei, kvisl::mote::Vei::lokal);
  // The five first keys stay required.
  EXPECT_FALSE(base::json::from_str<kvisl::mote::MoteMeta>(R"({"id":"m1","tittel":"T","startet":1,"varighet_s":2.5})")
                   .has_value());

  // Logg has no optional keys, as checked further down, so the nested object must be complete.
  // Writing a default Logg gives every key and keeps this text valid when Logg gains a field.
  const std::string logg = base::json::to_string(kvisl::mote::referat::Logg{});
  auto referat = base::json::from_str<kvisl::mote::referat::Referat>(
      R"({"sammendrag":"","beslutninger":[],"oppgaver":[],"poeng":[],"logg":)" + logg + "}");
  ASSERT_TRUE(referat.has_value());
  // A report from before the key existed reads as layout number 0.
  EXPECT_EQ(referat->oppsett, 0u);

  // Optional exactly where the description says so.
  auto optional_names = [](const NamedType& type) {
    // Reads shape.record without a check, so it may only be given record types.
    std::vector<std::string> out;
    for (const auto& f : type.shape.record->fields)
      if (f.optional) out.push_back(f.name);
    return out;
  };
  // The names come in described order, so moving an optional field fails here too, not just adding
  // or removing one.
  EXPECT_EQ(optional_names(described<kvisl::mote::MoteMeta>()),
            (std::vector<std::string>{"deltakere", "systemlyd", "behold_lyd", "lyd_slettet", "tider", "mappe",
                                      "tale_vei", "referat_vei", "nytt_forsok"}));
  EXPECT_EQ(optional_names(described<kvisl::mote::referat::Referat>()),
            (std::vector<std::string>{"tldr", "kort", "seksjoner", "besluttet", "neste_steg", "apne", "oppsett",
                                      "motor"}));
  // An empty list means that every key is required. Required is not the same as non-null:
  // HistoryEntry's correction keys may hold null, as WireShapes shows, yet none of them is
  // described as optional.
  EXPECT_TRUE(optional_names(described<kvisl::mote::referat::Logg>()).empty());
  EXPECT_TRUE(optional_names(described<kvisl::KvislDictEntry>()).empty());
  EXPECT_TRUE(optional_names(described<history::HistoryEntry>()).empty());
}

TEST(DeclaredTypes, PunktListsSegAndVinduWithoutEverWritingThem) {
  const NamedType punkt = described<kvisl::mote::referat::Punkt>();
  // Stops the test unless there are exactly 11 fields, which makes the indexes 9 and 10 below
  // valid.
  ASSERT_EQ(punkt.shape.record->fields.size(), 11u);
  EXPECT_EQ(punkt.shape.record->fields[9].name, "seg");
  EXPECT_EQ(punkt.shape.record->fields[10].name, "vindu");
  // The missing type is what marks a field as listed but not written; travelling_fields relies on
  // the same mark.
  EXPECT_FALSE(punkt.shape.record->fields[9].type || punkt.shape.record->fields[10].type);
  kvisl::mote::referat::Punkt p;
  p.source_segment = 3;
  const std::string written = base::json::to_string(p);
  // The closing quote is part of the search because the bare letters would also match inside a
  // longer name such as source_segment.
  EXPECT_EQ(written.find("seg\""), std::string::npos);
  EXPECT_EQ(written.find("vindu"), std::string::npos);
}

TEST(DeclaredTypes, OrderOfProvidersAndWideKinds) {
  auto names = [](const NamedType& type) {
    std::vector<std::string> out;
    for (const auto& v : type.shape.enumeration->variants) out.push_back(v.name);
    return out;
  };
  // The first name is pinned separately for each list because the two begin differently: microsoft
  // for calendars, google for sign-in.
  EXPECT_EQ(names(described<kvisl::kalender::Leverandor>()).front(), "microsoft");
  EXPECT_EQ(names(described<kvisl::konto::AuthProvider>()).front(), "google");
  EXPECT_EQ(names(described<kvisl::kalender::KalenderFeil>()).size(), 12u);

  const NamedType logg = described<kvisl::mote::referat::Logg>();
  auto kind_of = [&](std::string_view name) {
    // An unknown name falls through to Bool, which none of the checks below expects, so a renamed
    // field fails instead of passing unnoticed.
    for (const auto& f : logg.shape.record->fields)
      if (f.name == name) return f.type->primitive;
    return Primitive::Bool;
  };
  // JSON has a single number type, so these widths live only in the description; the written text
  // could not show a mix-up between usize and u64.
  EXPECT_EQ(kind_of("blokker"), Primitive::usize);
  EXPECT_EQ(kind_of("sky_inn_tokens"), Primitive::u64);
  EXPECT_EQ(kind_of("map_s"), Primitive::f64);

  const NamedType percentile = described<kvisl::BucketSummary>();
  TypeCollection c;
  // Percentile is never described directly here. It must land in the collection because
  // LatencySummary reaches it, and it is then found by its bare name.
  describe<kvisl::LatencySummary>(c);
  const NamedType* p = c.find("Percentile");
  ASSERT_NE(p, nullptr);
  // Guards the index 2 below. The third variant is the one that carries a number, the "ms" form.
  ASSERT_EQ(p->shape.enumeration->variants.size(), 3u);
  EXPECT_EQ(p->shape.enumeration->variants[2].fields.at(0).type->primitive, Primitive::f64);
  // A field of a named type holds a reference and not a copy of the shape; notation shows the
  // reference as the name in backquotes.
  EXPECT_EQ(notation(percentile.shape.record->fields.at(4).type.value()), "`Percentile`");
}

template <class T>
std::size_t registered_count() {
  // Describes T twice into the same collection. The second call must give an equal reference and
  // leave the collection as it was, which lets several commands ask for the same type without
  // duplicates. The count is taken after the first call.
  TypeCollection c;
  const TypeExpr first = describe<T>(c);
  const std::size_t size = c.size();
  // A real copy is needed, since the second describe works on c itself.
  const TypeCollection before = c;
  EXPECT_EQ(describe<T>(c), first);
  EXPECT_EQ(c, before) << "registering again changed the collection";
  return size;
}

TEST(DeclaredTypes, RegistrationFillsTheCollectionWithWhatATypeReaches) {
  // The count includes the type itself: SlikSkriverDu gives 2, itself and one more, and a count of
  // 1 means that it names no other type. A new named type inside KvislSettings raises that count,
  // and also the one for AppSettings, which reaches KvislSettings through its kvisl field.
  EXPECT_EQ(registered_count<AppSettings>(), 50u);
  EXPECT_EQ(registered_count<kvisl::KvislSettings>(), 28u);
  EXPECT_EQ(registered_count<kvisl::SlikSkriverDu>(), 2u);
  EXPECT_EQ(registered_count<kvisl::CategoryOverride>(), 3u);
  // The eight types that commands ask for alone.
  EXPECT_EQ(registered_count<ShortcutActivation>(), 1u);
  EXPECT_EQ(registered_count<PostProcessApiFormat>(), 1u);
  EXPECT_EQ(registered_count<LLMPrompt>(), 1u);
  EXPECT_EQ(registered_count<VadBackend>(), 1u);
  EXPECT_EQ(registered_count<ChineseScript>(), 1u);
  EXPECT_EQ(registered_count<TranscribeAcceleratorSetting>(), 1u);
  EXPECT_EQ(registered_count<LogLevel>(), 1u);
  EXPECT_EQ(registered_count<ModelUnloadTimeout>(), 1u);

  // The text settings' shape alone registers the twelve types it is made of, not itself.
  TypeCollection c;
  // shape_of returns the record itself where describe returns a reference to a name, so the outer
  // type gets no entry of its own.
  const TypeExpr shape = shape_of<kvisl::TextSettings>(c);
  EXPECT_EQ(shape.kind, TypeExpr::Kind::Record);
  EXPECT_EQ(c.size(), 12u);
  EXPECT_EQ(c.find("TextSettings"), nullptr);
  EXPECT_EQ(c.find("SlikSkriverDu"), nullptr);

  const NamedType overrides = described<kvisl::CategoryOverrides>();
  // Seven fields that all refer to the one CategoryOverride type, so a change to that type applies
  // to each of them.
  ASSERT_EQ(overrides.shape.record->fields.size(), 7u);
  for (const auto& f : overrides.shape.record->fields) EXPECT_EQ(notation(*f.type), "`CategoryOverride`") << f.name;
}

TEST(DeclaredTypes, SettingsWritersWriteTheDescribedKeys) {
  // The two settings roots have writers of their own that return text, so the text is parsed back
  // to get at its keys. The comparison relies on the parser keeping the keys in written order.
  auto described_keys = [](const NamedType& type) { return travelling_fields(type); };
  auto parsed_keys = [](const std::string& text) { return keys_of(*base::json::parse(text)); };
  EXPECT_EQ(parsed_keys(settings_to_pages_json(AppSettings{})), described_keys(described<AppSettings>()));
  EXPECT_EQ(parsed_keys(kvisl::kvisl_settings_to_json(kvisl::KvislSettings{})),
            described_keys(described<kvisl::KvislSettings>()));
  // From here on the types go through the shared JSON writer, so the two general helpers serve.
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

TEST(DeclaredTypes, SettingsShapes) {
  auto names = [](const NamedType& type) {
    std::vector<std::string> out;
    for (const auto& v : type.shape.enumeration->variants) out.push_back(v.name);
    return out;
  };
  // Positions and whole lists are spelled out here because the conformance checks only compare
  // writer and description, and would accept a change made to both.
  EXPECT_EQ(names(described<PasteMethod>()).at(2), "none");
  EXPECT_EQ(names(described<LogLevel>()), (std::vector<std::string>{"trace", "debug", "info", "warn", "error"}));
  EXPECT_EQ(names(described<ModelUnloadTimeout>()).back(), "sec15");
  EXPECT_EQ(names(described<KeyboardImplementation>()).front(), "global_shortcut");
  EXPECT_EQ(names(described<kvisl::TextLevel>()), (std::vector<std::string>{"l1", "l2", "l3", "l4"}));
  EXPECT_EQ(names(described<kvisl::ProcessingMode>()), (std::vector<std::string>{"local"}));

  // A provider without its optional members reads; one without base_url does not.
  EXPECT_TRUE(base::json::from_str<PostProcessProvider>(R"({"id":"x","label":"X","base_url":"https://x"})").has_value());
  EXPECT_FALSE(base::json::from_str<PostProcessProvider>(R"({"id":"x","label":"X"})").has_value());

  auto optional_of = [](const NamedType& type) {
    std::vector<std::string> out;
    for (const auto& f : type.shape.record->fields)
      if (f.optional) out.push_back(f.name);
    return out;
  };
  EXPECT_EQ(optional_of(described<PostProcessProvider>()),
            (std::vector<std::string>{"allow_base_url_edit", "models_endpoint", "supports_structured_output", "api_format"}));
  // A count stands in for the names, since the list is long; adding an optional setting means
  // raising it.
  EXPECT_EQ(optional_of(described<AppSettings>()).size(), 66u);
  EXPECT_EQ(optional_of(described<kvisl::EngineSettings>()), (std::vector<std::string>{"pair_marks"}));
  EXPECT_EQ(optional_of(described<kvisl::PolishSettings>()), (std::vector<std::string>{"budget_ms"}));
  // All keys of these two are described as required, while the nested EngineSettings and
  // PolishSettings each have one that may be left out.
  EXPECT_TRUE(optional_of(described<kvisl::KvislSettings>()).empty());
  EXPECT_TRUE(optional_of(described<kvisl::TextSettings>()).empty());
  // tier: present, possibly null.
  const NamedType engine = described<kvisl::EngineSettings>();
  // The question mark stands for a value that may be null. It is separate from the optional flag:
  // tier is absent from the optional names of EngineSettings above, so its key has to be there.
  EXPECT_EQ(notation(*engine.shape.record->fields.at(1).type), "`ModelTier`?");

  const NamedType settings = described<AppSettings>();
  // An unknown name gives an empty string, which matches no expected notation, so a removed
  // setting fails here.
  auto type_of = [&](std::string_view name) {
    for (const auto& f : settings.shape.record->fields)
      if (f.name == name) return notation(*f.type);
    return std::string();
  };
  // Braces show a map with its key type first, backquotes a named type, and a trailing question
  // mark a value that may be null.
  EXPECT_EQ(type_of("bindings"), "{text: `ShortcutBinding`}");
  EXPECT_EQ(type_of("post_process_api_keys"), "`SecretMap`");
  EXPECT_EQ(type_of("history_limit"), "usize");
  EXPECT_EQ(type_of("selected_channel"), "u16?");
  EXPECT_EQ(type_of("transcribe_gpu_device"), "text?");
  EXPECT_EQ(type_of("kvisl"), "`KvislSettings`");
}

}  // namespace
}  // namespace vimse::bindings
