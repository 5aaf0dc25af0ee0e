// Two pages of the main window calling at once through the real command table, on a data folder of
// their own and a clock that stands still: every id a command hands out is its own, and where two
// commands change one thing the one a user would expect wins, whichever runs first.
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <thread>

#include "base/clock.hpp"
#include "data_home_fixture.hpp"
#include "4_product/mote/folders.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/notat/store.hpp"

namespace vimse::commands {
namespace {

namespace fs = std::filesystem;
namespace notat = kvisl::notat;

constexpr int kRounds = 40;

class TwoPages : public testing::DataHomeFixture {
 protected:
  // Every call falls in the same millisecond: an id made from the time alone would be shared.
  TwoPages() : DataHomeFixture("kv-two-pages", base::WallTime{std::chrono::milliseconds(1'800'000'000'123)}) {}

  // The two calls started together, one from each page; both answers.
  std::pair<shell::CommandReply, shell::CommandReply> at_once(std::string a_name, std::string a_payload,
                                                              std::string b_name, std::string b_payload) {
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto a = std::async(std::launch::async, [&] {
      start.wait();
      return call_from("side-a", a_name, a_payload);
    });
    auto b = std::async(std::launch::async, [&] {
      start.wait();
      return call_from("side-b", b_name, b_payload);
    });
    go.set_value();
    return {a.get(), b.get()};
  }
  static std::string id_of(const shell::CommandReply& reply) {
    if (!reply.ok) return "<refused " + reply.json + ">";
    return MUST(base::json::parse(reply.json)).find("id")->as_string();
  }
  static std::vector<std::string> ids_in(const shell::CommandReply& reply) {
    std::vector<std::string> ids;
    const base::json::Value rows = MUST(base::json::parse(reply.json));
    EXPECT_TRUE(reply.ok && rows.is_array()) << reply.json;
    if (!rows.is_array()) return ids;
    for (const auto& row : rows.as_array()) {
      const base::json::Value* id = row.find("id");
      EXPECT_TRUE(id && id->is_string()) << base::json::to_string(row);
      if (id && id->is_string()) ids.push_back(id->as_string());
    }
    return ids;
  }
};

TEST_F(TwoPages, EveryKindOfIdIsItsOwn) {
  struct Kind {
    std::string name;
    std::string command;
    std::function<std::string(char page, int round)> payload;
    std::regex form;
    // The ids stored once every round has run.
    std::function<std::vector<std::string>()> stored;
  };
  const auto quoted = [](char page, int round) { return base::json::quote(fmt::format("{} {}", page, round)); };
  const std::vector<Kind> kinds = {
      {"prompt", "add_post_process_prompt",
       [&](char p, int r) { return fmt::format(R"({{"name":{},"prompt":"Fix ${{output}}"}})", quoted(p, r)); },
       std::regex("prompt_[0-9]+"),
       [&] {
         std::vector<std::string> ids;
         for (const auto& p : settings_->read().post_process_prompts)
           if (p.id.starts_with("prompt_")) ids.push_back(p.id);
         return ids;
       }},
      {"note", "kvisl_notat_ny", [](char, int) { return std::string("{}"); }, std::regex("[0-9a-f]{18}"),
       [&] { return ids_in(call("kvisl_notat_liste")); }},
      {"folder", "kvisl_mappe_ny",
       [&](char p, int r) { return fmt::format(R"({{"navn":{}}})", quoted(p, r)); }, std::regex("m_[0-9a-f]{8}"),
       [&] {
         std::vector<std::string> ids;
         for (const auto& f : kvisl::mote::read_folders(data())) ids.push_back(f.id);
         return ids;
       }},
  };
  for (const Kind& kind : kinds) {
    std::set<std::string> answered;
    for (int round = 0; round < kRounds; ++round) {
      const auto [a, b] = at_once(kind.command, kind.payload('a', round), kind.command, kind.payload('b', round));
      for (const auto& reply : {a, b}) {
        const std::string id = id_of(reply);
        EXPECT_TRUE(std::regex_match(id, kind.form)) << kind.name << " " << id;
        EXPECT_TRUE(answered.insert(id).second) << kind.name << " " << id << " given twice, round " << round;
      }
    }
    const std::vector<std::string> stored = kind.stored();
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), answered) << kind.name;
    EXPECT_EQ(stored.size(), answered.size()) << kind.name;
  }

  // Word-list entries answer nothing; the list holds one id for each.
  for (int round = 0; round < kRounds; ++round) {
    const auto entry = [&](char page) {
      return fmt::format(R"({{"entry":{{"kind":"ord","written":{}}}}})", quoted(page, round));
    };
    const auto [a, b] = at_once("kvisl_dict_add", entry('a'), "kvisl_dict_add", entry('b'));
    ASSERT_TRUE(a.ok && b.ok) << a.json << b.json;
  }
  const std::vector<std::string> words = ids_in(call("get_kvisl_dictionary"));
  EXPECT_EQ(words.size(), 2u * kRounds);
  EXPECT_EQ(std::set<std::string>(words.begin(), words.end()).size(), words.size());
}

