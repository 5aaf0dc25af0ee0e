// The meetings page's reading commands through the bridge: the list and the search of the
// signed-in person's meetings, one meeting or null, the information record, and the question
// that is always refused.
#include <fstream>

#include "commands/tests/commands_fixture.hpp"
#include "kvisl/dict_store/owner_data.hpp"
#include "kvisl/mote/info.hpp"
#include "kvisl/mote/jobb/tests/job_fixture.hpp"
#include "kvisl/mote/store.hpp"

namespace vimse::commands {
namespace {

namespace fs = std::filesystem;
namespace mote = kvisl::mote;

class MeetingReadCommands : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_xdg_ = old;
    ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
    data_ = dir_ / "xdg" / "no.brattelidan.dictation";
    fs::create_directories(data_ / "moter");
  }
  void TearDown() override {
    if (old_xdg_) ::setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    CommandsFixture::TearDown();
  }
  void meeting(const std::string& id, std::int64_t startet, const std::optional<std::string>& owner = std::nullopt) {
    const fs::path dir = data_ / "moter" / id;
    fs::create_directories(dir);
    mote::MoteMeta meta;
    meta.id = id;
    meta.tittel = "Budsjett " + id;
    meta.startet = startet;
    meta.status = mote::Ferdig{};
    ASSERT_TRUE(mote::write_meeting_meta(dir, meta));
    if (owner) ASSERT_TRUE(kvisl::write_owner_marker(dir, *owner));
  }
  std::vector<std::string> ids_of(const shell::CommandReply& reply) {
    EXPECT_TRUE(reply.ok) << reply.json;
    std::vector<std::string> ids;
    auto tree = base::json::parse(reply.json);
    if (!tree) return ids;
    for (const auto& v : tree->as_array()) ids.push_back(v.is_string() ? v.as_string() : v.find("id")->as_string());
    return ids;
  }

  fs::path data_;
  std::optional<std::string> old_xdg_;
};

TEST_F(MeetingReadCommands, SignedOutTheMeetingsOfNobodyNewestFirst) {
  EXPECT_EQ(call("kvisl_mote_list"), resolved("[]"));
  meeting("20250101-100000-0001", 1000);
  meeting("20250101-100000-0002", 3000);
  meeting("20250101-100000-0003", 2000, "user-1");
  const std::vector<std::string> mine = {"20250101-100000-0002", "20250101-100000-0001"};
  EXPECT_EQ(ids_of(call("kvisl_mote_list")), mine);
  EXPECT_EQ(ids_of(call("kvisl_mote_sok", R"({"sporring":"budsjett"})")), mine);
  EXPECT_EQ(ids_of(call("kvisl_mote_sok", R"({"sporring":"0001"})")), std::vector<std::string>{"20250101-100000-0001"});
  EXPECT_EQ(call("kvisl_mote_sok", R"({"sporring":"ingenting her"})"), resolved("[]"));
  EXPECT_EQ(call("kvisl_mote_sok", "{}"), rejected(missing("sporring", "kvisl_mote_sok")));

  const auto detail = call("kvisl_mote_get", R"({"id":"20250101-100000-0002"})");
  ASSERT_TRUE(detail.ok);
  EXPECT_EQ(detail.json.rfind(R"({"meta":{"id":"20250101-100000-0002")", 0), 0u) << detail.json;
  EXPECT_EQ(call("kvisl_mote_get", R"({"id":"kort"})"), resolved("null"));
  EXPECT_EQ(call("kvisl_mote_get", R"({"id":"20250101-100000-9999"})"), resolved("null"));
  EXPECT_FALSE(call("kvisl_mote_get", R"({"id":7})").ok);

  for (const char* args : {R"({"id":"20250101-100000-0002","sporsmal":"Hvem betaler?"})", R"({"id":"x","sporsmal":""})"})
    EXPECT_EQ(call("kvisl_mote_spor", args), rejected("av")) << args;

  const auto info = call("kvisl_mote_info");
  ASSERT_TRUE(info.ok);
  const auto record = base::json::parse(info.json);
  ASSERT_TRUE(record);
  std::vector<std::string> keys;
  for (const auto& m : record->as_object()) keys.push_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"systemlyd", "modell", "behold_lyd", "referat_claude", "andre_talere",
                                             "claude_nokkel", "claude_tillatt", "modell_bytes", "modell_laster", "sky"}));
  EXPECT_GE(record->find("modell_bytes")->as_u64(), mote::kMinutesModelBytes);
}

TEST_F(MeetingReadCommands, SignedInOnlyTheAccountsMeetings) {
  meeting("20250101-100000-0001", 1000);
  meeting("20250101-100000-0002", 2000, "user-1");
  meeting("20250101-100000-0003", 3000, "user-2");
  mote::testing::sign_in();
  EXPECT_EQ(ids_of(call("kvisl_mote_list")), std::vector<std::string>{"20250101-100000-0002"});
  EXPECT_EQ(ids_of(call("kvisl_mote_sok", R"({"sporring":""})")), std::vector<std::string>{"20250101-100000-0002"});
}

}  // namespace
}  // namespace vimse::commands
