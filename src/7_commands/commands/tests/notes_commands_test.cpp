// The notes page's commands through the bridge on a scratch data folder and a manual clock: new
// notes and their ids, the autosave's times and limit, the delete with its tombstone and the
// undo, the wake-ups they send, the two faults of the delete mended, and the sync commands
// signed out.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/clock.hpp"
#include "commands_fixture.hpp"
#include "base/fs.hpp"
#include "4_product/notat/store.hpp"
#include "4_product/notat/synk.hpp"

namespace vimse::commands {
namespace notes_commands_test {

namespace fs = std::filesystem;
namespace notat = kvisl::notat;

constexpr std::int64_t kNow = 1'800'000'000'000;

// Sets or clears the immutable attribute of a folder; false where the file system or the
// process's rights do not allow it.
bool set_immutable(const fs::path& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

std::string note_json(const notat::Notat& n) { return base::json::to_string(n); }

class NotesCommands : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    data_home_.emplace(xdg_);
    CommandsFixture::SetUp();
    app_->manage(std::shared_ptr<base::Clock>(clock_));
    auto [tx, rx] = base::make_channel<notat::NotesWake>();
    *notat::notes_sync_sender().lock() = std::move(tx);
    wakes_ = std::move(rx);
    notat::reset_notes_sync_record_for_tests();
  }
  void TearDown() override {
    for (const fs::path& p : immutable_) set_immutable(p, false);
    notat::notes_sync_sender().lock()->reset();
    CommandsFixture::TearDown();
    data_home_.reset();
    fs::remove_all(xdg_);
  }
  fs::path dir() const { return xdg_ / "no.brattelidan.dictation" / "notater" / "uten-konto"; }
  // The wake-ups sent since the last look: "soon" or "now" each.
  std::vector<std::string> wakes() {
    std::vector<std::string> out;
    while (auto w = wakes_->try_recv()) out.push_back(w->snart ? "soon" : "now");
    return out;
  }
  notat::Notat new_note() {
    auto reply = call("kvisl_notat_ny");
    EXPECT_TRUE(reply.ok) << reply.json;
    return *base::json::from_str<notat::Notat>(reply.json);
  }
  shell::CommandReply save(const std::string& id, const std::string& tekst) {
    return call("kvisl_notat_lagre", fmt::format(R"({{"id":{},"tekst":{}}})", base::json::quote(id), base::json::quote(tekst)));
  }
  shell::CommandReply remove(const std::string& id) {
    return call("kvisl_notat_slett", fmt::format(R"({{"id":{}}})", base::json::quote(id)));
  }
  shell::CommandReply restore(const notat::Notat& n) {
    return call("kvisl_notat_angre", fmt::format(R"({{"notat":{}}})", note_json(n)));
  }
  std::string graver() const { return base::read_file(dir() / "graver.json").value_or("<none>"); }
  bool immutable(const fs::path& folder) {
    if (!set_immutable(folder, true)) return false;
    immutable_.push_back(folder);
    return true;
  }

