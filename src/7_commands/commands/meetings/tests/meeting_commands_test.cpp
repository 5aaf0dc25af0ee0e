// The meeting edit, folder, speaker, mute and reading commands through the bridge, as the
// meetings page calls them, on a data folder of their own.
#include <fstream>
#include <map>
#include <sstream>

#include "7_commands/commands/tests/commands_fixture.hpp"
#include "1_ground/application/window_show.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mote/capture/mute.hpp"
#include "4_product/mote/info.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/tests/job_fixture.hpp"
#include "4_product/mote/folders.hpp"
#include "4_product/mote/recording.hpp"
#include "4_product/mote/store.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "shell/store.hpp"

namespace vimse::commands {
namespace {

namespace fs = std::filesystem;
namespace mote = kvisl::mote;
namespace konto = kvisl::konto;

// Reads the bytes as they are, so comparisons are byte for byte. A file that is missing or cannot
// be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets a data folder of its own by pointing XDG_DATA_HOME into the scratch folder before
// any command runs. Tests then check a command from three sides: its reply, the files below
// `data_`, and the events collected in `heard_`.
class MeetingCommands : public testing::CommandsFixture {
 protected:
  void SetUp() override {
    CommandsFixture::SetUp();
    // Copied into a string before setenv, which may invalidate the pointer getenv gave. An empty
    // optional means the variable was not set, so that TearDown removes it again instead of
    // leaving it set to nothing.
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_xdg_ = old;
    ::setenv("XDG_DATA_HOME", (dir_ / "xdg").c_str(), 1);
    // Must name the same folder the commands work out from XDG_DATA_HOME, because the tests plant
    // and read files here directly, without going through a command.
    data_ = dir_ / "xdg" / "no.brattelidan.dictation";
    fs::create_directories(data_ / "moter");
    app_->manage(TraySyncHook{[this](shell::App&) { ++tray_syncs_; }});
    // The name is captured by value: the loop variable is gone when an event arrives, but the
    // literal it points to lives on.
    for (const char* event : {"kvisl-mote", "kvisl-mapper"})
      app_->listen(event, [this, event](std::string_view json) {
        // Some commands do their work on the blocking pool, so an event need not arrive on the
        // test's own thread.
        std::lock_guard lock(mutex_);
        heard_.push_back(fmt::format("{} {}", event, json));
      });
  }
  // The order matters: pending writes are waited for first, then process-wide state is put back,
  // and the base fixture is torn down last.
  void TearDown() override {
    // The process's settings store writes its backup and its delayed save on threads of its own,
    // into this test's data folder: both land before the folder goes, as the next case of the
    // process has a folder of its own.
    vimse::settings_store().wait_for_backup();
    shell::process_stores().flush_all();
    // The recording slot and the mute flag belong to the process and not to the fixture. A
    // recording planted by one test would otherwise still be in progress for the next.
    mote::take_recording_meeting();
    mote::meeting_mute_flag = false;
    if (old_xdg_) ::setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    CommandsFixture::TearDown();
  }
  // Hands over the events and empties the list, so each call covers only what came since the
  // previous one. Tests call it and drop the result to discard the events of their own
  // preparation.
  std::vector<std::string> heard() {
    std::lock_guard lock(mutex_);
    return std::exchange(heard_, {});
  }
  // Plants a finished meeting straight on disk, past the commands, so it causes no event. It
  // writes no owner marker either, which makes it a meeting of nobody, visible while signed out.
  // The check is an EXPECT because an ASSERT cannot be used in a function that returns a value.
  fs::path meeting(const std::string& id, std::optional<std::string> mappe = std::nullopt) {
    const fs::path dir = data_ / "moter" / id;
    fs::create_directories(dir);
    mote::MoteMeta meta;
    meta.id = id;
    meta.tittel = "Møte " + id;
    meta.status = mote::Ferdig{};
    meta.mappe = std::move(mappe);
    EXPECT_TRUE(mote::write_meeting_meta(dir, meta));
    return dir;
  }
  std::vector<mote::Mappe> folders() { return mote::read_folders(data_); }
  static std::string folder_json(const mote::Mappe& f) { return base::json::to_string(f); }

