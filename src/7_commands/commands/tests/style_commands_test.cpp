// The «Slik skriver du» choices, the dismissed word-list suggestions and the fn-key status through
// the bridge: how the rows read back, what a save fills and refuses, the dismissed file's form,
// and which shortcut texts are the fn key alone.
#include <filesystem>
#include <fstream>

#include "commands_fixture.hpp"
#include "1_ground/product_settings/settings_json.hpp"

namespace vimse::commands {
namespace {

namespace fs = std::filesystem;
using kvisl::TextStyle;

// Gives each test a data home of its own beneath the commands fixture, so the dismissed word list
// can be read and written directly as a file while the commands work on the same one. The helpers
// reach the text settings through the store and show the rows as JSON.
class StyleCommands : public testing::CommandsFixture {
 protected:
  // The data home is switched before the base fixture starts, so whatever that sets up already
  // finds it. The directory is made here because a test writes the dismissed file itself, and an
  // output stream creates no directories.
  void SetUp() override {
    data_home_.emplace(xdg_);
    fs::create_directories(dismissed_file().parent_path());
    CommandsFixture::SetUp();
  }
  // The reverse of the setup: the base goes down while its data home still exists, then the
  // override is lifted, and the files are deleted last.
  void TearDown() override {
    CommandsFixture::TearDown();
    data_home_.reset();
    fs::remove_all(xdg_);
  }

