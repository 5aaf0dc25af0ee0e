/*
 * Sends one minutes request to the back end and turns whatever comes back into either parsed JSON
 * or an error code. A call checks the request against the built-in prompt and schema, runs the
 * network part as a task while its own thread waits, and then parses the text of the answer. A
 * failed request is reported twice: in full through the shared error slot, and as the coarser code
 * that is returned.
 */
#include "4_product/referat_sky/call.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "4_product/referat_sky/prompt.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"

namespace kvisl::referat::sky {

using kvisl::sky::SkyError;
using Code = RemoteMinutesError::Code;

std::string remote_minutes_reason(const RemoteMinutesError& error) {
  switch (error.code) {
    case Code::ingen_nokkel: return "ingen_nokkel";
    case Code::tidsavbrudd: return "tidsavbrudd";
    case Code::nett: return "nett";
    // The one word that carries a number: status 413 becomes "http_413".
    case Code::http: return fmt::format("http_{}", error.detail);
    case Code::avslag: return "avslag";
    case Code::avkuttet: return "avkuttet";
    case Code::format: return "format";
    case Code::skjema: return "skjema";
    case Code::vakt: return "vakt";
    case Code::for_lang: return "for_lang";
  }
  // Reached with a value outside the enum, so 12 would read "kode_12". With no default in the
  // switch, a compiler that checks coverage can point out a code that was added without a word.
  return fmt::format("kode_{}", static_cast<unsigned>(error.code));
}

RemoteMinutesError remote_minutes_error_of(const SkyError& error) {
  switch (error.kind) {
    // No HTTP reply lies behind this kind or the next; they borrow a status so that the reason
    // word still tells them apart.
    case SkyError::Kind::IngenKonto: return RemoteMinutesError::http_status(401);
    case SkyError::Kind::ForLang: return RemoteMinutesError::http_status(413);
    case SkyError::Kind::Http: return RemoteMinutesError::http_status(error.status);
    case SkyError::Kind::Tidsavbrudd: return RemoteMinutesError::of(Code::tidsavbrudd);
    case SkyError::Kind::Nett:
    case SkyError::Kind::Adresse: return RemoteMinutesError::of(Code::nett);
    case SkyError::Kind::Format: return RemoteMinutesError::of(Code::format);
  }
  // A refusal kind the back end adds later.
  return RemoteMinutesError::http_status(429);
}

namespace detail {
void require_outside_runtime() {
  // Throws instead of returning an error, because this is a mistake in the calling code: if all
  // workers waited like this, no thread would be left to run the request.
  if (base::detail::current_runtime() != nullptr)
    throw std::logic_error("a remote minutes call waits for its request and must not run on the task runtime");
}
}  // namespace detail

CloudMinutesCall::CloudMinutesCall(kvisl::sky::SkyClient client, SkyErrorSlot& error_slot, std::string meeting_id,
                                   base::Runtime& runtime)
    : client_(std::move(client)),
      error_slot_(&error_slot),
      meeting_id_(std::move(meeting_id)),
      runtime_(&runtime) {}

RemoteMinutesResult CloudMinutesCall::call(const RemoteMinutesRequest& request) {
  // The back end answers with its own prompt, so another one here could not be honoured.
  if (request.system_prompt != remote_minutes_system_prompt() || request.schema != remote_minutes_schema())
    return base::err(RemoteMinutesError::of(Code::format));
  detail::require_outside_runtime();

  // The request only borrows its text, so the task is given its own copy of the user message.
  auto task = kvisl::sky::sky_minutes_request(client_, meeting_id_, std::string(request.user_message));
  // Two results are nested here: the outer tells whether the task finished, the inner what the
  // back end answered.
  auto joined = runtime_->spawn(std::move(task)).wait();
  // The request task itself failed: the network layer threw, which counts as a network fault.
  base::Result<kvisl::sky::SkyMinutes, SkyError> answer =
      joined ? std::move(*joined) : base::Result<kvisl::sky::SkyMinutes, SkyError>(
                                        base::err(SkyError::of(SkyError::Kind::Nett)));
  // The slot is written before returning, so the job finds the details as soon as it sees the
  // failure. The format errors above and below leave the slot as it was, and so does a success.
  if (!answer) {
    *error_slot_->lock() = answer.error();
    return base::err(remote_minutes_error_of(answer.error()));
  }

  if (answer->prompt != short_prompt_fingerprint()) base::log::warn(kLeverandorLogTarget, "referat: prompt_sha ulik");
  // Repeats are kept so that the answer's reader refuses them as a schema fault.
  auto minutes = base::json::parse(answer->referat, base::json::RepeatedKeys::Keep);
  if (!minutes) return base::err(RemoteMinutesError::of(Code::format));
  return RemoteMinutesAnswer{std::move(*minutes), answer->inn, answer->ut};
}

std::unique_ptr<RemoteMinutesCall> cloud_minutes_call(kvisl::sky::SkyClient client, SkyErrorSlot& error_slot,
                                                      std::string meeting_id) {
  return std::make_unique<CloudMinutesCall>(std::move(client), error_slot, std::move(meeting_id),
                                            base::shared_runtime());
}

}  // namespace kvisl::referat::sky
