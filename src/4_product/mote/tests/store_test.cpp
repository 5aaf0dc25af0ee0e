// The meeting store: ids, meta.json's reading rules and its written form, the status write that
// keeps the user's edits, the listing, the owner filter, removal and notes; and the status and the
// user's edits racing on one meeting.
#include <algorithm>
#include <thread>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/owner_data.hpp"
#include "4_product/mote/detail.hpp"
#include "4_product/mote/edits.hpp"
#include "4_product/mote/folders.hpp"
#include "4_product/mote/store.hpp"
#include "meetings_fixture.hpp"

namespace kvisl::mote {
namespace {

using testing::MeetingsApp;
namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;

// The golden files are found from the source tree given at build time, not from the directory the
// test is started in.
const fs::path kGolden = fs::path(KV_SOURCE_DIR) / "src/4_product/mote/tests/golden";

TEST(MeetingStore, MeetingIds) {
  const fs::path data = "/data";
  // Accepted ids have 10 to 40 characters, and both bounds are here. ASCII letters of either case,
  // digits and hyphens are allowed; the date form is not required.
  for (const std::string& id : {std::string("abcdefghij"), std::string(40, 'a'), std::string("20250601-101500"),
                               std::string("20250601-101500-a3f9"), std::string("ABC-def-0123")}) {
    EXPECT_TRUE(is_meeting_id(id)) << id;
    EXPECT_EQ(meeting_dir(data, id), data / "moter" / id) << id;
  }
  // Only the first two, with 9 and 41 characters, fail by length. The others are long enough and
  // fail by one character: "ø" is a letter but not an ASCII one, and ten dots show that length
  // alone is not enough.
  for (const std::string& id : {std::string("abcdefghi"), std::string(41, 'a'), std::string("abcdefghij_"),
                               std::string("abcdefghij."), std::string("abcde/ghij"), std::string("abcde ghij"),
                               std::string("abcdefghi\xc3\xb8"), std::string("..........")}) {
    EXPECT_FALSE(is_meeting_id(id)) << id;
    // No path is built from a bad id, so a caller that checks the result cannot be led out of the
    // meetings folder by a slash or dots.
    EXPECT_FALSE(meeting_dir(data, id)) << id;
  }
}

TEST(MeetingStore, AFiveKeyFileReadsWithItsDefaultsAndIsWrittenWhole) {
  // The five keys are the required ones: id, tittel, startet, varighet_s and status. The
  // expectations below pin what each absent key reads as.
  auto meta = base::json::from_str<MoteMeta>(slurp(kGolden / "meta_five_keys.json"));
  ASSERT_TRUE(meta) << meta.error().to_string();
  EXPECT_EQ(meta->deltakere, "");
  EXPECT_FALSE(meta->systemlyd || meta->behold_lyd || meta->lyd_slettet || meta->nytt_forsok);
  EXPECT_FALSE(meta->tider || meta->mappe);
  EXPECT_EQ(meta->tale_vei, Vei::lokal);
  EXPECT_EQ(meta->referat_vei, Vei::lokal);
  EXPECT_EQ(meta->status, Status(Ferdig{}));
  // The written text is compared byte for byte, so a change of key order, spacing or a default
  // breaks this golden file.
  EXPECT_EQ(meeting_meta_file_text(*meta), slurp(kGolden / "meta_five_keys_written.json"));
  // The compact form names every key, also those at their default, and writes an absent folder or
  // times as null instead of leaving them out. This is the form that the status events carry.
  EXPECT_EQ(meeting_meta_json(*meta),
            R"({"id":"20250601-101500","tittel":"Styremøte","startet":1748765700000,"varighet_s":12.0,)"
            R"("status":{"steg":"ferdig"},"deltakere":"","systemlyd":false,"behold_lyd":false,"lyd_slettet":false,)"
            R"("tider":null,"mappe":null,"tale_vei":"lokal","referat_vei":"lokal","nytt_forsok":false})");

  // The round trip fills the optional values and gives the status a payload, so a field that is
  // written but not read back, or the reverse, makes the records differ.
  MoteMeta full = *meta;
  full.status = Skriver{42};
  full.tider = Tider{1.5, 0.1, "sky"};
  full.mappe = "m_0a0b0c0d";
  full.tale_vei = Vei::sky;
  auto back = base::json::from_str<MoteMeta>(meeting_meta_file_text(full));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);
  // Skriver and Ferdig are covered above; these are the other steps, two of them with a text of
  // their own. They go through the compact form, where the round trip above used the file's form.
  for (const Status& s : {Status(TarOpp{}), Status(IKo{}), Status(LagerReferat{}), Status(Feilet{"ingen_tale"}),
                          Status(Venter{"nett"})}) {
    full.status = s;
    EXPECT_EQ(base::json::from_str<MoteMeta>(meeting_meta_json(full)).value().status, s) << steg_of(s);
  }
}

TEST(MeetingStore, TheReadingRules) {
  // The four required keys besides the status, without braces, so that each case can add its own
  // status and ending.
  const std::string head = R"("id":"abcdefghij","tittel":"t","startet":5,"varighet_s":1.5)";
  struct Case {
    const char* what;
    std::string text;
    bool reads;
  };
  // Unknown keys are passed over, but a known key given twice is refused. Whole numbers are fine
  // for `varighet_s`, while `startet` takes no fraction. `prosent` must fit in eight bits, so 256
  // is the first value too large. White space may follow the object, other text may not. The id
  // "x" reads although it is too short for a meeting id: the parser does not check ids.
  const std::vector<Case> cases = {
      {"an unknown key", "{" + head + R"(,"status":{"steg":"i_ko"},"farge":"blå"})", true},
      {"keys in another order", R"({"status":{"steg":"i_ko"},"varighet_s":1,"startet":5,"tittel":"","id":"x"})", true},
      {"null folder and times", "{" + head + R"(,"status":{"steg":"i_ko"},"tider":null,"mappe":null})", true},
      {"skriver with prosent", "{" + head + R"(,"status":{"steg":"skriver","prosent":42}})", true},
      {"an unknown key in the status", "{" + head + R"(,"status":{"steg":"ferdig","feil":"x"}})", true},
      {"white space after", "{" + head + R"(,"status":{"steg":"i_ko"}} )" "\n", true},
      {"skriver without prosent", "{" + head + R"(,"status":{"steg":"skriver"}})", false},
      {"prosent 256", "{" + head + R"(,"status":{"steg":"skriver","prosent":256}})", false},
      {"feilet without feil", "{" + head + R"(,"status":{"steg":"feilet"}})", false},
      {"venter without grunn", "{" + head + R"(,"status":{"steg":"venter"}})", false},
      {"an unknown step", "{" + head + R"(,"status":{"steg":"pause"}})", false},
      {"no step", "{" + head + R"(,"status":{}})", false},
      {"a key twice", "{" + head + R"(,"tittel":"u","status":{"steg":"i_ko"}})", false},
      {"no status", "{" + head + "}", false},
      {"startet 1.5", R"({"id":"abcdefghij","tittel":"t","startet":1.5,"varighet_s":1,"status":{"steg":"i_ko"}})",
       false},
      {"partial times", "{" + head + R"(,"status":{"steg":"i_ko"},"tider":{"tale_s":1.0}})", false},
      {"text after", "{" + head + R"(,"status":{"steg":"i_ko"}}x)", false},
  };
  for (const Case& c : cases) {
    auto meta = base::json::from_str<MoteMeta>(c.text);
    // The parser's error is added when a text did not read, so a case that should have read shows
    // why it failed.
    EXPECT_EQ(meta.has_value(), c.reads) << c.what << (meta ? "" : ": " + meta.error().to_string());
  }
  // Everything but the title is given, so the error can only be about that key, and it must name
  // it.
  auto missing = base::json::from_str<MoteMeta>(R"({"id":"abcdefghij","startet":1,"varighet_s":1,"status":{"steg":"i_ko"}})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().to_string().find("missing field `tittel`"), std::string::npos);
  // A duration given as the integer 12 is held as a floating-point number and written back as
  // 12.0, so the written form does not depend on how the number was typed.
  auto twelve = base::json::from_str<MoteMeta>(R"({"id":"x","tittel":"","startet":1,"varighet_s":12,"status":{"steg":"i_ko"}})");
  ASSERT_TRUE(twelve);
  EXPECT_NE(meeting_meta_json(*twelve).find(R"("varighet_s":12.0)"), std::string::npos);
}

TEST_F(MeetingsApp, AStatusChangeKeepsTheUsersEditsAndSkipsADeletedMeeting) {
  // The folder is set at the start so that the stale worker record carries it. If the status write
  // saved that record whole, m_00000001 would come back after the user had removed it.
  const fs::path dir = write_meeting("20250601-101500", R"({"steg":"i_ko"})", 1, R"(,"mappe":"m_00000001","farge":"x")");
  // The worker holds the record from before the user renamed it and took it out of its folder.
  MoteMeta worker = read_meeting_meta(dir).value();
  MoteMeta edited = worker;
  edited.tittel = "Nytt navn";
  edited.deltakere = "Kari\nOla";
  edited.mappe.reset();
  ASSERT_TRUE(write_meeting_meta(dir, edited));
  // The worker owns the status and the duration, and the user owns the title, participants and
  // folder. The write must take the first two from this record and the other three from the file.
  worker.status = Skriver{10};
  worker.varighet_s = 99.0;
  set_meeting_status(*app_, worker);
  MoteMeta stored = read_meeting_meta(dir).value();
  EXPECT_EQ(stored.tittel, "Nytt navn");
  EXPECT_EQ(stored.deltakere, "Kari\nOla");
  EXPECT_FALSE(stored.mappe);
  EXPECT_EQ(stored.status, Status(Skriver{10}));
  EXPECT_EQ(stored.varighet_s, 99.0);
  // Exactly one event: the direct `write_meeting_meta` sent none, and the status write sends the
  // merged record as stored, not the worker's stale copy.
  EXPECT_EQ(events(), std::vector<std::string>{"kvisl-mote " + meeting_meta_json(stored)});

  // A damaged file is overwritten with the worker's record.
  spit(dir / "meta.json", "{\"id\":");
  // With no readable record there are no edits to keep, so the worker's old title and folder are
  // stored as they stand.
  worker.status = Ferdig{};
  set_meeting_status(*app_, worker);
  EXPECT_EQ(read_meeting_meta(dir).value(), worker);
  (void)events();

  // Removed a moment before: nothing written, nothing sent.
  ASSERT_TRUE(remove_meeting_dir(dir));
  // The write must not create the folder again, or a deleted meeting would return with only a
  // meta.json.
  set_meeting_status(*app_, worker);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(remove_meeting_dir(dir)) << "a missing folder counts as removed";
  // Nor for an id that is not one.
  worker.id = "../../etc";
  set_meeting_status(*app_, worker);
  EXPECT_TRUE(events().empty());
}

TEST_F(MeetingsApp, AFailedStatusWriteWarnsAndStillTellsThePages) {
  const fs::path dir = write_meeting("20250601-101500", R"({"steg":"i_ko"})", 1);
  // meta.json as a folder: the rename over it fails.
  fs::remove(dir / "meta.json");
  fs::create_directories(dir / "meta.json" / "x");
  // The sink is attached just around the call, so the count of one covers this write alone. It is
  // taken off before the assertions, since a failed ASSERT leaves the test at once and would leave
  // it attached.
  auto lines = std::make_shared<testing::LogLines>(std::string(kJobLogTarget));
  base::log::add_sink(lines);
  // Built by hand, since there is no meta.json to read. The event below must carry this record
  // unchanged, as there is nothing stored to merge with.
  MoteMeta worker;
  worker.id = "20250601-101500";
  worker.tittel = "Fra jobben";
  worker.status = Feilet{"tale_feil"};
  set_meeting_status(*app_, worker);
  base::log::remove_sink(lines);
  const auto warned = lines->take();
  ASSERT_EQ(warned.size(), 1u);
  // `rfind` from position 0 is a prefix test; the system's own error text after the parenthesis is
  // left open.
  EXPECT_EQ(warned[0].rfind("WARN Meeting: metadata not saved (", 0), 0u) << warned[0];
  EXPECT_EQ(events(), std::vector<std::string>{"kvisl-mote " + meeting_meta_json(worker)});
}

TEST_F(MeetingsApp, TheListingIsNewestFirstAndSkipsWhatDoesNotRead) {
  // Start times 100, 300, 200 and 200: not in the order of the ids, and with one tie.
  write_meeting("aaaaaaaaaa-1", R"({"steg":"ferdig"})", 100);
  write_meeting("aaaaaaaaaa-2", R"({"steg":"ferdig"})", 300);
  write_meeting("aaaaaaaaaa-3", R"({"steg":"ferdig"})", 200);
  write_meeting("aaaaaaaaaa-4", R"({"steg":"ferdig"})", 200);
  // Plain files beside the meeting folders are neither meetings nor damaged ones, so both names
  // must be missing from the two lists below.
  spit(data_ / "moter" / "mapper.json", "[]");
  spit(data_ / "moter" / "stray.json", "{}");
  fs::create_directories(data_ / "moter" / "no-meta-here");
  fs::create_directories(data_ / "moter" / "broken-meta");
  spit(data_ / "moter" / "broken-meta" / "meta.json", "{not json");
  // A record in the folder of another meeting (copied or restored there), and a folder that is a
  // link to a meeting elsewhere: neither is a meeting of the store, and the first is a damaged one.
  write_meeting("aaaaaaaaaa-5", R"({"steg":"ferdig"})", 500);
  fs::copy_file(meeting("aaaaaaaaaa-1") / "meta.json", meeting("aaaaaaaaaa-5") / "meta.json",
                fs::copy_options::overwrite_existing);
  const fs::path elsewhere = dir_ / "elsewhere" / "aaaaaaaaaa-6";
  fs::create_directories(elsewhere);
  // The record is sound, its id matches the link's name and 600 is the newest time, so only the
  // link itself keeps it out.
  spit(elsewhere / "meta.json", R"({"id":"aaaaaaaaaa-6","tittel":"Lenket","startet":600,"varighet_s":1,"status":{"steg":"ferdig"}})");
  fs::create_directory_symlink(elsewhere, meeting("aaaaaaaaaa-6"));
  std::vector<std::string> unreadable = unreadable_meeting_ids(data_);
  // A directory is read in no fixed order, so the ids are sorted before they are compared.
  std::sort(unreadable.begin(), unreadable.end());
  EXPECT_EQ(unreadable, (std::vector<std::string>{"aaaaaaaaaa-5", "broken-meta", "no-meta-here"}));
  // Meetings with equal start times keep the order in which the directory gives them, which
  // differs between file systems. The test reads that order itself, so nothing may be added to or
  // removed from the folder between this loop and the scan.
  std::vector<std::string> listed_order;  // the folder listing's order of the two equal ones
  for (const auto& e : fs::directory_iterator(data_ / "moter")) {
    const std::string name = e.path().filename();
    if (name == "aaaaaaaaaa-3" || name == "aaaaaaaaaa-4") listed_order.push_back(name);
  }
  std::vector<std::string> ids;
  for (const MoteMeta& m : scan_meetings(data_)) ids.push_back(m.id);
  // 300 first, then the two at 200 in directory order, then 100.
  EXPECT_EQ(ids, (std::vector<std::string>{"aaaaaaaaaa-2", listed_order[0], listed_order[1], "aaaaaaaaaa-1"}));
  // A data folder that does not exist gives an empty listing, not an error.
  EXPECT_TRUE(scan_meetings(dir_ / "nowhere").empty());

  // The owner filter: a marker equal byte for byte, or none for no owner.
  ASSERT_TRUE(write_owner_marker(meeting("aaaaaaaaaa-1"), "konto-a"));
  ASSERT_TRUE(write_owner_marker(meeting("aaaaaaaaaa-2"), "konto-b"));
  const auto ids_of = [](const std::vector<MoteMeta>& ms) {
    std::vector<std::string> out;
    for (const MoteMeta& m : ms) out.push_back(m.id);
    return out;
  };
  EXPECT_EQ(ids_of(meetings_of_owner(data_, std::string("konto-a"))), std::vector<std::string>{"aaaaaaaaaa-1"});
  // One capital letter makes it another account.
  EXPECT_EQ(ids_of(meetings_of_owner(data_, std::string("konto-A"))), std::vector<std::string>{});
  // No owner does not mean all owners: marked meetings are left out, and the tie keeps its order
  // through the filter.
  EXPECT_EQ(ids_of(meetings_of_owner(data_, std::nullopt)), (std::vector<std::string>{listed_order[0], listed_order[1]}));
}

TEST_F(MeetingsApp, TheUsersNotes) {
  const fs::path dir = write_meeting("20250601-101500", R"({"steg":"ferdig"})", 1);
  // A meeting without notes has no file, which reads as empty text.
  EXPECT_EQ(read_meeting_notes(dir), "");
  spit(dir / "notater.txt", "Husk å ringe");
  EXPECT_EQ(read_meeting_notes(dir), "Husk å ringe");
  // Bytes that are not valid UTF-8 read as empty instead of being handed on as broken text.
  spit(dir / "notater.txt", "\xff\xfe");
  EXPECT_EQ(read_meeting_notes(dir), "");
}

// A status worker and the user's three edits on one meeting at once: the last of each stands.
TEST_F(MeetingsApp, FourWritersOnOneMeetingLoseNothing) {
  const std::string id = "20250601-101500";
  write_meeting(id, R"({"steg":"i_ko"})", 1, "");
  {
    // The inner scope releases the folders' lock before the writers start. Both folders must be
    // there, since the last editor moves the meeting between them.
    auto lock = folders_lock().lock();
    ASSERT_TRUE(write_folders(data_, {{"m_00000001", "En", 1}, {"m_00000002", "To", 2}}));
  }
  constexpr int kRounds = 200;
  // Read once and never refreshed, so through all the rounds the worker holds the first title,
  // participants and folder. Any status write that stored them would undo an edit. Only the first
  // thread touches this record until the join.
  MoteMeta worker = read_meeting_meta(meeting(id)).value();
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < kRounds; ++i) {
      worker.status = Skriver{static_cast<std::uint8_t>(i % 100)};
      set_meeting_status(*app_, worker);
    }
  });
  // `make` is copied into the inner lambda because the parameter is gone when `editor` returns,
  // while the thread is still running. The references to `id` and the fixture hold, as the threads
  // are joined before the test ends.
  const auto editor = [&](auto make) {
    return [&, make] {
      for (int i = 0; i < kRounds; ++i) ASSERT_TRUE(apply_meeting_change(*app_, id, make(i)));
    };
  };
  // Each change fills one field and leaves the others empty, and an empty field means unchanged.
  // So every field has a single writer, and its last value is known however the threads
  // interleave.
  threads.emplace_back(editor([](int i) { return MoteEndring{fmt::format("Tittel {}", i), {}, {}, {}}; }));
  threads.emplace_back(editor([](int i) { return MoteEndring{{}, fmt::format("Deltaker {}", i), {}, {}}; }));
  // Even rounds choose the first folder and odd rounds the second. The last round is 199, so the
  // meeting ends in m_00000002.
  threads.emplace_back(editor([](int i) { return MoteEndring{{}, {}, {}, i % 2 ? "m_00000002" : "m_00000001"}; }));
  // All must be done before the record is read, or a later write could still change it.
  for (auto& t : threads) t.join();
  const MoteMeta last = read_meeting_meta(meeting(id)).value();
  EXPECT_EQ(last.tittel, fmt::format("Tittel {}", kRounds - 1));
  EXPECT_EQ(last.deltakere, fmt::format("Deltaker {}", kRounds - 1));
  EXPECT_EQ(last.mappe, "m_00000002");
  // 199 % 100 is 99, so the last status is Skriver at 99; the title and the participants end in
  // 199.
  EXPECT_EQ(last.status, Status(Skriver{(kRounds - 1) % 100}));
}

