#pragma once
// The one-shot tool steps after the listings: the run's dictionary, the punctuation partner and
// the piece records, then the speed test, the meeting tool or the WAV transcription with its
// timing line.
#include <filesystem>
#include <functional>
#include <memory>

#include "8_startup/startup/cli.hpp"
#include "8_startup/startup/one_shot.hpp"

namespace vimse {

class TranscriptionManager;

// The speed test on a WAV file; its exit code.
using SpeedTestTool = std::function<int(const CliArgs&, const std::filesystem::path& wav, ToolOutput&)>;

// The meeting tool (--meeting-notes or --meeting-text); its exit code.
using MeetingTool = std::function<int(const CliArgs&, ToolOutput&)>;

// The steps in their order over the registered transcription manager; the tool's exit code.
int run_transcription_tool(const std::shared_ptr<TranscriptionManager>& manager, const CliArgs& cli,
                           ToolOutput& output, const SpeedTestTool& speed_test, const MeetingTool& meeting_tool);

}  // namespace vimse
