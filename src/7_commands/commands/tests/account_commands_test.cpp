// The account and back-end question commands through the bridge: their enumerations are read by
// name exactly, so a wrong letter case is refused before any account or network work.
#include "commands_fixture.hpp"

namespace vimse::commands {
namespace {

class AccountCommands : public testing::CommandsFixture {};

TEST_F(AccountCommands, EnumerationsAreReadCaseSensitively) {
  const std::pair<std::string, std::string> cases[] = {
      {"kvisl_kanal_svar", R"({"svar":"Google"})"},
      {"kvisl_epost_samtykke", R"({"svar":"ja","kilde":"Innstillinger"})"},
      {"kvisl_epost_samtykke", R"({"svar":"JA","kilde":"innstillinger"})"},
      {"kvisl_auth_start", R"({"provider":"Google"})"},
  };
  for (const auto& [command, payload] : cases) {
    const shell::CommandReply reply = call(command, payload);
    EXPECT_FALSE(reply.ok) << command << " " << payload;
    EXPECT_TRUE(reply.json.starts_with("\"invalid args `")) << reply.json;
    EXPECT_NE(reply.json.find("unknown variant"), std::string::npos) << reply.json;
  }
}

}  // namespace
}  // namespace vimse::commands
