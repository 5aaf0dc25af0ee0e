#pragma once
// The process's account signed in by a test: a session of "user-1" whose token outlives any test,
// so that no renewal is ever due.
#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "2_tools/konto/mod.hpp"

namespace kvisl::konto::test_support {

// The process's account state with the test's own store and back end, whichever suite made it.
inline AccountState& account_state_with(AccountEnv env) {
  AccountState& state = account_state();
  state.use_env_for_tests(std::move(env));
  return state;
}

inline void keep_fresh_session(AccountState& state) {
  TokenResponse answer;
  answer.access_token = "tok-1";
  answer.expires_in = 100'000;
  answer.refresh_token = "refresh-1";
  User user;
  user.id = "user-1";
  answer.user = user;
  ASSERT_TRUE(state.keep_session(AuthProvider::Email, answer, base::system_clock().wall()));
}

}  // namespace kvisl::konto::test_support
