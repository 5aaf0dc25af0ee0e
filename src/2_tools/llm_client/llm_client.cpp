/*
 * Sends a prompt to a language model provider over HTTP, in the chat completions or the Anthropic
 * Messages format, and turns the answer into text, no text or an error string. Each sender starts
 * a coroutine that builds a client with its headers, serializes the body, posts it, checks the
 * status and decodes the JSON. The chat path may post a second time without the reasoning fields,
 * and keeps the endpoints that needed this in a process-wide set under a mutex. Failures below the
 * status check travel as HttpFailure and become text in describe_http_error, which also logs them.
 * The functions that strip prompts and replies are not called by the senders; a caller applies
 * them itself.
 */
#include "2_tools/llm_client/llm_client.hpp"
#include "kv_settings/llm_client.hpp"  // the build settings this file reads

#include <mutex>

#include <fmt/core.h>

#include "base/ascii.hpp"
#include "2_tools/net_policy/net.hpp"
#include "base/log.hpp"
#include "1_ground/net/url.hpp"
#include "base/unicode.hpp"

#ifndef KVISLA_PROJECT_URL
// Applies only when nothing earlier defined the macro; the value goes out in the referer and
// user-agent headers.
#define KVISLA_PROJECT_URL "https://kvisla.app"
#endif