// A note saved on one page while another deletes it: deleted it stays. The save either lands first
// (the delete then takes the saved text along) or finds the note gone and says so.
TEST_F(TwoPages, ANoteSavedBesideItsDeleteStaysDeleted) {
  int saved_first = 0, deleted_first = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string id = id_of(call("kvisl_notat_ny"));
    ASSERT_TRUE(call("kvisl_notat_lagre", fmt::format(R"({{"id":"{}","tekst":"før"}})", id)).ok);
    const auto [save, remove] = at_once("kvisl_notat_lagre", fmt::format(R"({{"id":"{}","tekst":"etter"}})", id),
                                        "kvisl_notat_slett", fmt::format(R"({{"id":"{}"}})", id));
    ASSERT_TRUE(remove.ok) << remove.json;
    if (save.ok) {
      ++saved_first;
      EXPECT_EQ(MUST(base::json::parse(remove.json)).find("tekst")->as_string(), "etter") << "round " << round;
    } else {
      ++deleted_first;
      EXPECT_EQ(save, rejected("slettet")) << "round " << round;
      EXPECT_EQ(MUST(base::json::parse(remove.json)).find("tekst")->as_string(), "før") << "round " << round;
    }
    EXPECT_FALSE(notat::read_note(data() / "notater" / "uten-konto", id)) << "round " << round;
    EXPECT_EQ(call("kvisl_notat_hent", fmt::format(R"({{"id":"{}"}})", id)), resolved("null"));
  }
  ::testing::Test::RecordProperty("saved_first", saved_first);
  ::testing::Test::RecordProperty("deleted_first", deleted_first);
}

// A folder renamed on one page while another deletes it: the delete wins either way. The rename
// lands first and the renamed folder goes, or it finds no folder and answers "ugyldig".
TEST_F(TwoPages, AFolderRenamedBesideItsDeleteIsGone) {
  for (int round = 0; round < kRounds; ++round) {
    const std::string id = id_of(call("kvisl_mappe_ny", fmt::format(R"({{"navn":"Salg {}"}})", round)));
    const auto [rename, remove] =
        at_once("kvisl_mappe_navn", fmt::format(R"({{"id":"{}","navn":"Innkjøp {}"}})", id, round), "kvisl_mappe_slett",
                fmt::format(R"({{"id":"{}"}})", id));
    EXPECT_EQ(remove, resolved("null")) << "round " << round;
    if (!rename.ok) EXPECT_EQ(rename, rejected("ugyldig")) << "round " << round;
    EXPECT_TRUE(kvisl::mote::read_folders(data()).empty()) << "round " << round;
  }
}

// A prompt chosen on one page while another deletes it: the selection always names a prompt that
// is there. The choice lands first and the deletion moves the selection on to the first prompt,
// or the deletion lands first and the choice answers that the prompt is not found.
TEST_F(TwoPages, APromptChosenBesideItsDeletionLeavesAPromptSelected) {
  settings_->update([](AppSettings& s) {
    s.post_process_prompts = {{"keep", "Keep", "Fix ${output}"}};
    s.post_process_selected_prompt_id = "keep";
    return true;
  });
  for (int round = 0; round < kRounds; ++round) {
    const std::string id = id_of(call("add_post_process_prompt", R"({"name":"Ny","prompt":"Kort ${output}"})"));
    const auto [chose, removed] = at_once("set_post_process_selected_prompt", fmt::format(R"({{"id":"{}"}})", id),
                                          "delete_post_process_prompt", fmt::format(R"({{"id":"{}"}})", id));
    EXPECT_EQ(removed, resolved("null")) << "round " << round;
    if (!chose.ok) EXPECT_EQ(chose, rejected(fmt::format("Prompt with id '{}' not found", id))) << "round " << round;
    const AppSettings s = settings_->read();
    EXPECT_EQ(s.post_process_selected_prompt_id, std::optional<std::string>("keep")) << "round " << round;
    EXPECT_EQ(s.post_process_prompts.size(), 1u) << "round " << round;
  }
}

