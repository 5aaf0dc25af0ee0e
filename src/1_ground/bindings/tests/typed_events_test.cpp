/*
 * Checks how typed payloads become named events: the name derived from the payload type, the list
 * built into a shared type collection, and the JSON that each window receives. An EventCollection
 * gathers payload types, build describes them and returns an EventList, and a registry with that
 * list mounted emits through a sink. The Emitting fixture goes through these steps anew for each
 * test, with a recording sink of two windows, so one successful emit leaves two records. Its tests
 * also cover a failing window, payloads that were not registered, and emits from two threads.
 */
#include "1_ground/bindings/typed_events.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "fixtures.hpp"
#include "base/thread.hpp"

namespace vimse::bindings {
namespace {

using Emitted = RecordingEventSink::Emitted;

TEST(TypedEvents, NamesAreTheKebabCaseOfThePayload) {
  // A run of capitals is one word up to the capital that starts the next, so LLMPrompt splits
  // before the P and not between the Ls. A digit stays with the letters before it, and an
  // underscore becomes a hyphen.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"HistoryUpdatePayload", "history-update-payload"},
      {"TranscriptionJob", "transcription-job"},
      {"StreamTextEvent", "stream-text-event"},
      {"StreamPhaseEvent", "stream-phase-event"},
      {"RecordingStateEvent", "recording-state-event"},
      {"TranscriptionCompleteEvent", "transcription-complete-event"},
      {"LLMPrompt", "llm-prompt"},
      {"Utf8Text", "utf8-text"},
      {"already_snake", "already-snake"},
  };
  for (const auto& [name, kebab] : cases) EXPECT_EQ(kebab_case(name), kebab) << name;
  EXPECT_EQ(event_name<fixture::TranscriptionJob>(), "transcription-job");
  EXPECT_EQ(event_name<fixture::HistoryUpdatePayload>(), "history-update-payload");
}

// Registered in the application's order, built in name order, sharing the commands' collection.
TEST(TypedEvents, ListIsBuiltInNameOrderIntoTheSharedCollection) {
  TypeCollection types;
  register_type<fixture::Entry>(types);  // as a command description would have
  // This copy keeps the entry as it was before build, for the comparison at the end.
  TypeCollection after_commands = types;

  EventCollection events;
  events.add<fixture::HistoryUpdatePayload>();
  // Added second but expected last in the list, so a list kept in the order of adding would fail.
  events.add<fixture::TranscriptionJob>();
  events.add<fixture::StreamPhaseEvent>();
  events.add<fixture::TranscriptionCompleteEvent>();
  EventList list = events.build(types);

  std::vector<std::string> names;
  for (const auto& e : list.events) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"history-update-payload", "stream-phase-event",
                                             "transcription-complete-event", "transcription-job"}));
  // The event holds only a reference to its payload type; the description itself goes into the
  // shared collection.
  EXPECT_EQ(list.events[0].payload, TypeExpr::reference(type_id<fixture::HistoryUpdatePayload>()));
  EXPECT_EQ(list.payload_ids, (std::set<TypeId>{type_id<fixture::HistoryUpdatePayload>(),
                                                type_id<fixture::TranscriptionJob>(),
                                                type_id<fixture::StreamPhaseEvent>(),
                                                type_id<fixture::TranscriptionCompleteEvent>()}));
  // The entry the commands registered is reused, not described again.
  EXPECT_EQ(*types.find(type_id<fixture::Entry>()), *after_commands.find(type_id<fixture::Entry>()));
  // The payloads and every type they reach: 4 payloads, the job status, the entry, 2 phase
  // enumerations and the outcome.
  EXPECT_EQ(types.size(), 9u);
}

TEST(TypedEventsDeathTest, DuplicateNameStopsStartUp) {
  EventCollection events;
  events.add<fixture::TranscriptionJob>();
  // EXPECT_EXIT runs the statement in a child process, so the exit with code 101 ends that child
  // and not the test run. The pattern is matched against what the child wrote to stderr.
  EXPECT_EXIT(events.add<fixture::TranscriptionJob>(), ::testing::ExitedWithCode(101),
              "^Another event with name transcription-job is already registered!\n$");
}

class Emitting : public ::testing::Test {
 protected:
  Emitting() {
    EventCollection events;
    events.add<fixture::HistoryUpdatePayload>();
    events.add<fixture::TranscriptionJob>();
    events.add<fixture::StreamPhaseEvent>();
    events.add<fixture::TranscriptionCompleteEvent>();
    // The members declared below are already constructed when the constructor body runs, so build
    // can write into types here.
    registry.mount(events.build(types));
  }
  TypeCollection types;
  EventRegistry registry;
  // The order of these labels is also the order in which the records of one emit are expected.
  RecordingEventSink sink{{"main", "recording_overlay"}};
};

