// Adding an audio file through `transcribe_file`, with files that ffmpeg makes for each test.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "history_commands_fixture.hpp"

namespace vimse::commands::testing {
namespace {

namespace fs = std::filesystem;

class FileImport : public HistoryCommandsFixture {
 protected:
  void SetUp() override {
    HistoryCommandsFixture::SetUp();
    // The user picks files outside the data folder.
    mp3_ = picked_ / "opptak fra møtet.mp3";
    const std::string cmd = fmt::format(
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'sine=frequency=440:duration=1.5' -ac 1 -ar 44100 "
        "-c:a libmp3lame -b:a 64k '{}'",
        mp3_.string());
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  std::vector<std::string> recording_names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(recordings())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string path_payload(const fs::path& p) const {
    return fmt::format(R"({{"path":{}}})", base::json::quote(p.string()));
  }
  std::string path_payload(const std::string& p) const { return fmt::format(R"({{"path":{}}})", base::json::quote(p)); }
  base::testing::ScratchDir picked_{"picked"};
  fs::path mp3_;
};

TEST_F(FileImport, AValidFileBecomesAQueuedEntryWithItsCopy) {
  const std::int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wall().time_since_epoch()).count();
  const auto reply = call("transcribe_file", path_payload(mp3_));
  ASSERT_TRUE(reply.ok) << reply.json;
  const auto entry = MUST(base::json::read<history::HistoryEntry>(MUST(base::json::parse(reply.json))));
  EXPECT_EQ(entry.file_name, fmt::format("vimse-file-{}.wav", ms));
  EXPECT_EQ(entry.source_name, "opptak fra møtet.mp3");
  EXPECT_EQ(entry.transcription_text, "");
  EXPECT_EQ(entry.timestamp, manager_->now_seconds());
  EXPECT_FALSE(entry.saved);
  EXPECT_EQ(entry.post_processed_text, std::nullopt);
  // The notice was sent before the answer came back.
  EXPECT_EQ(notices(), (std::vector<std::string>{"history-update-payload " +
                                                 base::json::to_string(base::json::write(
                                                     history::HistoryUpdatePayload(history::HistoryAdded{entry})))}));
  EXPECT_EQ(jobs_->take(), (std::vector<std::string>{fmt::format("queue {}", entry.id)}));
  EXPECT_EQ(recording_names(), (std::vector<std::string>{entry.file_name}));
  // 1.5 s at 16 kHz mono 16-bit, give or take the decoder's padding.
  const auto size = fs::file_size(recordings() / entry.file_name);
  EXPECT_GT(size, 44u + 2 * 16000 * 14 / 10);
  EXPECT_LT(size, 44u + 2 * 16000 * 17 / 10);
  EXPECT_EQ(sql("SELECT id, source_name FROM transcription_history;"), fmt::format("{}|opptak fra møtet.mp3", entry.id));

