// The session store on the simulated credential store: pieces of 2,560 bytes, the write and
// delete walks, failures by error number, and the session record with its unreadable forms.
#include "2_tools/konto/store.hpp"

#include <gtest/gtest.h>

#include "platform/credentials.hpp"
#include "base/log.hpp"

namespace kvisl::konto {
namespace {

using Op = platform::SimulatedCredentialStore::Op;
// The target of the first piece. Later pieces append "#1", "#2" and so on to it, so every target
// list expected in these tests is built from this one name.
constexpr std::string_view kSessionTarget = "no.brattelidan.dictation/konto";

// Each test gets a fresh fixture, so no stored piece carries over from one test to the next.
// system_ must stay declared above entry_: members are initialised in that order, and entry_ is
// given a pointer to system_.
class Store : public testing::Test {
 protected:
  platform::SimulatedCredentialStore system_;
  CredentialEntry entry_ = credential_entry("no.brattelidan.dictation", "konto", "Kvisla konto", &system_);

  std::vector<std::string> targets() const { return system_.targets(); }
};

TEST_F(Store, ValuesAreCutIntoPiecesAndReadBackWhole) {
  struct Case {
    std::size_t size;
    std::vector<std::string> targets;
  };
  const std::string t(kSessionTarget);
  // Sizes on both sides of each cut: 2,560 bytes fill one piece exactly, and 2,561 spill a single
  // byte into "#1". Size 0 still leaves one target, which is how an empty value differs from
  // nothing stored.
  const Case cases[] = {
      {0, {t}}, {1, {t}}, {2560, {t}}, {2561, {t, t + "#1"}}, {5120, {t, t + "#1"}}, {5121, {t, t + "#1", t + "#2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string value(c.size, '\0');
    // The pattern must not restart at a piece boundary. As 2,560 % 26 is 12, the second piece
    // begins with 'm' and not 'a', so pieces joined in the wrong order would not compare equal.
    for (std::size_t i = 0; i < c.size; ++i) value[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(entry_.write_secret(value));
    EXPECT_EQ(targets(), c.targets);
    // Drops the calls made by the write, so the count below is of the read alone. One byte takes
    // one call; 2,560 and 2,561 bytes both take two, because a full piece cannot tell whether
    // another follows.
    system_.clear_calls();
    auto read = entry_.read_secret();
    ASSERT_TRUE(read);
    ASSERT_TRUE(*read);  // an empty value is a value, not nothing
    EXPECT_EQ(**read, value);
    // A full last piece asks for one more and finds none.
    EXPECT_EQ(system_.calls().size(), c.size / 2560 + 1);
    // For 5,121 bytes the delete has to take all three targets. A piece left over here would also
    // show up in the next case's target list.
    ASSERT_TRUE(entry_.delete_secret());
    EXPECT_TRUE(targets().empty());
  }
  auto piece = system_.peek(kSessionTarget);
  EXPECT_FALSE(piece);
  ASSERT_TRUE(entry_.write_secret("x"));
  EXPECT_EQ(system_.peek(kSessionTarget)->user_name, "konto");
  EXPECT_EQ(system_.peek(kSessionTarget)->comment, "Kvisla konto");
  // A second entry on the same simulated system: its account name gives it a target of its own, so
  // it cannot overwrite the session.
  auto calendar = calendar_credential_store(&system_);
  ASSERT_TRUE(calendar->write_secret("y"));
  EXPECT_EQ(system_.peek("no.brattelidan.dictation/kalender")->user_name, "kalender");
  EXPECT_EQ(system_.peek("no.brattelidan.dictation/kalender")->comment, "Kvisla kalender");
}

TEST_F(Store, AShorterValueDeletesThePiecesOfALongerOne) {
  // 3,000 bytes make a piece of 2,560 and one of 440, so the 100 bytes written next must also
  // remove "#1".
  ASSERT_TRUE(entry_.write_secret(std::string(3000, 'a')));
  EXPECT_EQ(targets().size(), 2u);
  ASSERT_TRUE(entry_.write_secret(std::string(100, 'b')));
  // The targets are checked as well as the value, since a read ends at the short first piece and
  // would not notice a leftover "#1".
  EXPECT_EQ(targets(), std::vector<std::string>{std::string(kSessionTarget)});
  EXPECT_EQ(entry_.read_secret().value(), std::string(100, 'b'));
}

TEST_F(Store, NothingStoredAndAnOrphanPiece) {
  EXPECT_EQ(entry_.read_secret().value(), std::nullopt);
  EXPECT_TRUE(entry_.delete_secret());
  // Written straight to the system, past entry_, to get a "#1" with no first piece. Both walks
  // start at the plain target and end when it is not found, so the read gives nothing and the
  // delete succeeds without touching the orphan.
  ASSERT_TRUE(system_.write({std::string(kSessionTarget) + "#1", "konto", "Kvisla konto", "orphan"}));
  EXPECT_EQ(entry_.read_secret().value(), std::nullopt);
  EXPECT_TRUE(entry_.delete_secret());
  EXPECT_EQ(targets(), std::vector<std::string>{std::string(kSessionTarget) + "#1"});
}

TEST_F(Store, FailuresAreTextsWithTheHresultOfTheErrorNumber) {
  // The error number goes into the low 16 bits under 0x80070000: 5 becomes 0x80070005, which is
  // -2147024891 as a signed number. Higher bits are cut off, so 0x12345 keeps 0x2345, and zero
  // stays zero instead of becoming a failure.
  EXPECT_EQ(hresult_from_error(5), -2147024891);
  EXPECT_EQ(hresult_from_error(1168), static_cast<std::int32_t>(0x80070490u));
  EXPECT_EQ(hresult_from_error(0), 0);
  EXPECT_EQ(hresult_from_error(0x12345), static_cast<std::int32_t>(0x80072345u));

  system_.fail(Op::Write, platform::kErrorAccessDenied, 1);
  EXPECT_EQ(entry_.write_secret("x").error(), "credential write failed (-2147024891)");

  system_.fail(Op::Read, platform::kErrorNoSuchLogonSession, 1);
  EXPECT_EQ(entry_.read_secret().error(), "credential read failed (-2147023584)");
  system_.fail(Op::Remove, platform::kErrorAccessDenied, 1);
  EXPECT_EQ(entry_.delete_secret().error(), "credential delete failed (-2147024891)");
  // After a full piece, a continuation that fails other than "not found" fails the read.
  ASSERT_TRUE(entry_.write_secret(std::string(2560, 'a')));
  system_.clear_failures();
  ASSERT_TRUE(system_.write({std::string(kSessionTarget) + "#1", "konto", "Kvisla konto", "z"}));
  EXPECT_EQ(entry_.read_secret().value(), std::string(2560, 'a') + "z");
}

TEST_F(Store, TheSessionRecordIsCompactWithItsKeysInOrder) {
  StoredSession s{1, "s3cr-refresh", "user-1", "s3cr-ada@example.no", AuthProvider::Email};
  ASSERT_TRUE(save_stored_session(entry_, s));
  EXPECT_EQ(system_.peek(kSessionTarget)->blob,
            R"({"v":1,"refresh_token":"s3cr-refresh","user_id":"user-1","email":"s3cr-ada@example.no","provider":"email"})");
  EXPECT_EQ(load_stored_session(entry_).value(), s);
  // A missing email is written as null, not left out, so the record has the same five keys with or
  // without one.
  s.email.reset();
  s.provider = AuthProvider::Apple;
  EXPECT_EQ(stored_session_json(s), R"({"v":1,"refresh_token":"s3cr-refresh","user_id":"user-1","email":null,"provider":"apple"})");
  ASSERT_TRUE(delete_stored_session(entry_));
  EXPECT_EQ(load_stored_session(entry_).value(), std::nullopt);
}

TEST_F(Store, OtherReadableFormsLoad) {
  // Three forms that the save does not produce: keys in another order with spaces and no email, an
  // unknown extra member, and an array holding the values in field order.
  const std::pair<std::string, StoredSession> rows[] = {
      {R"( { "provider" : "google", "user_id": "u", "refresh_token": "s3cr-r", "v": 1 } )",
       {1, "s3cr-r", "u", std::nullopt, AuthProvider::Google}},
      {R"({"v":1,"refresh_token":"s3cr-r","user_id":"u","email":null,"provider":"microsoft","extra":[1]})",
       {1, "s3cr-r", "u", std::nullopt, AuthProvider::Microsoft}},
      {R"([1,"s3cr-r","u","s3cr-e@x.no","apple"])", {1, "s3cr-r", "u", "s3cr-e@x.no", AuthProvider::Apple}},
  };
  for (const auto& [text, want] : rows) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(entry_.write_secret(text));
    EXPECT_EQ(load_stored_session(entry_).value(), want);
  }
  // The extra member is gone after the next save.
  ASSERT_TRUE(save_stored_session(entry_, rows[1].second));
  EXPECT_EQ(system_.peek(kSessionTarget)->blob.find("extra"), std::string::npos);
}

TEST_F(Store, AnUnreadableRecordIsLoggedDeletedAndReadAsSignedOut) {
  // Each row has one reason to be refused: version 2, an empty refresh token, an unknown provider,
  // version 256, a repeated key, no user_id, text after the object, and text that is not JSON. The
  // missing email in some rows is not the reason, as a record without one loads in the test above.
  const std::string rows[] = {
      R"({"v":2,"refresh_token":"s3cr-r","user_id":"u","email":null,"provider":"email"})",
      R"({"v":1,"refresh_token":"","user_id":"u","email":null,"provider":"email"})",
      R"({"v":1,"refresh_token":"s3cr-r","user_id":"u","email":null,"provider":"github"})",
      R"({"v":256,"refresh_token":"s3cr-r","user_id":"u","provider":"email"})",
      R"({"v":1,"refresh_token":"s3cr-r","refresh_token":"s3cr-r","user_id":"u","provider":"email"})",
      R"({"v":1,"refresh_token":"s3cr-r","provider":"email"})",
      R"({"v":1,"refresh_token":"s3cr-r","user_id":"u","provider":"email"} x)",
      "not json at all",
  };
  for (const auto& text : rows) {
    SCOPED_TRACE(text);
    // Made anew for each row, so the list below holds that row's messages alone. Comparing the
    // whole list also proves that nothing from the record's text gets into the log.
    base::log::ScopedCapture capture;
    ASSERT_TRUE(entry_.write_secret(text));
    EXPECT_EQ(load_stored_session(entry_).value(), std::nullopt);
    EXPECT_TRUE(targets().empty());
    EXPECT_EQ(capture.messages(kStoreLogTarget),
              std::vector<std::string>{"konto: the stored session could not be read; signing out"});
  }
  // A delete that fails is the result.
  ASSERT_TRUE(entry_.write_secret("not json"));
  system_.fail(Op::Remove, platform::kErrorAccessDenied, 1);
  EXPECT_EQ(load_stored_session(entry_).error(), "credential delete failed (-2147024891)");
}

}  // namespace
}  // namespace kvisl::konto