TEST_F(Emitting, PayloadsTravelAsTheirExactJsonToEveryWindow) {
  struct Case {
    // Held as a callable so that payloads of different types fit in one table. The lambdas refer
    // to the local entry and to the fixture, and run before either goes away.
    std::function<base::Result<void, std::string>()> emit;
    std::string event;
    std::string json;
  };
  fixture::Entry entry{5, "a.wav", false, std::nullopt};
  const Case cases[] = {
      {[&] { return registry.emit(sink, fixture::HistoryUpdatePayload{fixture::Added{entry}}); },
       "history-update-payload",
       R"({"action":"added","entry":{"id":5,"file_name":"a.wav","saved":false,"corrected_text":null}})"},
      {[&] { return registry.emit(sink, fixture::HistoryUpdatePayload{fixture::Deleted{5}}); },
       "history-update-payload", R"({"action":"deleted","id":5})"},
      {[&] { return registry.emit(sink, fixture::TranscriptionJob{5, fixture::Running{40}}); }, "transcription-job",
       R"({"entry_id":5,"status":{"state":"running","percent":40}})"},
      {[&] { return registry.emit(sink, fixture::TranscriptionJob{5, fixture::Finished{}}); }, "transcription-job",
       R"({"entry_id":5,"status":{"state":"finished"}})"},
      {[&] {
         return registry.emit(sink, fixture::StreamPhaseEvent{fixture::StreamPhase::working,
                                                               fixture::StreamWorkKind::transcribing});
       },
       "stream-phase-event", R"({"phase":"working","kind":"transcribing"})"},
      {[&] {
         // JSON has no infinity, so the infinite wait is expected as null, while 2.0 keeps its
         // fraction and empty strings are still written.
         return registry.emit(sink, fixture::TranscriptionCompleteEvent{fixture::TranscriptionOutcome::empty, 2.0,
                                                                         std::numeric_limits<double>::infinity(),
                                                                         "", ""});
       },
       "transcription-complete-event",
       R"({"outcome":"empty","audio_seconds":2.0,"wait_seconds":null,"raw_text":"","text":""})"},
  };
  for (const auto& c : cases) {
    // The sink keeps its records from case to case, so each case looks only at what it added: the
    // second starts with before at 2 and reads records 2 and 3.
    std::size_t before = sink.emitted().size();
    ASSERT_TRUE(c.emit());
    auto all = sink.emitted();
    ASSERT_EQ(all.size(), before + 2);
    EXPECT_EQ(all[before], (Emitted{"main", c.event, c.json}));
    EXPECT_EQ(all[before + 1], (Emitted{"recording_overlay", c.event, c.json}));
  }
}

TEST_F(Emitting, EmitsFromTwoThreadsAllArrive) {
  constexpr int kEach = 200;
  std::thread jobs([&] {
    // ASSERT_TRUE returns from the lambda alone, so a failed emit ends this thread's loop and not
    // the test; the total awaited below is then not reached.
    for (int i = 0; i < kEach; ++i) ASSERT_TRUE(registry.emit(sink, fixture::TranscriptionJob{i, fixture::Queued{}}));
  });
  std::thread phases([&] {
    for (int i = 0; i < kEach; ++i)
      ASSERT_TRUE(registry.emit(sink, fixture::StreamPhaseEvent{fixture::StreamPhase::working,
                                                                fixture::StreamWorkKind::polishing}));
  });
  jobs.join();
  phases.join();
  // Two threads with 200 emits each, sent to two windows, make 800 records, which is 4 * kEach.
  ASSERT_TRUE(sink.wait_for(4 * kEach, std::chrono::seconds(5)));

  std::map<std::string, int> per_event_main;
  std::vector<int> job_ids;
  for (const auto& e : sink.emitted()) {
    // Counting one window only makes each emit count once.
    if (e.window == "main") ++per_event_main[e.event];
    if (e.event == "transcription-job") {
      if (e.window == "main") {
        auto parsed = base::json::parse(e.json);
        ASSERT_TRUE(parsed) << e.json;
        // The loop index was sent as entry_id, so the ids collected from main show the order in
        // which this thread's events were recorded.
        job_ids.push_back(static_cast<int>(parsed->find("entry_id")->as_i64()));
        EXPECT_EQ(e.json, R"({"entry_id":)" + std::to_string(job_ids.back()) + R"(,"status":{"state":"queued"}})");
      }
    } else {
      EXPECT_EQ(e.json, R"({"phase":"working","kind":"polishing"})");
    }
  }
  EXPECT_EQ(per_event_main["transcription-job"], kEach);
  EXPECT_EQ(per_event_main["stream-phase-event"], kEach);
  // One thread's emits keep their order.
  for (int i = 0; i < kEach; ++i) EXPECT_EQ(job_ids[static_cast<std::size_t>(i)], i);
}

TEST_F(Emitting, AFailingWindowIsReportedAndTheOthersStillGetTheEvent) {
  // main is the first label in the sink, so the record for recording_overlay shows that sending
  // went on after the failure.
  sink.fail_window("main", "window is closing");
  auto sent = registry.emit(sink, fixture::TranscriptionJob{1, fixture::Queued{}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "window main: window is closing");
  auto all = sink.emitted();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].window, "recording_overlay");
}

TEST_F(Emitting, UnregisteredPayloadIsAWiringFault) {
  // Caught by hand because the panic's text is checked too, which EXPECT_THROW would not allow.
  try {
    (void)registry.emit(sink, fixture::Tree{"t", {}});
    FAIL() << "expected a panic";
  } catch (const base::Panic& p) {
    EXPECT_STREQ(p.what(), "Event tree not found in registry!");
  }
  // Registrations belong to one registry, so a payload type known to the fixture's registry still
  // panics in one that was never mounted.
  EventRegistry unmounted;
  EXPECT_THROW((void)unmounted.emit(sink, fixture::TranscriptionJob{}), base::Panic);
  // Both panics came before anything reached the sink.
  EXPECT_TRUE(sink.emitted().empty());

  // The fault ends that emit only: the registry stays usable for every other emitter.
  ASSERT_TRUE(registry.emit(sink, fixture::TranscriptionJob{1, fixture::Queued{}}));
  EXPECT_EQ(sink.emitted().size(), 2u);
}

TEST_F(Emitting, RegistryAnswersByPayloadIdentity) {
  EXPECT_EQ(registry.event_for(type_id<fixture::StreamPhaseEvent>()), "stream-phase-event");
  // Entry is described in the collection because a payload contains it, but it was never added as
  // an event, so its id finds no name.
  EXPECT_EQ(registry.event_for(type_id<fixture::Entry>()), std::nullopt);
}

}  // namespace
}  // namespace vimse::bindings
