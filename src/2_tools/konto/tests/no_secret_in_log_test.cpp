// Every log record of the account tests, whatever test wrote it, is checked at the end of the
// run: none may hold a token, a code, a password or an e-mail address.
#include <gtest/gtest.h>

#include "konto_fixture.hpp"
#include "base/testing/no_secret_in_log.hpp"

namespace {

[[maybe_unused]] testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(
    new base::testing::NoSecretInLog({std::string(konto_test::kSecretMark), "@", "123456"}));

}  // namespace
