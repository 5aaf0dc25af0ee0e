#pragma once
// What the browser sign-in tests share: links that record what the sign-in opens and shows and
// answer with the real callback pages, and raw loopback sockets that play the browser.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/encoding.hpp"
#include "base/testing/await.hpp"
#include "konto_fixture.hpp"
#include "4_product/kalender/callback_page.hpp"
#include "2_tools/konto/browser.hpp"
#include "base/unique_fd.hpp"

namespace konto_test {

// The browser side: what the sign-in opened, each page it answered with, the main window's calls.
struct BrowserRecord {
  std::mutex mutex;
  std::condition_variable changed;  // after every address opened
  std::vector<std::string> opened;
  std::vector<std::pair<std::uint16_t, kvisl::konto::SignInPage>> pages;
  int shown = 0;
  std::optional<bool> norwegian;
  std::string language = "nb";

  kvisl::konto::BrowserLinks links() {
    kvisl::konto::BrowserLinks l;
    l.open_url = [this](std::string_view url) -> base::Result<void, std::string> {
      std::lock_guard lock(mutex);
      opened.emplace_back(url);
      changed.notify_all();
      return {};
    };
    l.send_page = [this](int socket, std::uint16_t status, kvisl::konto::SignInPage page) {
      {
        std::lock_guard lock(mutex);
        pages.emplace_back(status, page);
      }
      (void)kvisl::kalender::send_callback_page(socket, status, static_cast<kvisl::kalender::CallbackPage>(page));
    };
    l.set_page_language = [this](bool nb) {
      std::lock_guard lock(mutex);
      norwegian = nb;
      kvisl::kalender::callback_pages_norwegian.store(nb);
    };
    l.show_main_window = [this] {
      std::lock_guard lock(mutex);
      ++shown;
    };
    l.app_language = [this] {
      std::lock_guard lock(mutex);
      return language;
    };
    return l;
  }
  std::optional<std::string> first_opened() {
    std::lock_guard lock(mutex);
    if (opened.empty()) return std::nullopt;
    return opened.front();
  }
  // Until the sign-in has opened its first address in the browser.
  ::testing::AssertionResult await_opened() {
    std::unique_lock lock(mutex);
    return base::testing::await_event(lock, changed, "the sign-in to open the browser", [&] { return !opened.empty(); },
                                      [&] { return std::to_string(pages.size()) + " pages answered, nothing opened"; });
  }
};

// A query value of an address, form-decoded.
inline std::string query_value(std::string_view url, std::string_view name) {
  const std::size_t q = url.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = url.substr(q + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return base::form_decode(pair.substr(eq + 1));
  }
  return {};
}

// The callback address of an opened authorize address, split into its port and its path.
struct Callback {
  std::uint16_t port = 0;
  std::string path;  // "/callback/<nonce>"
  std::string nonce;
};
inline Callback callback_of(std::string_view authorize) {
  const std::string redirect = query_value(authorize, "redirect_to");
  constexpr std::string_view kHost = "http://127.0.0.1:";
  Callback c;
  const std::size_t slash = redirect.find('/', kHost.size());
  c.port = static_cast<std::uint16_t>(std::stoi(redirect.substr(kHost.size(), slash - kHost.size())));
  c.path = redirect.substr(slash);
  c.nonce = c.path.substr(std::string_view("/callback/").size());
  return c;
}

inline base::UniqueFd connect_loopback(std::uint16_t port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return base::UniqueFd();
  return fd;
}

inline void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

inline void send_all_one(int fd, char c) { send_all(fd, std::string_view(&c, 1)); }

// Everything the server writes until it closes (or `limit` passes).
inline std::string read_to_end(int fd, std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
  std::string out;
  const auto until = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// One request as a browser sends it, and the whole answer.
inline std::string round_trip(std::uint16_t port, std::string_view request) {
  base::UniqueFd fd = connect_loopback(port);
  if (!fd) return "<no connection>";
  send_all(fd.get(), request);
  return read_to_end(fd.get());
}

inline std::string get_line(std::string_view target) { return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

}  // namespace konto_test
