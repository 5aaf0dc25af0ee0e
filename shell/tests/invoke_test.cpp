// The command bridge without the page server: every call's handler runs on "page-requests", one
// after the other; answers given before the handler returns are the reply, later ones arrive as
// the answer event; a name nobody handles, or a resolver dropped unanswered, still gets one answer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "shell/application.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/thread.hpp"

#include <fmt/core.h>

namespace shell {
namespace {

struct Bridge {
  std::mutex mutex;
  std::vector<std::string> order;  // command names in the order their handler ran
  std::vector<std::string> threads;
  std::vector<InvokeResolver> held;
  std::atomic<int> running{0};
  std::atomic<int> overlap{0};
  // "hold" says it began, then waits for the release.
  std::promise<void> held_began;
  std::shared_future<void> release;
};

std::unique_ptr<App> bridged_app(Bridge& bridge) {
  AppBuilder builder;
  builder.invoke_handler([&bridge](App&, InvokeRecord r) {
    if (bridge.running.fetch_add(1) != 0) bridge.overlap.fetch_add(1);
    {
      std::lock_guard lock(bridge.mutex);
      bridge.order.push_back(r.message.command);
      bridge.threads.push_back(base::current_thread_name());
    }
    bool handled = true;
    const std::string& name = r.message.command;
    if (name.starts_with("now")) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));  // widens any overlap
      std::move(r.resolver).resolve(base::json::quote(name));
    } else if (name == "hold") {
      bridge.running.fetch_sub(1);
      bridge.held_began.set_value();
      bridge.release.wait();
      std::move(r.resolver).resolve("\"held\"");
      return true;
    } else if (name == "later") {
      std::lock_guard lock(bridge.mutex);
      bridge.held.push_back(std::move(r.resolver));
    } else if (name == "drop") {
      // The resolver goes with the record, unanswered.
    } else {
      handled = false;
    }
    bridge.running.fetch_sub(1);
    return handled;
  });
  AppConfig config;
  config.serve_pages = false;
  auto app = builder.build(std::move(config));
  EXPECT_TRUE(app) << app.error();
  return std::move(*app);
}

InvokeMessage message(std::string name) { return InvokeMessage{std::move(name), {}, "main", {}}; }

TEST(InvokeBridge, HandlersRunOneAtATimeOnPageRequestsInArrivalOrder) {
  Bridge bridge;
  auto app = bridged_app(bridge);
  // Calls from several threads at once: none overlaps another, all on the one named thread.
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string name = "now" + std::to_string(t * 100 + i);
        InvokeOutcome out = app->invoke(message(name));
        ASSERT_TRUE(out.reply);
        EXPECT_EQ(*out.reply, (CommandReply{true, base::json::quote(name)}));
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(bridge.overlap.load(), 0);
  ASSERT_EQ(bridge.threads.size(), 100u);
  for (const auto& t : bridge.threads) EXPECT_EQ(t, "page-requests");
  // Each caller's calls ran in the order it made them.
  int last[4] = {-1, -1, -1, -1};
  for (const auto& n : bridge.order) {
    const int number = std::stoi(n.substr(3));
    EXPECT_LT(last[number / 100], number % 100) << n;
    last[number / 100] = number % 100;
  }
}

