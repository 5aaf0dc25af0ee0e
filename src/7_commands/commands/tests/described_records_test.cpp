// The records the page commands refer to, as the whole command table enters them into one type
// collection: each named type once, with one identity wherever commands reach it, and nothing
// described as a value of unknown shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "commands_fixture.hpp"
#include "5_desktop/shortcut/shortcut_service.hpp"

namespace vimse::commands {
namespace {

class DescribedRecords : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    testing::CommandsFixture::SetUp();
    list_ = table_->describe(types_);
  }

  bindings::TypeCollection types_;
  bindings::CommandList list_;

  std::vector<const bindings::NamedType*> named(std::string_view name) const {
    std::vector<const bindings::NamedType*> out;
    for (const auto& [id, entry] : types_.entries())
      if (id.name == name && entry) out.push_back(&*entry);
    return out;
  }
};

// Any or unknown anywhere inside a type expression.
bool holds_unknown_shape(const bindings::TypeExpr& t) {
  using Kind = bindings::TypeExpr::Kind;
  if (t.kind == Kind::Any || t.kind == Kind::Unknown) return true;
  for (const auto& item : t.items)
    if (holds_unknown_shape(item)) return true;
  auto fields_hold = [](const std::vector<bindings::FieldDesc>& fields) {
    for (const auto& f : fields)
      if (f.type && holds_unknown_shape(*f.type)) return true;
    return false;
  };
  if (t.record && fields_hold(t.record->fields)) return true;
  if (t.enumeration)
    for (const auto& v : t.enumeration->variants)
      if (fields_hold(v.fields)) return true;
  return false;
}

TEST_F(DescribedRecords, EveryTypeOnceWithOneIdentityAndNoneOfUnknownShape) {
  // No placeholder is left, and every name is entered once.
  std::vector<std::string> names;
  for (const auto& [id, entry] : types_.entries()) {
    ASSERT_TRUE(entry.has_value()) << id.name << " is still a placeholder";
    EXPECT_TRUE(names.empty() || names.back() != id.name) << id.name << " is entered twice";
    names.push_back(id.name);
    EXPECT_FALSE(holds_unknown_shape(entry->shape)) << id.name;
  }
  for (const auto& d : list_.commands()) {
    for (const auto& a : d.arguments) EXPECT_FALSE(holds_unknown_shape(a.type)) << d.name << " " << a.name;
    if (d.result.ok) {
      EXPECT_FALSE(holds_unknown_shape(*d.result.ok)) << d.name;
    }
    if (d.result.error) {
      EXPECT_FALSE(holds_unknown_shape(*d.result.error)) << d.name;
    }
  }

  // The binding answer: one entry, the same reference from both binding commands.
  ASSERT_EQ(named("BindingResponse").size(), 1u);
  const auto* change = list_.find("change_binding");
  const auto* reset = list_.find("reset_binding");
  ASSERT_TRUE(change && reset);
  EXPECT_EQ(change->result.ok->ref, bindings::type_id<BindingResponse>());
  EXPECT_EQ(reset->result.ok->ref, change->result.ok->ref);

  EXPECT_EQ(named("JsonValue").size(), 1u);
  EXPECT_EQ(named("GpuDeviceOption").size(), 1u);
}

}  // namespace
}  // namespace vimse::commands
