#include "1_ground/catalog/kvisl_models.hpp"

#include <string>
#include <vector>

#include <fmt/core.h>

#include "1_ground/catalog/embedded.hpp"
#include "base/json.hpp"
#include "1_ground/product_settings/settings_json.hpp"
#include "base/poison.hpp"
#include "base/thread.hpp"

namespace vimse::catalog {

namespace {

struct KvislModelList {
  std::vector<KvislModel> models;
};

}  // namespace

}  // namespace vimse::catalog

namespace base::json {

template <>
struct RecordDesc<vimse::catalog::KvislModel> {
  using T = vimse::catalog::KvislModel;
  static constexpr std::string_view name = "KvislModel";
  static constexpr auto fields = field_list(
      field("id", &T::id), field("name", &T::name), field("description", &T::description), field("repo", &T::repo),
      field("revision", &T::revision), field("filename", &T::filename), field("bytes", &T::bytes),
      field("sha256", &T::sha256), field("tier", &T::tier), field("marks", &T::marks),
      field("accuracy", &T::accuracy), field("speed", &T::speed));
};

template <>
struct RecordDesc<vimse::catalog::KvislModelList> {
  using T = vimse::catalog::KvislModelList;
  static constexpr std::string_view name = "KvislModelList";
  static constexpr auto fields = field_list(field("models", &T::models));
};

}  // namespace base::json

namespace vimse::catalog {

namespace {

const std::vector<KvislModel>& list() {
  // The test build may give a list whose small test files pass the pins' size and digest checks as
  // the product's models.
  static const base::Result<std::vector<KvislModel>, std::string> parsed =
      parse_kvisl_models(document_text(embedded::kvisl_models_json(), "kvisl_models.json"));
  if (!parsed) base::panic(parsed.error());
  return *parsed;
}

// Holds a pointer to the id text of a list entry, which lives as long as the process. A holder
// that failed leaves the pointer whole, so a poisoned lock is used as it stands.
base::PoisonMutex<const std::string*>& override_slot() {
  static base::PoisonMutex<const std::string*> slot(nullptr);
  return slot;
}

}  // namespace

base::Result<std::vector<KvislModel>, std::string> parse_kvisl_models(std::string_view text) {
  auto parsed = base::json::from_str<KvislModelList>(text);
  if (!parsed) return base::err(fmt::format("catalog/kvisl_models.json is valid: {}", parsed.error().to_string()));
  return std::move(parsed->models);
}

std::span<const KvislModel> kvisl_models() { return list(); }

const KvislModel* find_kvisl_model(std::string_view id) {
  for (const KvislModel& m : list())
    if (m.id == id) return &m;
  return nullptr;
}

bool is_kvisl_model(std::string_view id) { return find_kvisl_model(id) != nullptr || id.starts_with(kKvislIdPrefix); }

std::optional<std::string_view> marks_model_for(std::string_view id) {
  const KvislModel* entry = find_kvisl_model(id);
  if (!entry || !entry->marks) return std::nullopt;
  if (auto over = marks_override()) return over;
  return std::string_view(*entry->marks);
}

base::Result<void, std::string> set_marks_override(std::string_view id) {
  const KvislModel* entry = find_kvisl_model(id);
  if (!entry) return base::err(fmt::format("{} is not a Kvisla model", id));
  *override_slot().lock() = &entry->id;
  return {};
}

std::optional<std::string_view> marks_override() {
  const std::string* id = *override_slot().lock();
  if (!id) return std::nullopt;
  return std::string_view(*id);
}

void clear_marks_override_for_tests() { *override_slot().lock() = nullptr; }

}  // namespace vimse::catalog
