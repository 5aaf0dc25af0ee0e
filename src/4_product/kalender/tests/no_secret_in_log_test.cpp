// Every log record of the calendar tests, whatever test wrote it, is checked at the end of the
// run: none may hold a token, a code or the client secret (each carries the mark "s3cr").
#include <gtest/gtest.h>

#include "kalender_fixture.hpp"
#include "base/testing/no_secret_in_log.hpp"

namespace {

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new base::testing::NoSecretInLog({std::string(kalender_test::kSecretMark)}));

}  // namespace