  // A second file in the same millisecond gets a name of its own.
  const auto again = call("transcribe_file", path_payload(mp3_));
  ASSERT_TRUE(again.ok) << again.json;
  EXPECT_EQ(MUST(base::json::read<history::HistoryEntry>(MUST(base::json::parse(again.json)))).file_name,
            fmt::format("vimse-file-{}-1.wav", ms));
  EXPECT_EQ(recording_names().size(), 2u);
}

TEST_F(FileImport, AFileWithoutDecodableAudioLeavesNoTrace) {
  const fs::path fake = picked_ / "notat.mp3";
  std::ofstream(fake) << "Dette er bare tekst, ikke lyd.\n";
  const fs::path header_only = picked_ / "tom.wav";
  history_test::write_wav(header_only, 0);
  ASSERT_EQ(fs::file_size(header_only), 44u);

  const auto text = call("transcribe_file", path_payload(fake));
  EXPECT_FALSE(text.ok);
  EXPECT_TRUE(text.json.starts_with("\"Not a supported audio or video file: ")) << text.json;
  EXPECT_EQ(call("transcribe_file", path_payload(header_only)), rejected("The file has no audio"));
  EXPECT_FALSE(call("transcribe_file", path_payload(picked_ / "missing.mp3")).ok);

  EXPECT_TRUE(recording_names().empty());
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
  EXPECT_TRUE(notices().empty());
  EXPECT_TRUE(jobs_->take().empty());
}

// B is signed in; A's dictation, A's meeting track, the history and a list lie in the data folder,
// and the program's own files in its folder. No spelling of a path, and no link, leads a picked
// path there, for either command that takes one; a file anywhere else, or a link to it, is taken.
TEST_F(FileImport, APickedPathNeverLeadsIntoTheDataOrTheProgramFolder) {
  base::testing::ScratchDir program("program");
  program_dir_ = program.path();
  sign_in("user-b");
  const fs::path theirs = recordings() / "vimse-1772000000.wav";
  history_test::write_wav(theirs, 16000);
  fs::create_directories(dir_ / "moter" / "mote-1");
  history_test::write_wav(dir_ / "moter" / "mote-1" / "mic.wav", 16000);
  std::ofstream(dir_ / "kvisl_ordliste.json") << "[]";
  history_test::write_wav(program / "lyd.wav", 16000);
  fs::create_symlink(theirs, picked_ / "lenke.wav");
  fs::create_symlink(dir_, picked_ / "mappe");
  fs::create_symlink(program / "lyd.wav", picked_ / "program.wav");
  const std::string up = (picked_.path() / ".." / dir_.filename() / "recordings" / theirs.filename()).string();
  // Another name of A's recording, outside the data folder: the same file.
  fs::create_hard_link(theirs, picked_ / "samme.wav");
  ASSERT_EQ(::mkfifo((picked_ / "kanal.wav").c_str(), 0600), 0);
  fs::create_directories(picked_ / "mappe.wav");

  struct Row {
    std::string what;
    std::string path;
    std::string_view refusal;
  };
  const std::vector<Row> rows = {
      {"A's dictation", theirs.string(), kPickedInDataFolder},
      {"A's meeting track", (dir_ / "moter" / "mote-1" / "mic.wav").string(), kPickedInDataFolder},
      {"the history", db().string(), kPickedInDataFolder},
      {"a list", (dir_ / "kvisl_ordliste.json").string(), kPickedInDataFolder},
      {"the data folder", dir_.string(), kPickedInDataFolder},
      {"a way round through ..", up, kPickedInDataFolder},
      {"doubled and trailing slashes", dir_.string() + "//recordings/./" + theirs.filename().string(), kPickedInDataFolder},
      {"a link to a recording", (picked_ / "lenke.wav").string(), kPickedInDataFolder},
      {"a link to the data folder", (picked_ / "mappe" / "recordings" / theirs.filename()).string(), kPickedInDataFolder},
      {"the program's file", (program / "lyd.wav").string(), kPickedInProgramFolder},
      {"the program folder", program.path().string(), kPickedInProgramFolder},
      {"a link to the program's file", (picked_ / "program.wav").string(), kPickedInProgramFolder},
      {"a hard link to a recording", (picked_ / "samme.wav").string(), kPickedInDataFolder},
      {"a FIFO", (picked_ / "kanal.wav").string(), kPickedNotAFile},
      {"a folder", (picked_ / "mappe.wav").string(), kPickedNotAFile},
      {"a device", "/dev/zero", kPickedSystemFile},
      {"a process's environment", "/proc/self/environ", kPickedSystemFile},
      {"this process's memory", "/proc/self/mem", kPickedSystemFile},
      {"a relative path", "recordings/" + theirs.filename().string(), kPickedNotFound},
      {"a missing file", (picked_ / "borte.wav").string(), kPickedNotFound},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(call("transcribe_file", path_payload(row.path)), rejected(row.refusal)) << row.what;
    // A script may be a user's own file beside the program: there the program's sound is refused
    // as no program, and its folder as no file.
    std::string_view script_refusal = row.refusal;
    if (row.refusal == kPickedInProgramFolder)
      script_refusal = row.path == program.path().string() ? kPickedNotAFile : kPickedNotExecutable;
    EXPECT_EQ(call("change_external_script_path_setting", path_payload(row.path)), rejected(script_refusal)) << row.what;
  }
  EXPECT_EQ(recording_names(), std::vector<std::string>{theirs.filename().string()});
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
  EXPECT_TRUE(notices().empty());
  EXPECT_TRUE(jobs_->take().empty());
  EXPECT_EQ(stored("external_script_path"), "null");

  // The file the user picks elsewhere, by itself or through a link, is B's entry, under the name
  // the user picked it by.
  fs::create_symlink(mp3_, picked_ / "lenke.mp3");
  for (const fs::path& pick : {mp3_, picked_ / "lenke.mp3"}) {
    const auto reply = call("transcribe_file", path_payload(pick));
    ASSERT_TRUE(reply.ok) << reply.json;
  }
  EXPECT_EQ(sql("SELECT group_concat(eier || ':' || source_name) FROM transcription_history;"),
            "user-b:opptak fra møtet.mp3,user-b:lenke.mp3");
  EXPECT_EQ(call("change_external_script_path_setting", path_payload(mp3_)), rejected(kPickedNotExecutable));
  EXPECT_EQ(stored("external_script_path"), "null");
}

// A long import tells the page how far it is read, and stops when its page asks or the program
// ends (which waits for no import): it then adds nothing.
TEST_F(FileImport, AnImportTellsItsProgressAndStopsWhenItsPageOrTheProgramSaysSo) {
  const fs::path long_file = picked_ / "lang.wav";
  history_test::write_wav(long_file, 16000 * 600);
  for (const bool by_page : {true, false}) {
    std::vector<std::string> told;
    const auto heard = app_->listen("file-import-progress", [&](std::string_view json) {
      told.emplace_back(json);
      if (told.size() != 2) return;
      if (by_page) EXPECT_EQ(call("cancel_transcribe_file", R"({"importId":"side-1"})"), resolved("null"));
      else app_->request_exit(0);
    });
    const auto reply =
        call("transcribe_file", fmt::format(R"({{"path":{},"importId":"side-1"}})", base::json::quote(long_file.string())));
    app_->unlisten(heard);
    EXPECT_EQ(reply, rejected("Importen ble avbrutt.")) << by_page;
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told[0], fmt::format(R"({{"import_id":"side-1","read":0,"size":{}}})", fs::file_size(long_file)));
  }
  EXPECT_TRUE(recording_names().empty());
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), "0");
}