  fs::path data_;
  // Counts from SetUp on; unlike the events, it is not reset by heard().
  int tray_syncs_ = 0;
  std::optional<std::string> old_xdg_;
  // Guards `heard_`, which the listeners fill and heard() swaps out.
  std::mutex mutex_;
  std::vector<std::string> heard_;
};

TEST_F(MeetingCommands, FoldersAreMadeFoundAndRenamed) {
  const auto made = call("kvisl_mappe_ny", R"({"navn":"  salg  "})");
  ASSERT_TRUE(made.ok) << made.json;
  ASSERT_EQ(folders().size(), 1u);
  const mote::Mappe salg = folders()[0];
  EXPECT_EQ(salg.navn, "salg");
  EXPECT_EQ(made.json, folder_json(salg));
  // The event carries the whole folder list and not just the new folder, hence the brackets around
  // the single entry.
  EXPECT_EQ(heard(), std::vector<std::string>{"kvisl-mapper [" + folder_json(salg) + "]"});
  EXPECT_EQ(tray_syncs_, 1);

  // Another case of the same name finds it: nothing written, the list still announced.
  const std::string before = slurp(data_ / "moter" / "mapper.json");
  // Both names are lowercased for the comparison, but the stored folder is what comes back: the
  // reply says "salg", not the "Salg" that was asked for.
  EXPECT_EQ(call("kvisl_mappe_ny", R"({"navn":"Salg"})"), resolved(folder_json(salg)));
  EXPECT_EQ(slurp(data_ / "moter" / "mapper.json"), before);
  EXPECT_EQ(heard().size(), 1u);
  EXPECT_EQ(call("kvisl_mappe_ny", R"({"navn":" \t "})"), rejected("tomt_navn"));
  // A name that is too long is cut and not refused: 45 letters go in and 40 are stored.
  const auto long_name = call("kvisl_mappe_ny", fmt::format(R"({{"navn":"{}"}})", std::string(45, 'k')));
  ASSERT_TRUE(long_name.ok);
  EXPECT_EQ(folders().back().navn, std::string(40, 'k'));
  // This folder exists for the name clashes below.
  ASSERT_TRUE(call("kvisl_mappe_ny", R"({"navn":"innkjøp"})").ok);
  (void)heard();

  // A folder may take its own name in another case, since the clash test skips the folder with the
  // same id. The id and the creation time stay as they were.
  EXPECT_EQ(call("kvisl_mappe_navn", fmt::format(R"({{"id":"{}","navn":"SALG"}})", salg.id)),
            resolved(folder_json({salg.id, "SALG", salg.opprettet})));
  EXPECT_EQ(call("kvisl_mappe_navn", fmt::format(R"({{"id":"{}","navn":"Innkjøp"}})", salg.id)), rejected("finnes"));
  // The capital Ø matches the stored "innkjøp" only because the lowercasing is Unicode's and not
  // just ASCII's. The id is unknown as well, but the name is tested first.
  EXPECT_EQ(call("kvisl_mappe_navn", R"({"id":"m_ffffffff","navn":"INNKJØP"})"), rejected("finnes"));
  // With a free name the same unknown id gets past the clash test and fails at the lookup.
  EXPECT_EQ(call("kvisl_mappe_navn", R"({"id":"m_ffffffff","navn":"Nytt"})"), rejected("ugyldig"));
  EXPECT_EQ(call("kvisl_mappe_navn", fmt::format(R"({{"id":"{}","navn":" "}})", salg.id)), rejected("tomt_navn"));
  EXPECT_EQ(folders()[0].navn, "SALG");
  // The four refused renames return before the announcement, so only the change to "SALG" is
  // heard.
  EXPECT_EQ(heard().size(), 1u) << "one rename went through";
  EXPECT_EQ(call("kvisl_mappe_ny", "{}"), rejected(missing("navn", "kvisl_mappe_ny")));
}

TEST_F(MeetingCommands, ADeletedFolderLetsItsMeetingsGo) {
  ASSERT_TRUE(call("kvisl_mappe_ny", R"({"navn":"Salg"})").ok);
  ASSERT_TRUE(call("kvisl_mappe_ny", R"({"navn":"Drift"})").ok);
  const std::string salg = folders()[0].id, drift = folders()[1].id;
  // Three meetings lie in the folder to be deleted, one lies in another folder and must keep it,
  // and a fifth exists only in the recording slot, with no file on disk.
  for (const char* id : {"20250601-100001", "20250601-100002", "20250601-100003"}) meeting(id, salg);
  meeting("20250601-100004", drift);
  mote::MoteMeta recording;
  recording.id = "20250601-100005";
  recording.mappe = salg;
  // The lock is a temporary that is released at the end of this statement. Held any longer, it
  // would block the delete command, which takes the same lock.
  mote::recording_meeting().lock()->emplace().meta = recording;
  (void)heard();

  // An unknown id returns before the list is written, so nothing is announced either.
  EXPECT_EQ(call("kvisl_mappe_slett", R"({"id":"m_ffffffff"})"), rejected("ugyldig"));
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(call("kvisl_mappe_slett", fmt::format(R"({{"id":"{}"}})", salg)), resolved("null"));
  ASSERT_EQ(folders().size(), 1u);
  EXPECT_EQ(folders()[0].id, drift);
  for (const char* id : {"20250601-100001", "20250601-100002", "20250601-100003"})
    EXPECT_FALSE(mote::read_meeting_meta(data_ / "moter" / id).value().mappe) << id;
  EXPECT_EQ(mote::read_meeting_meta(data_ / "moter" / "20250601-100004").value().mappe, drift);
  EXPECT_FALSE(mote::recording_meeting().lock()->value().meta.mappe) << "the recording stops without a folder";
  const auto events = heard();
  // Three stored meetings changed and one folder list makes four. The recording loses its folder
  // without an event of its own.
  ASSERT_EQ(events.size(), 4u);
  // rfind with position 0 matches only at the start, so this tests the event's name. The folder
  // list comes last, after the meetings have left the folder.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].rfind("kvisl-mote ", 0), 0u) << events[i];
  EXPECT_EQ(events[3].rfind("kvisl-mapper ", 0), 0u) << events[3];
}

// A damaged folder list or speaker-name file reads as empty; the command that writes it goes on and
// keeps the damaged file as a copy beside the new one.
TEST_F(MeetingCommands, ADamagedFolderOrNameFileIsKeptAndWrittenAnew) {
  const fs::path dir = meeting("20250601-101500");
  const fs::path folders_file = data_ / "moter" / "mapper.json", names_file = dir / "talernavn.json";
  // Damaged in two ways: the folder list is cut off in the middle of an entry, while the name file
  // is valid JSON with a number where a name belongs.
  std::ofstream(folders_file, std::ios::trunc) << R"([{"id":"m_0000abcd","navn":)";
  std::ofstream(names_file, std::ios::trunc) << R"({"deg":1})";
  ASSERT_TRUE(call("kvisl_mappe_ny", R"({"navn":"Salg"})").ok);
  EXPECT_EQ(call("kvisl_mote_taler_navn", R"({"id":"20250601-101500","taler":"deg","navn":"Kari"})"), resolved("null"));
  // Only the new folder is there: the half entry of the damaged file is not carried over into the
  // new list.
  ASSERT_EQ(folders().size(), 1u);
  EXPECT_EQ(folders()[0].navn, "Salg");
  EXPECT_EQ(slurp(names_file), R"({"deg":"Kari"})");
  // Collects the contents of the copies kept beside a file, found by the file's own name followed
  // by ".skadet-". The rest of a copy's name is left open, so the tests do not depend on it.
  const auto copies = [](const fs::path& file) {
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
      if (e.path().filename().string().starts_with(file.filename().string() + ".skadet-")) kept.push_back(slurp(e.path()));
    return kept;
  };
  EXPECT_EQ(copies(folders_file), std::vector<std::string>{R"([{"id":"m_0000abcd","navn":)"});
  EXPECT_EQ(copies(names_file), std::vector<std::string>{R"({"deg":1})"});
  // A file that reads is written over without a copy.
  ASSERT_TRUE(call("kvisl_mappe_ny", R"({"navn":"Drift"})").ok);
  // Still the one copy from before, although the list has now been written a second time.
  EXPECT_EQ(copies(folders_file).size(), 1u);
}

TEST_F(MeetingCommands, SpeakerNames) {
  const fs::path dir = meeting("20250601-101500");
  const auto name = [&](const std::string& taler, const std::string& navn) {
    return call("kvisl_mote_taler_navn",
                fmt::format(R"({{"id":"20250601-101500","taler":"{}","navn":"{}"}})", taler, navn));
  };
  // The doubled backslash reaches the command as a JSON tab escape. The tab and the runs of spaces
  // each become one space, and the ends are trimmed.
  EXPECT_EQ(name("andre-7", "  Kunde \\t fra   Bergen "), resolved("null"));
  EXPECT_EQ(name("deg", "Kari"), resolved("null"));
  // The names are kept in a sorted map, so "andre-7" comes before "deg" in whatever order they
  // were given.
  EXPECT_EQ(slurp(dir / "talernavn.json"), R"({"andre-7":"Kunde fra Bergen","deg":"Kari"})");
  // A name of only spaces is empty after cleaning, which removes the speaker's entry instead of
  // storing an empty name.
  EXPECT_EQ(name("andre-7", "   "), resolved("null"));
  EXPECT_EQ(slurp(dir / "talernavn.json"), R"({"deg":"Kari"})");
  // Cut at `kSpeakerNameChars`: 70 letters go in and 60 are stored.
  EXPECT_EQ(name("andre", std::string(70, 'x')), resolved("null"));
  EXPECT_EQ(mote::read_speaker_names(dir).at("andre"), std::string(60, 'x'));
  // One case for each way to miss the key's form: four digits, no digit, a capital letter, a
  // letter for a digit, and a letter after a digit.
  for (const char* bad : {"andre-1234", "andre-", "Deg", "andre-x", "andre-1a"}) EXPECT_EQ(name(bad, "X"), rejected("ukjent taler")) << bad;
  // A short id and, below, a full-length id without a folder get the same answer.
  EXPECT_EQ(call("kvisl_mote_taler_navn", R"({"id":"202506","taler":"deg","navn":"X"})"), rejected("fant ikke møtet"));
  // A meeting deleted meanwhile is not made again.
  const auto gone = call("kvisl_mote_taler_navn", R"({"id":"20250601-999999","taler":"deg","navn":"X"})");
  EXPECT_EQ(gone, rejected("fant ikke møtet"));
  EXPECT_FALSE(fs::exists(data_ / "moter" / "20250601-999999"));
  EXPECT_TRUE(heard().empty()) << "no event";
}

TEST_F(MeetingCommands, MuteAndTheSystemAudioAgain) {
  EXPECT_EQ(call("kvisl_mote_demp", R"({"dempet":true})"), resolved("true"));
  EXPECT_TRUE(mote::meeting_mute_flag.load());
  EXPECT_EQ(call("kvisl_mote_demp", R"({"dempet":false})"), resolved("false"));
  // A string is not taken for a bool; the call fails while the arguments are read. Only the
  // failure is checked, not its wording.
  EXPECT_EQ(call("kvisl_mote_demp", R"({"dempet":"ja"})").ok, false);
  EXPECT_EQ(call("kvisl_mote_systemlyd_igjen"), resolved("null")) << "nothing records";
  // A default recording has no capture, which reaches the second half of the command's early
  // return. The call before it, with the slot empty, reached the first half. Both answer null
  // because the command returns nothing.
  mote::recording_meeting().lock()->emplace();
  EXPECT_EQ(call("kvisl_mote_systemlyd_igjen"), resolved("null")) << "a recording without a capture";
}

TEST_F(MeetingCommands, TheEditAndTheMeetingShown) {
  meeting("20250601-101500");
  // Only the fields that are given change, and the title is trimmed on the way.
  const auto updated = call("kvisl_mote_update", R"({"id":"20250601-101500","endring":{"tittel":" Ny ","notater":"n"}})");
  ASSERT_TRUE(updated.ok) << updated.json;
  const mote::MoteMeta stored = mote::read_meeting_meta(data_ / "moter" / "20250601-101500").value();
  EXPECT_EQ(stored.tittel, "Ny");
  // Reply, stored record and event must agree: the same JSON is expected in all three.
  EXPECT_EQ(updated.json, mote::meeting_meta_json(stored));
  EXPECT_EQ(heard(), std::vector<std::string>{"kvisl-mote " + updated.json});
  EXPECT_EQ(tray_syncs_, 0) << "no folder given";
  // No folder has been made in this test, so a move into one is refused.
  EXPECT_EQ(call("kvisl_mote_update", R"({"id":"20250601-101500","endring":{"mappe":"m_00000001"}})"),
            rejected("ugyldig"));
  // One digit short of a full id, and refused even though the change itself is empty.
  EXPECT_EQ(call("kvisl_mote_update", R"({"id":"20250601-10150","endring":{}})"), rejected("ugyldig"));
  // A string where an object is expected. The error has to name the type that could not be read.
  const auto wrong = call("kvisl_mote_update", R"({"id":"20250601-101500","endring":"tittel"})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_NE(wrong.json.find("struct MoteEndring"), std::string::npos) << wrong.json;

  EXPECT_EQ(call("kvisl_mote_vis"), resolved("null")) << "no main window here: the show is only logged";
}

TEST_F(MeetingCommands, TheRetryQueuesAStoredMeetingAgain) {
  meeting("20250601-101500");
  EXPECT_EQ(call("kvisl_mote_retry", R"({"id":"20250601-101500"})"), resolved("null"));
  // The planted meeting was finished, so the status shows that the retry put it back in the queue
  // and did not only answer.
  EXPECT_EQ(mote::read_meeting_meta(data_ / "moter" / "20250601-101500").value().status, mote::Status(mote::IKo{}));
  // Counted by id and not compared as a whole list, so a job left by another test does not disturb
  // the result.
  const auto queued = mote::queued_meeting_jobs();
  EXPECT_EQ(std::count(queued.begin(), queued.end(), "20250601-101500"), 1);
  EXPECT_EQ(call("kvisl_mote_retry", R"({"id":"20250601-999999"})"), rejected("ugyldig"));
  EXPECT_EQ(call("kvisl_mote_retry", R"({"id":"kort"})"), rejected("ugyldig"));
  EXPECT_FALSE(call("kvisl_mote_retry", "{}").ok);
}

// The reading commands: the list and the search of the signed-in person's meetings, one meeting
// or null, the information record, and the question that is always refused.
class MeetingReadCommands : public MeetingCommands {
 protected:
  void SetUp() override {
    MeetingCommands::SetUp();
    // Who is signed in is the process's account: one in memory, signed out, whatever a keyring
    // of the machine or an earlier suite of this process left.
    mote::testing::memory_account();
    // A fatal failure in SetUp skips the test's body, so no test runs with somebody else's
    // account. TearDown still runs.
    ASSERT_FALSE(kvisl::current_account()) << "an earlier test of this process left its account signed in";
  }
  void TearDown() override {
    mote::testing::sign_out_if_signed_in_by_test();
    // The detail and the information read the settings, whose store writes its backup on a
    // thread of its own into the scratch folder.
    vimse::settings_store().wait_for_backup();
    MeetingCommands::TearDown();
  }
  // Gives a planted meeting a start time for the sort order, a title that contains both "Budsjett"
  // and its id for the searches, and an owner marker if one is named. Without a marker it stays
  // nobody's. A failing ASSERT leaves only this helper, not the test that called it.
  void stored(const std::string& id, std::int64_t startet, const std::optional<std::string>& owner = std::nullopt) {
    const fs::path dir = meeting(id);
    mote::MoteMeta meta = mote::read_meeting_meta(dir).value();
    meta.tittel = "Budsjett " + id;
    meta.startet = startet;
    ASSERT_TRUE(mote::write_meeting_meta(dir, meta));
    if (owner) ASSERT_TRUE(kvisl::write_owner_marker(dir, *owner));
  }
  // Takes both shapes of reply: the list answers with metadata objects that hold an "id", the
  // search with the ids as plain strings. The order is kept, since the tests compare it.
  std::vector<std::string> ids_of(const shell::CommandReply& reply) {
    EXPECT_TRUE(reply.ok) << reply.json;
    std::vector<std::string> ids;
    auto tree = base::json::parse(reply.json);
    if (!tree) return ids;
    for (const auto& v : tree->as_array()) ids.push_back(v.is_string() ? v.as_string() : v.find("id")->as_string());
    return ids;
  }
};

TEST_F(MeetingReadCommands, SignedOutTheMeetingsOfNobodyNewestFirst) {
  EXPECT_EQ(call("kvisl_mote_list"), resolved("[]"));
  stored("20250101-100000-0001", 1000);
  stored("20250101-100000-0002", 3000);
  // Started between the other two, so it would appear in the middle of the list if the owner were
  // not looked at.
  stored("20250101-100000-0003", 2000, "user-1");
  // Start time 3000 comes before 1000, newest first, although the files were made in the other
  // order.
  const std::vector<std::string> mine = {"20250101-100000-0002", "20250101-100000-0001"};
  EXPECT_EQ(ids_of(call("kvisl_mote_list")), mine);
  EXPECT_EQ(ids_of(call("kvisl_mote_sok", R"({"sporring":"budsjett"})")), mine);
  // Matches through the title, which ends with the meeting's id.
  EXPECT_EQ(ids_of(call("kvisl_mote_sok", R"({"sporring":"0001"})")), std::vector<std::string>{"20250101-100000-0001"});
  EXPECT_EQ(call("kvisl_mote_sok", R"({"sporring":"ingenting her"})"), resolved("[]"));
  EXPECT_EQ(call("kvisl_mote_sok", "{}"), rejected(missing("sporring", "kvisl_mote_sok")));

  const auto detail = call("kvisl_mote_get", R"({"id":"20250101-100000-0002"})");
  ASSERT_TRUE(detail.ok);
  EXPECT_EQ(detail.json.rfind(R"({"meta":{"id":"20250101-100000-0002")", 0), 0u) << detail.json;
  EXPECT_EQ(call("kvisl_mote_get", R"({"id":"kort"})"), resolved("null"));
  EXPECT_EQ(call("kvisl_mote_get", R"({"id":"20250101-100000-9999"})"), resolved("null"));
  EXPECT_FALSE(call("kvisl_mote_get", R"({"id":7})").ok);

  // A blank question is answered before the sign-in is considered: signed out as well, it gives
  // "tom" and not "krever_sky".
  EXPECT_EQ(call("kvisl_mote_chat", R"({"sporsmal":"  ","historikk":[]})"), rejected("tom"));
  EXPECT_EQ(call("kvisl_mote_chat", R"({"sporsmal":"budsjett?","historikk":[{"rolle":"bruker","tekst":"hei"}]})"),
            rejected("krever_sky"))
      << "signed out";
  EXPECT_FALSE(call("kvisl_mote_chat", R"({"sporsmal":"budsjett?","historikk":[{"rolle":1}]})").ok);

  // Refused whatever is asked: a real meeting with a real question, and an id and question that
  // could not be answered anyway.
  for (const char* args : {R"({"id":"20250101-100000-0002","sporsmal":"Hvem betaler?"})", R"({"id":"x","sporsmal":""})"})
    EXPECT_EQ(call("kvisl_mote_spor", args), rejected("av")) << args;

  const auto info = call("kvisl_mote_info");
  ASSERT_TRUE(info.ok);
  const auto record = base::json::parse(info.json);
  ASSERT_TRUE(record);
  std::vector<std::string> keys;
  for (const auto& m : record->as_object()) keys.push_back(m.key);
  // Compares the names and their order, so a field that is added, dropped or moved fails here.
  EXPECT_EQ(keys, (std::vector<std::string>{"systemlyd", "modell", "behold_lyd", "referat_claude", "andre_talere",
                                             "claude_nokkel", "claude_tillatt", "modell_bytes", "modell_laster", "sky"}));
  EXPECT_GE(record->find("modell_bytes")->as_u64(), mote::kMinutesModelBytes);
}

TEST_F(MeetingReadCommands, SignedInOnlyTheAccountsMeetings) {
  stored("20250101-100000-0001", 1000);
  stored("20250101-100000-0002", 2000, "user-1");
  stored("20250101-100000-0003", 3000, "user-2");
  mote::testing::sign_in();
  EXPECT_EQ(ids_of(call("kvisl_mote_list")), std::vector<std::string>{"20250101-100000-0002"});
  // An empty search excludes nothing by its text, so the owner alone decides which meetings come
  // back. Neither nobody's meeting nor the one of "user-2" does.
  EXPECT_EQ(ids_of(call("kvisl_mote_sok", R"({"sporring":""})")), std::vector<std::string>{"20250101-100000-0002"});
}

using mote::testing::sign_in_as;

// A page may send any meeting's id: signed in as B, every command that names a meeting answers
// for A's meeting exactly as for an id that names no meeting, and A's folder is as it was.
TEST_F(MeetingReadCommands, EveryCommandByIdAnswersAnotherOwnersMeetingAsOneThatIsNotThere) {
  const std::string theirs = "20250101-100000-000a", unknown = "20250101-100000-9999";
  stored(theirs, 1000, "user-a");
  stored("20250101-100000-000b", 2000, "user-b");
  // Gives the meeting minutes of its own, so that the folder holds more than metadata to be shown
  // or changed.
  kvisl::referat::Referat minutes;
  minutes.sammendrag = "A's summary";
  ASSERT_TRUE(kvisl::referat::write_minutes(data_ / "moter" / theirs, minutes));
  // Maps each path in the meeting's folder to its bytes, so a file that is added, removed or
  // altered makes two snapshots differ.
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(data_ / "moter" / theirs)) files[e.path().string()] = slurp(e.path());
    return files;
  };
  const auto before = snapshot();
  // Every payload holds the placeholder {id} once. The same command can then be sent for A's
  // meeting and for an id that does not exist, with nothing else different.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"kvisl_mote_get", R"({"id":"{id}"})"},
      {"kvisl_mote_update", R"({"id":"{id}","endring":{"tittel":"B's title","notater":"B"}})"},
      {"kvisl_mote_tilbakemelding", R"({"id":"{id}","verdi":"ned","grunn":"feil_fakta"})"},
      {"kvisl_mote_taler_navn", R"({"id":"{id}","taler":"deg","navn":"B"})"},
      {"kvisl_mote_spor", R"({"id":"{id}","sporsmal":"Hva ble sagt?"})"},
      {"kvisl_mote_retry", R"({"id":"{id}"})"},
      {"kvisl_mote_delete", R"({"id":"{id}"})"},
  };
  // The payload is taken by value because the placeholder, four characters long, is replaced in
  // it; the template in `cases` stays usable for the next call.
  auto ask = [&](const std::string& command, std::string payload, const std::string& id) {
    payload.replace(payload.find("{id}"), 4, id);
    return call(command, payload);
  };
  // The empty string stands for nobody: the second round runs the same commands signed out.
  for (const std::string& user : {std::string("user-b"), std::string()}) {
    if (user.empty()) konto::account_state().forget_session(base::system_clock().wall());
    else sign_in_as(user);
    for (const auto& [command, payload] : cases) {
      // The two answers are compared with each other and not with a fixed code, as the codes
      // differ between commands. What counts is that a page cannot tell the two ids apart.
      const shell::CommandReply answer = ask(command, payload, theirs), none = ask(command, payload, unknown);
      EXPECT_EQ(answer.ok, none.ok) << command << " as " << user << ": " << answer.json << " / " << none.json;
      EXPECT_EQ(answer.json, none.json) << command << " as " << user;
    }
    EXPECT_EQ(snapshot(), before) << "A's meeting as it was, for " << (user.empty() ? "nobody" : user);
    // A command that writes must not create the folder of a meeting that does not exist.
    EXPECT_FALSE(fs::exists(data_ / "moter" / unknown));
  }
  const auto queued = mote::queued_meeting_jobs();
  // The retry was sent for this meeting in both rounds, and neither may have queued it.
  EXPECT_EQ(std::count(queued.begin(), queued.end(), theirs), 0);

