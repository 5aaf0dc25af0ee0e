// The store files the program writes (the settings, the owner record, the word list, a note, the
// tombstones, the meeting folders, the MCP switches, the history database), damaged four ways
// (cut short, emptied, made a folder, written in a newer version's form), through the real
// program: it starts, names each file it set aside to the user, keeps the damaged file beside the
// new one, and loses nothing that still reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <fmt/core.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/testing/await.hpp"
#include "page_server_client.hpp"

namespace {

using namespace vimse::test;
using namespace std::chrono_literals;

enum class Damage { CutShort, Emptied, Folder, Newer };

std::string_view name_of(Damage d) {
  switch (d) {
    case Damage::CutShort: return "cut short";
    case Damage::Emptied: return "emptied";
    case Damage::Folder: return "a folder";
    case Damage::Newer: return "a newer version's form";
  }
  return "";
}

void spit(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Puts the damage in place of a file whose good content is `good`; `newer` is the same content
// as a newer version would write it.
void damage(const fs::path& file, Damage d, std::string_view good, std::string_view newer) {
  fs::remove_all(file);
  switch (d) {
    case Damage::CutShort: spit(file, good.substr(0, good.size() / 2)); break;
    case Damage::Emptied: spit(file, ""); break;
    case Damage::Folder: spit(file / "inni", "x"); break;
    case Damage::Newer: spit(file, newer); break;
  }
}

// The copies kept beside `file`.
std::vector<fs::path> kept_beside(const fs::path& file) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(file.parent_path(), ec))
    if (e.path().filename().string().starts_with(file.filename().string() + ".skadet-")) out.push_back(e.path());
  return out;
}

// What was damaged is what the copy holds.
void expect_kept(const fs::path& file, Damage d, std::string_view good, const std::vector<std::string>& told) {
  const std::vector<fs::path> kept = kept_beside(file);
  if (d == Damage::Newer) {
    EXPECT_TRUE(kept.empty()) << file << ": a file that reads is not set aside";
    return;
  }
  ASSERT_EQ(kept.size(), 1u) << file;
  if (d == Damage::Folder) EXPECT_TRUE(fs::exists(kept[0] / "inni")) << kept[0];
  else EXPECT_EQ(base::read_file(kept[0]).value_or("<unreadable>"), d == Damage::Emptied ? "" : good.substr(0, good.size() / 2));
  EXPECT_NE(std::find(told.begin(), told.end(), kept[0].string()), told.end()) << kept[0] << " was not named to the user";
}

constexpr std::string_view kAppId = "no.brattelidan.dictation";

