// Word-list entries: the strict reader of a JSON list and the embedded default list.
#include "dict_entry.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kvisl_text {
namespace {

// One entry object with its fields in order, three of them given as JSON texts.
std::string entry(std::string_view id = "\"a\"", std::string_view kind = "\"Ord\"", std::string_view added = "1") {
  // The three arguments are pasted in raw, so a caller passes its own quotes and can pass an
  // object, or a number of the wrong type. With the defaults the text is 131 bytes long. In a list
  // the value of `added` starts at column 131, so `1.0` ends at 133 and a 19-digit number at 149,
  // the columns expected below.
  return std::string("{\"id\": ")
      .append(id)
      .append(", \"kind\": ")
      .append(kind)
      .append(
          ", \"spoken\": [\"x\"], \"written\": \"A\", \"enabled\": true, \"scope\": \"Personlig\", \"source\": "
          "\"Manuell\", "
          "\"added\": ")
      .append(added)
      .append("}");
}

TEST(DictEntries, TheEmbeddedListHoldsTheThirtyTwoDefaults) {
  const std::vector<DictEntry> entries = builtin_dictionary_entries();
  // An assert, not an expect: the loop indexes `written` by the entry's position, so a longer list
  // would read past the end of that array.
  ASSERT_EQ(entries.size(), 32u);
  const char* written[] = {"KI",           "ChatGPT",   "Copilot", "Gemini",     "Google",   "Gmail",      "Chrome",
                           "Microsoft",    "Outlook",   "Excel",   "PowerPoint", "OneDrive", "SharePoint", "LinkedIn",
                           "Facebook",     "Instagram", "YouTube", "TikTok",     "WhatsApp", "Snapchat",   "iPhone",
                           "iPad",         "MacBook",   "Android", "Vipps",      "BankID",   "Altinn",     "NAV",
                           "Skatteetaten", "Tripletex", "Visma",   "PowerOffice"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const DictEntry& e = entries[i];
    EXPECT_EQ(e.written, written[i]);
    std::string id = "standard-";
    // Lowers A to Z alone, which is enough because the listed names are plain ASCII: "ChatGPT"
    // gives the id "standard-chatgpt". A default name with æ, ø or å in capitals would need
    // another rule here.
    for (char c : e.written) id += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.kind, DictKind::Ord);
    // The defaults list no spoken forms, so whatever matches them has to be derived from the
    // written form.
    EXPECT_TRUE(e.spoken.empty());
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.scope, DictScope::Personlig);
    EXPECT_EQ(e.source, DictSource::Import);
    EXPECT_EQ(e.added, 1793232000);
  }
}

TEST(DictEntries, ReadsBothFormsInDocumentOrder) {
  // The first entry is an object whose kind is a one-key map with null. The second is an array,
  // read by position: id, kind, spoken, written, enabled, scope, source, added. The third has its
  // keys in reverse order and an unknown key with nested values, which is skipped. The `added`
  // values cover a negative number, zero and the largest signed 64-bit number.
  const auto entries =
      parse_dict_entries_json("[" + entry("\"b\"", "{\"Erstatt\": null}", "-5") +
                              R"(, ["c", "Tekstbit", [], "", false, "Personlig", "Rettet", 9223372036854775807],
          {"sounds_like": {"any": [1, 2]}, "added": 0, "source": "Import", "scope": "Personlig", "enabled": true,
           "written": "W", "spoken": ["s1", "s2"], "kind": "Ord", "id": "d"}] )");
  // Stops here on failure, because the lines below dereference the result.
  ASSERT_TRUE(entries) << entries.error().to_string();
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0],
            (DictEntry{"b", DictKind::Erstatt, {"x"}, "A", true, DictScope::Personlig, DictSource::Manuell, -5}));
  EXPECT_EQ((*entries)[1],
            (DictEntry{"c", DictKind::Tekstbit, {}, "", false, DictScope::Personlig, DictSource::Rettet, INT64_MAX}));
  EXPECT_EQ((*entries)[2],
            (DictEntry{"d", DictKind::Ord, {"s1", "s2"}, "W", true, DictScope::Personlig, DictSource::Import, 0}));
  // An empty list is a success with no entries, not an error, and blanks around or inside the
  // brackets are accepted.
  EXPECT_TRUE(parse_dict_entries_json(" [ ] ")->empty());
}

