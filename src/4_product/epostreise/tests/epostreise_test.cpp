// The channel question and the newsletter consent against the fake back end: the address of the
// back-end function, signed out and without a token, the bodies and headers sent, how the answers
// read, and which failure is which code.
#include <gtest/gtest.h>

#include "2_tools/konto/tests/konto_fixture.hpp"
#include "4_product/epostreise/epostreise.hpp"
#include "4_product/kanal/kanal.hpp"
#include "4_product/nyheter/nyheter.hpp"
#include <fmt/ranges.h>

#include "base/ascii.hpp"
#include "base/log.hpp"

namespace kvisl {
namespace {

using fakes::BackendReply;
using konto_test::run;

TEST(EpostreiseAddress, TheReferenceReplacesThePathOfTheBase) {
  const konto::BackendConfig plain{"https://project.example", "key"};
  EXPECT_EQ(epostreise_url(plain, "kanal"), "https://project.example/functions/v1/epostreise/kanal");
  const konto::BackendConfig with_port{"http://127.0.0.1:4321", "key"};
  EXPECT_EQ(epostreise_url(with_port, "samtykke"), "http://127.0.0.1:4321/functions/v1/epostreise/samtykke");
}

TEST(EpostreiseAddress, NamesAreReadCaseSensitively) {
  EXPECT_EQ(base::json::from_str<KanalSvar>(R"("hopp")").value(), KanalSvar::hopp);
  EXPECT_FALSE(base::json::from_str<KanalSvar>(R"("Google")"));
  EXPECT_FALSE(base::json::from_str<SamtykkeKilde>(R"("Innstillinger")"));
  EXPECT_EQ(base::json::from_str<SamtykkeSvar>(R"("tom")").value(), SamtykkeSvar::tom);
}

class Epostreise : public konto_test::LoggedAccountTest {
 protected:
  void TearDown() override {
    LoggedAccountTest::TearDown();
    EXPECT_FALSE(log_->contains("epostreise")) << "these commands log nothing";
  }
  void sign_in(std::string access = "s3cr-access") {
    auto token = konto::parse_token_response(fakes::token_json({.access_token = std::move(access)}));
    ASSERT_TRUE(token);
    ASSERT_TRUE(state_->keep_session(konto::AuthProvider::Google, *token, clock_.wall()));
  }
  std::vector<fakes::RecordedRequest> sent(std::string_view name) const {
    std::vector<fakes::RecordedRequest> out;
    for (auto& r : backend_.requests())
      if (r.target == "/functions/v1/epostreise/" + std::string(name)) out.push_back(r);
    return out;
  }
};

TEST_F(Epostreise, SignedOutOrWithoutATokenNothingIsSent) {
  EXPECT_EQ(run(rt_, kanal_status(*state_)), std::nullopt);
  EXPECT_EQ(run(rt_, kanal_svar(*state_, KanalSvar::google)).error(), "signed_out");
  EXPECT_EQ(run(rt_, epost_samtykke(*state_, SamtykkeSvar::ja, SamtykkeKilde::registrering)).error(), "signed_out");
  // Signed in, but no token held yet (right after a start): the same.
  store("s3cr-refresh");
  EXPECT_EQ(run(rt_, kanal_status(*state_)), std::nullopt);
  EXPECT_EQ(run(rt_, kanal_svar(*state_, KanalSvar::hopp)).error(), "signed_out");
  EXPECT_TRUE(backend_.requests().empty());
}

TEST_F(Epostreise, ChannelQuestionAndAnswer) {
  sign_in();
  backend_.script_epostreise("kanal", {BackendReply::json(200, R"( {"vis":true,"annet":1} )"),
                                       BackendReply::json(200, R"({"lagret":false,"x":[]})")});
  EXPECT_EQ(run(rt_, kanal_status(*state_)), KanalStatus{true});
  EXPECT_EQ(run(rt_, kanal_svar(*state_, KanalSvar::hopp)).value(), KanalLagret{false});
  const auto calls = sent("kanal");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].body, "{}");
  EXPECT_EQ(calls[1].body, R"({"flate":"windows","svar":"hopp"})");
  for (const auto& c : calls) {
    EXPECT_EQ(c.method, "POST");
    EXPECT_EQ(c.header("authorization"), "Bearer s3cr-access");
    EXPECT_EQ(c.header("content-type"), "application/json");
  }

