#pragma once
// The one request of the remote minutes: what crosses the remote minutes call (the request, the
// parsed answer, the error codes with their reason words) and the call that goes through the
// product's back end.
//
// A call blocks its thread until it has a result while the request runs as a task on the task
// runtime; it must not be made from a thread of that runtime, which it would hold up.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "4_product/sky/client.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"

namespace base {
class Runtime;
}

namespace kvisl::referat::sky {

inline constexpr std::string_view kLeverandorLogTarget = "vimse_app_lib::kvisl::mote::referat::sky::leverandor";

// Borrowed for the duration of one call.
struct RemoteMinutesRequest {
  std::string_view system_prompt;
  std::string_view user_message;
  std::string_view schema;
  std::uint32_t answer_budget = 0;  // the most tokens the model may write
};

struct RemoteMinutesAnswer {
  base::json::Value answer;  // already parsed from the model's text
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
};

struct RemoteMinutesError {
  // 0 to 6 come from the calls, 7 to 9 from the remote route itself.
  enum class Code : std::uint16_t {
    ingen_nokkel = 0,
    tidsavbrudd = 1,
    nett = 2,
    http = 3,
    avslag = 4,
    avkuttet = 5,
    format = 6,
    skjema = 7,
    vakt = 8,
    for_lang = 9,
  };
  Code code = Code::format;
  std::uint16_t detail = 0;  // the HTTP status with `http`; meaningless with the others

  static RemoteMinutesError of(Code code) { return RemoteMinutesError{code, 0}; }
  static RemoteMinutesError http_status(std::uint16_t status) { return RemoteMinutesError{Code::http, status}; }
  friend bool operator==(const RemoteMinutesError&, const RemoteMinutesError&) = default;
};

// The word the meeting job reports: "ingen_nokkel", ..., "http_" and the status, ..., "for_lang".
std::string remote_minutes_reason(const RemoteMinutesError& error);

using RemoteMinutesResult = base::Result<RemoteMinutesAnswer, RemoteMinutesError>;

// A remote minutes call: one request in, the parsed answer or an error out. Blocks the calling
// thread; called at most once per meeting.
class RemoteMinutesCall {
 public:
  virtual ~RemoteMinutesCall() = default;
  virtual RemoteMinutesResult call(const RemoteMinutesRequest& request) = 0;
};

// The last cloud error of a back-end call, shared with the meeting job, which reads it after a
// failed run to tell the user why the back end made no minutes.
using SkyErrorSlot = base::PoisonMutex<std::optional<kvisl::sky::SkyError>>;

// What a failed cloud request becomes: a refusal by the back end 3 with its status (401 without
// an account, 413 for a request too long), a time-out 1, the network or a refused address 2, an
// answer of the wrong form 6.
RemoteMinutesError remote_minutes_error_of(const kvisl::sky::SkyError& error);

// The call through the back end's minutes route. The back end keeps its own copy of the prompt
// and schema, so only requests that carry exactly the built-in ones are taken (else 6, nothing
// sent), and only the user message and the meeting's id go out; the answer budget is the back
// end's own. A back-end prompt fingerprint other than ours is logged, and the answer still used.
class CloudMinutesCall final : public RemoteMinutesCall {
 public:
  // The slot is the meeting job's and must outlive the call object (which lives for one run).
  // `runtime`: where the request runs (the shared one in the application; tests give one on a
  // manual clock).
  CloudMinutesCall(kvisl::sky::SkyClient client, SkyErrorSlot& error_slot, std::string meeting_id,
                   base::Runtime& runtime);
  RemoteMinutesResult call(const RemoteMinutesRequest& request) override;

 private:
  kvisl::sky::SkyClient client_;
  SkyErrorSlot* error_slot_;
  std::string meeting_id_;
  base::Runtime* runtime_;
};

// The back-end call of one meeting on the shared runtime.
std::unique_ptr<RemoteMinutesCall> cloud_minutes_call(kvisl::sky::SkyClient client, SkyErrorSlot& error_slot,
                                                      std::string meeting_id);

namespace detail {
// Waiting for a task from a thread of the task runtime would hold one of its workers: a fault in
// the program.
void require_outside_runtime();
}  // namespace detail

}  // namespace kvisl::referat::sky
