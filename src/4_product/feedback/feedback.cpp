#include "4_product/feedback/feedback.hpp"
#include "kv_settings/feedback_token.hpp"  // the build settings this file reads

#include <mutex>

#include <fmt/core.h>

#include "shell/application.hpp"
#include "1_ground/context/config.hpp"
#include "base/crypto.hpp"
#include "base/debug_fmt.hpp"
#include "base/encoding.hpp"
#include "1_ground/env/machine.hpp"
#include "1_ground/env/os_version.hpp"
#include "1_ground/env/portable.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "2_tools/konto/backend.hpp"
#include "2_tools/net_policy/net.hpp"
#include "base/log.hpp"
#include "1_ground/settings/managed_store.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

// The back end's access token for reports: a build setting (src/4_product/feedback/feedback.cmake), never a
// literal of the sources.
#ifndef KVISLA_FEEDBACK_TOKEN
#define KVISLA_FEEDBACK_TOKEN ""
#endif

namespace {
struct Svar {
  bool ok = false;
  std::optional<std::string> ref;
};
}  // namespace

template <>
struct base::json::RecordDesc<Svar> {
  static constexpr std::string_view name = "Svar";
  static constexpr auto fields =
      field_list(field("ok", &Svar::ok, Presence::Default), field("ref", &Svar::ref));
};

namespace kvisl {

namespace {

constexpr std::size_t kMessageUnits = 5000;
constexpr std::size_t kContactUnits = 200;

bool hex_digits(std::string_view s, bool lower_only) {
  for (char c : s) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'f';
    const bool upper = c >= 'A' && c <= 'F';
    if (!(digit || lower || (upper && !lower_only))) return false;
  }
  return true;
}

// One identity step at a time, so that two first calls do not both make one.
std::mutex& identity_mutex() {
  static std::mutex m;
  return m;
}

Identity new_identity() {
  std::vector<std::uint8_t> id = base::random_bytes(16);
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  std::string hex = base::hex_encode(std::span<const std::uint8_t>(id));
  for (std::size_t at : {20u, 16u, 12u, 8u}) hex.insert(at, 1, '-');
  return Identity{std::move(hex), base::hex_encode(std::span<const std::uint8_t>(base::random_bytes(32)))};
}

std::string_view error_code_for_status(int status) {
  if (status == 400 || status == 413) return "avvist";
  if (status == 429) return "grense";
  return "server";
}

base::Runtime& runtime_here() {
  base::Runtime* rt = base::detail::current_runtime();
  return rt ? *rt : base::shared_runtime();
}

}  // namespace

FeedbackConfig default_feedback_config() {
  FeedbackConfig config;
  config.url = konto::project_url("/functions/v1/feedback");
  config.token = KVISLA_FEEDBACK_TOKEN;
  return config;
}

bool identity_is_valid(const Identity& identity) {
  std::string_view id = identity.install_id;
  constexpr std::size_t groups[] = {8, 4, 4, 4, 12};
  for (std::size_t i = 0; i < 5; ++i) {
    const std::size_t dash = id.find('-');
    const std::string_view group = id.substr(0, dash);
    if (group.size() != groups[i] || !hex_digits(group, false)) return false;
    if (i < 4 && dash == std::string_view::npos) return false;
    if (i == 4 && dash != std::string_view::npos) return false;
    if (dash != std::string_view::npos) id.remove_prefix(dash + 1);
  }
  return identity.install_secret.size() == 64 && hex_digits(identity.install_secret, true);
}

base::Result<Identity, std::error_code> load_or_create_identity(const std::filesystem::path& data_dir) {
  std::lock_guard lock(identity_mutex());
  const std::filesystem::path path = data_dir / std::string(kIdentityFile);
  if (auto text = base::read_file(path)) {
    auto stored = base::json::from_str<Identity>(*text);
    if (stored && identity_is_valid(*stored)) return std::move(*stored);
    base::log::warn(kFeedbackTarget, "feedback: install file unreadable, making a new one");
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) return base::err(ec);
  }
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return base::err(ec);
  Identity identity = new_identity();
  base::json::Value file = base::json::Value::object();
  file.set("install_id", identity.install_id);
  file.set("install_secret", identity.install_secret);
  // A fresh file of mode 0600, put in place whole.
  if (auto written = base::replace_file_atomically(path, base::json::to_string(file)); !written)
    return base::err(written.error());
  return identity;
}

std::string clip_to_utf16_units(std::string_view text, std::size_t limit) {
  std::size_t units = 0, at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    const char32_t c = base::unicode::next_char(text, next);
    units += c < 0x10000 ? 1 : 2;
    if (units > limit) break;
    at = next;
  }
  return std::string(text.substr(0, at));
}