// A page whose call runs long holds back its own later calls, never another page's, of another
// window or of its own.
TEST(InvokeBridge, OnePagesLongCallHoldsBackOnlyThatPage) {
  Bridge bridge;
  std::promise<void> release;
  bridge.release = release.get_future().share();
  auto app = bridged_app(bridge);
  auto from = [](std::string name, std::string window, std::string page) {
    InvokeMessage m = message(std::move(name));
    m.window = std::move(window);
    m.page = std::move(page);
    return m;
  };
  auto holding = std::async(std::launch::async, [&] { return app->invoke(from("hold", "main", "p1")); });
  bridge.held_began.get_future().wait();
  auto same_page = std::async(std::launch::async, [&] { return app->invoke(from("now-same", "main", "p1")); });

  std::vector<std::future<InvokeOutcome>> others;
  for (const auto& [window, page] : {std::pair<std::string, std::string>{"main", "p2"}, {"recording_overlay", ""}}) {
    others.push_back(std::async(std::launch::async, [&, window, page] { return app->invoke(from("now-other", window, page)); }));
    EXPECT_EQ(others.back().wait_for(std::chrono::seconds(10)), std::future_status::ready) << window << " " << page;
  }
  EXPECT_EQ(same_page.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  release.set_value();
  for (auto& other : others) EXPECT_EQ(*other.get().reply, (CommandReply{true, base::json::quote("now-other")}));
  EXPECT_EQ(*holding.get().reply, (CommandReply{true, "\"held\""}));
  EXPECT_EQ(*same_page.get().reply, (CommandReply{true, base::json::quote("now-same")}));
}

TEST(InvokeBridge, UnhandledNamesAndDroppedResolversAreAnsweredOnce) {
  Bridge bridge;
  auto app = bridged_app(bridge);
  struct Case {
    std::string name;
    CommandReply reply;
  };
  const Case cases[] = {
      {"Change_binding", {false, "\"Command Change_binding not found\""}},
      {"change_binding ", {false, "\"Command change_binding  not found\""}},
      {"drop", {false, "\"the command ended without an answer\""}},
  };
  for (const auto& k : cases) {
    InvokeOutcome out = app->invoke(message(k.name));
    ASSERT_TRUE(out.reply) << k.name;
    EXPECT_EQ(*out.reply, k.reply) << k.name;
  }
}

// A failing comparison shows the answer as the page would receive it, not the object's bytes.
TEST(InvokeBridge, AReplyPrintsAsThePageReceivesIt) {
  EXPECT_EQ(::testing::PrintToString(CommandReply{}), R"({"ok":null})");
  EXPECT_EQ(::testing::PrintToString(CommandReply{false, R"("nei")"}), R"({"err":"nei"})");
}

TEST(InvokeBridge, ALaterAnswerIsPendingAndArrivesAsTheAnswerEvent) {
  Bridge bridge;
  auto app = bridged_app(bridge);
  std::promise<std::string> heard;
  app->listen(std::string(kAnswerEvent), [&](std::string_view json) { heard.set_value(std::string(json)); });
  InvokeOutcome out = app->invoke(message("later"));
  EXPECT_FALSE(out.reply);
  ASSERT_NE(out.pending, 0u);
  InvokeResolver resolver;
  {
    std::lock_guard lock(bridge.mutex);
    resolver = std::move(bridge.held.front());
  }
  EXPECT_EQ(resolver.id(), out.pending);
  std::thread answerer([r = std::move(resolver)]() mutable { std::move(r).reject("\"late\""); });
  answerer.join();
  EXPECT_EQ(heard.get_future().get(), fmt::format("{{\"id\":{},\"err\":\"late\"}}", out.pending));
}

// A resolver kept past its handler and then dropped unanswered: the call still gets its one
// answer, on the stream, and the drop is logged.
TEST(InvokeBridge, AResolverDroppedAfterItsHandlerReturnedAnswersOnTheStream) {
  Bridge bridge;
  auto app = bridged_app(bridge);
  std::promise<std::string> heard;
  app->listen(std::string(kAnswerEvent), [&](std::string_view json) { heard.set_value(std::string(json)); });
  InvokeOutcome out = app->invoke(message("later"));
  ASSERT_FALSE(out.reply);
  base::log::ScopedCapture logs;
  {
    std::lock_guard lock(bridge.mutex);
    bridge.held.clear();
  }
  EXPECT_EQ(heard.get_future().get(),
            fmt::format("{{\"id\":{},\"err\":\"the command ended without an answer\"}}", out.pending));
  EXPECT_TRUE(logs.contains(fmt::format("the call {} was dropped without an answer", out.pending)));
}

TEST(InvokeBridge, CallsWaitUntilTheSetupHookHasMadeTheManagedState) {
  struct Made {};
  AppBuilder builder;
  builder.setup([](App& app) -> base::Result<void, std::string> {
    app.manage(Made{});
    app.request_exit(0);
    return {};
  });
  builder.invoke_handler([](App& app, InvokeRecord r) {
    std::move(r.resolver).resolve(app.try_state<Made>() ? "true" : "false");
    return true;
  });
  AppConfig config;
  config.serve_pages = false;
  auto app = std::move(*builder.build(std::move(config)));
  auto early = std::async(std::launch::async, [&] { return app->invoke(message("early")); });
  EXPECT_EQ(early.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "held until the setup ran";
  ASSERT_TRUE(app->run());
  EXPECT_EQ(early.get().reply, (CommandReply{true, "true"}));
}

// Many callers of one page at once, in bursts: each call joins the page's lane or starts it, and
// none is lost in a lane whose thread has just found it empty and is going. (A lane's calls
// taken without the lanes' lock show here as lost calls, a broken queue, or under the thread
// sanitizer as a race.)
TEST(InvokeBridge, EveryCallOfOnePageFromManyThreadsIsAnswered) {
  Bridge bridge;
  auto app = bridged_app(bridge);
  constexpr int kThreads = 6;
  constexpr int kBursts = 60;
  constexpr int kBurst = 20;
  std::atomic<int> lost{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t) {
    callers.emplace_back([&] {
      std::mutex mutex;
      std::condition_variable changed;
      int answered = 0;
      for (int burst = 1; burst <= kBursts; ++burst) {
        for (int i = 0; i < kBurst; ++i) {
          InvokeMessage m = message("drop");
          m.page = "one-page";
          app->invoke_async(std::move(m), [&](InvokeOutcome) {
            std::lock_guard lock(mutex);
            ++answered;
            changed.notify_all();
          });
        }
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(20), [&] { return answered == burst * kBurst; })) {
          lost.fetch_add(burst * kBurst - answered);
          return;
        }
      }
    });
  }
  for (auto& c : callers) c.join();
  EXPECT_EQ(lost.load(), 0);
}

