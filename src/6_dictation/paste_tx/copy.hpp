#pragma once
// A transcript left on the clipboard instead of pasted, with the pill's notice. Copies of
// dictations that overlap are joined while nobody else wrote the clipboard in between.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace shell {
class App;
}

namespace vimse::paste_tx {

// The clipboard's error when the write failed; the failure notice is then shown, or left pending
// while a newer dictation than `dictation_id` (`newest`, the newest now) has the pill.
base::Result<void, std::string> copy_transcript(shell::App& app, std::uint64_t dictation_id, std::uint64_t newest,
                                                std::string_view text);

// The copy itself, for a take given the newest dictation's id and whether the pill shows one:
// the clipboard's result and the notice to show now (0 copied, 1 failed, 2 none).
struct CopyOutcome {
  base::Result<void, std::string> written;
  int notice = 2;
};
CopyOutcome copy_joined(std::uint64_t dictation_id, std::string_view text, std::uint64_t newest, bool pill_showing);

}  // namespace vimse::paste_tx