  fs::path xdg_ = fs::path(::testing::TempDir()) / ("notes1-cmd-" + std::to_string(::getpid()));
  std::optional<testing::ScopedDataHome> data_home_;
  std::shared_ptr<base::ManualClock> clock_ =
      std::make_shared<base::ManualClock>(base::WallTime{std::chrono::milliseconds(kNow)});
  std::optional<base::Receiver<notat::NotesWake>> wakes_;
  std::vector<fs::path> immutable_;
};

TEST_F(NotesCommands, NewNotesAndTheList) {
  EXPECT_EQ(call("kvisl_notat_liste"), resolved("[]"));
  const notat::Notat a = new_note();
  const notat::Notat b = new_note();
  for (const auto& n : {a, b}) {
    EXPECT_EQ(n.id.size(), 18u);
    EXPECT_EQ(n.id.find_first_not_of("0123456789abcdef"), std::string::npos) << n.id;
    EXPECT_EQ(n.tekst, "");
    EXPECT_EQ(n.opprettet, kNow);
    EXPECT_EQ(n.endret, kNow);
    EXPECT_EQ(notat::read_note(dir(), n.id), n);
  }
  EXPECT_NE(a.id, b.id);
  EXPECT_TRUE(wakes().empty());  // a new empty note asks for no pass

  clock_->advance(std::chrono::milliseconds(5));
  ASSERT_TRUE(save(a.id, "\n Handleliste \n melk\n\nbrød ").ok);
  const std::string first = a.id < b.id ? a.id : b.id;
  const std::string second = a.id < b.id ? b.id : a.id;
  const std::string card_a = fmt::format(R"({{"id":"{}","tittel":"Handleliste","utdrag":"melk brød","opprettet":{},"endret":{}}})",
                                         a.id, kNow, kNow + 5);
  const std::string card_b = fmt::format(R"({{"id":"{}","tittel":"","utdrag":"","opprettet":{},"endret":{}}})", b.id, kNow, kNow);
  EXPECT_EQ(call("kvisl_notat_liste"), resolved("[" + (first == a.id ? card_a + "," + card_b : card_b + "," + card_a) + "]"));
  (void)second;

  EXPECT_EQ(call("kvisl_notat_hent", fmt::format(R"({{"id":"{}"}})", b.id)), resolved(note_json(b)));
  EXPECT_EQ(call("kvisl_notat_hent", R"({"id":"missing"})"), resolved("null"));
  EXPECT_EQ(call("kvisl_notat_hent", R"({"id":"a.b"})"), resolved("null"));
  EXPECT_EQ(call("kvisl_notat_hent", "{}"), rejected(missing("id", "kvisl_notat_hent")));
}

TEST_F(NotesCommands, TheAutosave) {
  const notat::Notat n = new_note();
  // The same text: nothing written, the stored note, still a wake-up.
  EXPECT_EQ(save(n.id, ""), resolved(note_json(n)));
  EXPECT_EQ(wakes(), (std::vector<std::string>{"soon"}));
  // Within the same millisecond as the last edit: one past it.
  const notat::Notat edited{n.id, "hei", kNow, kNow + 1};
  EXPECT_EQ(save(n.id, "hei"), resolved(note_json(edited)));
  EXPECT_EQ(save(n.id, "hei!"), resolved(note_json({n.id, "hei!", kNow, kNow + 2})));
  // Later: the clock's time.
  clock_->advance(std::chrono::seconds(1));
  EXPECT_EQ(save(n.id, ""), resolved(note_json({n.id, "", kNow, kNow + 1000})));  // emptied, not deleted
  EXPECT_TRUE(notat::read_note(dir(), n.id));
  EXPECT_EQ(wakes().size(), 3u);

  // No file but a tombstone: the note was deleted, and a late save does not bring it back.
  ASSERT_TRUE(notat::write_tombstones(dir(), {{"gone", kNow + 60'000}}));
  EXPECT_EQ(save("gone", "back"), rejected("slettet"));
  EXPECT_FALSE(fs::exists(dir() / "n" / "gone.json"));
  EXPECT_EQ(graver(), R"({"gone":1800000060000})");  // the save leaves it
  EXPECT_TRUE(wakes().empty());
  // A damaged file counts as no note, and what it still holds is kept beside the new one.
  std::ofstream(dir() / "n" / "broken.json") << R"({"id":"broken","tekst":"det usynkede)";
  EXPECT_EQ(save("broken", "x"), resolved(note_json({"broken", "x", kNow + 1000, kNow + 1000})));
  EXPECT_EQ(base::read_file(dir() / "n" / fmt::format("broken.json.skadet-{}", kNow + 1000)).value_or("<none>"),
            R"({"id":"broken","tekst":"det usynkede)");

  // 400,000 characters pass, counted as characters; one more does not.
  std::string letters;
  for (int i = 0; i < 400'000; ++i) letters += "ø";
  EXPECT_TRUE(save(n.id, letters).ok);
  wakes();
  EXPECT_EQ(save(n.id, letters + "ø"), rejected("for_langt"));
  EXPECT_EQ(save("a.b", "x"), rejected("ugyldig_id"));
  EXPECT_TRUE(wakes().empty());
  EXPECT_EQ(call("kvisl_notat_lagre", R"({"id":"x"})"), rejected(missing("tekst", "kvisl_notat_lagre")));
}

TEST_F(NotesCommands, DeleteAndUndo) {
  const notat::Notat n = new_note();
  ASSERT_TRUE(save(n.id, "tekst").ok);
  const notat::Notat saved{n.id, "tekst", kNow, kNow + 1};
  wakes();
  clock_->advance(std::chrono::seconds(2));
  EXPECT_EQ(remove(n.id), resolved(note_json(saved)));
  EXPECT_FALSE(fs::exists(dir() / "n" / (n.id + ".json")));
  EXPECT_EQ(graver(), fmt::format(R"({{"{}":{}}})", n.id, kNow + 2000));
  EXPECT_EQ(wakes(), (std::vector<std::string>{"soon"}));
  // Again, an invalid id, a damaged file: null and nothing touched.
  EXPECT_EQ(remove(n.id), resolved("null"));
  EXPECT_EQ(remove("a b"), resolved("null"));
  std::ofstream(dir() / "n" / "skadet.json") << "[1]";
  EXPECT_EQ(remove("skadet"), resolved("null"));
  EXPECT_TRUE(fs::exists(dir() / "n" / "skadet.json"));
  EXPECT_EQ(graver(), fmt::format(R"({{"{}":{}}})", n.id, kNow + 2000));
  EXPECT_TRUE(wakes().empty());
  EXPECT_EQ(call("kvisl_notat_hent", fmt::format(R"({{"id":"{}"}})", n.id)), resolved("null"));

  // Undo with what the delete gave: back with an `endret` past the tombstone, the tombstone gone.
  EXPECT_EQ(restore(saved), resolved(note_json({n.id, "tekst", kNow, kNow + 2001})));
  EXPECT_EQ(graver(), "{}");
  EXPECT_EQ(wakes(), (std::vector<std::string>{"soon"}));
  // Undo without a tombstone: max(endret + 1, now), graver.json not written.
  fs::remove(dir() / "graver.json");
  EXPECT_EQ(restore({"fresh", "x", 5, kNow + 9000}), resolved(note_json({"fresh", "x", 5, kNow + 9001})));
  EXPECT_EQ(graver(), "<none>");
  EXPECT_EQ(restore({std::string(65, 'a'), "x", 1, 1}), rejected("ugyldig_id"));
  EXPECT_EQ(restore({"a.b", "x", 1, 1}), rejected("ugyldig_id"));
  EXPECT_EQ(call("kvisl_notat_angre", R"({"notat":{"id":"a","tekst":"","opprettet":1}})"),
            rejected(refused<notat::Notat>("notat", "kvisl_notat_angre", R"({"id":"a","tekst":"","opprettet":1})")));

  // A note whose `endret` lies ahead of the clock: its tombstone one past it; the undo past that.
  const notat::Notat ahead{"ahead", "x", 1, kNow + 50'000};
  ASSERT_TRUE(notat::write_note(dir(), ahead));
  EXPECT_EQ(remove("ahead"), resolved(note_json(ahead)));
  EXPECT_EQ(notat::read_tombstones(dir()).at("ahead"), kNow + 50'001);
  EXPECT_EQ(restore({"ahead", "x", 1, kNow + 70'000}), resolved(note_json({"ahead", "x", 1, kNow + 70'001})));
}

TEST_F(NotesCommands, AnUndoOnlyBringsBackWhatIsStillDeleted) {
  const notat::Notat n = new_note();
  ASSERT_TRUE(save(n.id, "gammel").ok);
  const auto deleted = base::json::from_str<notat::Notat>(remove(n.id).json);
  ASSERT_TRUE(deleted);
  ASSERT_TRUE(restore(*deleted).ok);
  // Another page goes on writing the note it brought back; the first page's undo comes again.
  clock_->advance(std::chrono::seconds(1));
  const auto saved = base::json::from_str<notat::Notat>(save(n.id, "nyere").json);
  ASSERT_TRUE(saved);
  const std::optional<notat::Notat> newer = *saved;
  EXPECT_EQ(restore(*deleted), resolved(note_json(*newer)));
  EXPECT_EQ(notat::read_note(dir(), n.id), newer);
  // A copy the sync fetched while the tombstone still stood is not written over either.
  ASSERT_TRUE(notat::write_tombstones(dir(), {{n.id, kNow}}));
  EXPECT_EQ(restore(*deleted), resolved(note_json(*newer)));
  EXPECT_EQ(notat::read_note(dir(), n.id), newer);
}

TEST_F(NotesCommands, ASaveOrUndoFromAnotherOwnersPageIsRefused) {
  EXPECT_EQ(call("kvisl_notat_eier"), resolved(R"("uten-konto")"));
  const notat::Notat n = new_note();
  const auto with_owner = [&](const std::string& command, std::string_view args, std::string_view owner) {
    return call(command, fmt::format(R"({{{},"eier":{}}})", args, base::json::quote(owner)));
  };
  const std::string save_args = fmt::format(R"("id":"{}","tekst":"A sin lapp")", n.id);
  EXPECT_EQ(with_owner("kvisl_notat_lagre", save_args, "konto-a"), rejected("annen_konto"));
  EXPECT_EQ(notat::read_note(dir(), n.id), n);
  const notat::Notat gone{"a-sin", "A sin hemmelige lapp", 1, 2};
  EXPECT_EQ(with_owner("kvisl_notat_angre", fmt::format(R"("notat":{})", note_json(gone)), "konto-a"),
            rejected("annen_konto"));
  EXPECT_FALSE(notat::read_note(dir(), gone.id));
  EXPECT_TRUE(wakes().empty());
  // The owner the folder has: as without one.
  EXPECT_TRUE(with_owner("kvisl_notat_lagre", save_args, "uten-konto").ok);
  EXPECT_EQ(notat::read_note(dir(), n.id)->tekst, "A sin lapp");
}

TEST_F(NotesCommands, DeletingBesideAFullTombstoneFile) {
  notat::Tombstones full;
  for (int i = 0; i < 5000; ++i) full.emplace(fmt::format("t{:04}", i), kNow - 10'000 + i);
  ASSERT_TRUE(notat::write_tombstones(dir(), full));
  ASSERT_TRUE(notat::write_note(dir(), {"n", "x", 1, 1}));
  ASSERT_TRUE(remove("n").ok);
  const notat::Tombstones after = notat::read_tombstones(dir());
  EXPECT_EQ(after.size(), 5000u);
  EXPECT_FALSE(after.contains("t0000"));
  EXPECT_EQ(after.at("n"), kNow);
}

TEST_F(NotesCommands, ADeleteNeverLosesWhatGraverJsonHeld) {
  // A tombstone file that does not read is kept aside before the new map replaces it.
  ASSERT_TRUE(notat::write_note(dir(), {"n", "x", 1, 1}));
  std::ofstream(dir() / "graver.json") << R"({"old":1.5})";
  ASSERT_TRUE(remove("n").ok);
  EXPECT_EQ(graver(), fmt::format(R"({{"n":{}}})", kNow));
  EXPECT_EQ(base::read_file(dir() / fmt::format("graver.json.skadet-{}", kNow)).value_or(""), R"({"old":1.5})");
  wakes();

  // The tombstone is stored before the file goes: when it cannot be, the note stays.
  ASSERT_TRUE(notat::write_note(dir(), {"m", "y", 1, 1}));
  if (!immutable(dir())) GTEST_SKIP() << "this file system does not make folders immutable here";
  EXPECT_FALSE(remove("m").ok);
  EXPECT_TRUE(notat::read_note(dir(), "m"));
  EXPECT_TRUE(wakes().empty());
  set_immutable(dir(), false);
  immutable_.clear();

  // A file that cannot be removed answers the error and leaves its tombstone beside it.
  ASSERT_TRUE(immutable(dir() / "n"));
  EXPECT_FALSE(remove("m").ok);
  EXPECT_TRUE(notat::read_note(dir(), "m"));
  EXPECT_TRUE(notat::read_tombstones(dir()).contains("m"));
}

TEST_F(NotesCommands, TheSyncCommandsSignedOut) {
  EXPECT_EQ(call("kvisl_notat_synk"), resolved("false"));
  EXPECT_EQ(call("kvisl_notat_sett_synk", R"({"pa":true})"), resolved("false"));
  EXPECT_EQ(call("kvisl_notat_synk_status"), resolved(R"({"innlogget":false,"pa":false,"sist":null,"feil":null})"));
  EXPECT_EQ(call("kvisl_notat_sett_synk", R"({"pa":"ja"})").ok, false);
  EXPECT_TRUE(wakes().empty());
}

}  // namespace notes_commands_test
}  // namespace vimse::commands