TEST_F(FileImport, AFailedInsertRemovesTheCopy) {
  sql("CREATE TRIGGER refuse BEFORE INSERT ON transcription_history BEGIN SELECT RAISE(ABORT, 'no room'); END;");
  EXPECT_EQ(call("transcribe_file", path_payload(mp3_)), rejected("no room"));
  EXPECT_TRUE(recording_names().empty());
  EXPECT_TRUE(notices().empty());
  EXPECT_TRUE(jobs_->take().empty());
}

// Two pages add files at once: the decodes run side by side (the decode module was given its
// host once, as it was loaded, and they only read it), and each file becomes an entry.
TEST_F(FileImport, TwoPagesAddingFilesAtOnceEachGetAnEntry) {
  std::vector<shell::CommandReply> replies(4);
  std::vector<std::thread> pages;
  for (std::size_t i = 0; i < replies.size(); ++i)
    pages.emplace_back([&, i] { replies[i] = call_from(fmt::format("page-{}", i % 2), "transcribe_file", path_payload(mp3_)); });
  for (auto& page : pages) page.join();
  for (const auto& reply : replies) EXPECT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(recording_names().size(), replies.size());
  EXPECT_EQ(sql("SELECT COUNT(*) FROM transcription_history;"), std::to_string(replies.size()));
}

}  // namespace
}  // namespace vimse::commands::testing