namespace vimse::llm {
namespace {

constexpr std::string_view kPlaceholder = "${output}";
constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";
constexpr std::string_view kHeaderParseText = "failed to parse header value";
// Searched for in a lowercased base URL, so it has to stay in lower case.
constexpr std::string_view kDeepseekHost = "api.deepseek.com";
// The first request's address and five followed targets.
constexpr std::size_t kMaxChain = 6;
// Bounds how many causes describe_http_error joins into one message.
constexpr std::size_t kMaxCauses = 16;

using net::HttpResponse;

// Refuses control characters except tab. A key pasted with a line break is thus turned down
// instead of ending its header line and starting another.
bool valid_header_value(std::string_view v) {
  // The bytes are taken as unsigned: as a signed char, a byte from 0x80 up would be negative, fall
  // below 0x20 and be refused.
  for (unsigned char c : v) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::uint16_t effective_port(const net::UrlParts& u) {
  if (u.port) return *u.port;
  return u.scheme == "https" ? 443 : 80;
}

// Redirects stay on the origin of the first request, so a key is never carried elsewhere.
std::optional<std::string> same_origin_only(const std::vector<std::string>& chain, const std::string& target) {
  // The chain holds the first address and the targets followed since. With 5 entries a fifth
  // redirect may still pass; with 6 the next one is refused.
  if (chain.size() >= kMaxChain) return std::string(kvisl::kTooManyRedirectsText);
  // The target is compared with the first address, not the latest hop. The chain must not be
  // empty.
  const auto from = net::parse_url(chain.front());
  const auto to = net::parse_url(target);
  // A step from https to http fails on the scheme, and a target that carries a user name or
  // password is refused even on the same host.
  if (!from || !to || to->userinfo || from->scheme != to->scheme || from->host != to->host ||
      effective_port(*from) != effective_port(*to))
    return fmt::format("only redirects to the same scheme, host and port are followed: {}", url_for_log(target));
  return std::nullopt;
}

// Yields, for instance, "API request failed with status 404: Not Found". The answer's body is not
// part of the text.
std::string status_failure(std::string_view what, int status) {
  std::string_view phrase = net::reason_phrase(status);
  if (phrase.empty()) phrase = "unexpected status";
  return fmt::format("{} failed with status {}: {}", what, status, phrase);
}

bool is_success(int status) { return status >= 200 && status <= 299; }

// Guards the set below; lookups and inserts both take it.
std::mutex skip_mutex;
// Hands out the set itself, so the caller must hold skip_mutex for as long as it uses the
// reference. The entries last as long as the process.
std::set<std::string>& skip_keys() {
  static std::set<std::string> keys;
  return keys;
}

// Prefers the runtime the caller is already running on and falls back to the shared one when there
// is none.
base::Runtime& current_or_shared_runtime() {
  base::Runtime* rt = base::detail::current_runtime();
  return rt != nullptr ? *rt : base::shared_runtime();
}

// One POST of a JSON body, its answer collected.
base::Task<base::Result<HttpResponse, HttpFailure>> post_json(const LlmClient& client, const std::string& url,
                                                              const std::string& body, base::Nanos total) {
  // The reference parameters are not copied into the coroutine, so client, url and body must live
  // until the task has finished. Both senders keep them as locals across the await. An address
  // that request() refuses ends here, before anything is sent.
  auto req = client.request("POST", url, total);
  if (!req) co_return base::err(std::move(req).error());
  req->body = body;
  // Temporaries inside an awaited expression are destroyed twice by g++ 12: the task is made first.
  auto transfer = client.http.fetch_async(current_or_shared_runtime(), std::move(*req));
  auto answer = co_await std::move(transfer);
  // Only a failed transfer becomes an HttpFailure. An answer with status 500 is returned as a
  // response, and the caller has to check its status.
  if (!answer) co_return base::err(HttpFailure::from(answer.error(), url));
  co_return std::move(*answer);
}

// Logs the status, protocol version and address only; the body stays out of the log.
void log_response(std::string_view what, const HttpResponse& r) {
  base::log::debug(kLlmTarget, "{} received with status {} over {} from {}", what, r.status_line(), r.http_version,
                   url_for_log(r.url));
}

// Member access for the answer records: a JSON null counts as absent.
const base::json::Value* member(const base::json::Value& obj, std::string_view key) {
  // Every caller has checked that obj is an object before it gets here.
  const base::json::Value* v = obj.find(key);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

// Has three results: an absent or null key succeeds with an empty optional, a string succeeds with
// its text, and another type, such as the number 5, is an error.
base::Result<std::optional<std::string>, std::string> optional_string(const base::json::Value& obj,
                                                                      std::string_view key) {
  const base::json::Value* v = member(obj, key);
  if (v == nullptr) return std::optional<std::string>();
  if (!v->is_string()) return base::err(fmt::format("invalid type for `{}`: expected a string", key));
  return std::optional<std::string>(v->as_string());
}

// Holds the first choice only. any_choice stays false when the provider sent an empty list, which
// is a valid answer and not a decoding error.
struct ChatAnswer {
  bool any_choice = false;
  std::optional<std::string> finish_reason;
  std::optional<std::string> content;
};

// Walks the parsed tree by hand and stops at the first part of the wrong shape, returning the
// reason as text.
base::Result<ChatAnswer, std::string> decode_chat(std::string_view body) {
  auto parsed = base::json::parse(body);
  if (!parsed) return base::err(parsed.error().to_string());
  if (!parsed->is_object()) return base::err(std::string("invalid type: expected struct ChatCompletionResponse"));
  const base::json::Value* choices = member(*parsed, "choices");
  if (choices == nullptr) return base::err(std::string("missing field `choices`"));
  if (!choices->is_array()) return base::err(std::string("invalid type for `choices`: expected a sequence"));
  ChatAnswer out;
  bool first = true;
  // Every choice is checked though only the first is kept, so a malformed second choice fails the
  // whole answer.
  for (const auto& choice : choices->as_array()) {
    if (!choice.is_object()) return base::err(std::string("invalid type: expected struct ChatChoice"));
    const base::json::Value* message = member(choice, "message");
    if (message == nullptr) return base::err(std::string("missing field `message`"));
    if (!message->is_object()) return base::err(std::string("invalid type: expected struct ChatMessageResponse"));
    // The finish reason belongs to the choice, while the content sits one level deeper in its
    // message.
    auto reason = optional_string(choice, "finish_reason");
    if (!reason) return base::err(std::move(reason).error());
    auto content = optional_string(*message, "content");
    if (!content) return base::err(std::move(content).error());
    if (first) {
      out.any_choice = true;
      out.finish_reason = std::move(*reason);
      out.content = std::move(*content);
      first = false;
    }
  }
  return out;
}

// An empty text means that the answer had no text block or only empty ones.
struct AnthropicAnswer {
  std::optional<std::string> stop_reason;
  std::string text;
};

// Joins the text blocks in order with nothing between them: "Hel" and "lo" give "Hello".
base::Result<AnthropicAnswer, std::string> decode_anthropic(std::string_view body) {
  auto parsed = base::json::parse(body);
  if (!parsed) return base::err(parsed.error().to_string());
  if (!parsed->is_object()) return base::err(std::string("invalid type: expected struct AnthropicMessagesResponse"));
  const base::json::Value* content = member(*parsed, "content");
  if (content == nullptr) return base::err(std::string("missing field `content`"));
  if (!content->is_array()) return base::err(std::string("invalid type for `content`: expected a sequence"));
  AnthropicAnswer out;
  for (const auto& block : content->as_array()) {
    if (!block.is_object()) return base::err(std::string("invalid type: expected internally tagged enum"));
    const base::json::Value* type = member(block, "type");
    if (type == nullptr) return base::err(std::string("missing field `type`"));
    if (!type->is_string()) return base::err(std::string("invalid type for `type`: expected a string"));
    // Other block types are skipped before their text is looked up, so a block without a text
    // field is no error. It still needs a string type.
    if (type->as_string() != "text") continue;
    const base::json::Value* text = member(block, "text");
    if (text == nullptr) return base::err(std::string("missing field `text`"));
    if (!text->is_string()) return base::err(std::string("invalid type for `text`: expected a string"));
    out.text += text->as_string();
  }
  // In this format the stop reason sits at the top level of the answer, not beside the text.
  auto stop = optional_string(*parsed, "stop_reason");
  if (!stop) return base::err(std::move(stop).error());
  out.stop_reason = std::move(*stop);
  return out;
}

// The parameters are taken by value because the coroutine outlives the call that starts it. It
// makes at most two posts and gives text, no text or an error.
base::Task<LlmAnswer> chat_task(PostProcessProvider provider, std::string api_key, std::string model,
                                std::optional<std::string> system_prompt, std::string user_content,
                                std::optional<base::json::Value> json_schema, bool disable_reasoning,
                                ChatOptions options) {
  const std::string base = trim_trailing_slashes(provider.base_url);
  const std::string url = base + "/chat/completions";
  base::log::debug(kLlmTarget, "Sending chat completion request to: {}", url_for_log(url));
  auto client = build_llm_request(provider.api_format, api_key, options.clock);
  if (!client) co_return base::err(std::move(client).error());

  // Stays empty when the caller did not ask to disable reasoning or when this endpoint and model
  // are known to refuse the fields. An empty set also rules out the retry below.
  ReasoningFields reasoning;
  const std::string skip_key = reasoning_skip_key(provider, model);
  if (disable_reasoning && !reasoning_skip_known(skip_key)) reasoning = reasoning_fields_for_provider(provider);

  const std::string body = chat_request_body(model, system_prompt, user_content, json_schema, reasoning);
  auto first = post_json(*client, url, body, options.total_limit);
  auto sent = co_await std::move(first);
  if (!sent) co_return base::err(describe_http_error("HTTP request failed", sent.error()));
  HttpResponse response = std::move(*sent);
  log_response("Chat completion response", response);

  // Only 400 and 422 are taken as a possible refusal of the reasoning fields; a 401 or 429 goes
  // straight to the status check. any() makes sure that the second body differs from the first.
  if (!is_success(response.status) && (response.status == 400 || response.status == 422) && reasoning.any()) {
    base::log::info(kLlmTarget,
                    "Endpoint rejected request with reasoning disabled (status {}, {} bytes of body). Retrying "
                    "without reasoning fields",
                    response.status_line(), response.body.size());
    const std::string plain = chat_request_body(model, system_prompt, user_content, json_schema, ReasoningFields{});
    // The retry gets the full limit again: with a limit of 30 s, both requests together may take
    // up to 60 s.
    auto retry = post_json(*client, url, plain, options.total_limit);
    auto retried = co_await std::move(retry);
    if (!retried) co_return base::err(describe_http_error("HTTP retry failed", retried.error()));
    // From here on the retry is the answer that counts, so a failed retry reports its own status
    // and not the first one's.
    response = std::move(*retried);
    log_response("Chat completion retry response", response);
    // The pair is remembered only after a success. If the 400 had another reason, the retry fails
    // too and later calls still send the fields.
    if (is_success(response.status)) {
      base::log::info(kLlmTarget,
                      "Retry without reasoning fields succeeded; '{}' (model '{}') will skip them from now on",
                      url_for_log(base), model);
      // Held only for the insert. No co_await may come inside this scope, since the coroutine
      // could resume on another thread than the one that locked the mutex.
      std::lock_guard lock(skip_mutex);
      skip_keys().insert(skip_key);
    }
  }
  if (!is_success(response.status)) co_return base::err(status_failure("API request", response.status));

  auto decoded = decode_chat(response.body);
  if (!decoded)
    co_return base::err(describe_http_error("Failed to parse API response", HttpFailure::decode(decoded.error(), url)));
  if (!decoded->any_choice) co_return std::optional<std::string>();
  // A text cut off by the provider is reported as an error instead of being passed on as complete.
  // A missing finish reason does not match and is accepted.
  if (decoded->finish_reason == "length")
    co_return base::err(std::string("Response was truncated at the provider's output token limit"));
  // May be empty when the message had no content. An empty string is passed on as it is, unlike in
  // anthropic_task.
  co_return std::move(decoded->content);
}

// Makes a single post with no retry, since this body has no reasoning fields that could be
// dropped.
base::Task<LlmAnswer> anthropic_task(PostProcessProvider provider, std::string api_key, std::string model,
                                     std::string content, ChatOptions options) {
  const std::string url = trim_trailing_slashes(provider.base_url) + "/messages";
  base::log::debug(kLlmTarget, "Sending Anthropic Messages request to: {}", url_for_log(url));
  // The format is fixed here and not read from the provider, so the headers always fit the
  // Messages body.
  auto client = build_llm_request(PostProcessApiFormat::Anthropic, api_key, options.clock);
  if (!client) co_return base::err(std::move(client).error());
  const std::string body = anthropic_request_body(model, content);
  auto post = post_json(*client, url, body, options.total_limit);
  auto sent = co_await std::move(post);
  if (!sent) co_return base::err(describe_http_error("HTTP request failed", sent.error()));
  log_response("Anthropic Messages response", *sent);
  if (!is_success(sent->status)) co_return base::err(status_failure("API request", sent->status));
  auto decoded = decode_anthropic(sent->body);
  if (!decoded)
    co_return base::err(describe_http_error("Failed to parse API response", HttpFailure::decode(decoded.error(), url)));
  // Checked before the text, so a partial text is never returned.
  if (decoded->stop_reason == "max_tokens")
    co_return base::err(fmt::format("Response was truncated at the {} token limit", kAnthropicMaxTokens));
  // Turns an answer without text into "no text" rather than an empty string.
  if (decoded->text.empty()) co_return std::optional<std::string>();
  co_return std::optional<std::string>(std::move(decoded->text));
}

}  // namespace

std::string_view project_web_address() { return KVISLA_PROJECT_URL; }

// Translates the transport's error kind into a set of bits, where one failure can have two: a
// timeout is Request and Timeout, and prints as "request, timeout". The address stored is the one
// the caller asked for.
HttpFailure HttpFailure::from(const net::HttpError& error, std::string_view url) {
  using K = net::HttpErrorKind;
  HttpFailure f;
  switch (error.kind) {
    case K::InvalidRequest:
    case K::NotAllowed: f.kinds = Builder; break;
    case K::Connect: f.kinds = Connect | Request; break;
    case K::Timeout:
    case K::Stalled: f.kinds = Request | Timeout; break;
    case K::Cancelled: f.kinds = Request; break;
    case K::TooLarge:
    case K::Stopped: f.kinds = Body; break;
    case K::Redirect: f.kinds = Redirect; break;
    case K::Closed:
    case K::Transport: f.kinds = Request; break;
  }
  f.url = std::string(url);
  // Stored twice because describe_http_error prints the causes when it has them and uses the
  // description only in a failure without an address.
  f.causes.push_back(error.message);
  f.description = error.message;
  return f;
}

HttpFailure HttpFailure::decode(std::string reason, std::string_view url) {
  HttpFailure f;
  f.kinds = Decode;
  f.url = std::string(url);
  // Built before the move below, which leaves reason without its text.
  f.description = "error decoding response body: " + reason;
  f.causes.push_back(std::move(reason));
  return f;
}

// Builds the text and also logs it as an error, so a caller that returns the result need not log
// it again.
std::string describe_http_error(std::string_view context, const HttpFailure& error) {
  // The order of this table is the order of the names in the message: Connect and Request give
  // "connect, request".
  static constexpr std::pair<unsigned, std::string_view> kLabels[] = {
      {HttpFailure::Builder, "builder"}, {HttpFailure::Connect, "connect"}, {HttpFailure::Request, "request"},
      {HttpFailure::Redirect, "redirect"}, {HttpFailure::Timeout, "timeout"}, {HttpFailure::Status, "status"},
      {HttpFailure::Body, "body"},       {HttpFailure::Decode, "decode"},   {HttpFailure::Upgrade, "upgrade"},
  };
  std::string kinds;
  for (const auto& [bit, label] : kLabels) {
    if ((error.kinds & bit) == 0) continue;
    if (!kinds.empty()) kinds += ", ";
    kinds += label;
  }
  if (kinds.empty()) kinds = "unknown";
  const std::string url_part = error.url ? ", url: " + url_for_log(*error.url) : std::string();
  std::string cause_part;
  const bool decode = (error.kinds & HttpFailure::Decode) != 0;
  // Decode failures leave their causes out. With an address the message ends after it, as in
  // "Failed to parse API response (kind: decode, url: ...)"; without one, the description follows
  // instead.
  if (!decode && !error.causes.empty()) {
    cause_part = ": caused by: ";
    for (std::size_t i = 0; i < error.causes.size() && i < kMaxCauses; ++i) {
      if (i > 0) cause_part += " -> ";
      cause_part += error.causes[i];
    }
  } else if (!error.url) {
    cause_part = ": " + error.description;
  }
  std::string out = fmt::format("{} (kind: {}{}){}", context, kinds, url_part, cause_part);
  base::log::error(kLlmTarget, "{}", out);
  return out;
}

// Text that does not parse as an address is replaced as a whole, so whatever was typed into that
// setting does not reach the log.
std::string url_for_log(std::string_view url) {
  if (!net::parse_url(url)) return "<invalid URL>";
  return net::url_for_log(url);
}

// Removes every placeholder in one pass from left to right, then trims the ends. The result is not
// scanned again: "${out${output}put}" becomes "${output}".
std::string strip_output_placeholder(std::string_view prompt) {
  std::string out;
  out.reserve(prompt.size());
  for (std::size_t i = 0; i < prompt.size();) {
    if (prompt.substr(i, kPlaceholder.size()) == kPlaceholder) {
      i += kPlaceholder.size();
    } else {
      out += prompt[i++];
    }
  }
  return std::string(base::unicode::trim(out));
}

// Removes one block, and only at the very start: "<think>a</think>b" gives "b". Text with a space
// before the tag, or with no closing tag, comes back unchanged.
std::string strip_think_block(std::string_view text) {
  if (!text.starts_with(kThinkOpen)) return std::string(text);
  const auto close = text.find(kThinkClose, kThinkOpen.size());
  if (close == std::string_view::npos) return std::string(text);
  return std::string(text.substr(close + kThinkClose.size()));
}

std::string strip_zero_width(std::string_view text) {
  // U+200B..U+200D are E2 80 8B..8D; U+FEFF is EF BB BF.
  std::string out;
  // Removing bytes can only shorten the text, so one reservation is enough.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(rest[k]); };
    // The size is tested first, so a sequence cut off at the end of the text is not read past its
    // last byte.
    if (rest.size() >= 3 && byte(0) == 0xE2 && byte(1) == 0x80) {
      const auto c = static_cast<unsigned char>(rest[2]);
      // Other characters with the same two leading bytes are kept: an en dash, E2 80 93, falls
      // outside 8B..8D.
      if (c >= 0x8B && c <= 0x8D) {
        i += 3;
        continue;
      }
    }
    if (rest.starts_with("\xEF\xBB\xBF")) {
      i += 3;
      continue;
    }
    // Copying single bytes keeps longer characters whole, because E2 and EF are lead bytes and a
    // match cannot begin inside a valid character.
    out += text[i++];
  }
  return out;
}

// Removes all trailing slashes, not just one; a text of slashes alone becomes empty.
std::string trim_trailing_slashes(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url);
}

// Checks the address before a request exists: it must parse, carry no user name or password, and
// use https, or http to the loopback host. A refusal comes back as a Builder failure.
base::Result<net::HttpRequest, HttpFailure> LlmClient::request(std::string method, std::string url,
                                                              base::Nanos total) const {
  // Captures url by reference, so it may only be called before url is moved into the request
  // below.
  const auto refuse = [&](std::string reason) {
    HttpFailure f;
    f.kinds = HttpFailure::Builder;
    f.url = url;
    f.description = reason;
    f.causes.push_back(std::move(reason));
    return base::err(std::move(f));
  };
  const auto parts = net::parse_url(url);
  if (!parts) return refuse("invalid address");
  if (parts->userinfo) return refuse(kvisl::NetPolicyError{kvisl::NetPolicyError::Kind::Credentials, {}}.text());
  if (!net::is_https_or_loopback_http(*parts))
    return refuse(kvisl::NetPolicyError{kvisl::NetPolicyError::Kind::NotHttps, {}}.text());
  net::HttpRequest req;
  req.method = std::move(method);
  req.url = std::move(url);
  // Copied, not moved, so that one client can serve both the first post and the retry.
  req.headers = headers;
  req.connect_timeout = kConnectLimit;
  req.total_timeout = total;
  return req;
}

base::Result<net::HttpClient, std::string> provider_http_client(const base::Clock* clock) {
  net::ClientConfig config;
  config.allow_plain_http = true;  // request() holds plain http to loopback
  config.redirects = net::Redirects::Follow;
  // request() checks only the first address. Because this check holds redirects to the same
  // scheme, host and port, that result also covers the targets followed.
  config.redirect_check = &same_origin_only;
  config.clock = clock;
  return net::HttpClient::build(std::move(config));
}

// Collects the headers that go with each request and pairs them with an HTTP client. An empty key
// adds no credential header, which suits a local server that needs none.
base::Result<LlmClient, std::string> build_llm_request(PostProcessApiFormat api_format, std::string_view api_key,
                                                       const base::Clock* clock) {
  net::HeaderFields headers;
  const std::string site(project_web_address());
  headers.push_back({"content-type", "application/json"});
  headers.push_back({"referer", site});
  headers.push_back({"user-agent", fmt::format("Vimse/1.0 (+{})", site)});
  headers.push_back({"X-Title", "Kvisla"});
  if (!api_key.empty()) {
    if (api_format == PostProcessApiFormat::Anthropic) {
      // The error text names the header but leaves the key out.
      if (!valid_header_value(api_key))
        return base::err(fmt::format("Invalid API key header value: {}", kHeaderParseText));
      headers.push_back({"x-api-key", std::string(api_key), true});
      headers.push_back({"anthropic-version", "2023-06-01"});
    } else {
      std::string bearer = fmt::format("Bearer {}", api_key);
      if (!valid_header_value(bearer))
        return base::err(fmt::format("Invalid authorization header value: {}", kHeaderParseText));
      headers.push_back({"authorization", std::move(bearer), true});
    }
  }
  // A failure here has no address, so the text reads "Failed to build HTTP client (kind: builder):
  // caused by: ..." with the reason at the end.
  auto http = provider_http_client(clock);
  if (!http) {
    HttpFailure f;
    f.kinds = HttpFailure::Builder;
    f.description = http.error();
    f.causes.push_back(http.error());
    return base::err(describe_http_error("Failed to build HTTP client", f));
  }
  return LlmClient{std::move(*http), std::move(headers), clock};
}

// Fills exactly one of the three fields, as providers differ in how reasoning is turned off. The
// address is tested before the id, so it decides when both would match. Lowercasing lets a base
// URL typed with capitals match.
ReasoningFields reasoning_fields_for_provider(const PostProcessProvider& provider) {
  ReasoningFields f;
  if (base::unicode::to_lower(provider.base_url).find(kDeepseekHost) != std::string::npos) {
    base::json::Value thinking = base::json::Value::object();
    thinking.set("type", "disabled");
    f.thinking = std::move(thinking);
  } else if (provider.id == "openrouter") {
    f.reasoning = ReasoningOptions{"none", true};
  } else {
    // Sent without knowing whether the endpoint accepts it; a refusal with 400 or 422 is handled
    // by the retry in chat_task.
    f.reasoning_effort = "none";
  }
  return f;
}

std::string reasoning_skip_key(const PostProcessProvider& provider, std::string_view model) {
  return trim_trailing_slashes(provider.base_url) + "|" + std::string(model);
}

// The answer may be outdated once the lock is released. Two calls can then both send the fields
// and both retry, and the set absorbs the second insert.
bool reasoning_skip_known(const std::string& key) {
  std::lock_guard lock(skip_mutex);
  return skip_keys().contains(key);
}

// Optional parts that are not set are left out of the object altogether, not written as null.
std::string chat_request_body(std::string_view model, const std::optional<std::string>& system_prompt,
                              std::string_view user_content, const std::optional<base::json::Value>& json_schema,
                              const ReasoningFields& reasoning) {
  using base::json::Value;
  const auto message = [](std::string_view role, std::string_view content) {
    Value m = Value::object();
    m.set("role", role);
    m.set("content", content);
    return m;
  };
  Value root = Value::object();
  root.set("model", model);
  Value messages = Value::array();
  if (system_prompt) messages.as_array().push_back(message("system", *system_prompt));
  messages.as_array().push_back(message("user", user_content));
  root.set("messages", std::move(messages));
  // decode_chat parses the body as one JSON document, which a streamed answer would not be.
  root.set("stream", false);
  if (json_schema) {
    Value schema = Value::object();
    schema.set("name", "transcription_output");
    schema.set("strict", true);
    schema.set("schema", *json_schema);
    Value format = Value::object();
    format.set("type", "json_schema");
    format.set("json_schema", std::move(schema));
    root.set("response_format", std::move(format));
  }
  // With an empty ReasoningFields none of the three keys below is written; this is what makes the
  // retry body plain.
  if (reasoning.reasoning_effort) root.set("reasoning_effort", *reasoning.reasoning_effort);
  if (reasoning.reasoning) {
    Value r = Value::object();
    // Effort and exclude are optional on their own; the values set for openrouter give
    // {"effort":"none","exclude":true}.
    if (reasoning.reasoning->effort) r.set("effort", *reasoning.reasoning->effort);
    if (reasoning.reasoning->exclude) r.set("exclude", *reasoning.reasoning->exclude);
    root.set("reasoning", std::move(r));
  }
  if (reasoning.thinking) root.set("thinking", *reasoning.thinking);
  return base::json::to_string(root);
}

// Puts the whole prompt into a single user message. The Messages API requires max_tokens, and the
// truncation error in anthropic_task quotes the same constant.
std::string anthropic_request_body(std::string_view model, std::string_view content) {
  using base::json::Value;
  Value m = Value::object();
  m.set("role", "user");
  m.set("content", content);
  Value root = Value::object();
  root.set("model", model);
  root.set("max_tokens", kAnthropicMaxTokens);
  Value messages = Value::array();
  messages.as_array().push_back(std::move(m));
  root.set("messages", std::move(messages));
  return base::json::to_string(root);
}

// Plain functions in front of the coroutines: g++ 12 destroys a prvalue argument of a coroutine's
// by-value parameter twice, so the arguments reach them as named values.
base::Task<LlmAnswer> send_chat_completion(PostProcessProvider provider, std::string api_key, std::string model,
                                           std::optional<std::string> system_prompt, std::string user_content,
                                           std::optional<base::json::Value> json_schema, bool disable_reasoning,
                                           ChatOptions options) {
  return chat_task(std::move(provider), std::move(api_key), std::move(model), std::move(system_prompt),
                   std::move(user_content), std::move(json_schema), disable_reasoning, options);
}

// Takes no system prompt, schema or reasoning switch, so all instructions to the model must
// already be in content.
base::Task<LlmAnswer> send_anthropic_messages(PostProcessProvider provider, std::string api_key, std::string model,
                                              std::string content, ChatOptions options) {
  return anthropic_task(std::move(provider), std::move(api_key), std::move(model), std::move(content), options);
}

}  // namespace vimse::llm