  struct Row {
    BackendReply reply;
    std::optional<KanalStatus> status;
    std::string svar_error;  // empty: the answer reads
  };
  const Row rows[] = {
      {BackendReply::json(200, "{}"), std::nullopt, "server"},
      {BackendReply::json(200, R"({"vis":null,"lagret":null})"), std::nullopt, "server"},
      {BackendReply::json(200, R"({"vis":true,"vis":true,"lagret":true,"lagret":true})"), std::nullopt, "server"},
      {BackendReply::json(200, R"({"vis":false,"lagret":true} x)"), std::nullopt, "server"},
      {BackendReply::json(200, R"({"vis":false,"lagret":true})"), KanalStatus{false}, ""},
      {BackendReply::json(500, "{}"), std::nullopt, "server"},
      {BackendReply::json(429, "{}"), std::nullopt, "server"},
      {BackendReply::json(401, R"({"error_code":"bad_jwt"})"), std::nullopt, "server"},
  };
  for (const Row& row : rows) {
    backend_.script_epostreise("kanal", {row.reply});
    EXPECT_EQ(run(rt_, kanal_status(*state_)), row.status) << row.reply.body;
    auto answered = run(rt_, kanal_svar(*state_, KanalSvar::kollega));
    if (row.svar_error.empty()) EXPECT_TRUE(answered) << row.reply.body;
    else EXPECT_EQ(answered.error(), row.svar_error) << row.reply.body;
  }

  backend_.stop();
  EXPECT_EQ(run(rt_, kanal_status(*state_)), std::nullopt);
  EXPECT_EQ(run(rt_, kanal_svar(*state_, KanalSvar::ki)).error(), "network");
}

TEST_F(Epostreise, NewsletterStatusSignedOutSendsOnlyTheKeyAndTheType) {
  backend_.script_epostreise("nyheter", {BackendReply::json(200, R"({"vis":true})")});
  EXPECT_EQ(run(rt_, nyheter_status(*state_)), (NyheterStatus{true, false, false, false, false}));
  const auto calls = sent("nyheter");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body, "{}");
  std::vector<std::string> names;
  for (const auto& [name, value] : calls[0].headers) names.push_back(base::ascii_lower(name));
  EXPECT_EQ(std::count(names.begin(), names.end(), "authorization"), 0) << fmt::format("{}", fmt::join(names, ","));
  EXPECT_EQ(std::count(names.begin(), names.end(), "accept"), 0) << fmt::format("{}", fmt::join(names, ","));
  EXPECT_EQ(calls[0].header("apikey"), std::string(fakes::FakeBackend::kKey));
  EXPECT_EQ(calls[0].header("content-type"), "application/json");

  for (const auto& [reply, expected] : std::vector<std::pair<BackendReply, std::optional<NyheterStatus>>>{
           {BackendReply::json(200, R"({"nyheter":true})"), std::nullopt},
           {BackendReply::json(200, R"({"vis":null})"), std::nullopt},
           {BackendReply::json(500, R"({"vis":true})"), std::nullopt},
       }) {
    backend_.script_epostreise("nyheter", {reply});
    EXPECT_EQ(run(rt_, nyheter_status(*state_)), expected) << reply.body;
  }
}

TEST_F(Epostreise, NewsletterStatusAndConsentSignedIn) {
  sign_in();
  backend_.script_epostreise(
      "nyheter", {BackendReply::json(200, R"({"vis":true,"nyheter":null,"reservert":false,"spurt":true})")});
  EXPECT_EQ(run(rt_, nyheter_status(*state_)), (NyheterStatus{true, false, false, true, false}));
  const auto status_call = sent("nyheter");
  ASSERT_EQ(status_call.size(), 1u);
  EXPECT_EQ(status_call[0].header("authorization"), "Bearer s3cr-access");
  EXPECT_EQ(status_call[0].header("accept"), "application/json");

  backend_.script_epostreise("samtykke", {BackendReply::json(200, R"({"nyheter":false,"reservert":true})"),
                                          BackendReply::json(200, R"({"nyheter":false})"),
                                          BackendReply::json(503, "{}")});
  EXPECT_EQ(run(rt_, epost_samtykke(*state_, SamtykkeSvar::tom, SamtykkeKilde::sporsmal)).value(),
            (SamtykkeLagret{false, true}));
  const auto consent = sent("samtykke");
  ASSERT_EQ(consent.size(), 1u);
  EXPECT_EQ(consent[0].body, R"({"flate":"windows","kilde":"sporsmal","svar":"tom","tekst":"nyheter-2026-11-21"})");
  EXPECT_EQ(run(rt_, epost_samtykke(*state_, SamtykkeSvar::ja, SamtykkeKilde::innstillinger)).error(), "server");
  EXPECT_EQ(run(rt_, epost_samtykke(*state_, SamtykkeSvar::nei, SamtykkeKilde::registrering)).error(), "server");
  backend_.stop();
  EXPECT_EQ(run(rt_, epost_samtykke(*state_, SamtykkeSvar::nei, SamtykkeKilde::registrering)).error(), "network");
  EXPECT_EQ(run(rt_, nyheter_status(*state_)), std::nullopt);
}

}  // namespace
}  // namespace kvisl