  // A reaches it as before.
  sign_in_as("user-a");
  // The counterpart to the refusals: the same id works for its owner, so it was the owner that
  // made the difference and not the id or the payload.
  EXPECT_EQ(ask("kvisl_mote_get", R"({"id":"{id}"})", theirs).json.rfind(R"({"meta":{"id":")" + theirs, 0), 0u);
  EXPECT_TRUE(ask("kvisl_mote_tilbakemelding", R"({"id":"{id}","verdi":"opp","grunn":null})", theirs).ok);
  EXPECT_EQ(ask("kvisl_mote_delete", R"({"id":"{id}"})", theirs), resolved("null"));
  EXPECT_FALSE(fs::exists(data_ / "moter" / theirs));
  konto::account_state().forget_session(base::system_clock().wall());
}

// A folder is one list for every account, but deleting it takes only the signed-in owner's
// meetings out of it: another owner's meeting keeps its folder, its file and its silence (no event).
TEST_F(MeetingReadCommands, ADeletedFolderLetsOnlyTheOwnersMeetingsGo) {
  ASSERT_TRUE(call("kvisl_mappe_ny", R"({"navn":"Salg"})").ok);
  const std::string salg = folders()[0].id;
  const std::string theirs = "20250101-100000-000a", mine = "20250101-100000-000b";
  // The two meetings differ in their owner only. The folder is set in a second write because
  // stored() has no argument for it.
  for (const auto& [id, owner] : {std::pair{theirs, "user-a"}, std::pair{mine, "user-b"}}) {
    stored(id, 1000, owner);
    mote::MoteMeta meta = mote::read_meeting_meta(data_ / "moter" / id).value();
    meta.mappe = salg;
    ASSERT_TRUE(mote::write_meeting_meta(data_ / "moter" / id, meta));
  }
  // Kept as bytes, so that even a rewrite with the same meaning but another form would show.
  const std::string before = slurp(data_ / "moter" / theirs / "meta.json");
  sign_in_as("user-b");
  (void)heard();
  EXPECT_EQ(call("kvisl_mappe_slett", fmt::format(R"({{"id":"{}"}})", salg)), resolved("null"));
  EXPECT_FALSE(mote::read_meeting_meta(data_ / "moter" / mine).value().mappe);
  EXPECT_EQ(slurp(data_ / "moter" / theirs / "meta.json"), before);
  // The folder's own event may be heard, but none may mention the other owner's meeting.
  for (const std::string& event : heard()) EXPECT_EQ(event.find(theirs), std::string::npos) << event;
  konto::account_state().forget_session(base::system_clock().wall());
}

// The pages are the signed-in owner's: a worker's change to another owner's meeting is stored but
// not announced, while the owner's own and (signed out) nobody's are.
TEST_F(MeetingReadCommands, AMeetingEventReachesOnlyItsOwnersPages) {
  const std::string theirs = "20250101-100000-000a", mine = "20250101-100000-000b", nobodys = "20250101-100000-000c";
  for (const auto& [id, owner] : {std::pair<std::string, std::optional<std::string>>{theirs, "user-a"},
                                  {mine, "user-b"}, {nobodys, std::nullopt}}) {
    meeting(id);
    stored(id, 1000, owner);
  }
  // Empties the event list, changes the meeting's status the way a worker does, checks that the
  // change is on disk whoever is signed in, and returns how many events it caused. A result of 0
  // therefore means stored but silent, not that the change failed.
  const auto announced = [&](const std::string& id) {
    (void)heard();
    mote::MoteMeta meta = mote::read_meeting_meta(data_ / "moter" / id).value();
    meta.status = mote::Venter{"nett"};
    EXPECT_TRUE(mote::set_meeting_status(*app_, meta));
    EXPECT_EQ(mote::read_meeting_meta(data_ / "moter" / id).value().status, mote::Status(mote::Venter{"nett"})) << id;
    return heard().size();
  };
  sign_in_as("user-b");
  EXPECT_EQ(announced(theirs), 0u);
  // Signed in, a meeting without an owner is not the account's either, so it stays silent too.
  EXPECT_EQ(announced(nobodys), 0u);
  EXPECT_EQ(announced(mine), 1u);
  konto::account_state().forget_session(base::system_clock().wall());
  EXPECT_EQ(announced(theirs), 0u);
  // The status was already set to the same value while "user-b" was signed in. The event still
  // comes, so it depends on who is signed in and not on whether the status differs.
  EXPECT_EQ(announced(nobodys), 1u);
}

}  // namespace
}  // namespace vimse::commands
