/*
 * Describes the raw answer records to the JSON layer and reads a parsed value into Raa. Each
 * descriptor pairs JSON keys with the members they fill; reading starts at Raa, whose lists bring
 * in the four item descriptors. The keys must match those the answer schema in the prompt asks
 * for.
 */
#include "4_product/referat_sky/raa.hpp"

#include "base/json.hpp"

namespace sky = kvisl::referat::sky;

template <>
struct base::json::RecordDesc<sky::RaaBeslutning> {
  using T = sky::RaaBeslutning;
  static constexpr std::string_view name = "RaaBeslutning";
  // The order counts as well as the names, because a record may also arrive as an array read by
  // position: the first element is then «tekst», the last «linjer».
  static constexpr auto fields = field_list(field("tekst", &T::tekst), field("hvem", &T::hvem),
                                                 field("tidligere", &T::tidligere), field("linjer", &T::linjer));
};

template <>
struct base::json::RecordDesc<sky::RaaOppgave> {
  using T = sky::RaaOppgave;
  static constexpr std::string_view name = "RaaOppgave";
  static constexpr auto fields = field_list(field("tekst", &T::tekst), field("hvem", &T::hvem),
                                                 field("frist", &T::frist), field("linjer", &T::linjer));
};

template <>
struct base::json::RecordDesc<sky::RaaPunkt> {
  using T = sky::RaaPunkt;
  static constexpr std::string_view name = "RaaPunkt";
  static constexpr auto fields = field_list(field("tekst", &T::tekst), field("linjer", &T::linjer),
                                                 field("tema", &T::tema), field("under", &T::under));
};

template <>
struct base::json::RecordDesc<sky::RaaApen> {
  using T = sky::RaaApen;
  static constexpr std::string_view name = "RaaApen";
  static constexpr auto fields = field_list(field("tekst", &T::tekst), field("linjer", &T::linjer));
};

template <>
struct base::json::RecordDesc<sky::Raa> {
  using T = sky::Raa;
  static constexpr std::string_view name = "Raa";
  static constexpr auto fields = field_list(
      field("beslutninger", &T::beslutninger), field("oppgaver", &T::oppgaver),
      field("hovedpunkter", &T::hovedpunkter), field("apne_sporsmal", &T::apne_sporsmal),
      field("sammendrag", &T::sammendrag), field("tldr", &T::tldr));
};

namespace kvisl::referat::sky {

base::Result<Raa, std::string> read_raa(const base::json::Value& answer) {
  auto read = base::json::from_value<Raa>(answer);
  // make_minutes_with_cloud_llm drops this text and reports only the schema code.
  if (!read) return base::err(read.error().to_string());
  return std::move(*read);
}

}  // namespace kvisl::referat::sky