// An application that goes before its set-up ran (the gate never opened): the calls waiting at
// the gate still run and are answered, and the application's end does not wait for them forever.
TEST(InvokeBridge, AnApplicationThatGoesBeforeItsSetupRanStillAnswersTheQueuedCalls) {
  Bridge bridge;
  AppBuilder builder;
  builder.setup([](App&) -> base::Result<void, std::string> { return {}; });
  builder.invoke_handler([&bridge](App&, InvokeRecord r) {
    {
      std::lock_guard lock(bridge.mutex);
      bridge.order.push_back(r.message.command);
    }
    std::move(r.resolver).resolve("\"ran\"");
    return true;
  });
  AppConfig config;
  config.serve_pages = false;
  auto app = std::move(*builder.build(std::move(config)));
  std::promise<InvokeOutcome> outcome;
  app->invoke_async(message("queued"), [&](InvokeOutcome o) { outcome.set_value(std::move(o)); });
  auto gone = std::async(std::launch::async, [&] { app.reset(); });
  ASSERT_EQ(gone.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the end waits at the closed gate";
  EXPECT_EQ(outcome.get_future().get().reply, (CommandReply{true, "\"ran\""}));
  EXPECT_EQ(bridge.order, std::vector<std::string>{"queued"});
}

// A task that answers after the application has gone reaches nothing: neither the page server
// nor the answer event's listeners of the application that is no more.
TEST(InvokeBridge, AnAnswerAfterTheApplicationHasGoneReachesNothing) {
  Bridge bridge;
  auto app = bridged_app(bridge);
  auto heard = std::make_shared<std::atomic<int>>(0);
  app->listen(std::string(kAnswerEvent), [heard](std::string_view) { heard->fetch_add(1); });
  InvokeOutcome out = app->invoke(message("later"));
  ASSERT_FALSE(out.reply);
  InvokeResolver resolver;
  {
    std::lock_guard lock(bridge.mutex);
    resolver = std::move(bridge.held.front());
    bridge.held.clear();
  }
  app.reset();
  std::move(resolver).resolve("\"too late\"");
  EXPECT_EQ(heard->load(), 0);
}

}  // namespace
}  // namespace shell