std::optional<std::string> build_feedback_meta(const Identity& identity, std::string_view melding,
                                               std::string_view kontakt, const FeedbackDiag& diag) {
  const std::string message = clip_to_utf16_units(base::unicode::trim(melding), kMessageUnits);
  if (message.empty()) return std::nullopt;
  const std::string contact = clip_to_utf16_units(base::unicode::trim(kontakt), kContactUnits);

  base::json::Value consent = base::json::Value::object();
  consent.set("audio", false);
  consent.set("text", false);
  base::json::Value d = base::json::Value::object();
  d.set("app_version", diag.app_version);
  d.set("chip", diag.chip);
  d.set("locale", diag.locale);
  d.set("os", diag.os);
  d.set("ram_gb", diag.ram_gb);
  base::json::Value meta = base::json::Value::object();
  meta.set("consent", std::move(consent));
  meta.set("contact", contact.empty() ? base::json::Value() : base::json::Value(contact));
  meta.set("diag", std::move(d));
  meta.set("dictation", base::json::Value());
  meta.set("install_id", identity.install_id);
  meta.set("install_secret_sha256", base::sha256_hex(identity.install_secret));
  meta.set("kind", "general");
  meta.set("message", message);
  meta.set("v", 1);
  meta.sort_keys();
  return base::json::to_string(meta);
}

std::string feedback_body(std::string_view meta) {
  return fmt::format(
      "--{0}\r\nContent-Disposition: form-data; name=\"meta\"\r\nContent-Type: application/json; "
      "charset=utf-8\r\n\r\n{1}\r\n--{0}--\r\n",
      kFeedbackBoundary, meta);
}

FeedbackDiag collect_feedback_diag(shell::App& app) {
  FeedbackDiag diag;
  diag.app_version = std::string(vimse::context::kVersion);
  diag.os = "Windows " + vimse::os_version(app);
  const vimse::HardwareProbe probe = vimse::probe_hardware();
  diag.chip = probe.cpu_name.value_or("");
  diag.ram_gb = probe.memory_gb.value_or(0);
  diag.locale = vimse::commands::settings_of(app).read().app_language;
  return diag;
}

base::Task<base::Result<std::string, std::string>> send_feedback(shell::App& app, std::string melding,
                                                                 std::string kontakt, FeedbackConfig config) {
  auto data = vimse::app_data_dir();
  if (!data) co_return base::err(std::string("server"));
  base::Runtime& runtime = runtime_here();
  // Named first: this compiler destroys a temporary inside an await twice.
  const std::filesystem::path folder = *data;
  auto job = runtime.spawn_blocking([folder] { return load_or_create_identity(folder); });
  auto identity = co_await std::move(job);
  if (!identity) co_return base::err(std::string("server"));
  if (!*identity) {
    base::log::warn(kFeedbackTarget, "feedback: install file: {}", identity->error().message());
    co_return base::err(std::string("server"));
  }

  const FeedbackDiag diag = collect_feedback_diag(app);
  const std::optional<std::string> meta = build_feedback_meta(**identity, melding, kontakt, diag);
  if (!meta) co_return base::err(std::string("tom"));

  if (config.token.empty() || !check_address(NetPurpose::Feedback, config.url)) co_return base::err(std::string("server"));
  vimse::net::HttpClient client = net_client(NetPurpose::Feedback, config.url, config.clock);
  vimse::net::HttpRequest request;
  request.method = "POST";
  request.url = config.url;
  request.headers.push_back({"x-kvisla-beta", config.token, true});
  request.headers.push_back({"Content-Type", fmt::format("multipart/form-data; boundary={}", kFeedbackBoundary)});
  request.body = feedback_body(*meta);
  request.connect_timeout = config.timeout;
  request.total_timeout = config.timeout;
  request.max_body = 1 << 20;

  auto answer = co_await client.fetch_async(runtime, std::move(request));
  if (!answer) {
    if (answer.error().kind == vimse::net::HttpErrorKind::InvalidRequest ||
        answer.error().kind == vimse::net::HttpErrorKind::NotAllowed)
      co_return base::err(std::string("server"));
    base::log::warn(kFeedbackTarget, "feedback: not sent (timeout={})", answer.error().is_timeout());
    co_return base::err(std::string("nett"));
  }
  if (answer->status == 200) {
    auto svar = base::json::from_str<Svar>(answer->body);
    if (svar && svar->ok && svar->ref) {
      // The back end's text: one line in the log, whatever it holds (the log goes into the
      // support package, and a line break in it would forge lines there).
      base::log::info(kFeedbackTarget, "feedback: sent ref={} meta_bytes={}", base::log_safe_text(*svar->ref, 200),
                      meta->size());
      co_return std::move(*svar->ref);
    }
  }
  base::log::warn(kFeedbackTarget, "feedback: refused, status {}", answer->status);
  co_return base::err(std::string(error_code_for_status(answer->status)));
}

base::Task<base::Result<std::string, std::string>> kvisl_send_tilbakemelding(shell::App& app, std::string melding,
                                                                             std::string kontakt) {
  // Named first: this compiler destroys a temporary inside an await twice.
  auto managed = app.try_state<FeedbackConfig>();
  FeedbackConfig config = managed ? *managed : default_feedback_config();
  auto sent = send_feedback(app, std::move(melding), std::move(kontakt), std::move(config));
  co_return co_await std::move(sent);
}

}  // namespace kvisl
