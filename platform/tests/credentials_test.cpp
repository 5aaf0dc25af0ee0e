#include "platform/credentials.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using platform::Credential;
using Op = platform::SimulatedCredentialStore::Op;

Credential credential(std::string target, std::string blob) {
  return Credential{std::move(target), "user", "A label", std::move(blob)};
}

// What every store promises, run against the memory store and the simulated one.
template <class Store>
void check_store_contract() {
  Store store;
  EXPECT_EQ(store.read("t").error(), platform::kErrorNotFound);
  EXPECT_EQ(store.remove("t").error(), platform::kErrorNotFound);

  ASSERT_TRUE(store.write(credential("t", std::string("a\0b", 3))));
  EXPECT_EQ(store.read("t").value(), std::string("a\0b", 3));
  ASSERT_TRUE(store.write(credential("t", "")));
  EXPECT_EQ(store.read("t").value(), "");  // an empty blob is a value, not nothing
  EXPECT_EQ(store.read("other").error(), platform::kErrorNotFound);

  EXPECT_TRUE(store.write(credential("big", std::string(platform::kMaxCredentialBlobBytes, 'x'))));
  EXPECT_EQ(store.write(credential("big", std::string(platform::kMaxCredentialBlobBytes + 1, 'x'))).error(),
            platform::kErrorInvalidParameter);
  EXPECT_EQ(store.read("big").value().size(), platform::kMaxCredentialBlobBytes);

  EXPECT_TRUE(store.remove("t"));
  EXPECT_EQ(store.read("t").error(), platform::kErrorNotFound);
}

TEST(CredentialStore, MemoryAndSimulatedKeepTheContract) {
  check_store_contract<platform::MemoryCredentialStore>();
  check_store_contract<platform::SimulatedCredentialStore>();
}

TEST(SimulatedCredentialStore, FailsChosenCallsWithTheChosenErrorAndRecordsThem) {
  platform::SimulatedCredentialStore store;
  store.fail(Op::Write, platform::kErrorAccessDenied, 1);
  EXPECT_EQ(store.write(credential("t", "s")).error(), platform::kErrorAccessDenied);
  EXPECT_FALSE(store.peek("t"));  // a failed write stores nothing
  EXPECT_TRUE(store.write(credential("t", "s")));

  store.fail(Op::Read, 1312);
  EXPECT_EQ(store.read("t").error(), 1312u);
  EXPECT_EQ(store.read("t").error(), 1312u);
  store.clear_failures();
  EXPECT_EQ(store.read("t").value(), "s");

  store.fail(Op::Remove, 31, 2);
  EXPECT_EQ(store.remove("t").error(), 31u);
  EXPECT_EQ(store.remove("t").error(), 31u);
  EXPECT_TRUE(store.remove("t"));

  using Call = platform::SimulatedCredentialStore::Call;
  EXPECT_EQ(store.calls(), (std::vector<Call>{{Op::Write, "t"},
                                              {Op::Write, "t"},
                                              {Op::Read, "t"},
                                              {Op::Read, "t"},
                                              {Op::Read, "t"},
                                              {Op::Remove, "t"},
                                              {Op::Remove, "t"},
                                              {Op::Remove, "t"}}));
}

TEST(SecretServiceCredentialStore, ASessionWithoutABusGivesNoService) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kvisla-test-bus", 1);
  EXPECT_EQ(platform::SecretServiceCredentialStore::connect(), nullptr);
}

}  // namespace
