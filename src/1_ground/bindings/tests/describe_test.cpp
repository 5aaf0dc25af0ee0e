/*
 * Checks the type model that register_type builds from the JSON declarations. Each test fills a
 * fresh collection, follows the returned reference to its entry through `registered`, and compares
 * the entry's shape with what the declaration says. The later tests also write real values with
 * the JSON writer and compare their keys with the described names, which ties the description to
 * what travels. The wire-kind rules are checked while compiling, before any test runs.
 */
#include "1_ground/bindings/describe.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures.hpp"

// Records whose writer leaves fields out, and declarations whose wire kinds do not fit.
namespace fixture {
// Reading and writing differ for two of its members, so it shows which side the description
// follows. Members are filled by position in the test below, so their order matters.
struct Written {
  std::string id;
  std::optional<std::string> note;  // required to read, left out when empty
  std::string legacy;               // read from old stores, never written
  std::uint64_t size = 0;
};
// One declaration per wire kind under test.
template <int N>
struct Kinded {
  // N does not touch the members; it only makes each Kinded<N> a type of its own, so that each can
  // carry its own declaration with one annotated member.
  std::uint32_t count = 0;
  std::int64_t offset = 0;
  std::uint64_t bytes = 0;
  bool flag = false;
};
}  // namespace fixture

// This stands at global scope because a specialisation with a qualified name has to be declared in
// a namespace that encloses base::json; inside `fixture` it would not compile.
template <>
struct base::json::RecordDesc<fixture::Written> {
  static constexpr std::string_view name = "Written";
  static constexpr std::string_view location = "src/bindings/tests/describe_test:20:1";
  // The member is a std::uint64_t and would be described as u64; the annotation, matched by the
  // field's name, turns it into usize.
  static constexpr std::array kinds = {vimse::bindings::wire_kind("size", vimse::bindings::Primitive::usize)};
  static constexpr auto fields = field_list(
      field("id", &fixture::Written::id), field("note", &fixture::Written::note, Presence::Required, Emit::SkipIfNone),
      field("legacy", &fixture::Written::legacy, Presence::Default, Emit::Never), field("size", &fixture::Written::size));
};