TEST(DamagedFilesEndToEnd, EveryStoreStartsTellsAndKeepsWhatStillReads) {
  ASSERT_TRUE(fs::exists(kBinary)) << kBinary;
  const fs::path prepared = make_root();
  const fs::path prepared_data = prepared / "data" / std::string(kAppId);

  // Two clean runs: a changed setting, then a run whose first read backs it up.
  for (int run = 0; run < 2; ++run) {
    Child app({kBinary.string()}, child_environment(prepared));
    auto session = enter_page_server(app);
    ASSERT_TRUE(session) << app.output();
    if (run == 0) {
      const std::string set = http(session->port, invoke_request(session->host, session->secret, "change_start_hidden_setting",
                                                                 R"({"enabled":true})"))
                                  .body;
      ASSERT_EQ(set, R"({"ok":null})");
    }
    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    ASSERT_EQ(app.wait(), 0);
  }
  ASSERT_TRUE(fs::exists(prepared_data / "settings_store.json.bak"));
  const std::string settings_good = base::read_file(prepared_data / "settings_store.json").value();
  const std::string history_good = base::read_file(prepared_data / "history.db").value();
  ASSERT_FALSE(history_good.empty());

  // The other stores' good and newer forms.
  const std::string eier_good = R"({"aktiv":null,"migrert":true})";
  const std::string eier_newer = R"({"aktiv":null,"migrert":true,"versjon":2})";
  const std::string list_good = R"({"entries":[{"id":"a","kind":"ord","written":"Lofoten"}],"version":1})";
  const std::string list_newer =
      R"({"entries":[{"id":"a","kind":"ord","written":"Lofoten"},{"id":"l","kind":"lenke","written":"kvisla.no"}],"version":2})";
  const std::string note_good = R"({"id":"a1","tekst":"Handleliste ikke synket","opprettet":1,"endret":2})";
  const std::string note_newer = R"({"id":"a1","tekst":"Handleliste ikke synket","opprettet":1,"endret":2,"farge":"gul"})";
  const std::string graves_good = R"({"gammel":5})";
  const std::string folders_good = R"([{"id":"m_0000abcd","navn":"Salg","opprettet":1}])";
  const std::string folders_newer = R"([{"id":"m_0000abcd","navn":"Salg","opprettet":1,"farge":"blå"}])";
  const std::string switches_good = R"({"lokal":true})";
  const std::string switches_newer = R"({"lokal":true,"fjernstyrt":false})";
  const std::string settings_newer = [&] {
    auto tree = base::json::parse(settings_good).value();
    tree.find("settings")->set("fremtidig_valg", base::json::Value(true));
    tree.set("fremtidig_nokkel", base::json::Value(1));
    return base::json::to_string(tree);
  }();

  for (const Damage d : {Damage::CutShort, Damage::Emptied, Damage::Folder, Damage::Newer}) {
    SCOPED_TRACE(name_of(d));
    const fs::path root = make_root();
    fs::copy(prepared / "data", root / "data", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const fs::path data = root / "data" / std::string(kAppId);
    const fs::path notes = data / "notater" / "uten-konto";
    damage(data / "settings_store.json", d, settings_good, settings_newer);
    damage(data / "eier.json", d, eier_good, eier_newer);
    damage(data / "dictionary.json", d, list_good, list_newer);
    damage(notes / "n" / "a1.json", d, note_good, note_newer);
    damage(notes / "graver.json", d, graves_good, graves_good);
    damage(data / "moter" / "mapper.json", d, folders_good, folders_newer);
    damage(data / "mcp" / "tilgang.json", d, switches_good, switches_newer);
    // The history: a folder there ends the start (its own test); a newer version's numbers its schema
    // beyond this one's.
    if (d != Damage::Folder) damage(data / "history.db", d, history_good, history_good);
    if (d == Damage::Newer) {
      Child newer({"/usr/bin/python3", "-c", "import sqlite3, sys\nsqlite3.connect(sys.argv[1]).execute('PRAGMA user_version = 7')\n",
                   (data / "history.db").string()},
                  {"PATH=/usr/bin:/bin"});
      ASSERT_EQ(newer.wait(), 0);
    }
    // A note made without an account, and an older sync file naming another account: a damaged
    // owner record must not hand the note to it.
    spit(notes / "n" / "b2.json", R"({"id":"b2","tekst":"uten konto","opprettet":3,"endret":4})");
    spit(data / "mcp" / "synk.json", R"({"user_id":"u-annen","rader":{}})");

    Child app({kBinary.string()}, child_environment(root));
    auto session = enter_page_server(app);
    ASSERT_TRUE(session) << "it starts: " << app.output();
    EventStream events(session->port, session->host, session->secret, "main");
    ASSERT_TRUE(events.wait_for(": connected")) << events.received();
    const auto ok = [&](const std::string& command, const std::string& body) {
      const CurlAnswer answer = curl_invoke_answered(*session, events, command, body);
      auto tree = base::json::parse(answer.body);
      const base::json::Value* value = tree ? tree->find("ok") : nullptr;
      EXPECT_NE(value, nullptr) << command << " " << body << ": " << answer.body;
      return value ? *value : base::json::Value();
    };

    // Settings: the changed setting survives (from the file, or the backup of the last good run).
    EXPECT_EQ(base::json::to_string(*ok("get_app_settings", "{}").find("start_hidden")), "true");
    // The word list: what still reads is shown; the next add keeps the damaged file aside.
    const std::string shown = base::json::to_string(ok("get_kvisl_dictionary", "{}"));
    EXPECT_EQ(shown.find("Lofoten") != std::string::npos, d == Damage::Newer) << shown;
    ok("kvisl_dict_add", R"({"entry":{"kind":"ord","written":"Senja"}})");
    // The notes: the damaged note is not listed; a save of its id keeps it aside; a delete
    // writes the tombstones and keeps a damaged tombstone file aside.
    const std::string listed = base::json::to_string(ok("kvisl_notat_liste", "{}"));
    EXPECT_EQ(listed.find("\"a1\"") != std::string::npos, d == Damage::Newer) << listed;
    if (d != Damage::Newer) ok("kvisl_notat_lagre", R"({"id":"a1","tekst":"skrevet på nytt","eier":"uten-konto"})");
    ok("kvisl_notat_slett", R"({"id":"b2"})");
    ok("kvisl_notat_angre", R"({"notat":{"id":"b2","tekst":"uten konto","opprettet":3,"endret":4},"eier":"uten-konto"})");

    // The meeting folders and the MCP switches: what reads is shown, a change keeps the rest aside.
    const std::string folders = base::json::to_string(ok("kvisl_mapper_list", "{}"));
    EXPECT_EQ(folders.find("Salg") != std::string::npos, d == Damage::Newer) << folders;
    ok("kvisl_mappe_ny", R"({"navn":"Innkjøp"})");
    const std::string status = base::json::to_string(ok("kvisl_mcp_status", "{}"));
    ok("kvisl_mcp_set_lokal", R"({"pa":true})");

    // The history's own notice names the copy of a damaged database; a newer one is used as it is.
    const base::json::Value history_aside = ok("take_history_set_aside", "{}");

    // The owner record is written anew by the start's migration (a newer form reads and stays);
    // the note made without an account stayed unowned.
    const auto owner_record_reads = [&] {
      auto tree = base::json::parse(base::read_file(data / "eier.json").value_or(""));
      const base::json::Value* migrated = tree && tree->is_object() ? tree->find("migrert") : nullptr;
      return migrated != nullptr && migrated->is_bool() && migrated->as_bool();
    };
    // The migration's write tells no one: the file is read until it holds the mark.
    EXPECT_TRUE(base::testing::await_state("the owner record marked migrated", owner_record_reads,
                                           [&] { return base::read_file(data / "eier.json").value_or("<unreadable>"); }));
    if (d == Damage::Newer) EXPECT_EQ(base::read_file(data / "eier.json").value_or(""), eier_newer);
    EXPECT_TRUE(fs::exists(notes / "n" / "b2.json"));
    EXPECT_FALSE(fs::exists(data / "notater" / "u-annen"));

    const base::json::Value told_value = ok("kvisl_skadde_filer", "{}");
    std::vector<std::string> told;
    if (told_value.is_array())
      for (const auto& v : told_value.as_array()) told.push_back(v.as_string());

    ASSERT_EQ(::kill(app.pid(), SIGTERM), 0);
    EXPECT_EQ(app.wait(), 0);

    expect_kept(data / "settings_store.json", d, settings_good, told);
    expect_kept(data / "eier.json", d, eier_good, told);
    expect_kept(data / "dictionary.json", d, list_good, told);
    expect_kept(notes / "n" / "a1.json", d, note_good, told);
    if (d != Damage::Newer) expect_kept(notes / "graver.json", d, graves_good, told);
    expect_kept(data / "moter" / "mapper.json", d, folders_good, told);
    expect_kept(data / "mcp" / "tilgang.json", d, switches_good, told);
    if (d == Damage::CutShort) {
      ASSERT_TRUE(history_aside.is_string()) << base::json::to_string(history_aside);
      EXPECT_TRUE(history_aside.as_string().starts_with((data / "history.db.korrupt-").string())) << history_aside.as_string();
      EXPECT_EQ(base::read_file(history_aside.as_string()).value_or(""), history_good.substr(0, history_good.size() / 2));
    } else {
      EXPECT_TRUE(history_aside.is_null()) << base::json::to_string(history_aside);
    }
    EXPECT_NE(base::read_file(data / "moter" / "mapper.json").value_or("").find("Innkjøp"), std::string::npos);
    // A newer version's entries stay as they were.
    if (d == Damage::Newer) {
      const std::string list_now = base::read_file(data / "dictionary.json").value_or("");
      EXPECT_NE(list_now.find("\"lenke\""), std::string::npos) << list_now;
      EXPECT_NE(list_now.find("Senja"), std::string::npos) << list_now;
      EXPECT_NE(base::read_file(notes / "n" / "a1.json").value_or("").find("Handleliste ikke synket"), std::string::npos);
      EXPECT_NE(base::read_file(data / "moter" / "mapper.json").value_or("").find("Salg"), std::string::npos);
      EXPECT_NE(status.find("\"lokal\":true"), std::string::npos) << status;
    }
    fs::remove_all(root);
  }
  fs::remove_all(prepared);
}

}  // namespace
