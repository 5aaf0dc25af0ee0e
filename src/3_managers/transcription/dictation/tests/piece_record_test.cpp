// The decode records of a dictation: their JSON array, and the collector the tools read.
#include <gtest/gtest.h>

#include "3_managers/transcription/dictation/piece_record.hpp"

namespace vimse {
namespace {

PieceRecord piece_record() {
  PieceRecord r;
  r.decode = 0;
  r.piece = 0;
  r.start_s = 0;
  r.end_s = 4.5;
  r.speech_s = 3.25;
  r.tail_s = 0.5;
  r.live = true;
  r.decode_ms = 812.5;
  r.words = 9;
  r.marks_words = 10;
  r.final_words = 9;
  r.truncation_guard = true;
  r.windows = 1;
  r.seam_repeat_removed = 2;
  return r;
}

TEST(PieceRecord, JsonArrayWithEveryKeyInOrder) {
  PieceRecord whole;
  whole.decode = 1;
  whole.end_s = 4.5;
  whole.speech_s = 3.25;
  whole.replaced = true;
  whole.decode_ms = 1000;
  whole.whole = true;
  const PieceRecord records[] = {piece_record(), whole};
  EXPECT_EQ(piece_records_json(records),
            R"([{"decode":0,"piece":0,"start_s":0.0,"end_s":4.5,"speech_s":3.25,"tail_s":0.5,"live":true,)"
            R"("replaces_last":false,"replaced":false,"decode_ms":812.5,"words":9,"marks_words":10,"final_words":9,)"
            R"("truncation_guard":true,"witness_guard":false,"lead_guard":false,"fragment_guard":false,)"
            R"("runaway_guard":false,"windows":1,"seam_repeat_removed":2,"whole":false},)"
            R"({"decode":1,"piece":0,"start_s":0.0,"end_s":4.5,"speech_s":3.25,"tail_s":0.0,"live":false,)"
            R"("replaces_last":false,"replaced":true,"decode_ms":1000.0,"words":0,"marks_words":null,"final_words":0,)"
            R"("truncation_guard":false,"witness_guard":false,"lead_guard":false,"fragment_guard":false,)"
            R"("runaway_guard":false,"windows":0,"seam_repeat_removed":0,"whole":true}])");
  EXPECT_EQ(piece_records_json({}), "[]");
}

TEST(PieceRecord, CollectorHoldsTheLastTakeOnlyWhileOn) {
  // Off as the process starts, and so again for whatever runs after.
  disable_piece_collection_for_tests();
  struct Off {
    ~Off() { disable_piece_collection_for_tests(); }
  } off;
  store_collected_pieces({piece_record()});
  EXPECT_TRUE(take_collected_pieces().empty()) << "off: nothing is kept";

  enable_piece_collection();
  EXPECT_TRUE(take_collected_pieces().empty());
  PieceRecord second = piece_record();
  second.decode = 1;
  store_collected_pieces({piece_record()});
  store_collected_pieces({piece_record(), second});  // a later take replaces the earlier one
  EXPECT_EQ(take_collected_pieces(), (std::vector<PieceRecord>{piece_record(), second}));
  EXPECT_TRUE(take_collected_pieces().empty()) << "taking leaves an empty list";
  store_collected_pieces({second});
  EXPECT_EQ(take_collected_pieces().size(), 1u) << "still on after a take";
}

}  // namespace
}  // namespace vimse
