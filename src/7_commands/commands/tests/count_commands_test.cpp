#include "7_commands/commands/tests/commands_fixture.hpp"

#include "1_ground/bindings/event_sink.hpp"
#include "1_ground/bindings/typed_events.hpp"
#include "3_managers/count/count_manager.hpp"

namespace vimse::commands::testing {
namespace {

class CountCommands : public CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    app_->manage(std::make_shared<count::CountManager>());
    app_->manage(bindings::event_registry_of<count::CountChangedEvent>());
    app_->manage(std::shared_ptr<bindings::EventSink>(sink_));
  }
  std::shared_ptr<bindings::RecordingEventSink> sink_ = std::make_shared<bindings::RecordingEventSink>(
      std::vector<std::string>{"main"});
};

TEST_F(CountCommands, EachPingAnswersTheCountAndTellsTheWindows) {
  EXPECT_EQ(call("ping_count", R"({"name":"Ola"})"), resolved(R"({"count":1,"last_name":"Ola"})"));
  EXPECT_EQ(call("ping_count", R"({"name":"Kari"})"), resolved(R"({"count":2,"last_name":"Kari"})"));
  using Emitted = bindings::RecordingEventSink::Emitted;
  EXPECT_EQ(sink_->emitted(), (std::vector<Emitted>{
                                  {"main", "count-changed-event", R"({"count":1,"last_name":"Ola"})"},
                                  {"main", "count-changed-event", R"({"count":2,"last_name":"Kari"})"},
                              }));
}

TEST_F(CountCommands, APingWithoutANameIsRefusedAndNotCounted) {
  EXPECT_EQ(call("ping_count", "{}"), rejected(missing("name", "ping_count")));
  EXPECT_TRUE(sink_->emitted().empty());
  EXPECT_EQ(call("ping_count", R"({"name":"Ola"})"), resolved(R"({"count":1,"last_name":"Ola"})"));
}

}  // namespace
}  // namespace vimse::commands::testing