TEST(MeetingParticipantText, OneReaderForTheJobTheExportTheChatAndThePage) {
  // The page's own reader runs through the same table (frontend, moter/tests/rules.test.ts).
  const auto text = base::read_file(kGolden / "participant_lines.json");
  ASSERT_TRUE(text.has_value());
  const auto table = base::json::parse(*text);
  ASSERT_TRUE(table.has_value());
  for (const base::json::Value& row : table->as_array()) {
    // Each row needs both `text` and `people`; the found value is used without a check, so a row
    // lacking either breaks the test instead of failing an expectation.
    const std::string& line = row.find("text")->as_string();
    std::vector<referat::Deltaker> people;
    std::vector<std::string> names;
    for (const base::json::Value& p : row.find("people")->as_array()) {
      // A person is a pair in the table. The full reader must give both parts, while the names
      // alone are the first part of each pair, in the same order.
      people.push_back({p.as_array()[0].as_string(), p.as_array()[1].as_string()});
      names.push_back(p.as_array()[0].as_string());
    }
    EXPECT_EQ(read_participants(line), people) << line;
    EXPECT_EQ(participant_names(line), names) << line;
    // Putting the text in its stored form must lose, add or reorder no name.
    EXPECT_EQ(participant_names(participant_lines(line)), names) << line;
    // The export lists the names as the chat reads them.
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    EXPECT_EQ(participants_text(line), joined) << line;
  }
}

