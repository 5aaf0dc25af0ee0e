// Every log record of the calendar tests, whatever test wrote it, is checked at the end of the
// run: none may hold a token, a code or the client secret (each carries the mark "s3cr").
#include <gtest/gtest.h>

#include "kalender_fixture.hpp"

namespace {

class NoSecretInLog : public testing::Environment {
 public:
  void SetUp() override {
    sink_ = std::make_shared<base::log::MemorySink>();
    base::log::add_sink(sink_);
  }
  void TearDown() override {
    base::log::remove_sink(sink_);
    for (const auto& e : sink_->entries())
      EXPECT_EQ(e.message.find(kalender_test::kSecretMark), std::string::npos) << e.target << ": " << e.message;
  }

 private:
  std::shared_ptr<base::log::MemorySink> sink_;
};

[[maybe_unused]] testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new NoSecretInLog);

}  // namespace