// A meeting moved into a folder on one page while another deletes that folder: the meeting never
// keeps the deleted folder's id. The move is held at its write of the record (the test holds the
// meetings' lock) until the delete is done or is seen waiting behind the move's hold of the
// folders' lock: a move that checked the folder outside that lock writes the deleted id after the
// delete looked for the folder's meetings.
TEST_F(TwoPages, AMeetingMovedBesideItsFoldersDeleteIsLeftInNoDeletedFolder) {
  int moved_first = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string meeting = fmt::format("mote-flytt-{:03}", round);
    fs::create_directories(data() / "moter" / meeting);
    std::ofstream(data() / "moter" / meeting / "meta.json", std::ios::binary)
        << fmt::format(R"({{"id":"{}","tittel":"Møte","startet":{},"varighet_s":1,"status":{{"steg":"ferdig"}}}})",
                       meeting, round);
    const std::string folder = id_of(call("kvisl_mappe_ny", fmt::format(R"({{"navn":"Salg {}"}})", round)));
    std::future<shell::CommandReply> move, remove;
    {
      auto held = kvisl::mote::meetings_lock().lock();
      std::promise<void> go;
      std::shared_future<void> start = go.get_future().share();
      move = std::async(std::launch::async, [&, start] {
        start.wait();
        return call_from("side-a", "kvisl_mote_update",
                         fmt::format(R"({{"id":"{}","endring":{{"mappe":"{}"}}}})", meeting, folder));
      });
      remove = std::async(std::launch::async, [&, start] {
        start.wait();
        return call_from("side-b", "kvisl_mappe_slett", fmt::format(R"({{"id":"{}"}})", folder));
      });
      go.set_value();
      while (remove.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
             kvisl::mote::folders_lock().try_lock())
        std::this_thread::yield();
    }
    const shell::CommandReply moved = move.get();
    EXPECT_EQ(remove.get(), resolved("null")) << "round " << round;
    const auto meta = kvisl::mote::read_meeting_meta(data() / "moter" / meeting);
    ASSERT_TRUE(meta) << "round " << round;
    EXPECT_EQ(meta->mappe, std::nullopt) << "round " << round << (moved.ok ? ", moved" : ", refused");
    if (moved.ok) ++moved_first;
    else EXPECT_EQ(moved, rejected("ugyldig")) << "round " << round;
  }
  ::testing::Test::RecordProperty("moved_first", moved_first);
}

// Three pages in one second (one millisecond): A adds and removes an item, B adds another, and C,
// still showing A's, removes it by its id. The id freed by A's remove is never B's, so C's remove
// finds nothing and B's item stays: for a word-list entry and for a prompt, round after round.
TEST_F(TwoPages, ARemoveByAPageShowingAnOlderItemNeverRemovesANewerOne) {
  settings_->update([](AppSettings& s) {
    s.post_process_prompts = {{"keep", "Keep", "Fix ${output}"}};
    return true;
  });
  const auto word_id = [&](const std::string& written) {
    const base::json::Value rows = MUST(base::json::parse(call("get_kvisl_dictionary").json));
    for (const auto& row : rows.as_array())
      if (row.find("written")->as_string() == written) return row.find("id")->as_string();
    return std::string("<none>");
  };
  std::set<std::string> handed;
  for (int round = 0; round < 20; ++round) {
    const std::string alfa = fmt::format("Alfa {}", round), beta = fmt::format("Beta {}", round);
    ASSERT_TRUE(call_from("side-a", "kvisl_dict_add", fmt::format(R"({{"entry":{{"kind":"ord","written":"{}"}}}})", alfa)).ok);
    const std::string shown = word_id(alfa);  // what page C shows
    ASSERT_TRUE(call_from("side-a", "kvisl_dict_remove", fmt::format(R"({{"id":"{}"}})", shown)).ok);
    ASSERT_TRUE(call_from("side-b", "kvisl_dict_add", fmt::format(R"({{"entry":{{"kind":"ord","written":"{}"}}}})", beta)).ok);
    EXPECT_NE(word_id(beta), shown) << "round " << round;
    EXPECT_EQ(call_from("side-c", "kvisl_dict_remove", fmt::format(R"({{"id":"{}"}})", shown)), rejected("no such entry"))
        << "round " << round;
    EXPECT_NE(word_id(beta), "<none>") << "round " << round;
    EXPECT_TRUE(handed.insert(shown).second && handed.insert(word_id(beta)).second) << "round " << round;

    const std::string old_prompt = id_of(call_from("side-a", "add_post_process_prompt", R"({"name":"A","prompt":"A ${output}"})"));
    ASSERT_EQ(call_from("side-a", "delete_post_process_prompt", fmt::format(R"({{"id":"{}"}})", old_prompt)), resolved("null"));
    const std::string new_prompt = id_of(call_from("side-b", "add_post_process_prompt", R"({"name":"B","prompt":"B ${output}"})"));
    EXPECT_NE(new_prompt, old_prompt) << "round " << round;
    EXPECT_EQ(call_from("side-c", "delete_post_process_prompt", fmt::format(R"({{"id":"{}"}})", old_prompt)),
              rejected(fmt::format("Prompt with id '{}' not found", old_prompt)))
        << "round " << round;
    EXPECT_EQ(settings_->read().post_process_prompts.size(), static_cast<std::size_t>(round + 2)) << "round " << round;
  }
}

}  // namespace
}  // namespace vimse::commands
