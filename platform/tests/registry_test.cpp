/*
 * Checks how registry values convert to text and numbers, and how the in-memory and the
 * file-backed hive find, keep and reload them. The conversion tests run tables of cases through
 * free functions, with an empty optional as the expected answer for a value of the wrong kind or
 * size. The file tests write through one FileRegistry, let it go out of scope, and read through a
 * second one on the same folder, so what they read has to come from disk.
 */
#include "platform/registry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "base/fs.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(RegistryText, TextValuesReadAsTheSystemConvertsThem) {
  struct Case {
    std::string name;
    RegistryValue value;
    std::optional<std::string> text;
  };
  // An unpaired high surrogate between ordinary letters, then a closing NUL. The text has to carry
  // U+FFFD in its place, which is the bytes EF BF BD in UTF-8, and lose the NUL.
  RegistryValue lone;
  lone.type = RegistryValue::Type::Sz;
  lone.text = std::u16string(u"Al") + char16_t(0xD800) + u"ow" + char16_t(0);
  // Two NULs at the end, so that a conversion which drops just one of them fails the case.
  RegistryValue expand;
  expand.type = RegistryValue::Type::ExpandSz;
  expand.text = std::u16string(u"Deny") + char16_t(0) + char16_t(0);
  const std::vector<Case> cases = {
      {"a text with its NUL", RegistryValue::sz("Allow"), "Allow"},
      {"NULs at the end dropped", expand, "Deny"},
      {"a multi-string's separators become line feeds", RegistryValue::multi_sz({"a", "b"}), "a\nb"},
      {"a lone surrogate is replaced", lone, "Al\xEF\xBF\xBDow"},
      {"a number is no text", RegistryValue::dword(1), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(registry_value_text(c.value), c.text) << c.name;
}

TEST(MemoryRegistry, KeysAndNamesIgnoreAsciiCaseAndKeysClose) {
  MemoryRegistry hive;
  // Stored with a trailing backslash and opened below without it and in other case: both spellings
  // have to reach the same key.
  hive.put(RootKey::CurrentUser, "Software\\Kvisla\\", "Value", RegistryValue::sz("x"));
  {
    auto key = hive.open_key(RootKey::CurrentUser, "SOFTWARE\\kvisla");
    ASSERT_TRUE(key);
    // The count follows the life of the key object: 1 while key is in scope, 0 once the block has
    // ended.
    EXPECT_EQ(hive.open_keys(), 1);
    EXPECT_EQ((*key)->get_value("value")->text, RegistryValue::sz("x").text);
    EXPECT_EQ((*key)->get_value("other").error(), RegistryError::ValueNotFound);
  }
  EXPECT_EQ(hive.open_keys(), 0);
  // The same path under another root is a different key, so the value put under CurrentUser must
  // not show here.
  EXPECT_EQ(hive.open_key(RootKey::LocalMachine, "Software\\Kvisla").error(), RegistryError::KeyNotFound);
}

TEST(FileRegistry, ValuesPersistAndADamagedHiveIsAnError) {
  // mkdtemp writes the folder's name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/kv-hive-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path folder = tmpl;
  {
    FileRegistry hive(folder);
    auto key = hive.create_key(RootKey::CurrentUser, "Software\\Run");
    ASSERT_TRUE(key);
    ASSERT_TRUE((*key)->set_value("Kvisla", RegistryValue::sz("\"/opt/kvisla\" --login-item")));
    ASSERT_TRUE((*key)->set_value("Flag", RegistryValue::dword(1)));
    // A lone low surrogate has no valid UTF-8 form. A hive that turned text into UTF-8 on its way
    // to disk would lose it, and the check after reloading would fail.
    RegistryValue odd;
    odd.type = RegistryValue::Type::Sz;
    odd.text = std::u16string(1, char16_t(0xDC00));
    ASSERT_TRUE((*key)->set_value("Odd", odd));
  }
  FileRegistry again(folder);
  // Opened in lower case although created as "Software\\Run": ignoring case has to hold for keys
  // read back from disk too.
  auto key = again.open_key(RootKey::CurrentUser, "software\\run");
  ASSERT_TRUE(key);
  EXPECT_EQ(registry_value_text(*(*key)->get_value("kvisla")), "\"/opt/kvisla\" --login-item");
  EXPECT_EQ((*key)->get_value("Flag")->number, 1u);
  EXPECT_EQ((*key)->get_value("Odd")->text, std::u16string(1, char16_t(0xDC00))) << "kept unit by unit";
  ASSERT_TRUE((*key)->delete_value("Flag"));
  EXPECT_EQ((*key)->get_value("Flag").error(), RegistryError::ValueNotFound);

  // Damage has to be told apart from absence: a hive file that does not parse gives Io, where a
  // missing key would give KeyNotFound.
  ASSERT_TRUE(base::replace_file_atomically(again.file_of(RootKey::LocalMachine), "{not json"));
  EXPECT_EQ(again.open_key(RootKey::LocalMachine, "Software").error(), RegistryError::Io);
  fs::remove_all(folder);
}

TEST(RegistryFolder, TheDataHomeOrTheHomeFolder) {
  // An absolute data home wins over the home folder, a relative one is passed over, and with
  // neither usable there is no folder at all.
  EXPECT_EQ(default_registry_folder("/d", "/h"), fs::path("/d/kvisla-registry"));
  EXPECT_EQ(default_registry_folder("relative", "/h"), fs::path("/h/.local/share/kvisla-registry"));
  EXPECT_EQ(default_registry_folder(nullptr, ""), std::nullopt);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(RegistryNumbers, DwordsReadInTheirByteOrderAndOnlyAtFourBytes) {
  using T = RegistryValue::Type;
  struct Case {
    const char* name;
    RegistryValue value;
    std::optional<std::uint32_t> dword;
  };
  // The byte strings give their length because they contain NULs: without the 4, "\0\0\0\2" would
  // end at its first byte and give an empty string.
  const Case cases[] = {
      {"little-endian", RegistryValue::dword(0x01020304), 0x01020304},
      {"big-endian", RegistryValue::dword_big_endian(1), 1},
      {"big-endian bytes swapped", RegistryValue::dword_data(T::DwordBigEndian, std::string("\0\0\0\2", 4)), 2},
      {"little-endian bytes", RegistryValue::dword_data(T::Dword, std::string("\1\0\0\0", 4)), 1},
      {"two bytes", RegistryValue::dword_data(T::Dword, std::string("\1\0", 2)), std::nullopt},
      {"eight bytes", RegistryValue::dword_data(T::Dword, std::string(8, '\0')), std::nullopt},
      {"a text", RegistryValue::sz("1"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(registry_value_dword(c.value), c.dword) << c.name;
  // The way back: 1 in big-endian order is the bytes 00 00 00 01, not 01 00 00 00.
  EXPECT_EQ(registry_value_data(RegistryValue::dword_big_endian(1)), std::string("\0\0\0\1", 4));

  // Both kinds, and an odd size, survive the file hive.
  char tmpl[] = "/tmp/kv-hive-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  {
    FileRegistry hive(tmpl);
    auto key = hive.create_key(RootKey::CurrentUser, "Themes");
    ASSERT_TRUE(key);
    ASSERT_TRUE((*key)->set_value("Big", RegistryValue::dword_big_endian(7)));
    // Two bytes do not read as a number, as the table above shows, yet the hive has to keep them
    // as they are.
    ASSERT_TRUE((*key)->set_value("Short", RegistryValue::dword_data(T::Dword, std::string("\1\0", 2))));
  }
  FileRegistry again(tmpl);
  auto key = again.open_key(RootKey::CurrentUser, "themes");
  ASSERT_TRUE(key);
  EXPECT_EQ(*(*key)->get_value("Big"), RegistryValue::dword_big_endian(7));
  EXPECT_EQ(*(*key)->get_value("Short"), RegistryValue::dword_data(T::Dword, std::string("\1\0", 2)));
  std::filesystem::remove_all(tmpl);
}

}  // namespace
}  // namespace platform