  void set_text(const std::function<void(kvisl::TextSettings&)>& fn) {
    settings_->update([&](AppSettings& s) {
      fn(s.kvisl.text);
      return true;
    });
  }
  // Writes out every row with its level and number setting, so a comparison also catches changes
  // to fields a save should leave alone.
  std::string stored_rows() {
    return base::json::to_string(base::json::write(settings_->read().kvisl.text.per_category));
  }
  fs::path dismissed_file() const { return xdg_ / "no.brattelidan.dictation" / "ordforslag-avvist.json"; }
  // A file that does not exist reads as an empty string, which differs from a stored empty list.
  std::string dismissed_text() {
    std::ifstream in(dismissed_file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The process id keeps test processes running at the same time apart. Tests within one process
  // share the path, which is why the teardown empties it.
  fs::path xdg_ = fs::path(::testing::TempDir()) / ("kv-style-" + std::to_string(::getpid()));
  std::optional<testing::ScopedDataHome> data_home_;
};

TEST_F(StyleCommands, TheChoicesReadBackFromTheirRows) {
  struct Row {
    std::string name;
    std::function<void(kvisl::TextSettings&)> store;
    std::string read;
  };
  // A choice comes from its own row, then for the two chat kinds from the chat row, then from the
  // default style. The most informal style is kept for meldinger alone and steps down to uformell
  // elsewhere: a chat row of HeltUformell reads as helt_uformell for meldinger but uformell for
  // jobbchat. The choice ki_og_andre is read from annet.
  const std::vector<Row> rows = {
      {"nothing set: the default style", [](kvisl::TextSettings&) {},
       R"({"meldinger":"noytral","jobbchat":"noytral","epost":"noytral","ki_og_andre":"noytral"})"},
      {"only the older chat row",
       [](kvisl::TextSettings& t) { t.per_category.chat.style = TextStyle::Uformell; },
       R"({"meldinger":"uformell","jobbchat":"uformell","epost":"noytral","ki_og_andre":"noytral"})"},
      {"chat very informal: only meldinger keeps it",
       [](kvisl::TextSettings& t) {
         t.per_category.chat.style = TextStyle::HeltUformell;
         t.default_style = TextStyle::Formell;
       },
       R"({"meldinger":"helt_uformell","jobbchat":"uformell","epost":"formell","ki_og_andre":"formell"})"},
      {"own rows before chat; dokument and ki_og_terminal not consulted",
       [](kvisl::TextSettings& t) {
         t.per_category.chat.style = TextStyle::Formell;
         t.per_category.meldinger.style = TextStyle::Noytral;
         t.per_category.jobbchat.style = TextStyle::HeltUformell;
         t.per_category.epost.style = TextStyle::HeltUformell;
         t.per_category.dokument.style = TextStyle::Formell;
         t.per_category.ki_og_terminal.style = TextStyle::Formell;
         t.per_category.annet.style = TextStyle::Uformell;
       },
       R"({"meldinger":"noytral","jobbchat":"uformell","epost":"uformell","ki_og_andre":"uformell"})"},
  };
  for (const Row& row : rows) {
    // The text settings are cleared first, so a row never inherits styles from the one before it.
    settings_->update([&](AppSettings& s) {
      s.kvisl.text = {};
      row.store(s.kvisl.text);
      return true;
    });
    EXPECT_EQ(call("get_slik_skriver_du"), resolved(row.read)) << row.name;
  }
}

TEST_F(StyleCommands, ASaveFillsTheSixRowsAndLeavesChatLevelsAndWordsAsTheyWere) {
  // The styles of dokument and annet are there to be overwritten. The chat style, the epost level
  // and the number setting of ki_og_terminal are there to survive the save.
  set_text([](kvisl::TextSettings& t) {
    t.per_category.chat.style = TextStyle::Formell;
    t.per_category.dokument.style = TextStyle::Uformell;
    t.per_category.annet.style = TextStyle::Formell;
    t.per_category.epost.level = kvisl::TextLevel::L1;
    t.per_category.ki_og_terminal.small_numbers_as_words = true;
  });
  // The dokument row unlike annet does not show in the choices.
  EXPECT_EQ(call("get_slik_skriver_du"),
            resolved(R"({"meldinger":"formell","jobbchat":"formell","epost":"noytral","ki_og_andre":"formell"})"));

  // The array form goes by position: meldinger, jobbchat, epost, ki_og_andre. The fourth choice
  // fills ki_og_terminal, dokument and annet, so four choices make six rows.
  const auto answer = call("set_slik_skriver_du", R"({"choices":["helt_uformell","uformell","formell","noytral"]})");
  ASSERT_TRUE(answer.ok) << answer.json;
  const AppSettings s = settings_->read();
  // The save answers with the whole kvisl record as it now stands in the store, not just with the
  // choices.
  EXPECT_EQ(answer.json, base::json::to_string(base::json::write(s.kvisl)));
  EXPECT_TRUE(s.kvisl.text.slik_skriver_du_valgt);
  EXPECT_EQ(stored_rows(),
            R"({"ki_og_terminal":{"level":null,"style":"noytral","small_numbers_as_words":true},)"
            R"("epost":{"level":"l1","style":"formell","small_numbers_as_words":null},)"
            R"("chat":{"level":null,"style":"formell","small_numbers_as_words":null},)"
            R"("dokument":{"level":null,"style":"noytral","small_numbers_as_words":null},)"
            R"("annet":{"level":null,"style":"noytral","small_numbers_as_words":null},)"
            R"("meldinger":{"level":null,"style":"helt_uformell","small_numbers_as_words":null},)"
            R"("jobbchat":{"level":null,"style":"uformell","small_numbers_as_words":null}})");
  // The chat row still says formell, but meldinger and jobbchat now have rows of their own, which
  // take precedence over it.
  EXPECT_EQ(call("get_slik_skriver_du"),
            resolved(R"({"meldinger":"helt_uformell","jobbchat":"uformell","epost":"formell","ki_og_andre":"noytral"})"));
  // The object form, other keys ignored.
  ASSERT_TRUE(call("set_slik_skriver_du", R"({"choices":{"ki_og_andre":"formell","epost":"uformell","x":1,)"
                                          R"("jobbchat":"formell","meldinger":"noytral"}})")
                  .ok);
  EXPECT_EQ(call("get_slik_skriver_du"),
            resolved(R"({"meldinger":"noytral","jobbchat":"formell","epost":"uformell","ki_og_andre":"formell"})"));
}

TEST_F(StyleCommands, ARefusedOrUndecodableSaveWritesNothing) {
  const std::string before = stored("kvisl");
  // Both epost and ki_og_andre are wrong here, and the message names only the first of them in the
  // order of the choices.
  EXPECT_EQ(call("set_slik_skriver_du",
                 R"({"choices":{"meldinger":"noytral","jobbchat":"noytral","epost":"helt_uformell","ki_og_andre":"helt_uformell"}})"),
            rejected("helt_uformell is only for meldinger, not epost"));
  EXPECT_EQ(call("set_slik_skriver_du", R"({"choices":["noytral","helt_uformell","helt_uformell","noytral"]})"),
            rejected("helt_uformell is only for meldinger, not jobbchat"));
  EXPECT_EQ(call("set_slik_skriver_du", R"({"choices":["noytral","noytral","noytral","helt_uformell"]})"),
            rejected("helt_uformell is only for meldinger, not ki_og_andre"));
  // One choice too few, the epost key absent, and a style in the wrong letter case. Each fails in
  // decoding, and the message repeats the whole choices value rather than the element at fault.
  for (std::string_view choices : {R"(["noytral","noytral","noytral"])",
                                   R"({"meldinger":"noytral","jobbchat":"noytral","ki_og_andre":"noytral"})",
                                   R"(["noytral","noytral","noytral","Formell"])"}) {
    EXPECT_EQ(call("set_slik_skriver_du", fmt::format(R"({{"choices":{}}})", choices)),
              rejected(refused<kvisl::SlikSkriverDu>("choices", "set_slik_skriver_du", choices)))
        << choices;
  }
  EXPECT_EQ(call("set_slik_skriver_du"), rejected(missing("choices", "set_slik_skriver_du")));
  // One comparison at the end covers all seven refused calls, as none of them may have changed the
  // record.
  EXPECT_EQ(stored("kvisl"), before);
}

TEST_F(StyleCommands, ASaveLosesNothingOfAnotherWritersChanges) {
  constexpr int kRounds = 500;
  // The other writer runs on the runtime while this thread saves, so updates from both sides can
  // fall between each other.
  auto writer = runtime_->spawn([&] {
    for (int i = 0; i < kRounds; ++i) {
      settings_->update([&](AppSettings& s) {
        s.custom_words.push_back(std::to_string(i));
        return true;
      });
    }
  });
  const std::array<std::string_view, 2> styles = {"formell", "uformell"};
  for (int i = 0; i < kRounds; ++i) {
    const std::string_view st = styles[i % 2];
    ASSERT_TRUE(call("set_slik_skriver_du", fmt::format(R"({{"choices":["{0}","{0}","{0}","{0}"]}})", st)).ok);
  }
  // The writer must finish before the record is read, or the count of words could be short without
  // anything having been lost.
  ASSERT_TRUE(std::move(writer).wait());
  const AppSettings s = settings_->read();
  ASSERT_EQ(s.custom_words.size(), static_cast<std::size_t>(kRounds));
  EXPECT_EQ(s.custom_words.back(), std::to_string(kRounds - 1));
  // The last round is 499, and 499 % 2 picks uformell, which the fourth choice puts in annet.
  EXPECT_EQ(s.kvisl.text.per_category.annet.style, TextStyle::Uformell);
}

// The key is the spoken form, then >, then the word, both trimmed and in lower case. With no
// spoken form the key begins with >, and null counts the same as leaving it out, so the second
// call adds nothing.
TEST_F(StyleCommands, ADismissedSuggestionIsStoredByItsKeyOnceAndInOrder) {
  EXPECT_EQ(call("kvisl_dict_suggestion_dismiss", R"({"word":" Hallo "})"), resolved("null"));
  EXPECT_EQ(dismissed_text(), R"([">hallo"])");
  EXPECT_EQ(call("kvisl_dict_suggestion_dismiss", R"({"word":"hallo","spoken":null})"), resolved("null"));
  EXPECT_EQ(dismissed_text(), R"([">hallo"])");

  // The list is written by hand with loose spacing and out of order, and the next dismissal
  // rewrites it compact and sorted. The order follows the UTF-8 bytes, not the Norwegian alphabet:
  // å is C3 A5 and comes before ø, C3 B8. Lower-casing has to handle Ø as well.
  std::ofstream(dismissed_file(), std::ios::binary | std::ios::trunc) << R"([ "å>b", "a>b" ,"ø>x"])";
  EXPECT_EQ(call("kvisl_dict_suggestion_dismiss", R"({"word":"Øy","spoken":" ØY DU "})"), resolved("null"));
  EXPECT_EQ(dismissed_text(), R"(["a>b","å>b","ø>x","øy du>øy"])");
  EXPECT_EQ(call("kvisl_dict_suggestion_dismiss", "{}"), rejected(missing("word", "kvisl_dict_suggestion_dismiss")));
}

TEST_F(StyleCommands, OnlyTheFnKeyAloneIsTheFnShortcut) {
  struct Row {
    std::string transcribe;
    std::string post_process;
    bool fn;
  };
  // Either binding is enough, and fn or function counts in any letter case with blanks around it.
  // As soon as another key joins it, as in fn+a or ctrl+fn, the answer is false.
  const std::vector<Row> rows = {
      {"fn", "ctrl+space", true},         {" FUNCTION ", "ctrl+space", true}, {"ctrl+space", "Fn", true},
      {"fn+a", "ctrl+space", false},      {"ctrl+fn", "alt+fn", false},       {"fn+space", "nonsense", false},
      {"ctrl+space", "shift+alt", false},
  };
  for (const Row& row : rows) {
    settings_->update([&](AppSettings& s) {
      s.bindings["transcribe"].current_binding = row.transcribe;
      s.bindings["transcribe_with_post_process"].current_binding = row.post_process;
      return true;
    });
    // Only the first field varies between the rows; usage stays null and no hint is asked for even
    // when fn is the shortcut.
    EXPECT_EQ(call("kvisl_fn_key_status"),
              resolved(fmt::format(R"({{"fn_is_shortcut":{},"usage":null,"needs_hint":false}})", row.fn)))
        << row.transcribe << " / " << row.post_process;
  }
  // This expectation, like the null usage above, is for a build that does not run on macOS.
  EXPECT_EQ(call("kvisl_open_keyboard_settings"), rejected("only on macOS"));
}

}  // namespace
}  // namespace vimse::commands
