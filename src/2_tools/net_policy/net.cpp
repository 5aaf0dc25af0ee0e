/*
 * Decides whether an address may be reached for a given purpose and builds the HTTP clients that
 * carry such requests. The build's comma-separated host settings become one allow-list per
 * purpose, and check_address holds an address to that list after the credential and scheme tests.
 * Clients that follow redirects put each next target through the same check by way of
 * redirect_refusal. Building a client does not check the first address, so check_address is a
 * separate call for the caller. The shared Dictation client sits in a map behind a lock that stays
 * held while the client is built.
 */
#include "2_tools/net_policy/net.hpp"

#include <array>
#include <atomic>
#include <map>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "2_tools/net_policy/hosts.hpp"
#include "base/log.hpp"
#include "base/poison.hpp"

namespace kvisl {
namespace {

constexpr std::string_view kNetLogTarget = "vimse_app_lib::kvisl::net";
// The first request's address and five followed targets.
constexpr std::size_t kMaxChain = 6;

// Empty entries are dropped, so "a.com,,B.com," gives "a.com" and "b.com", and an empty setting
// gives no hosts. Entries are lowercased here because host_matches lowercases only the host it is
// given. Spaces are kept, so a list must be written without them.
std::vector<std::string> split_hosts(std::string_view list) {
  std::vector<std::string> out;
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view entry = list.substr(0, comma);
    if (!entry.empty()) out.push_back(base::ascii_lower(entry));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

std::vector<std::string> build_list(NetPurpose purpose) {
  const NetHostSettings s = net_host_settings();
  std::vector<std::string> out;
  const auto add = [&](std::string_view list) {
    for (auto& h : split_hosts(list)) out.push_back(std::move(h));
  };
  switch (purpose) {
    case NetPurpose::ModelDownload:
      // A hub domain takes two entries: "example.org" admits the domain itself and ".example.org"
      // its subdomains, while "badexample.org" fits neither because the dot is part of the suffix.
      for (const auto& domain : split_hosts(s.hub)) {
        out.push_back(domain);
        out.push_back("." + domain);
      }
      add(s.code);
      add(s.mirror);
      break;
    case NetPurpose::Account:
      add(s.backend);
      add(s.auth);
      break;
    case NetPurpose::NoteSync:
      add(s.backend);
      add(s.auth);
      add(s.mcp);
      break;
    case NetPurpose::MeetingNotes:
    case NetPurpose::Dictation:
      add(s.cloud);
      break;
    case NetPurpose::Calendar:
      add(s.calendar);
      break;
    case NetPurpose::Feedback:
      add(s.backend);
      break;
  }
  return out;
}

}  // namespace

std::string_view purpose_name(NetPurpose purpose) {
  switch (purpose) {
    case NetPurpose::ModelDownload: return "ModelDownload";
    case NetPurpose::Account: return "Account";
    case NetPurpose::NoteSync: return "NoteSync";
    case NetPurpose::MeetingNotes: return "MeetingNotes";
    case NetPurpose::Dictation: return "Dictation";
    case NetPurpose::Calendar: return "Calendar";
    case NetPurpose::Feedback: return "Feedback";
  }
  return "Unknown";
}

std::string NetPolicyError::text() const {
  switch (kind) {
    case Kind::HostNotAllowed: return fmt::format("host not allowed: {}", host);
    case Kind::NotHttps: return "only https (or http to loopback) is allowed";
    case Kind::Credentials: return "no user or password in the address";
  }
  return {};
}

std::string NetPolicyError::debug_text() const {
  switch (kind) {
    case Kind::HostNotAllowed: {
      std::string quoted = "\"";
      for (char c : host) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
      }
      return "HostNotAllowed(" + quoted + "\")";
    }
    case Kind::NotHttps: return "NotHttps";
    case Kind::Credentials: return "Credentials";
  }
  return {};
}

const std::vector<std::string>& allowed_hosts(NetPurpose purpose) {
  // The lists are built together on the first call and do not change afterwards, so concurrent
  // first callers wait for one initialisation and references stay valid while the program runs.
  // The enum's value is the index: a purpose added to NetPurpose needs a larger array here and a
  // case in build_list.
  static const std::array<std::vector<std::string>, 7> lists = [] {
    std::array<std::vector<std::string>, 7> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = build_list(static_cast<NetPurpose>(i));
    return out;
  }();
  return lists[static_cast<std::size_t>(purpose)];
}

bool follows_redirects(NetPurpose purpose) {
  return purpose == NetPurpose::ModelDownload || purpose == NetPurpose::Calendar;
}

bool host_matches(std::span<const std::string> entries, std::string_view host) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const std::string lower = base::ascii_lower(host);
  for (const auto& entry : entries) {
    if (!entry.empty() && entry.front() == '.') {
      if (lower.ends_with(entry)) return true;
    } else if (lower == entry) {
      return true;
    }
  }
  return false;
}

bool is_loopback_address(const vimse::net::UrlParts& url) { return vimse::net::is_loopback_host(url.host_as_written); }

bool is_loopback_address(std::string_view url) {
  const auto parts = vimse::net::parse_url(url);
  return parts && is_loopback_address(*parts);
}

