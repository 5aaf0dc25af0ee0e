// The browser sign-in over its list of loopback ports: a taken first port gives the next, all three
// taken give `ports_busy` with no browser opened. The tests run on three consecutive ports below
// the kernel's ephemeral range: the product's own ports lie inside it, where any concurrent
// outgoing connection may hold one of them for a while.
#include <gtest/gtest.h>
#include <unistd.h>

#include "browser_fixture.hpp"
#include "base/loopback.hpp"

namespace kvisl::konto {
namespace {

using namespace std::chrono_literals;

// A socket that listens on the port as another program would, past an earlier test's connections
// waiting in TIME_WAIT as a server would be.
base::UniqueFd take_port(std::uint16_t port) {
  auto fd = base::listen_loopback(port, 1);
  return fd ? std::move(*fd) : base::UniqueFd();
}

// Three consecutive ports that nothing holds now, outside the ephemeral range, so only an explicit
// bind could take one. The search starts at a place of this process's own: two runs of the suite
// on one machine (two checkouts tested side by side) would otherwise both find the first run free
// and take it from each other between the look and the sign-in's bind.
std::vector<std::uint16_t> free_run() {
  constexpr int kRuns = (32000 - 21000) / 7;
  const int start = static_cast<int>(::getpid()) % kRuns;
  for (int i = 0; i < kRuns; ++i) {
    const auto first = static_cast<std::uint16_t>(21000 + 7 * ((start + i) % kRuns));
    bool all = true;
    for (std::uint16_t port = first; port < first + 3 && all; ++port) all = static_cast<bool>(take_port(port));
    if (all) return {first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2)};
  }
  return {};
}

class SignInPorts : public konto_test::AccountTest {
 protected:
  konto_test::BrowserRecord browser_;
  std::vector<std::uint16_t> ports_ = free_run();

  void SetUp() override {
    konto_test::AccountTest::SetUp();
    ASSERT_EQ(ports_.size(), 3u) << "no three free ports in a row";
  }

  base::JoinHandle<base::Result<AuthStatus, AuthError>> start() {
    return rt_.spawn(auth_start(*state_, hooks(), browser_.links(), AuthProvider::Apple, {.ports = ports_}));
  }
};

TEST(SignInPortList, TheProductTriesItsThreePortsInOrder) {
  EXPECT_EQ(BrowserSignInOptions{}.ports, (std::vector<std::uint16_t>{48711, 48712, 48713}));
}

TEST_F(SignInPorts, TakenFirstPortGivesTheSecond) {
  base::UniqueFd other = take_port(ports_[0]);
  ASSERT_TRUE(other) << ports_[0] << " is in use by something else";
  auto h = start();
  ASSERT_TRUE(browser_.await_opened());
  const konto_test::Callback cb = konto_test::callback_of(*browser_.first_opened());
  EXPECT_EQ(cb.port, ports_[1]);
  EXPECT_EQ(konto_test::query_value(*browser_.first_opened(), "redirect_to"),
            "http://127.0.0.1:" + std::to_string(ports_[1]) + "/callback/" + cb.nonce);
  auth_cancel(*state_);
  auto result = std::move(h).wait();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), AuthError::Cancelled);
}

TEST_F(SignInPorts, AnAnsweredCallbackLeavesItsPortFreeForTheNextSignIn) {
  backend_.script_token("pkce", {konto_test::token_reply("s3cr-access", "s3cr-refresh")});
  for (int attempt = 0; attempt < 4; ++attempt) {
    browser_.opened.clear();
    auto h = start();
    ASSERT_TRUE(browser_.await_opened()) << attempt;
    const konto_test::Callback cb = konto_test::callback_of(*browser_.first_opened());
    // The server closes first, so its side of the connection waits in TIME_WAIT.
    EXPECT_EQ(cb.port, ports_[0]) << attempt;
    (void)konto_test::round_trip(cb.port, konto_test::get_line(cb.path + "?code=abc"));
    auto result = std::move(h).wait();
    ASSERT_TRUE(result && *result) << attempt;
  }
}

TEST_F(SignInPorts, AllThreeTakenGivesPortsBusyAndOpensNothing) {
  std::vector<base::UniqueFd> taken;
  for (std::uint16_t port : ports_) {
    taken.push_back(take_port(port));
    ASSERT_TRUE(taken.back()) << port << " is in use by something else";
  }
  auto result = std::move(start()).wait();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), AuthError::PortsBusy);
  EXPECT_FALSE(browser_.first_opened());
  EXPECT_EQ(auth_lenke(*state_), std::nullopt);
}

}  // namespace
}  // namespace kvisl::konto
