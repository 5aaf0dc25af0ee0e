/*
 * Finds, fetches, verifies and starts a new release, in steps that the caller drives one by one.
 * Updater::build turns the configuration into an object whose other methods only read it; check
 * yields a FoundUpdate, and download turns that into bytes whose signature and signed version both
 * match. Both network steps go through fetch and so share its redirect rule, time limit and status
 * test. start_installer verifies no signature itself, so it must be given only bytes that download
 * returned.
 */
#include "5_desktop/oppdatering/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/core.h>

#include "platform/child_process.hpp"
#include "base/json.hpp"
#include "5_desktop/oppdatering/manifest.hpp"
#include "1_ground/net/http.hpp"
#include "1_ground/env/variables.hpp"
#include "1_ground/net/url.hpp"
#include "base/debug_fmt.hpp"
#include "base/unique_fd.hpp"

namespace kvisl::oppdatering {

namespace {

constexpr std::size_t kMaxRedirects = 5;
// 1,048,576 bytes; a longer manifest fails in fetch, and check goes on to the next endpoint.
constexpr std::uint64_t kMaxManifestBytes = 1ull << 20;

}  // namespace

base::Result<Updater, std::string> Updater::build(const base::json::Value& plugin, UpdaterOptions options) {
  Updater u;
  u.options_ = std::move(options);
  // A section that is not an object becomes a null pointer here and is refused as having no
  // endpoint. Past the next test `plugin` is known to be an object, so the key lookup needs no
  // such guard.
  const base::json::Value* endpoints = plugin.is_object() ? plugin.find("endpoints") : nullptr;
  if (!endpoints || !endpoints->is_array() || endpoints->as_array().empty())
    return base::err(std::string("no endpoint is configured"));
  for (const auto& e : endpoints->as_array()) {
    if (!e.is_string()) return base::err(std::string("an endpoint is not a text"));
    // Reads options_, which is why the options are moved in first. One refused endpoint rejects
    // the whole configuration; it is not skipped.
    if (!u.address_allowed(e.as_string()))
      return base::err(fmt::format("the endpoint {} is not an https address", vimse::net::url_for_log(e.as_string())));
    u.endpoints_.push_back(e.as_string());
  }
  const base::json::Value* pubkey = plugin.find("pubkey");
  if (!pubkey || !pubkey->is_string()) return base::err(std::string("no public key is configured"));
  auto key = parse_public_key(pubkey->as_string());
  if (!key) return base::err(std::move(key).error());
  u.key_ = *key;
  // Only whether there is an order matters, not its value: "1.0" gives none and is refused. Let
  // through, it would make every comparison in check come out without an order, which check
  // reports as no newer version.
  if (!compare_versions(u.options_.current_version, u.options_.current_version))
    return base::err("the running version \"" + u.options_.current_version + "\" is not a semantic version");
  return u;
}

// fetch applies this rule itself only to redirect targets; the first address is tested beforehand,
// by build for endpoints and by download for the installer.
bool Updater::address_allowed(std::string_view url) const {
  return vimse::net::is_https_or_loopback_http(url, options_.allow_loopback_http);
}

// The coroutine owns `url` across its suspension, but `what` is a view that is still read after
// it, so callers pass literals.
base::Task<base::Result<std::string, std::string>> Updater::fetch(base::Runtime& runtime, std::string url,
                                                                  std::uint64_t max_body, std::string_view what) const {
  // A local copy, so that the redirect callback holds a plain bool and no pointer to this object.
  const bool loopback_http = options_.allow_loopback_http;
  vimse::net::ClientConfig config;
  config.allow_plain_http = loopback_http;
  config.redirects = vimse::net::Redirects::Follow;
  config.clock = options_.clock;
  config.redirect_check = [loopback_http](const std::vector<std::string>& chain,
                                          const std::string& target) -> std::optional<std::string> {
    // A returned text refuses the redirect and nullopt lets it pass. A chain of five entries is
    // still accepted, one of six is not.
    if (chain.size() > kMaxRedirects) return std::string("too many redirects");
    if (!vimse::net::is_https_or_loopback_http(target, loopback_http))
      return fmt::format("a redirect to {} is not allowed", vimse::net::url_for_log(target));
    return std::nullopt;
  };
  auto client = vimse::net::HttpClient::build(std::move(config));
  if (!client) co_return base::err(std::move(client).error());

  vimse::net::HttpRequest request;
  request.url = std::move(url);
  request.total_timeout = options_.timeout;
  request.max_body = max_body;
  auto answer = co_await client->fetch_async(runtime, std::move(request));
  if (!answer) {
    if (answer.error().kind == vimse::net::HttpErrorKind::TooLarge)
      co_return base::err(fmt::format("the {} is larger than {} bytes", what, max_body));
    co_return base::err(std::move(answer).error().message);
  }
  // Without this test the body of an error page would go on to the manifest parser or the
  // signature check as if it were the file.
  if (answer->status < 200 || answer->status > 299)
    co_return base::err(fmt::format("the {} answered {}", what, answer->status_line()));
  co_return std::move(answer->body);
}

// `failure` keeps the text of the last endpoint tried: if the first answers 404 and the second
// sends an unreadable manifest, the second is what gets reported. It is filled whenever the loop
// runs out, since build refuses an empty list.
base::Task<base::Result<std::optional<FoundUpdate>, CheckError>> Updater::check(base::Runtime& runtime) const {
  std::string failure;
  for (const std::string& endpoint : endpoints_) {
    auto text = co_await fetch(runtime, endpoint, kMaxManifestBytes, "manifest");
    if (!text) {
      failure = std::move(text).error();
      continue;
    }
    auto manifest = parse_manifest(*text);
    if (!manifest) {
      failure = "the manifest cannot be read: " + manifest.error();
      continue;
    }
    const std::optional<int> order = compare_versions(manifest->version, options_.current_version);
    // The first readable manifest decides, even when it offers nothing newer; later endpoints are
    // then not asked. The platform entry is looked up only after this, so a manifest of the
    // running version may lack one without an error.
    if (!order || *order <= 0) co_return std::optional<FoundUpdate>();
    auto entry = manifest->platforms.find(std::string(kPlatformKey));
    if (entry == manifest->platforms.end())
      co_return base::err(CheckError{CheckError::Kind::NoBuild,
                                     fmt::format("version {} has no entry for {}", manifest->version, kPlatformKey)});
    co_return std::optional<FoundUpdate>(FoundUpdate{manifest->version, manifest->notes, manifest->pub_date,
                                                     entry->second.url, entry->second.signature});
  }
  co_return base::err(CheckError{CheckError::Kind::Failed, std::move(failure)});
}

base::Task<base::Result<std::string, std::string>> Updater::download(base::Runtime& runtime,
                                                                     const FoundUpdate& update) const {
  // This address comes from the manifest, not from the configuration, so build has not tested it.
  if (!address_allowed(update.url))
    co_return base::err(fmt::format("the installer's address {} is not an https address",
                                    vimse::net::url_for_log(update.url)));
  auto bytes = co_await fetch(runtime, update.url, kMaxInstallerBytes, "installer");
  if (!bytes) co_return base::err(std::move(bytes).error());
  auto verified = verify_signature(key_, update.signature, *bytes);
  if (!verified) co_return base::err(std::move(verified).error());
  // The manifest is not signed: the version installed is the one the installer's own signature
  // names, so an older signed installer offered under a newer number is refused.
  const std::optional<std::string> signed_as = signed_version(*verified);
  if (!signed_as) co_return base::err(std::string("the installer's signature names no version"));
  // Compares the texts, not the precedence: 1.0.0+build.7 and 1.0.0 rank as equal in
  // compare_versions but do not match here.
  if (*signed_as != update.version)
    co_return base::err(fmt::format("the installer is signed as version {}, not {}", base::log_safe_text(*signed_as, 64),
                                    update.version));
  co_return std::move(*bytes);
}

std::filesystem::path installer_root() {
  return vimse::env::absolute_path(vimse::env::kTmpDir).value_or("/tmp");
}

base::Result<void, std::string> start_installer(const std::filesystem::path& root, std::string_view version,
                                                std::string_view bytes) {
  // A folder of our own that nobody else can enter or have made before us.
  std::string folder_template = (root / "kvisla-oppdatering-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the string must be writable and holds
  // the real path afterwards.
  if (!::mkdtemp(folder_template.data()))
    return base::err(fmt::format("the installer's folder could not be made ({})", std::strerror(errno)));
  const std::filesystem::path folder = folder_template;
  // `version` is a checked semantic version: letters, digits, '.', '-' and '+' only.
  const std::filesystem::path file = folder / fmt::format("kvisla-{}-setup.exe", version);
  // `error` is taken by value when fail is called, before remove_all can overwrite errno. The
  // folder goes with whatever was already written into it.
  auto fail = [&](std::string what, int error) -> base::Result<void, std::string> {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return base::err(fmt::format("{} ({})", what, std::strerror(error)));
  };

  // The shell below would read a file of no program's format as a script: such a file does not
  // start, as the system would refuse it.
  if (!bytes.starts_with("\x7f" "ELF") && !bytes.starts_with("#!")) return fail("the installer could not be started", ENOEXEC);
  {
    // The descriptor lives only in this block: the file must be closed before the spawn, as Linux
    // refuses to execute a file that is open for writing (ETXTBSY).
    base::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!fd) return fail("the installer could not be written", errno);
    std::string_view rest = bytes;
    while (!rest.empty()) {
      // write may take fewer bytes than offered, so the loop drops what was taken and offers the
      // rest. A return of 0 sets no errno and is reported as EIO.
      ssize_t n = ::write(fd.get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("the installer could not be written", n < 0 ? errno : EIO);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Exactly 0700, whatever the umask took away.
    if (::fchmod(fd.get(), 0700) != 0 || ::fsync(fd.get()) != 0) return fail("the installer could not be written", errno);
  }

  // The installer runs under a shell of its own that removes its folder (up to the installer's
  // size) once it has ended: this process ends as soon as the installer starts, and the installer
  // may read its own file while it runs. Paths travel as arguments, never inside the script.
  platform::ChildSpec installer;
  installer.program = "/bin/sh";
  // With sh -c the word after the script becomes $0, so the file is $1 and the folder $2. The
  // status is saved before rm, which would otherwise replace it.
  installer.args = {"-c", "\"$1\"; status=$?; rm -rf -- \"$2\"; exit $status", "kvisla-oppdatering", file.string(),
                    folder.string()};
  installer.environment = platform::inherited_environment();
  // The standard streams are ours as they stand; its own session, so that the installer outlives
  // this process and its signals.
  installer.streams = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  installer.tie = platform::ChildTie::Detached;
  auto started = platform::spawn_child(installer);
  if (!started) return fail("the installer could not be started", started.error().value());
  return {};
}

}  // namespace kvisl::oppdatering