base::Result<void, NetPolicyError> check_address_against(std::span<const std::string> entries,
                                                         const vimse::net::UrlParts& url) {
  using Kind = NetPolicyError::Kind;
  if (url.userinfo) return base::err(NetPolicyError{Kind::Credentials, {}});
  if (!vimse::net::is_https_or_loopback_http(url)) return base::err(NetPolicyError{Kind::NotHttps, {}});
  // Plain http that got past the line above is loopback by then, so only https to a remote host
  // still depends on the list.
  if (url.scheme == "http" || is_loopback_address(url) || host_matches(entries, url.host_as_written)) return {};
  return base::err(NetPolicyError{Kind::HostNotAllowed, url.host_as_written});
}

base::Result<void, NetPolicyError> check_address(NetPurpose purpose, const vimse::net::UrlParts& url) {
  return check_address_against(allowed_hosts(purpose), url);
}

base::Result<void, NetPolicyError> check_address(NetPurpose purpose, std::string_view url) {
  const auto parts = vimse::net::parse_url(url);
  if (!parts) {
    // A user name is refused as such even where the rest of the address cannot be read.
    const auto scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos) {
      const std::string_view rest = url.substr(scheme_end + 3);
      if (rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos)
        return base::err(NetPolicyError{NetPolicyError::Kind::Credentials, {}});
    }
    return base::err(NetPolicyError{NetPolicyError::Kind::NotHttps, {}});
  }
  return check_address(purpose, *parts);
}

std::optional<std::string> redirect_refusal(NetPurpose purpose, const std::vector<std::string>& chain,
                                            const std::string& target) {
  // `chain` includes the first request: with six entries five redirects have been followed, and
  // the sixth is refused whatever it points to, before its address is looked at.
  if (chain.size() >= kMaxChain) return std::string(kTooManyRedirectsText);
  if (auto checked = check_address(purpose, target); !checked) return checked.error().text();
  return std::nullopt;
}

namespace {

base::Result<vimse::net::HttpClient, std::string> build_client(NetPurpose purpose, bool loopback,
                                                               const base::Clock* clock) {
  vimse::net::ClientConfig config;
  config.allow_plain_http = loopback;
  config.clock = clock;
  if (follows_redirects(purpose)) {
    config.redirects = vimse::net::Redirects::Follow;
    config.redirect_check = [purpose](const std::vector<std::string>& chain, const std::string& target) {
      return redirect_refusal(purpose, chain, target);
    };
  }
  return vimse::net::HttpClient::build(std::move(config));
}

}  // namespace

// Permission for plain http is settled here from `url`, not from the address fetched later: a
// client built for a remote https address refuses plain http even to a loopback server.
vimse::net::HttpClient net_client(NetPurpose purpose, std::string_view url, const base::Clock* clock) {
  auto built = build_client(purpose, is_loopback_address(url), clock);
  if (built) return std::move(*built);
  base::log::warn(kNetLogTarget, "net: client for {} not built ({}); using a strict one", purpose_name(purpose), built.error());
  // https only, no redirects; without a connection cache if even that cannot be had.
  vimse::net::ClientConfig strict;
  strict.clock = clock;
  if (auto fallback = vimse::net::HttpClient::build(strict)) return std::move(*fallback);
  return vimse::net::HttpClient();
}

namespace {
base::PoisonMutex<std::map<NetPurpose, vimse::net::HttpClient>>& pool() {
  // Allocated once and never deleted, so no static destructor takes the map away from a thread
  // still using it at exit.
  static auto* p = new base::PoisonMutex<std::map<NetPurpose, vimse::net::HttpClient>>();
  return *p;
}
}  // namespace

vimse::net::HttpClient pooled_client(std::string_view url) {
  if (is_loopback_address(url)) return net_client(NetPurpose::Dictation, url);
  // A holder that failed left the map as it was: its contents are taken over.
  auto guard = pool().lock();
  // The copy handed out shares its connections with the stored client. The address plays no part
  // in the lookup, so different remote hosts get the same client.
  if (auto found = guard->find(NetPurpose::Dictation); found != guard->end()) return found->second;
  // Built under the lock, so two first callers never build two clients.
  auto built = build_client(NetPurpose::Dictation, false, nullptr);
  vimse::net::HttpClient client;
  if (built) {
    client = std::move(*built);
  } else {
    base::log::warn(kNetLogTarget, "net: pooled client for {} not built ({}); using a fresh one",
                    purpose_name(NetPurpose::Dictation), built.error());
    // net_client does not touch the pool, so calling it with the lock held cannot deadlock. The
    // replacement is stored like a normal client, and the pooled build is not tried again until
    // the map is cleared.
    client = net_client(NetPurpose::Dictation, url);
  }
  guard->emplace(NetPurpose::Dictation, client);
  return client;
}

bool dictation_client_pooled() {
  auto guard = pool().lock();
  return guard->contains(NetPurpose::Dictation);
}

void forget_pooled_clients_for_tests() { pool().lock()->clear(); }

namespace {
// Relaxed order is enough because the flag stands alone: no other data is published through it.
std::atomic<bool> loopback_http_for_all{false};
}  // namespace

bool loopback_http_everywhere() { return loopback_http_for_all.load(std::memory_order_relaxed); }
void set_loopback_http_everywhere(bool on) { loopback_http_for_all.store(on, std::memory_order_relaxed); }

}  // namespace kvisl
