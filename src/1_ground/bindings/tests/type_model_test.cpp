/*
 * Pins the type model's text forms and identities to literal values: hashes, module paths, parsed
 * locations, collection order and catalogue notation. The hash cases pass through parse_location
 * first, so a parsing fault stops there and does not show up as a wrong hash. The collection tests
 * follow registration's two steps, a placeholder and then the finished description, and check what
 * lookups answer between them. Each test builds its own values, so no state is shared.
 */
#include "1_ground/bindings/type_model.hpp"

#include <gtest/gtest.h>

namespace vimse::bindings {
namespace {

TEST(TypeModel, IdentifiersAreFnv1aOfNameModuleAndPlace) {
  struct Case {
    std::string_view name;
    std::string_view location;
    std::uint64_t hash;
  };
  // Computed independently from "Name::module::path:line:column".
  const Case cases[] = {
      {"MoteDetalj", "src/kvisl/mote/mod:868:35", 0x3961e2d51e09bd2aULL},
      {"HistoryUpdatePayload", "src/managers/history:64:48", 0x7a9662542b9b5362ULL},
      {"HistoryEntry", "src/managers/history:77:48", 0xd9c575eb2d0e3d17ULL},
  };
  for (const auto& c : cases) {
    // A change to the separators, the module path or the number format fails here, even while
    // type_hash and make_type_id still agree with each other.
    auto location = parse_location(c.location);
    ASSERT_TRUE(location) << c.location;
    EXPECT_EQ(type_hash(c.name, *location), c.hash) << c.name;
    EXPECT_EQ(make_type_id(c.name, *location), (TypeId{std::string(c.name), c.hash}));
  }
  // One name in two places: two identities.
  EXPECT_NE(type_hash("Twin", *parse_location("src/kvisl/a:1:1")), type_hash("Twin", *parse_location("src/kvisl/b:1:1")));
}

TEST(TypeModel, ModulePathsFollowTheSourceTree) {
  EXPECT_EQ(module_path("src/kvisl/mote/mod"), "vimse_app_lib::kvisl::mote");
  EXPECT_EQ(module_path("src/managers/history"), "vimse_app_lib::managers::history");
  EXPECT_EQ(module_path("src/actions"), "vimse_app_lib::actions");
  EXPECT_EQ(module_path("src/kvisl/mod/inner"), "vimse_app_lib::kvisl::mod::inner");  // only a file stands for its folder
}

TEST(TypeModel, LocationsParseOnlyInTheirOneForm) {
  EXPECT_EQ(parse_location("src/kvisl/latency:973:65"), (Location{"src/kvisl/latency", 973, 65}));
  // The refused forms are too few colons, no file before the first colon, a line that is not
  // digits, an empty column, and text left over after the column's digits.
  for (std::string_view bad : {"", "src/x", "src/x:1", ":1:2", "src/x:a:2", "src/x:1:", "src/x:1:2x"})
    EXPECT_FALSE(parse_location(bad)) << bad;
}

TEST(TypeModel, CollectionOrdersByNameBytesThenHash) {
  TypeCollection c;
  auto finished = [&](std::string name, std::uint64_t hash) {
    NamedType t;
    t.name = name;
    t.id = {name, hash};
    c.insert_placeholder(t.id);
    c.finish(t);
  };
  finished("b", 2);
  finished("a", 9);
  finished("B", 1);  // capitals sort first: byte order
  finished("a", 3);
  // Strings compare their chars as unsigned, so 0xc3 ranks above the ASCII letters even where char
  // is signed.
  finished("\xc3\xa6", 1);  // a non-ASCII name sorts after every ASCII one
  std::vector<TypeId> order;
  for (const auto& [id, entry] : c.entries()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<TypeId>{{"B", 1}, {"a", 3}, {"a", 9}, {"b", 2}, {"\xc3\xa6", 1}}));
  // Two finished types are named a; the lookup by name walks upwards in hash and meets 3 before 9.
  EXPECT_EQ(c.find("a")->id.hash, 3u);
  EXPECT_EQ(c.find("missing"), nullptr);
}

TEST(TypeModel, PlaceholderUntilFinished) {
  TypeCollection c;
  TypeId id{"Tree", 7};
  c.insert_placeholder(id);
  // A placeholder counts as contained but has no description to give, so a null from find does not
  // prove that the key is unknown.
  EXPECT_TRUE(c.contains(id));
  EXPECT_TRUE(c.is_placeholder(id));
  EXPECT_EQ(c.find(id), nullptr);
  NamedType t;
  t.name = "Tree";
  t.id = id;
  c.finish(t);
  EXPECT_FALSE(c.is_placeholder(id));
  ASSERT_NE(c.find(id), nullptr);
  EXPECT_EQ(c.size(), 1u);
}

TEST(TypeModel, NotationMatchesTheCatalogue) {
  TypeId info{"ModelInfo", 1};
  struct Case {
    TypeExpr type;
    std::string_view text;
  };
  const Case cases[] = {
      {TypeExpr::of(Primitive::String), "text"},
      {TypeExpr::of(Primitive::f32), "f32"},
      {TypeExpr::of(Primitive::usize), "usize"},
      {TypeExpr::reference(info), "`ModelInfo`"},
      {TypeExpr::nullable(TypeExpr::reference(info)), "`ModelInfo`?"},
      {TypeExpr::list(TypeExpr::of(Primitive::String)), "[text]"},
      {TypeExpr::map(TypeExpr::of(Primitive::String), TypeExpr::of(Primitive::String)), "{text: text}"},
      {TypeExpr::tuple(), "()"},
      {TypeExpr::tuple({TypeExpr::of(Primitive::u8), TypeExpr::of(Primitive::Bool)}), "(u8, bool)"},
  };
  for (const auto& c : cases) EXPECT_EQ(notation(c.type), c.text);
}

}  // namespace
}  // namespace vimse::bindings
