#pragma once
// The system registry as the program reads it: two roots (the current user's and the machine's),
// keys named by backslash paths compared without ASCII case, and typed values under each key.
//
// The program keeps only a few values there (the microphone consent store, the start-at-login
// `Run` entry, the light-theme flag). On this system a small file-backed hive stands in: one JSON
// file per root, read afresh at every key opening so that a change made by another process (or a
// test) is seen at once. Tests put an in-memory hive in place.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/service_slot.hpp"

namespace platform {

enum class RootKey : std::uint8_t { CurrentUser, LocalMachine };

enum class RegistryError : std::uint8_t { KeyNotFound, ValueNotFound, Io };
std::string_view registry_error_text(RegistryError error);

struct RegistryValue {
  // DwordBigEndian holds its number as read, the bytes already swapped into order.
  enum class Type : std::uint8_t { Sz, ExpandSz, MultiSz, Dword, Qword, Binary, DwordBigEndian };
  Type type = Type::Sz;
  // Sz, ExpandSz, MultiSz: the UTF-16 data as stored, terminating NULs included.
  std::u16string text;
  // Dword, DwordBigEndian, Qword.
  std::uint64_t number = 0;
  // Binary; and the data of a Dword or DwordBigEndian value that a writer stored with another size
  // than 4 bytes (the system does not check the size against the type), in that case only.
  std::string bytes;

  // A text value as the system stores one: the text and one terminating NUL.
  static RegistryValue sz(std::string_view utf8);
  static RegistryValue dword(std::uint32_t value);
  static RegistryValue dword_big_endian(std::uint32_t value);
  // A number value whose data is these bytes as stored, of any size.
  static RegistryValue dword_data(Type type, std::string bytes);
  // Each text with its NUL, then the list's final NUL.
  static RegistryValue multi_sz(const std::vector<std::string>& texts);

  friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// The text of a Sz, ExpandSz or MultiSz value: UTF-16 read with invalid sequences replaced,
// NULs at the end dropped, NULs inside (the separators of a multi-string) turned into line feeds.
// Nothing for the other types.
std::optional<std::string> registry_value_text(const RegistryValue& value);

// The data bytes of a value as the system would hand them to a reader: little-endian numbers for
// Dword and Qword, big-endian for DwordBigEndian, the raw bytes where a number value has them, the
// UTF-16LE units of a text value.
std::string registry_value_data(const RegistryValue& value);

// The 32-bit number of a Dword value (or of a DwordBigEndian one, its bytes swapped) whose data is
// exactly 4 bytes; nothing for any other type or size.
std::optional<std::uint32_t> registry_value_dword(const RegistryValue& value);

// An open key; closed when dropped.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  virtual base::Result<RegistryValue, RegistryError> get_value(std::string_view name) const = 0;
  virtual base::Result<void, RegistryError> set_value(std::string_view name, RegistryValue value) = 0;
  virtual base::Result<void, RegistryError> delete_value(std::string_view name) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens an existing key for reading and writing.
  virtual base::Result<std::unique_ptr<RegistryKey>, RegistryError> open_key(RootKey root,
                                                                             std::string_view subkey) = 0;
  // Opens the key, creating it (and its parents) when missing.
  virtual base::Result<std::unique_ptr<RegistryKey>, RegistryError> create_key(RootKey root,
                                                                               std::string_view subkey) = 0;
};

// Keys as a map from (root, subkey folded to ASCII lower case) to named values (names folded the
// same way). Shared by the in-memory and the file-backed hive.
struct HiveData {
  struct Key {
    std::map<std::string, RegistryValue> values;
  };
  std::map<std::string, Key> keys[2];  // by RootKey
};

// A hive that lives in memory only; counts the keys open right now, so a test can see that every
// opened key was closed again.
class MemoryRegistry final : public Registry {
 public:
  MemoryRegistry();
  base::Result<std::unique_ptr<RegistryKey>, RegistryError> open_key(RootKey root, std::string_view subkey) override;
  base::Result<std::unique_ptr<RegistryKey>, RegistryError> create_key(RootKey root, std::string_view subkey) override;

  // Creates the key when missing and sets the value.
  void put(RootKey root, std::string_view subkey, std::string_view name, RegistryValue value);
  int open_keys() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The file-backed hive: `current_user.json` and `local_machine.json` in its folder. Each file is a
// JSON object from key path to an object from value name to {"type": "REG_SZ", "data": ...}, where
// the data of a text value is a string (or an array of UTF-16 code units, for data that is not
// valid UTF-16), of a multi-string an array of strings, of a number value a number, of a binary
// value a hex string. A missing file is an empty root; a damaged one reads as an I/O error.
class FileRegistry final : public Registry {
 public:
  explicit FileRegistry(std::filesystem::path folder);
  base::Result<std::unique_ptr<RegistryKey>, RegistryError> open_key(RootKey root, std::string_view subkey) override;
  base::Result<std::unique_ptr<RegistryKey>, RegistryError> create_key(RootKey root, std::string_view subkey) override;

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file_of(RootKey root) const;

  struct Shared;

 private:
  std::filesystem::path folder_;
  std::shared_ptr<Shared> shared_;
};

// The hive in use by the process; never null. By default the file-backed hive in
// `kvisla-registry` inside the user's data folder (XDG_DATA_HOME, else ~/.local/share).
std::shared_ptr<Registry> registry();
// Puts another hive in use and gives back the one it replaces (null puts the default back).
std::shared_ptr<Registry> install_registry(std::shared_ptr<Registry> registry);

using ScopedRegistry = ScopedService<Registry, install_registry>;

// The folder of the default hive for a data home value and home folder (either may be null).
std::optional<std::filesystem::path> default_registry_folder(const char* xdg_data_home, const char* home);

}  // namespace platform
