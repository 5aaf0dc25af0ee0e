// The checks of a typed address and code, and the code check at the back end.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "konto_fixture.hpp"
#include "2_tools/konto/mod.hpp"

namespace kvisl::konto {
namespace {

// Each row pairs a typed text with the address it must become, or with nullopt when it must be
// refused.
TEST(Checks, AddressesAreTrimmedLoweredOrRefused) {
  // "@example.no" is 11 bytes, so 243 letters before it give exactly 254 bytes, the longest
  // address accepted here; one more "a" makes 255 and is refused.
  const std::string local254 = std::string(254 - 11, 'a');
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"  S3CR-Ada@Example.NO \t", "s3cr-ada@example.no"},
      {"\u00a0s3cr-STRASSE@\u00c6X.no\u2003", "s3cr-strasse@\u00e6x.no"},
      {local254 + "@example.no", local254 + "@example.no"},   // 254 bytes
      {local254 + "a@example.no", std::nullopt},              // 255 bytes
      {"s3cr ada@example.no", std::nullopt},
      {"s3cr-ada\t@example.no", std::nullopt},
      {"s3cr-ada\u0085x@example.no", std::nullopt},
      {"s3cr-ada.example.no", std::nullopt},
      {"@example.no", std::nullopt},
      {"s3cr-ada@ex@ample.no", std::nullopt},
      {"s3cr-ada@example", std::nullopt},
      {"s3cr-ada@.example.no", std::nullopt},
      {"s3cr-ada@example.no.", std::nullopt},
      {"s3cr-ada@", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [typed, want] : rows) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(normalize_email(typed), want);
  }
}

TEST(Checks, CodesLoseSpacesAndHyphensOnly) {
  // Only the plain space and the hyphen are dropped; a tab or a no-break space refuses the code.
  // What is left must be ASCII digits: 6 and 10 of them pass, 5 and 11 do not, and six
  // Arabic-Indic digits are refused.
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"123 456", "123456"},       {"12-34-56", "123456"},        {" 1-2 3-4 5-6 ", "123456"},
      {"1234567890", "1234567890"}, {"12345", std::nullopt},       {"12345678901", std::nullopt},
      {"12345a", std::nullopt},    {"123\t456", std::nullopt},     {"123\u00a0456", std::nullopt},
      {"", std::nullopt},          {" - ", std::nullopt},          {"\u0661\u0662\u0663\u0664\u0665\u0666", std::nullopt},
  };
  for (const auto& [typed, want] : rows) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(normalize_code(typed), want);
  }
}

TEST(Checks, ACodeCheckSendsKindAddressAndCodeAndReadsTheSession) {
  fakes::FakeBackend backend;
  base::Runtime rt({.workers = 2});
  const BackendConfig cfg = konto_test::config_for(backend);
  // The replies are used up in order, one for each verify_code call below, so moving a call
  // changes which answer it gets.
  backend.script_verify({fakes::BackendReply::json(200, fakes::token_json({.access_token = "s3cr-A"})),
                         fakes::BackendReply::json(403, R"({"error_code":"otp_expired"})"),
                         fakes::BackendReply::json(200, "{}")});
  auto ok = konto_test::run(rt, verify_code(cfg, "s3cr-ada@example.no", "123456", CodeKind::Signup));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->access_token, "s3cr-A");
  auto refused = konto_test::run(rt, verify_code(cfg, "s3cr-ada@example.no", "123456", CodeKind::Recovery));
  // The error keeps both the status and the code of the answer; verify_error_kind then turns the
  // pair into what the user is told.
  EXPECT_EQ(refused.error(), BackendError::rejected(403, "otp_expired"));
  EXPECT_EQ(verify_error_kind(refused.error()), AuthError::WrongCode);
  // Status 200 alone is not success: "{}" carries no access token, so the call ends as
  // bad_response.
  auto unreadable = konto_test::run(rt, verify_code(cfg, "s3cr-ada@example.no", "123456", CodeKind::Signup));
  EXPECT_EQ(unreadable.error(), BackendError::bad_response());

  const auto sent = backend.requests();
  // This must stop the test on a mismatch, since the lines below index into the list.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/auth/v1/verify");
  EXPECT_FALSE(sent[0].header("authorization"));
  // The body is compared as exact text, so the order of its fields counts too.
  EXPECT_EQ(sent[0].body, R"({"type":"signup","email":"s3cr-ada@example.no","token":"123456"})");
  EXPECT_EQ(sent[1].body, R"({"type":"recovery","email":"s3cr-ada@example.no","token":"123456"})");
  EXPECT_TRUE(backend.faults().empty());
}

}  // namespace
}  // namespace kvisl::konto
