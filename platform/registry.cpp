#include "platform/registry.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "base/ascii.hpp"
#include "base/encoding.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/unicode.hpp"

namespace platform {

namespace fs = std::filesystem;
namespace json = base::json;

std::string_view registry_error_text(RegistryError error) {
  switch (error) {
    case RegistryError::KeyNotFound: return "the system cannot find the key specified";
    case RegistryError::ValueNotFound: return "the system cannot find the value specified";
    case RegistryError::Io: return "the registry hive could not be read or written";
  }
  return "registry error";
}

RegistryValue RegistryValue::sz(std::string_view utf8) {
  RegistryValue v;
  v.type = Type::Sz;
  v.text = base::unicode::to_utf16(utf8);
  v.text.push_back(u'\0');
  return v;
}

RegistryValue RegistryValue::dword(std::uint32_t value) {
  RegistryValue v;
  v.type = Type::Dword;
  v.number = value;
  return v;
}

RegistryValue RegistryValue::dword_big_endian(std::uint32_t value) {
  RegistryValue v = dword(value);
  v.type = Type::DwordBigEndian;
  return v;
}

RegistryValue RegistryValue::dword_data(Type type, std::string bytes) {
  RegistryValue v;
  v.type = type;
  v.bytes = std::move(bytes);
  return v;
}

std::string registry_value_data(const RegistryValue& value) {
  using T = RegistryValue::Type;
  auto number_bytes = [&](std::size_t size, bool big_endian) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
      const auto byte = static_cast<char>((value.number >> (8 * i)) & 0xFF);
      out[big_endian ? size - 1 - i : i] = byte;
    }
    return out;
  };
  switch (value.type) {
    case T::Sz:
    case T::ExpandSz:
    case T::MultiSz: {
      std::string out;
      for (char16_t u : value.text) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
      }
      return out;
    }
    case T::Dword: return value.bytes.empty() ? number_bytes(4, false) : value.bytes;
    case T::DwordBigEndian: return value.bytes.empty() ? number_bytes(4, true) : value.bytes;
    case T::Qword: return number_bytes(8, false);
    case T::Binary: return value.bytes;
  }
  return {};
}

std::optional<std::uint32_t> registry_value_dword(const RegistryValue& value) {
  using T = RegistryValue::Type;
  if (value.type != T::Dword && value.type != T::DwordBigEndian) return std::nullopt;
  const std::string data = registry_value_data(value);
  if (data.size() != 4) return std::nullopt;
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(data[i]));
    n |= byte << (8 * (value.type == T::DwordBigEndian ? 3 - i : i));
  }
  return n;
}

RegistryValue RegistryValue::multi_sz(const std::vector<std::string>& texts) {
  RegistryValue v;
  v.type = Type::MultiSz;
  for (const auto& t : texts) {
    v.text += base::unicode::to_utf16(t);
    v.text.push_back(u'\0');
  }
  v.text.push_back(u'\0');
  return v;
}

std::optional<std::string> registry_value_text(const RegistryValue& value) {
  using T = RegistryValue::Type;
  if (value.type != T::Sz && value.type != T::ExpandSz && value.type != T::MultiSz) return std::nullopt;
  std::u16string_view units = value.text;
  while (!units.empty() && units.back() == u'\0') units.remove_suffix(1);
  std::u16string copy(units);
  for (char16_t& u : copy)
    if (u == u'\0') u = u'\n';
  return base::unicode::from_utf16_lossy(copy);
}

