#pragma once
// A test environment that collects every log record of a test binary's run and, at its end,
// fails for each record holding one of the given texts (the marks a test's secrets carry).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"

namespace base::testing {

class NoSecretInLog : public ::testing::Environment {
 public:
  explicit NoSecretInLog(std::vector<std::string> marks) : marks_(std::move(marks)) {}
  void SetUp() override {
    sink_ = std::make_shared<base::log::MemorySink>();
    base::log::add_sink(sink_);
  }
  void TearDown() override {
    base::log::remove_sink(sink_);
    for (const auto& e : sink_->entries())
      for (const std::string& mark : marks_)
        EXPECT_EQ(e.message.find(mark), std::string::npos) << e.target << ": " << e.message;
  }

 private:
  std::vector<std::string> marks_;
  std::shared_ptr<base::log::MemorySink> sink_;
};

}  // namespace base::testing