TEST(MeetingParticipantText, OneSplitterForTheStoredTextItsNamesAndTheirExport) {
  struct Case {
    std::string text;
    std::vector<std::string> names;
  };
  // Line breaks and commas both part names, and empty pieces are dropped. The last but one text
  // gives its length, 21 bytes, because it holds a zero byte that would otherwise end it. The
  // direction mark takes three of those bytes. The mark must not survive in the name, and the zero
  // byte becomes a space: "Bo Ek".
  const std::vector<Case> cases = {
      {"Ada\nTor", {"Ada", "Tor"}},
      {"Ada, Tor", {"Ada", "Tor"}},
      {"Ada\r\nTor\r\n", {"Ada", "Tor"}},
      // A lone carriage return breaks no line: a space, whether typed now or in an old record.
      {"Ada\rLovelace\nTor", {"Ada Lovelace", "Tor"}},
      {" Ada ,, \n\n Tor ", {"Ada", "Tor"}},
      {std::string("Ada \u202ELovelace\nBo\0Ek", 21), {"Ada Lovelace", "Bo Ek"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(participant_names(c.text), c.names) << c.text;
    // Stored, the text keeps the same names; exported, they are joined as they are listed.
    EXPECT_EQ(participant_names(participant_lines(c.text)), c.names) << c.text;
    // The expected export is built from the listed names with ", " between them, so the case
    // without names expects empty text.
    std::string joined;
    for (const std::string& name : c.names) joined += (joined.empty() ? "" : ", ") + name;
    EXPECT_EQ(participants_text(c.text), joined) << c.text;
  }
  // The lone return inside the name becomes a space, the pair \r\n becomes one \n, and the return
  // at the end leaves nothing behind. Stored text thus has \n as its only line break and none at
  // the end.
  EXPECT_EQ(participant_lines("Ada\rLovelace\r\nTor\r"), "Ada Lovelace\nTor");
}

}  // namespace
}  // namespace kvisl::mote
