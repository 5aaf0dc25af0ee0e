#pragma once
// An in-process remote minutes call: answers with a fixture answer (given as JSON text or a value)
// or an error, and keeps every request it was given.
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "4_product/referat_sky/call.hpp"

namespace kvisl::referat::sky::testing {

struct SeenRequest {
  std::string system_prompt;
  std::string user_message;
  std::string schema;
  std::uint32_t answer_budget = 0;
};

class FixtureCall final : public RemoteMinutesCall {
 public:
  explicit FixtureCall(std::string answer_json, std::uint64_t in = 0, std::uint64_t out = 0)
      : in_(in), out_(out) {
    // Repeated keys stay in the value, as a value handed over directly may hold them.
    auto parsed = base::json::parse(answer_json, base::json::RepeatedKeys::Keep);
    if (parsed) answer_ = std::move(*parsed);
  }
  explicit FixtureCall(RemoteMinutesError error) : error_(error) {}

  RemoteMinutesResult call(const RemoteMinutesRequest& request) override {
    seen.push_back(SeenRequest{std::string(request.system_prompt), std::string(request.user_message),
                               std::string(request.schema), request.answer_budget});
    if (error_) return base::err(*error_);
    return RemoteMinutesAnswer{answer_, in_, out_};
  }

  std::vector<SeenRequest> seen;

 private:
  base::json::Value answer_;
  std::optional<RemoteMinutesError> error_;
  std::uint64_t in_ = 0;
  std::uint64_t out_ = 0;
};

}  // namespace kvisl::referat::sky::testing
