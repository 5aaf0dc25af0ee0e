// The normaliser's entry as it stands: the text passes with zero counts.
#include <gtest/gtest.h>

#include "pipeline.hpp"

namespace kvisl_text {
namespace {

TEST(ProcessText, PassesTheRawTextThrough) {
  const SeededDictionary dictionary;
  const PauseMark pauses[] = {{3, 1500}};
  const ProcessedText out = process_text(dictionary, "ja vi gjør det  komma", pauses, PipelineOptions{});
  EXPECT_EQ(out.text, "ja vi gjør det  komma");
  EXPECT_EQ(out.counts, PipelineCounts{});
}

}  // namespace
}  // namespace kvisl_text
