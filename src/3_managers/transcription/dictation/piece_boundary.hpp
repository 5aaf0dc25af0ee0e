#pragma once
// Where one piece's text begins in a piece-decoded dictation, and the pause heard before it.
#include <cstdint>

namespace vimse {

struct PieceBoundary {
  std::uint64_t offset = 0;  // characters (Unicode scalar values) from the start of the joined text
  std::uint32_t pause = 0;   // milliseconds of pause before the piece
  friend bool operator==(const PieceBoundary&, const PieceBoundary&) = default;
};

}  // namespace vimse