TEST(DictEntries, AnyFaultFailsTheWholeListWithItsText) {
  // The columns of several cases are computed from the length of this entry. In "[" + ok + ", 3]"
  // the bracket is column 1, the entry ends at ok.size() + 1, and the 3 stands at ok.size() + 4.
  const std::string ok = entry();
  struct Case {
    std::string json;
    std::string error;
  };
  // The column is that of the last character read when the fault was found. The unknown variant
  // `ord` is reported at 26, its closing quote, and the second `id` at 17, the end of the key,
  // before its value is read. A list that is an object fails at column 0, before anything is
  // consumed.
  const Case cases[] = {
      {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
      {"\"x\"", "invalid type: string \"x\", expected a sequence at line 1 column 3"},
      {"[" + ok + ", 3]",
       "invalid type: integer `3`, expected struct DictEntry at line 1 column " + std::to_string(ok.size() + 4)},
      {R"([{"id": "a", "kind": "Ord", "spoken": [], "written": "A", "enabled": true, "scope": "Personlig", "source": "Manuell"}])",
       "missing field `added` at line 1 column 117"},
      // The fields are looked at in order: a missing id is reported before a missing kind.
      {R"([{"spoken": [], "written": "A", "enabled": true, "scope": "Personlig", "source": "Manuell", "added": 1}])",
       "missing field `id` at line 1 column 103"},
      {R"([{"id": "a", "id": "b"}])", "duplicate field `id` at line 1 column 17"},
      {"[" + entry("\"a\"", "\"ord\"") + "]",
       "unknown variant `ord`, expected one of `Ord`, `Erstatt`, `Tekstbit` at line 1 column 26"},
      {"[" + entry("\"a\"", "{\"Erstatt\": 1}") + "]", "invalid type: integer `1`, expected unit at line 1 column 34"},
      {R"([{"id": "a", "kind": "Ord", "spoken": [], "written": "A", "enabled": true, "scope": "Global", "source": "Manuell", "added": 1}])",
       "unknown variant `Global`, expected `Personlig` at line 1 column 92"},
      {"[" + entry("\"a\"", "\"Ord\"", "1.0") + "]",
       "invalid type: floating point `1.0`, expected i64 at line 1 column 133"},
      {"[" + entry("\"a\"", "\"Ord\"", "1e3") + "]",
       "invalid type: floating point `1000.0`, expected i64 at line 1 column 133"},
      {"[" + entry("\"a\"", "\"Ord\"", "9223372036854775808") + "]",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 149"},
      {R"([["a", "Ord", [], "A", true, "Personlig", "Manuell"]])",
       "invalid length 7, expected struct DictEntry with 8 elements at line 1 column 52"},
      {"[" + ok + ",]", "trailing comma at line 1 column " + std::to_string(ok.size() + 3)},
      {"[" + ok + "] x", "trailing characters at line 1 column " + std::to_string(ok.size() + 4)},
      {"[" + ok, "EOF while parsing a list at line 1 column " + std::to_string(ok.size() + 1)},
  };
  for (const Case& c : cases) {
    const auto entries = parse_dict_entries_json(c.json);
    // The error may be read only from a failed result, so an accepted list ends the test here and
    // prints its JSON.
    ASSERT_FALSE(entries) << c.json;
    EXPECT_EQ(entries.error().to_string(), c.error) << c.json;
  }
}

TEST(DictEntries, NineValuesInTheArrayFormAreTrailingCharacters) {
  // Column 57 is the ninth value itself. The reader takes eight values and then expects the
  // closing bracket, so the message differs from the one for seven values, which names the
  // expected length.
  const auto entries = parse_dict_entries_json(R"([["a", "Ord", [], "A", true, "Personlig", "Manuell", 1, 2]])");
  ASSERT_FALSE(entries);
  EXPECT_EQ(entries.error().to_string(), "trailing characters at line 1 column 57");
}

}  // namespace
}  // namespace kvisl_text
