/*
 * Builds type descriptions at run time from the compile-time tables of the header.
 * register_described reserves a type's id and then runs a shape callback, which for a declared
 * type ends in one of the three shape builders here. Those builders follow function pointers in
 * the tables, and these may register further types in the same collection before the outer one is
 * finished. The caller gets back a reference by id, while the full shape goes into the collection.
 */
#include "1_ground/bindings/describe.hpp"

#include <fmt/core.h>

#include "base/thread.hpp"

namespace vimse::bindings::detail {

namespace {

FieldDesc describe_field(TypeCollection& c, const FieldInfo& f) {
  FieldDesc out;
  out.name = std::string(f.name);
  out.doc = std::string(f.doc);
  // A missing type marks a field that does not travel, so its other settings are not read.
  if (!f.travels) return out;
  out.type = f.wire_kind ? TypeExpr::of(*f.wire_kind) : f.type(c);
  if (f.map_key) {
    TypeExpr* map = &*out.type;
    // An optional map is a Nullable around the map, so the key to replace sits one level further
    // in.
    if (map->kind == TypeExpr::Kind::Nullable) map = &map->items.at(0);
    if (map->kind != TypeExpr::Kind::Map) base::panic(fmt::format("`{}` has a map key but is no map", f.name));
    map->items.at(0) = f.map_key(c);
  }
  out.optional = f.optional;
  return out;
}

}  // namespace

std::vector<FieldDesc> describe_fields(TypeCollection& c, std::span<const FieldInfo> fields,
                                       std::span<const SkippedInfo> skipped) {
  std::vector<FieldDesc> out;
  for (const FieldInfo& f : fields) out.push_back(describe_field(c, f));
  for (const SkippedInfo& s : skipped) {
    FieldDesc field;
    field.name = std::string(s.name);
    field.doc = std::string(s.doc);
    // Indexes count places in the finished list, so they must ascend, as annotations_match
    // requires. With fields a, b and skipped x at 1, y at 2, the list becomes a, x, b and then a,
    // x, y, b. An index past the end appends.
    std::size_t at = s.index < out.size() ? s.index : out.size();
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::move(field));
  }
  return out;
}

TypeExpr record_shape(TypeCollection& c, std::string_view name, FieldsDescriber fields, const TypeId& id) {
  RecordShape shape;
  shape.name = std::string(name);
  auto [kind, described] = fields(c);
  shape.fields_kind = kind;
  shape.fields = std::move(described);
  shape.id = id;
  return TypeExpr::in_place(std::move(shape));
}

TypeExpr enum_shape(std::string_view name, std::span<const VariantInfo> variants, const TypeId& id) {
  EnumShape shape;
  shape.name = std::string(name);
  for (const VariantInfo& v : variants) {
    VariantShape variant;
    variant.name = std::string(v.name);
    variant.doc = std::string(v.doc);
    shape.variants.push_back(std::move(variant));
  }
  shape.id = id;
  return TypeExpr::in_place(std::move(shape));
}

TypeExpr union_shape(TypeCollection& c, std::string_view name, bool internal, std::string_view tag,
                     std::span<const VariantInfo> variants, const TypeId& id) {
  EnumShape shape;
  shape.name = std::string(name);
  if (internal) {
    shape.repr.kind = Representation::Kind::Internal;
    shape.repr.tag = std::string(tag);
  }
  for (const VariantInfo& alternative : variants) {
    VariantShape v;
    v.name = std::string(alternative.name);
    v.doc = std::string(alternative.doc);
    v.fields_kind = alternative.kind;
    if (alternative.kind == Fields::Named) {
      auto [kind, fields] = alternative.fields(c);
      v.fields_kind = kind;
      v.fields = std::move(fields);
    } else if (alternative.kind == Fields::Unnamed) {
      // A newtype alternative is a single field without a name.
      FieldDesc inner;
      inner.type = alternative.inner(c);
      v.fields.push_back(std::move(inner));
    }
    shape.variants.push_back(std::move(v));
  }
  shape.id = id;
  return TypeExpr::in_place(std::move(shape));
}

TypeExpr register_described(TypeCollection& c, const TypeId& id, std::string_view name, std::string_view doc,
                            std::string_view location, const std::function<TypeExpr(TypeCollection&)>& shape) {
  // This also holds for a placeholder, which ends the recursion when a type contains itself.
  if (c.contains(id)) return TypeExpr::reference(id);
  c.insert_placeholder(id);
  NamedType type;
  type.name = std::string(name);
  type.doc = std::string(doc);
  type.id = id;
  type.location = *parse_location(location);
  type.shape = shape(c);
  c.finish(std::move(type));
  return TypeExpr::reference(id);
}

}  // namespace vimse::bindings::detail