namespace {

std::string fold(std::string_view text) { return base::ascii_lower(text); }

// "A\\B\\" and "A\\B" name one key; empty parts are dropped.
std::string key_name(std::string_view subkey) {
  std::string out;
  std::size_t start = 0;
  while (start <= subkey.size()) {
    std::size_t end = subkey.find('\\', start);
    if (end == std::string_view::npos) end = subkey.size();
    if (end > start) {
      if (!out.empty()) out += '\\';
      out += fold(subkey.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

std::size_t root_index(RootKey root) { return root == RootKey::CurrentUser ? 0 : 1; }

// ---- the shape of a hive file

std::string_view type_name(RegistryValue::Type type) {
  using T = RegistryValue::Type;
  switch (type) {
    case T::Sz: return "REG_SZ";
    case T::ExpandSz: return "REG_EXPAND_SZ";
    case T::MultiSz: return "REG_MULTI_SZ";
    case T::Dword: return "REG_DWORD";
    case T::DwordBigEndian: return "REG_DWORD_BIG_ENDIAN";
    case T::Qword: return "REG_QWORD";
    case T::Binary: return "REG_BINARY";
  }
  return "REG_SZ";
}

std::optional<RegistryValue::Type> type_of(std::string_view name) {
  using T = RegistryValue::Type;
  for (T t : {T::Sz, T::ExpandSz, T::MultiSz, T::Dword, T::DwordBigEndian, T::Qword, T::Binary})
    if (type_name(t) == name) return t;
  return std::nullopt;
}

json::Value write_value(const RegistryValue& v) {
  using T = RegistryValue::Type;
  json::Value out = json::Value::object();
  out.set("type", std::string(type_name(v.type)));
  switch (v.type) {
    case T::Sz:
    case T::ExpandSz: {
      std::u16string_view units = v.text;
      if (!units.empty() && units.back() == u'\0') units.remove_suffix(1);
      std::string text = base::unicode::from_utf16_lossy(units);
      if (base::unicode::to_utf16(text) == units && text.find('\0') == std::string::npos) {
        out.set("data", text);
      } else {
        json::Array raw;
        for (char16_t u : v.text) raw.emplace_back(static_cast<std::uint32_t>(u));
        out.set("data", json::Value(std::move(raw)));
      }
      break;
    }
    case T::MultiSz: {
      json::Array texts;
      std::u16string_view units = v.text;
      while (!units.empty()) {
        std::size_t nul = units.find(u'\0');
        if (nul == 0) break;  // the list's final NUL
        std::u16string_view part = units.substr(0, nul);
        texts.emplace_back(base::unicode::from_utf16_lossy(part));
        if (nul == std::u16string_view::npos) break;
        units.remove_prefix(nul + 1);
      }
      out.set("data", json::Value(std::move(texts)));
      break;
    }
    case T::Dword:
    case T::DwordBigEndian:
      // Data of an unusual size keeps its bytes (hex), as a binary value does.
      if (!v.bytes.empty()) {
        out.set("data", base::hex_encode(v.bytes));
        break;
      }
      out.set("data", v.number);
      break;
    case T::Qword: out.set("data", v.number); break;
    case T::Binary: out.set("data", base::hex_encode(v.bytes)); break;
  }
  return out;
}

std::optional<RegistryValue> read_value(const json::Value& node) {
  using T = RegistryValue::Type;
  if (!node.is_object()) return std::nullopt;
  const json::Value* type = node.find("type");
  const json::Value* data = node.find("data");
  if (type == nullptr || !type->is_string() || data == nullptr) return std::nullopt;
  auto t = type_of(type->as_string());
  if (!t) return std::nullopt;
  RegistryValue v;
  v.type = *t;
  switch (*t) {
    case T::Sz:
    case T::ExpandSz:
      if (data->is_string()) {
        v.text = base::unicode::to_utf16(data->as_string());
        v.text.push_back(u'\0');
      } else if (data->is_array()) {
        for (const auto& unit : data->as_array()) {
          if (unit.kind() != json::Value::Kind::UInt || unit.as_u64() > 0xFFFF) return std::nullopt;
          v.text.push_back(static_cast<char16_t>(unit.as_u64()));
        }
      } else {
        return std::nullopt;
      }
      break;
    case T::MultiSz: {
      if (!data->is_array()) return std::nullopt;
      std::vector<std::string> texts;
      for (const auto& s : data->as_array()) {
        if (!s.is_string()) return std::nullopt;
        texts.push_back(s.as_string());
      }
      v = RegistryValue::multi_sz(texts);
      break;
    }
    case T::Dword:
    case T::DwordBigEndian:
    case T::Qword:
      if (*t != T::Qword && data->is_string()) {
        auto bytes = base::hex_decode(data->as_string());
        if (!bytes || bytes->empty()) return std::nullopt;
        v.bytes = std::move(*bytes);
        break;
      }
      if (data->kind() != json::Value::Kind::UInt) return std::nullopt;
      if (*t != T::Qword && data->as_u64() > 0xFFFFFFFFu) return std::nullopt;
      v.number = data->as_u64();
      break;
    case T::Binary: {
      if (!data->is_string()) return std::nullopt;
      auto bytes = base::hex_decode(data->as_string());
      if (!bytes) return std::nullopt;
      v.bytes = std::move(*bytes);
      break;
    }
  }
  return v;
}

// A hive file to one root's keys; the names in the file keep their case, the map folds them.
base::Result<std::map<std::string, HiveData::Key>, RegistryError> load_root(const fs::path& file) {
  std::map<std::string, HiveData::Key> keys;
  auto text = base::read_file(file);
  if (!text) {
    if (text.error() == std::errc::no_such_file_or_directory) return keys;
    return base::err(RegistryError::Io);
  }
  auto tree = json::parse(*text);
  if (!tree || !tree->is_object()) return base::err(RegistryError::Io);
  for (const auto& member : tree->as_object()) {
    if (!member.value.is_object()) return base::err(RegistryError::Io);
    HiveData::Key& key = keys[key_name(member.key)];
    for (const auto& value : member.value.as_object()) {
      auto v = read_value(value.value);
      if (!v) return base::err(RegistryError::Io);
      key.values[fold(value.key)] = std::move(*v);
    }
  }
  return keys;
}

base::Result<void, RegistryError> store_root(const fs::path& file, const std::map<std::string, HiveData::Key>& keys) {
  json::Value root = json::Value::object();
  for (const auto& [name, key] : keys) {
    json::Value values = json::Value::object();
    for (const auto& [value_name, value] : key.values) values.set(value_name, write_value(value));
    root.set(name, std::move(values));
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return base::err(RegistryError::Io);
  if (!base::replace_file_atomically(file, json::to_string_pretty(root) + "\n")) return base::err(RegistryError::Io);
  return {};
}

}  // namespace

// ---- in memory

struct MemoryRegistry::State {
  std::mutex mutex;
  HiveData data;
  std::atomic<int> open{0};
};

namespace {

class MemoryKey final : public RegistryKey {
 public:
  MemoryKey(std::shared_ptr<MemoryRegistry::State> state, std::size_t root, std::string key)
      : state_(std::move(state)), root_(root), key_(std::move(key)) {
    ++state_->open;
  }
  ~MemoryKey() override { --state_->open; }

  base::Result<RegistryValue, RegistryError> get_value(std::string_view name) const override {
    std::lock_guard lock(state_->mutex);
    auto& keys = state_->data.keys[root_];
    auto key = keys.find(key_);
    if (key == keys.end()) return base::err(RegistryError::KeyNotFound);
    auto v = key->second.values.find(fold(name));
    if (v == key->second.values.end()) return base::err(RegistryError::ValueNotFound);
    return v->second;
  }
  base::Result<void, RegistryError> set_value(std::string_view name, RegistryValue value) override {
    std::lock_guard lock(state_->mutex);
    state_->data.keys[root_][key_].values[fold(name)] = std::move(value);
    return {};
  }
  base::Result<void, RegistryError> delete_value(std::string_view name) override {
    std::lock_guard lock(state_->mutex);
    auto& keys = state_->data.keys[root_];
    auto key = keys.find(key_);
    if (key == keys.end() || key->second.values.erase(fold(name)) == 0) return base::err(RegistryError::ValueNotFound);
    return {};
  }

 private:
  std::shared_ptr<MemoryRegistry::State> state_;
  std::size_t root_;
  std::string key_;
};

}  // namespace

MemoryRegistry::MemoryRegistry() : state_(std::make_shared<State>()) {}

base::Result<std::unique_ptr<RegistryKey>, RegistryError> MemoryRegistry::open_key(RootKey root, std::string_view subkey) {
  std::string name = key_name(subkey);
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->data.keys[root_index(root)].contains(name)) return base::err(RegistryError::KeyNotFound);
  }
  return std::unique_ptr<RegistryKey>(std::make_unique<MemoryKey>(state_, root_index(root), std::move(name)));
}

base::Result<std::unique_ptr<RegistryKey>, RegistryError> MemoryRegistry::create_key(RootKey root, std::string_view subkey) {
  std::string name = key_name(subkey);
  {
    std::lock_guard lock(state_->mutex);
    state_->data.keys[root_index(root)][name];
  }
  return std::unique_ptr<RegistryKey>(std::make_unique<MemoryKey>(state_, root_index(root), std::move(name)));
}

void MemoryRegistry::put(RootKey root, std::string_view subkey, std::string_view name, RegistryValue value) {
  std::lock_guard lock(state_->mutex);
  state_->data.keys[root_index(root)][key_name(subkey)].values[fold(name)] = std::move(value);
}

int MemoryRegistry::open_keys() const { return state_->open.load(); }

// ---- file-backed

struct FileRegistry::Shared {
  std::mutex mutex;  // one change of a hive file at a time within this process
};

namespace {

class FileKey final : public RegistryKey {
 public:
  FileKey(std::shared_ptr<FileRegistry::Shared> shared, fs::path file, std::string key)
      : shared_(std::move(shared)), file_(std::move(file)), key_(std::move(key)) {}

  base::Result<RegistryValue, RegistryError> get_value(std::string_view name) const override {
    std::lock_guard lock(shared_->mutex);
    auto keys = load_root(file_);
    if (!keys) return base::err(keys.error());
    auto key = keys->find(key_);
    if (key == keys->end()) return base::err(RegistryError::KeyNotFound);
    auto v = key->second.values.find(fold(name));
    if (v == key->second.values.end()) return base::err(RegistryError::ValueNotFound);
    return v->second;
  }
  base::Result<void, RegistryError> set_value(std::string_view name, RegistryValue value) override {
    std::lock_guard lock(shared_->mutex);
    auto keys = load_root(file_);
    if (!keys) return base::err(keys.error());
    (*keys)[key_].values[fold(name)] = std::move(value);
    return store_root(file_, *keys);
  }
  base::Result<void, RegistryError> delete_value(std::string_view name) override {
    std::lock_guard lock(shared_->mutex);
    auto keys = load_root(file_);
    if (!keys) return base::err(keys.error());
    auto key = keys->find(key_);
    if (key == keys->end() || key->second.values.erase(fold(name)) == 0) return base::err(RegistryError::ValueNotFound);
    return store_root(file_, *keys);
  }

 private:
  std::shared_ptr<FileRegistry::Shared> shared_;
  fs::path file_;
  std::string key_;
};

}  // namespace

FileRegistry::FileRegistry(fs::path folder) : folder_(std::move(folder)), shared_(std::make_shared<Shared>()) {}

fs::path FileRegistry::file_of(RootKey root) const {
  return folder_ / (root == RootKey::CurrentUser ? "current_user.json" : "local_machine.json");
}

base::Result<std::unique_ptr<RegistryKey>, RegistryError> FileRegistry::open_key(RootKey root, std::string_view subkey) {
  std::string name = key_name(subkey);
  {
    std::lock_guard lock(shared_->mutex);
    auto keys = load_root(file_of(root));
    if (!keys) return base::err(keys.error());
    if (!keys->contains(name)) return base::err(RegistryError::KeyNotFound);
  }
  return std::unique_ptr<RegistryKey>(std::make_unique<FileKey>(shared_, file_of(root), std::move(name)));
}

base::Result<std::unique_ptr<RegistryKey>, RegistryError> FileRegistry::create_key(RootKey root, std::string_view subkey) {
  std::string name = key_name(subkey);
  {
    std::lock_guard lock(shared_->mutex);
    auto keys = load_root(file_of(root));
    if (!keys) return base::err(keys.error());
    if (!keys->contains(name)) {
      (*keys)[name];
      TRY_VOID(store_root(file_of(root), *keys));
    }
  }
  return std::unique_ptr<RegistryKey>(std::make_unique<FileKey>(shared_, file_of(root), std::move(name)));
}

// ---- the process's hive

std::optional<fs::path> default_registry_folder(const char* xdg_data_home, const char* home) {
  if (xdg_data_home != nullptr && fs::path(xdg_data_home).is_absolute()) return fs::path(xdg_data_home) / "kvisla-registry";
  if (home != nullptr && *home != '\0') return fs::path(home) / ".local" / "share" / "kvisla-registry";
  return std::nullopt;
}

namespace {

std::shared_ptr<Registry> default_registry() {
  // reads the environment: the process's hive is made on its first use, before start-up could hand
  // it a folder, and its folder follows the user's data folder as the application's does.
  auto folder = default_registry_folder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  // Without any home folder the hive cannot persist; an empty one in memory reads as "not set".
  if (!folder) return std::make_shared<MemoryRegistry>();
  return std::make_shared<FileRegistry>(*folder);
}

constinit ServiceSlot<Registry> registry_slot{default_registry};

}  // namespace

std::shared_ptr<Registry> registry() { return registry_slot.get(); }

std::shared_ptr<Registry> install_registry(std::shared_ptr<Registry> next) {
  return registry_slot.install(std::move(next));
}

}  // namespace platform
