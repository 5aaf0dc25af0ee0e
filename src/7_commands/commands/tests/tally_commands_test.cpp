// The notes' tally through the invoke handler: the status a page reads, the bump, and the event
// every window gets after it.
#include <gtest/gtest.h>

#include <memory>

#include "1_ground/bindings/event_sink.hpp"
#include "1_ground/bindings/typed_events.hpp"
#include "3_managers/tally2/tally.hpp"
#include "7_commands/commands/tests/commands_fixture.hpp"

namespace vimse::commands {
namespace {

// The fixture gives the app a new tally, the registry for the tally's event and a sink that
// records emissions for two windows. A test sends commands through `call`, compares the replies,
// then reads the sink to see what each bump told the windows. Tally and sink are made anew for
// each test, so counts start at 0 and no earlier event is left over.
class TallyCommands : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    app_->manage(std::make_shared<tally2::Tally>());
    app_->manage(bindings::event_registry_of<tally2::TallyChangedEvent>());
    app_->manage(std::shared_ptr<bindings::EventSink>(sink_));
  }

  // Kept as a member so that the test and the app share one sink. With two window names, a single
  // bump leaves two records.
  std::shared_ptr<bindings::RecordingEventSink> sink_ =
      std::make_shared<bindings::RecordingEventSink>(std::vector<std::string>{"main", "pill"});
};

TEST_F(TallyCommands, BumpCountsAndTellsEveryWindowAndTheStatusReadsIt) {
  EXPECT_EQ(call("note_tally_status"), resolved(R"({"total":0,"last":null})"));
  EXPECT_EQ(call("note_tally_bump", R"({"label":"første"})"), resolved(R"({"total":1,"last":"første"})"));
  EXPECT_EQ(call("note_tally_bump", R"({"label":"andre"})"), resolved(R"({"total":2,"last":"andre"})"));
  EXPECT_EQ(call("note_tally_status"), resolved(R"({"total":2,"last":"andre"})"));

  std::vector<std::string> sent;
  for (const auto& e : sink_->emitted()) sent.push_back(e.window + " " + e.event + " " + e.json);
  // Two bumps times two windows make four records, and the vector comparison fixes their order
  // too: both windows hear of the first bump before either hears of the second. The status calls
  // on either side add no record.
  EXPECT_EQ(sent, (std::vector<std::string>{
                      R"(main tally-changed-event {"total":1,"last":"første"})",
                      R"(pill tally-changed-event {"total":1,"last":"første"})",
                      R"(main tally-changed-event {"total":2,"last":"andre"})",
                      R"(pill tally-changed-event {"total":2,"last":"andre"})",
                  }));
}

TEST_F(TallyCommands, ABumpWithoutItsLabelCountsNothing) {
  // The call has no payload at all. The status and the empty sink then show that the refusal comes
  // before both the count and the event.
  EXPECT_EQ(call("note_tally_bump"), rejected(missing("label", "note_tally_bump")));
  EXPECT_EQ(call("note_tally_status"), resolved(R"({"total":0,"last":null})"));
  EXPECT_TRUE(sink_->emitted().empty());
}

}  // namespace
}  // namespace vimse::commands
