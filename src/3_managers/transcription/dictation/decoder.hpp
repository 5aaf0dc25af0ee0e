#pragma once
// The dictation decoder of one take: it cuts the take's samples into pieces at pauses, decodes
// each finished piece at once (the words model, and beside it the punctuation partner on a scoped
// thread), and at the end decodes the whole take once more when it is short enough, keeping that
// text unless a guard says it lost words or ran away. Before the piece texts are joined, words a
// piece repeats from the piece before it are removed, and in partner mode the pieces go through
// the normaliser's merge.
//
// A finished take is pushed in one call and finished. The push may also be called while the user
// still speaks, so that most pieces are decoded before the key is released; the live dictation
// stream that does so joins with its own issue.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "2_tools/audio_toolkit/chunking.hpp"
#include "2_tools/audio_toolkit/vad/vad.hpp"
#include "1_ground/engine_binding/options.hpp"
#include "2_tools/engine_supervisor/engine.hpp"
#include "3_managers/transcription/dictation/piece_boundary.hpp"
#include "3_managers/transcription/dictation/piece_record.hpp"
#include "base/result.hpp"

namespace vimse {

class TranscriptionManager;
enum class VadBackend : std::uint8_t;

inline constexpr std::string_view kDictationLogTarget = "vimse_app_lib::managers::transcription::dictation";

// The developer switches of dictation decoding, as the environment set them at the first take.
struct DecoderSwitches {
  enum class PieceOptions : std::uint8_t { App, Fallback, Timestamps, Default };
  PieceOptions piece_options = PieceOptions::Default;  // KVISL_PIECE_OPTIONS
  bool whole_decode = true;                            // KVISL_HEL is not "0"
  bool seam_check = true;                              // KVISL_SEAM_CHECK is not "0"
  bool pair_serial = false;                            // KVISL_PAIR_SERIAL is "1"
  bool t20 = true;                                     // KVISL_T20 is not "0"
  bool t20_text = false;                               // KVISL_T20_TEXT is set

  static DecoderSwitches from_environment();
};

// The run options the pieces decode with: the application's, changed by the piece-options switch.
RunOptions piece_run_options(const RunOptions& app, DecoderSwitches::PieceOptions mode);

// One decoded piece, in piece order.
struct PieceResult {
  std::string text;
  std::optional<std::string> partner_text;
  std::optional<std::string> language;
  std::uint64_t speech = 0;  // speech samples
  std::uint64_t record = 0;  // index of its PieceRecord
  std::uint32_t pause_before = 0;  // ms
};

struct DictationDecodeResult {
  std::string text;
  std::vector<PieceBoundary> boundaries;
  std::optional<std::string> language;  // only when every piece reports the same one
  std::uint32_t redecodes = 0;
  std::uint32_t runaways = 0;
  std::uint64_t pieces = 0;
  std::uint64_t live_pieces = 0;  // decoded before finish began
  bool partner_mode = false;
};

// The re-decodes and runaway collapses of a take, summed over its decodes.
struct DecodeCounters {
  std::uint32_t redecodes = 0;
  std::uint32_t runaways = 0;
};

// The words and partner texts of one piece after the guards.
struct PairDecode {
  std::string text;
  std::optional<std::string> partner_text;
  std::optional<std::string> language;
  std::uint64_t windows = 0;
  bool truncation = false;
  bool runaway = false;
  bool witness = false;
  bool lead = false;
};

class DictationDecoder {
 public:
  // Reads the generation token of the partner engine and whether the partner is loaded; `generation`
  // is the main engine's token of the take. `resources` finds the voice activity model.
  DictationDecoder(std::shared_ptr<TranscriptionManager> manager, const RunOptions& app_options,
                   std::string model_id, std::uint64_t generation, VadBackend vad_backend,
                   vimse::ResourceResolver resources, DecoderSwitches switches = DecoderSwitches::from_environment());

  // Adds samples (16 kHz mono) and decodes the pieces that can be cut now; dropped once stopped.
  void push(std::span<const float> samples);
  // Cuts and decodes the rest, weighs the whole-take decode against the pieces and joins them.
  base::Result<DictationDecodeResult, DecodeStopped> finish() &&;

  bool partner_mode() const { return partner_mode_; }
  // A piece decode failed or was cancelled; later pushes are dropped.
  bool stopped() const { return stop_.has_value(); }

 private:
  using Piece = audio_toolkit::DictationPiece;

  void decode_piece(Piece piece);
  base::Result<PairDecode, DecodeStopped> decode_pair(const Piece& piece, DecodeCounters& counters);
  void report_engine_failure(const DecodeStopped& stop);
  std::optional<Piece> cut_tail();
  // The whole-take decode; true when it was taken in place of the pieces.
  bool decode_whole(std::vector<Piece>& kept);
  void apply_seam_check();

  std::shared_ptr<TranscriptionManager> manager_;
  RunOptions options_;
  std::string model_id_;
  std::uint64_t generation_;
  std::uint64_t partner_generation_ = 0;
  bool partner_mode_ = false;
  DecoderSwitches switches_;
  audio_toolkit::DictationChunker chunker_;
  std::optional<std::vector<float>> whole_;
  std::vector<PieceResult> results_;
  std::vector<PieceRecord> records_;
  std::optional<DecodeStopped> stop_;
  DecodeCounters counters_;
  std::uint64_t live_pieces_ = 0;
  bool finishing_ = false;
};

}  // namespace vimse
