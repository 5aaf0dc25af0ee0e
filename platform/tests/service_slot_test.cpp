/*
 * Checks a slot that builds its service on the first get, keeps it, and builds another only when
 * asked again after a null install.
 */
#include "platform/service_slot.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct CountedService {
  int serial = 0;
};

// Counts the factory's runs; each default carries its count as serial, so the first one made has
// 1.
int g_defaults_made = 0;

// constinit makes the compiler reject a slot that would need code to run at start-up.
constinit ServiceSlot<CountedService> counted_slot{[] {
  return std::make_shared<CountedService>(CountedService{++g_defaults_made});
}};

std::shared_ptr<CountedService> install_counted(std::shared_ptr<CountedService> service) {
  return counted_slot.install(std::move(service));
}

TEST(ServiceSlot, BuildsTheDefaultOnDemandAndAgainAfterAnEmptyInstall) {
  auto first = counted_slot.get();
  EXPECT_EQ(first, counted_slot.get()) << "one default, kept";
  const int made = g_defaults_made;

  auto other = std::make_shared<CountedService>();
  {
    ScopedService<CountedService, install_counted> scoped(other);
    EXPECT_EQ(counted_slot.get(), other);
  }
  EXPECT_EQ(counted_slot.get(), first) << "the scope puts back what it replaced";

  // Install hands back the service it replaces, here the first default.
  EXPECT_EQ(install_counted(nullptr), first);
  EXPECT_EQ(g_defaults_made, made) << "nothing is built until asked for";
  auto fresh = counted_slot.get();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, first);
  EXPECT_EQ(fresh->serial, made + 1);
}

}  // namespace
}  // namespace platform
