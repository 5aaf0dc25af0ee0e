#include "base/ids.hpp"

#include <fmt/core.h>

#include <deque>
#include <mutex>
#include <unordered_set>

#include "base/crypto.hpp"
#include "base/encoding.hpp"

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

IdSpelling stamp_spelling(std::string_view prefix, std::int64_t stamp) {
  return [prefix = std::string(prefix), stamp](std::uint32_t n) { return fmt::format("{}{}", prefix, stamp + n); };
}

IdSpelling counted_spelling(std::string_view prefix, std::int64_t stamp) {
  return [prefix = std::string(prefix), stamp](std::uint32_t n) {
    return n == 0 ? fmt::format("{}{}", prefix, stamp) : fmt::format("{}{}-{}", prefix, stamp, n + 1);
  };
}

IdSpelling random_spelling(std::string_view prefix, std::size_t bytes) {
  return [prefix = std::string(prefix), bytes](std::uint32_t) {
    return prefix + hex_encode(std::span<const std::uint8_t>(random_bytes(bytes)));
  };
}

}  // namespace base