// Declares Kinded<N> with MEMBER annotated as KIND. #MEMBER turns the argument into the field's
// name, so it has to be spelled like one of the four fields listed here. The other three fields
// keep the kinds of their C++ types.
#define KV_KINDED(N, MEMBER, KIND)                                                                      \
  template <>                                                                                           \
  struct base::json::RecordDesc<fixture::Kinded<N>> {                                                   \
    static constexpr std::string_view name = "Kinded";                                                  \
    static constexpr std::string_view location = "src/bindings/tests/describe_test:40:1";               \
    static constexpr std::array kinds = {vimse::bindings::wire_kind(#MEMBER, vimse::bindings::Primitive::KIND)}; \
    static constexpr auto fields = field_list(                                                     \
        field("count", &fixture::Kinded<N>::count), field("offset", &fixture::Kinded<N>::offset),        \
        field("bytes", &fixture::Kinded<N>::bytes), field("flag", &fixture::Kinded<N>::flag));           \
  };
// Numbers 0 to 2 fit their member and 3 to 7 do not. Kinded<4>, for example, calls the
// std::uint32_t `count` a usize. The assertions below refer to these numbers, so a renumbered line
// needs its assertion changed too.
KV_KINDED(0, bytes, usize)
KV_KINDED(1, offset, isize)
KV_KINDED(2, count, u32)
KV_KINDED(3, count, String)
KV_KINDED(4, count, usize)
KV_KINDED(5, offset, usize)
KV_KINDED(6, bytes, i64)
KV_KINDED(7, flag, u8)
#undef KV_KINDED

namespace vimse::bindings {
namespace {

// A wire kind that does not fit its member fails the declaration's check, which
// register_type and shape_of assert: such a declaration does not compile.
static_assert(detail::annotations_match<fixture::Kinded<0>>(), "u64 may be described as usize");
// The signed counterpart of the first case: the pointer-sized kinds go with the 64-bit members of
// the same signedness.
static_assert(detail::annotations_match<fixture::Kinded<1>>(), "i64 may be described as isize");
static_assert(detail::annotations_match<fixture::Kinded<2>>(), "a member's own kind");
// The misfits are put to the predicate directly, because registering such a type would stop the
// build instead of giving a result to test.
static_assert(!detail::annotations_match<fixture::Kinded<3>>(), "an integer is never text");
// Width counts as well as sign: usize is accepted for the 64-bit `bytes` but not for the 32-bit
// `count`.
static_assert(!detail::annotations_match<fixture::Kinded<4>>(), "u32 is not usize");
static_assert(!detail::annotations_match<fixture::Kinded<5>>(), "signed is not unsigned");
static_assert(!detail::annotations_match<fixture::Kinded<6>>(), "unsigned is not signed");
static_assert(!detail::annotations_match<fixture::Kinded<7>>(), "a bool is no integer");

// Follows a reference to its entry. The result points into the collection, so the collection has
// to outlive it.
const NamedType& registered(const TypeCollection& c, const TypeExpr& ref) {
  EXPECT_EQ(ref.kind, TypeExpr::Kind::Reference);
  const NamedType* t = c.find(ref.ref);
  EXPECT_NE(t, nullptr) << ref.ref.name;
  return *t;
}

// Lists names in description order. A field without a type is one that does not travel;
// with_skipped = false drops it, leaving the keys a written value should have.
std::vector<std::string> field_names(const std::vector<FieldDesc>& fields, bool with_skipped = true) {
  std::vector<std::string> out;
  for (const auto& f : fields)
    if (with_skipped || f.type) out.push_back(f.name);
  return out;
}

// The keys are taken in the order the object holds them, so comparing the result also checks the
// writer's order.
std::vector<std::string> keys(const base::json::Value& v) {
  std::vector<std::string> out;
  for (const auto& m : v.as_object()) out.push_back(m.key);
  return out;
}

// The entry takes its name from the declaration, not from the C++ type: `Entry` is registered as
// `HistoryEntry`.
TEST(Describe, RecordFromItsJsonDeclaration) {
  TypeCollection c;
  const NamedType& t = registered(c, register_type<fixture::Entry>(c));
  EXPECT_EQ(t.name, "HistoryEntry");
  EXPECT_EQ(t.doc, "");
  // The module is derived from the declared location. `src/managers/history:77:48` loses its
  // leading `src` and the two numbers, the slashes become `::`, and the crate name goes in front.
  EXPECT_EQ(t.module(), "vimse_app_lib::managers::history");
  EXPECT_EQ(t.id.hash, 0xd9c575eb2d0e3d17ULL);
  ASSERT_EQ(t.shape.kind, TypeExpr::Kind::Record);
  const RecordShape& r = *t.shape.record;
  EXPECT_EQ(r.id, t.id);
  EXPECT_EQ(r.fields_kind, Fields::Named);
  EXPECT_FALSE(r.tag);
  EXPECT_EQ(field_names(r.fields), (std::vector<std::string>{"id", "file_name", "saved", "corrected_text"}));
  EXPECT_EQ(*r.fields[0].type, TypeExpr::of(Primitive::i64));
  EXPECT_EQ(*r.fields[1].type, TypeExpr::of(Primitive::String));
  EXPECT_EQ(*r.fields[2].type, TypeExpr::of(Primitive::Bool));
  // std::optional becomes a nullable type; whether the key may be missing is a separate flag,
  // tested at the end.
  EXPECT_EQ(*r.fields[3].type, TypeExpr::nullable(TypeExpr::of(Primitive::String)));
  EXPECT_EQ(r.fields[3].doc, " The owner's own version of the text;\n `None` until he corrects it.");
  EXPECT_EQ(r.fields[0].doc, "");
  // A nullable field is not an optional one: the key is always written.
  for (const auto& f : r.fields) EXPECT_FALSE(f.optional) << f.name;
}

TEST(Describe, RegisteringAgainChangesNothing) {
  TypeCollection c;
  TypeExpr first = register_type<fixture::TranscriptionJob>(c);
  // A full copy, so that the comparison below covers the contents of the entries and not just
  // their number.
  TypeCollection before = c;
  EXPECT_EQ(c.size(), 2u);  // the job and its status
  EXPECT_EQ(register_type<fixture::TranscriptionJob>(c), first);
  // The status was already registered through the job's field, so asking for it directly adds
  // nothing either.
  register_type<fixture::TranscriptionJobStatus>(c);
  EXPECT_EQ(c, before);

  // The first registration wins: an entry already there is returned, never rebuilt.
  TypeCollection seeded;
  NamedType stand_in;
  stand_in.name = "TranscriptionJob";
  stand_in.id = type_id<fixture::TranscriptionJob>();
  stand_in.doc = "first";
  // The entry is made by hand in two steps: its id is entered as a placeholder, then finished with
  // a recognisable doc.
  seeded.insert_placeholder(stand_in.id);
  seeded.finish(stand_in);
  register_type<fixture::TranscriptionJob>(seeded);
  // One entry, not two: registration stops at the id it finds and does not go on to the fields, or
  // the job's status would have been added.
  EXPECT_EQ(seeded.size(), 1u);
  EXPECT_EQ(seeded.find(stand_in.id)->doc, "first");
}

// Pair reaches Entry through a plain member and through a vector. Both lead to one entry, so the
// collection holds two: Pair and Entry.
TEST(Describe, SharedTypeIsOneEntryWithOneIdentity) {
  TypeCollection c;
  const NamedType& pair = registered(c, register_type<fixture::Pair>(c));
  EXPECT_EQ(c.size(), 2u);
  const auto& fields = pair.shape.record->fields;
  TypeExpr entry = TypeExpr::reference(type_id<fixture::Entry>());
  EXPECT_EQ(*fields[0].type, entry);
  EXPECT_EQ(*fields[1].type, TypeExpr::list(entry));
  EXPECT_EQ(*fields[2].type, TypeExpr::map(TypeExpr::of(Primitive::String), TypeExpr::of(Primitive::u16)));
  // Every member of a record whose members all default is optional.
  for (const auto& f : fields) EXPECT_TRUE(f.optional) << f.name;
}

// While Tree is being described, its `children` ask for Tree again. The placeholder entered
// beforehand answers with a reference, which ends the recursion. Once registration returns, the
// entry has to be finished and no placeholder may be left.
TEST(Describe, SelfReferenceFindsThePlaceholder) {
  TypeCollection c;
  const NamedType& tree = registered(c, register_type<fixture::Tree>(c));
  EXPECT_EQ(c.size(), 1u);
  EXPECT_FALSE(c.is_placeholder(tree.id));
  EXPECT_EQ(*tree.shape.record->fields[1].type, TypeExpr::list(TypeExpr::reference(tree.id)));
}

TEST(Describe, SkippedFieldsWireKindsAndOptionalFields) {
  TypeCollection c;
  const NamedType& counts = registered(c, register_type<fixture::Counts>(c));
  // A last part `mod` is dropped from the module: `src/kvisl/mote/referat/mod:100:10` gives a path
  // ending in `referat`.
  EXPECT_EQ(counts.module(), "vimse_app_lib::kvisl::mote::referat");
  const auto& f = counts.shape.record->fields;
  EXPECT_EQ(field_names(f), (std::vector<std::string>{"blocks", "window", "points", "limit"}));
  EXPECT_EQ(*f[0].type, TypeExpr::of(Primitive::usize));
  // The skipped field keeps its place and its doc in the description but has no type. It sits at
  // index 1, which moves `points` to 2 and `limit` to 3.
  EXPECT_FALSE(f[1].type);
  EXPECT_EQ(f[1].doc, " Never leaves the back end.");
  EXPECT_EQ(*f[2].type, TypeExpr::of(Primitive::u32));
  EXPECT_EQ(*f[3].type, TypeExpr::nullable(TypeExpr::of(Primitive::u64)));
  EXPECT_FALSE(f[0].optional);
  // `limit` is both nullable and optional: std::optional makes the value nullable, and
  // Presence::Default lets the key be absent. `blocks` has neither.
  EXPECT_TRUE(f[3].optional);

  const NamedType& phase_event = registered(c, register_type<fixture::StreamPhaseEvent>(c));
  const auto& pf = phase_event.shape.record->fields;
  EXPECT_FALSE(pf[0].optional);
  EXPECT_TRUE(pf[1].optional);
  EXPECT_EQ(pf[1].doc, " Present only when `phase` is `working`.");
}

TEST(Describe, WhatTheWriterLeavesOutIsOptionalOrDoesNotTravel) {
  TypeCollection c;
  const auto& f = registered(c, register_type<fixture::Written>(c)).shape.record->fields;
  ASSERT_EQ(field_names(f), (std::vector<std::string>{"id", "note", "legacy", "size"}));
  EXPECT_FALSE(f[0].optional);
  // Emit::SkipIfNone alone is enough: the field is Presence::Required for reading, yet a reader of
  // the output may find no key.
  EXPECT_TRUE(f[1].optional) << "left out when empty";
  EXPECT_EQ(*f[1].type, TypeExpr::nullable(TypeExpr::of(Primitive::String)));
  EXPECT_FALSE(f[2].type) << "never written";
  EXPECT_EQ(*f[3].type, TypeExpr::of(Primitive::usize));

  fixture::Written empty{"a", std::nullopt, "old", 1};
  // Of four members two are written: `note` is empty, and `legacy` stays out although it holds
  // "old".
  EXPECT_EQ(keys(base::json::write(empty)), (std::vector<std::string>{"id", "size"}));
}

TEST(Describe, EnumerationsAndUnions) {
  TypeCollection c;
  const NamedType& phase = registered(c, register_type<fixture::StreamPhase>(c));
  ASSERT_EQ(phase.shape.kind, TypeExpr::Kind::Enum);
  const EnumShape& pe = *phase.shape.enumeration;
  // A plain enumeration counts as externally tagged with unit variants, so its values travel as
  // bare names.
  EXPECT_EQ(pe.repr.kind, Representation::Kind::External);
  ASSERT_EQ(pe.variants.size(), 2u);
  EXPECT_EQ(pe.variants[0].name, "listening");
  EXPECT_EQ(pe.variants[0].doc, "");
  EXPECT_EQ(pe.variants[1].doc, " Finalising or post-processing: show a spinner.");
  EXPECT_EQ(pe.variants[1].fields_kind, Fields::Unit);

  const NamedType& history = registered(c, register_type<fixture::HistoryUpdatePayload>(c));
  const EnumShape& he = *history.shape.enumeration;
  EXPECT_EQ(he.repr.kind, Representation::Kind::Internal);
  EXPECT_EQ(he.repr.tag, "action");
  ASSERT_EQ(he.variants.size(), 4u);
  EXPECT_EQ(he.variants[0].name, "added");
  EXPECT_EQ(he.variants[0].fields_kind, Fields::Named);
  EXPECT_EQ(field_names(he.variants[0].fields), std::vector<std::string>{"entry"});
  EXPECT_EQ(*he.variants[0].fields[0].type, TypeExpr::reference(type_id<fixture::Entry>()));
  // Index 3 is `toggled`. The variants keep the order of the std::variant's alternatives, and the
  // fields of the alternative's record become the variant's own.
  EXPECT_EQ(*he.variants[3].fields[0].type, TypeExpr::of(Primitive::i64));
  EXPECT_TRUE(c.find(type_id<fixture::Entry>()));  // the entry record joined the collection

  const NamedType& status = registered(c, register_type<fixture::TranscriptionJobStatus>(c));
  const EnumShape& se = *status.shape.enumeration;
  EXPECT_EQ(se.repr.tag, "state");
  EXPECT_EQ(se.variants[0].fields_kind, Fields::Unit);
  EXPECT_EQ(se.variants[0].doc, " Waiting behind another job.");
  // `failed` has no doc in its declaration, which gives an empty text and not an error.
  EXPECT_EQ(se.variants[3].doc, "");

  const NamedType& percentile = registered(c, register_type<fixture::Percentile>(c));
  const EnumShape& pc = *percentile.shape.enumeration;
  EXPECT_EQ(pc.variants[0].fields_kind, Fields::Unit);
  EXPECT_EQ(pc.variants[2].fields_kind, Fields::Unnamed);
  ASSERT_EQ(pc.variants[2].fields.size(), 1u);
  // The alternative is a bare double and not a declared record, so it becomes one unnamed field.
  EXPECT_EQ(pc.variants[2].fields[0].name, "");
  EXPECT_EQ(*pc.variants[2].fields[0].type, TypeExpr::of(Primitive::f64));
}

// The types are registered as b::Twin, StreamPhase, a::Twin, but the collection sorts by name and
// then by hash. StreamPhase therefore comes first and the two Twins stand side by side. Which Twin
// leads depends on the hashes, so only their order is checked.
TEST(Describe, SameNameInTwoPlacesIsTwoNeighbouringEntries) {
  TypeCollection c;
  register_type<fixture::b::Twin>(c);
  register_type<fixture::StreamPhase>(c);
  register_type<fixture::a::Twin>(c);
  ASSERT_EQ(c.size(), 3u);
  auto it = c.entries().begin();
  EXPECT_EQ(it->first.name, "StreamPhase");
  ++it;
  TypeId first = it->first;
  ++it;
  TypeId second = it->first;
  EXPECT_EQ(first.name, "Twin");
  EXPECT_EQ(second.name, "Twin");
  EXPECT_LT(first.hash, second.hash);
}

// The writer and the description come from one declaration: the keys a real value is written with
// are exactly the described wire names, in order.
TEST(Describe, WrittenKeysAreTheDescribedKeysInOrder) {
  TypeCollection c;
  auto record_keys = [&](const TypeExpr& ref) {
    return field_names(registered(c, ref).shape.record->fields, /*with_skipped=*/false);
  };

  // `corrected_text` is empty here, yet its key is expected: without SkipIfNone an empty optional
  // is still written.
  fixture::Entry entry{7, "a.wav", true, std::nullopt};
  EXPECT_EQ(keys(base::json::write(entry)), record_keys(register_type<fixture::Entry>(c)));
  fixture::Counts counts{3, 4, 5};
  EXPECT_EQ(keys(base::json::write(counts)), record_keys(register_type<fixture::Counts>(c)));
  fixture::TranscriptionCompleteEvent done{fixture::TranscriptionOutcome::typed, 1.5, 0.25, "raw", "text"};
  EXPECT_EQ(keys(base::json::write(done)), record_keys(register_type<fixture::TranscriptionCompleteEvent>(c)));
  // `kind` has to be set. Left empty, the writer would drop its key while the description still
  // lists it, and the comparison would fail.
  fixture::StreamPhaseEvent working{fixture::StreamPhase::working, fixture::StreamWorkKind::polishing};
  EXPECT_EQ(keys(base::json::write(working)), record_keys(register_type<fixture::StreamPhaseEvent>(c)));
  fixture::Pair pair{entry, {entry}, {{"x", 1}}};
  EXPECT_EQ(keys(base::json::write(pair)), record_keys(register_type<fixture::Pair>(c)));

  // Internally tagged: the tag, then the variant's described fields.
  const EnumShape& history = *registered(c, register_type<fixture::HistoryUpdatePayload>(c)).shape.enumeration;
  // One value per alternative, in the variant's order, because the index i also picks the
  // described variant.
  std::vector<fixture::HistoryUpdatePayload> values = {fixture::Added{entry}, fixture::Updated{entry},
                                                       fixture::Deleted{1}, fixture::Toggled{2}};
  for (std::size_t i = 0; i < values.size(); ++i) {
    base::json::Value v = base::json::write(values[i]);
    // For Deleted{1} this gives `action`, then `id`, and the value under `action` has to be
    // `deleted`.
    std::vector<std::string> expected = {history.repr.tag};
    for (const auto& f : history.variants[i].fields) expected.push_back(f.name);
    EXPECT_EQ(keys(v), expected);
    EXPECT_EQ(v.find(history.repr.tag)->as_string(), history.variants[i].name);
  }

  // Unit variants travel as their described names.
  const EnumShape& outcome = *registered(c, register_type<fixture::TranscriptionOutcome>(c)).shape.enumeration;
  // In declaration order, so that outcomes[i] belongs to variants[i].
  fixture::TranscriptionOutcome outcomes[] = {fixture::TranscriptionOutcome::typed, fixture::TranscriptionOutcome::empty,
                                              fixture::TranscriptionOutcome::silent,
                                              fixture::TranscriptionOutcome::failed};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(base::json::write(outcomes[i]).as_string(), outcome.variants[i].name);

  // A newtype variant is an object with the variant's name as its single key.
  const EnumShape& percentile = *registered(c, register_type<fixture::Percentile>(c)).shape.enumeration;
  // 12.5 is held by the third alternative, so the object's only key is `ms`.
  EXPECT_EQ(keys(base::json::write(fixture::Percentile{12.5})), std::vector<std::string>{percentile.variants[2].name});
  // A unit variant of the same type is no object at all: Miss is written as the plain text `miss`.
  EXPECT_EQ(base::json::write(fixture::Percentile{fixture::Miss{}}).as_string(), percentile.variants[1].name);
}

}  // namespace
}  // namespace vimse::bindings
