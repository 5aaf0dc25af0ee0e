// Every log record of the account tests, whatever test wrote it, is checked at the end of the
// run: none may hold a token, a code, a password or an e-mail address.
#include <gtest/gtest.h>

#include "konto_fixture.hpp"
#include "log.hpp"

namespace {

class NoSecretInLog : public testing::Environment {
 public:
  void SetUp() override {
    sink_ = std::make_shared<base::log::MemorySink>();
    base::log::add_sink(sink_);
  }
  void TearDown() override {
    base::log::remove_sink(sink_);
    const auto entries = sink_->entries();
    for (const auto& e : entries) {
      EXPECT_EQ(e.message.find(konto_test::kSecretMark), std::string::npos) << e.target << ": " << e.message;
      EXPECT_EQ(e.message.find('@'), std::string::npos) << e.target << ": " << e.message;
      EXPECT_EQ(e.message.find("123456"), std::string::npos) << e.target << ": " << e.message;
    }
  }

 private:
  std::shared_ptr<base::log::MemorySink> sink_;
};

[[maybe_unused]] testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new NoSecretInLog);

}  // namespace
