#pragma once
// The one-shot meeting tool: the meeting path without a window, from a 16 kHz mono recording
// (transcript, name correction, minutes) or from a file of transcript lines (minutes alone), with
// one line of numbers on standard output and, when asked, the transcript, the minutes record and
// the minutes as Markdown in files beside a prefix.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "2_tools/referat/name_list.hpp"
#include "2_tools/referat/record.hpp"
#include "2_tools/referat/transcript.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// The tool's four switches as the command line gave them.
struct MeetingCliArgs {
  std::optional<std::filesystem::path> notes;  // --meeting-notes: the recording
  std::optional<std::filesystem::path> text;   // --meeting-text: transcript lines
  std::optional<std::filesystem::path> names;  // --meeting-names: the name list
  std::optional<std::filesystem::path> out;    // --meeting-out: the prefix of the files
};

// The tool's two streams; each text is written whole.
struct MeetingCliOutput {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

// The printed numbers; the recording's own are absent for a text file.
struct MeetingNumbers {
  double audio_s = 0;
  std::uint64_t beslutninger = 0;
  std::optional<double> decode_s;
  std::uint64_t kall = 0;
  std::uint64_t kall_feil = 0;
  std::optional<std::string> model;
  std::optional<std::uint64_t> names_fixed;
  std::uint64_t oppgaver = 0;
  std::uint64_t poeng = 0;
  double referat_min_per_hour = 0;
  double referat_s = 0;
  std::optional<std::uint64_t> retries;
  std::uint64_t segments = 0;
  std::optional<double> tale_min_per_hour;
  std::optional<double> tale_s;
  std::optional<std::uint64_t> windows;
};

// The name list of a file's text: an object or an array of up to six values; surrounding white
// space only.
base::Result<referat::Navneliste, std::string> parse_name_list(std::string_view text);

// The meeting's length by the tag of its last line: the part after the last ':' in seconds and
// the one before it in minutes (12:05 is 725; 1:02:03 is 123); 0 without lines or a tag.
double text_audio_seconds(const std::vector<referat::TranscriptSegment>& segments);

// One decimal, halves away from zero; not finite stays as it is (written as null).
double one_decimal(double x);

// The numbers as a JSON object, keys in byte order, seconds and rates with one decimal.
base::json::Value numbers_json(const MeetingNumbers& numbers);
// PREFIX.json: {referat, tall}, every object's keys in byte order, two-space indent, no final line
// break.
std::string meeting_out_json(const referat::Referat& minutes, const MeetingNumbers& numbers);
// PREFIX.md.
std::string meeting_out_markdown(const referat::Referat& minutes, std::string_view prefix);

// The tool; its exit code: 0 done, 1 a failure while working or a run the application's exit
// (a signal) stopped, 2 bad input. The product handle
// must be stored, so that the minutes model is found in the data folder.
int run_meeting_cli(shell::App& app, const MeetingCliArgs& args, const MeetingCliOutput& output);

}  // namespace kvisl::mote
