#include "3_managers/transcription/dictation/piece_record.hpp"

#include <utility>

#include "base/poison.hpp"

namespace vimse {
namespace {

base::PoisonMutex<std::optional<std::vector<PieceRecord>>>& collector() {
  static base::PoisonMutex<std::optional<std::vector<PieceRecord>>> records;
  return records;
}

}  // namespace

std::string piece_records_json(std::span<const PieceRecord> records) {
  return base::json::to_string(std::vector<PieceRecord>(records.begin(), records.end()));
}

void enable_piece_collection() {
  *collector().lock() = std::vector<PieceRecord>{};
}

void disable_piece_collection_for_tests() { collector().lock()->reset(); }

void store_collected_pieces(std::vector<PieceRecord> records) {
  auto collected = collector().lock();
  if (*collected) *collected = std::move(records);
}

std::vector<PieceRecord> take_collected_pieces() {
  auto collected = collector().lock();
  if (!*collected) return {};
  return std::exchange(**collected, {});
}

}  // namespace vimse
