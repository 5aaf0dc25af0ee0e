#include "base/ids.hpp"

#include <fmt/core.h>

#include <deque>
#include <map>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "base/crypto.hpp"
#include "base/encoding.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"

namespace base {

namespace {

// The ids answered lately. A candidate collides with an id answered in the same moment, so the
// memory needs to reach back a little only; it is bounded so a long run does not grow it.
constexpr std::size_t kRemembered = 4096;

struct Handed {
  std::mutex lock;
  std::unordered_set<std::string> ids;
  std::deque<std::string> order;
};

Handed& handed() {
  static Handed* h = new Handed;  // outlives every thread that may still make an id at exit
  return *h;
}

}  // namespace

std::string unique_id(const IdSpelling& spell, const std::function<bool(const std::string&)>& taken) {
  if (taken) {
    for (std::uint32_t n = 0;; ++n)
      if (std::string id = spell(n); !taken(id)) return id;
  }
  Handed& h = handed();
  const std::lock_guard guard(h.lock);
  for (std::uint32_t n = 0;; ++n) {
    std::string id = spell(n);
    if (h.ids.contains(id)) continue;
    h.ids.insert(id);
    h.order.push_back(id);
    if (h.order.size() > kRemembered) {
      h.ids.erase(h.order.front());
      h.order.pop_front();
    }
    return id;
  }
}

namespace {

// A place in a stamped form's order: the moment, and the count within it (always 0 for Number,
// whose next id in a moment is the next moment's number).
struct Place {
  std::int64_t stamp = 0;
  std::int64_t n = 0;
  auto operator<=>(const Place&) const = default;
};

std::string spelled(const StampedForm& form, Place at) {
  if (at.n == 0) return fmt::format("{}{}", form.prefix, at.stamp);
  return fmt::format("{}{}-{}", form.prefix, at.stamp, at.n + 1);
}

Place after(const StampedForm& form, Place at) {
  return form.kind == StampedForm::Number ? Place{at.stamp + 1, 0} : Place{at.stamp, at.n + 1};
}

// The ledger: for each form's prefix, [stamp, n] of the last id handed out. One that does not read
// is taken as empty: the stored ids the caller checks still keep the items there apart.
using Ledger = std::map<std::string, std::vector<std::int64_t>>;

std::mutex& ledger_lock() {
  static auto* lock = new std::mutex;  // outlives every thread that may still make an id at exit
  return *lock;
}

}  // namespace

Result<std::string, std::error_code> unique_stamped_id(const std::filesystem::path& data_dir, const StampedForm& form,
                                                       std::int64_t stamp,
                                                       const std::function<bool(const std::string&)>& taken) {
  const std::filesystem::path file = data_dir / std::string(kIdLedgerFile);
  const std::lock_guard guard(ledger_lock());
  Ledger ledger;
  if (auto text = read_file(file))
    if (auto read = json::from_str<Ledger>(*text)) ledger = std::move(*read);
  Place at{stamp, 0};
  if (auto last = ledger.find(form.prefix); last != ledger.end() && last->second.size() == 2) {
    const Place handed{last->second[0], last->second[1]};
    if (at <= handed) at = after(form, handed);
  }
  while (taken && taken(spelled(form, at))) at = after(form, at);
  ledger[form.prefix] = {at.stamp, at.n};
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return err(ec);
  TRY_VOID(replace_file_atomically(file, json::to_string_pretty(ledger)));
  return spelled(form, at);
}

IdSpelling random_spelling(std::string_view prefix, std::size_t bytes) {
  return [prefix = std::string(prefix), bytes](std::uint32_t) {
    return prefix + hex_encode(std::span<const std::uint8_t>(random_bytes(bytes)));
  };
}

}  // namespace base
