#pragma once
// The command line of the executable: every switch, the record a successful parse produces, and a
// small parser whose help and error texts follow the usual long-option conventions (help on
// standard output with exit code 0, errors on standard error with exit code 2).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace vimse {

struct CliArgs {
  bool start_hidden = false;
  bool no_tray = false;
  bool login_item = false;
  bool toggle_transcription = false;
  bool toggle_post_process = false;
  bool cancel = false;
  bool debug = false;
  std::optional<std::filesystem::path> transcribe_file;
  std::optional<std::string> model;
  std::optional<std::uint64_t> device_index;
  bool list_devices = false;
  bool list_models = false;
  std::optional<std::uint64_t> repeat;
  bool json = false;
  std::optional<std::filesystem::path> dictionary;
  bool no_dictionary = false;
  bool speed_test = false;
  std::optional<double> speed_pace;
  std::optional<std::string> marks_model;
  bool debug_pieces = false;
  std::optional<std::filesystem::path> meeting_notes;
  std::optional<std::filesystem::path> meeting_text;
  std::optional<std::filesystem::path> meeting_names;
  std::optional<std::filesystem::path> meeting_out;
  bool mcp = false;
  std::optional<std::filesystem::path> mcp_data;

  bool operator==(const CliArgs&) const = default;
};

// A start that runs a one-shot tool instead of the desktop application.
bool is_one_shot(const CliArgs& args);

namespace cli {

enum class ValueKind { Flag, Path, Text, Unsigned, Float };

struct ArgDef {
  std::string id;  // the CliArgs field it fills
  std::string long_name;
  char short_name = 0;
  ValueKind kind = ValueKind::Flag;
  std::string value_name;  // shown as <NAME>; empty for a flag
  std::string help;
  bool hidden = false;
  std::vector<std::string> conflicts_with;  // ids
  std::vector<std::string> requires_;       // ids
};

// What the parser found for one switch: a flag always has a value ("true" or "false"); a valued
// switch has one only when it was given.
struct Match {
  std::string id;
  std::optional<std::string> value;
};

class Matches {
 public:
  void set(std::string id, std::optional<std::string> value);
  // nullptr when the parser has no entry for the id.
  const Match* find(std::string_view id) const;
  // Moves the value out; nullopt when absent.
  std::optional<std::string> take(std::string_view id);

 private:
  std::vector<Match> entries_;
};

// N: an optional '+' and decimal digits, 0 to 2^64-1. The error names the fault ("invalid digit
// found in string", "number too large to fit in target type", "cannot parse integer from empty
// string").
base::Result<std::uint64_t, std::string> parse_unsigned(std::string_view text);
// X: [+-] digits [. digits] [(e|E) [+-] digits], with a digit before or after the point.
base::Result<double, std::string> parse_float(std::string_view text);

// Help or a parse error, fully rendered, with the stream and exit code it belongs to.
struct Exit {
  enum class Stream { Stdout, Stderr };
  Stream stream = Stream::Stderr;
  int code = 2;
  std::string text;
};

class Command {
 public:
  explicit Command(std::string name) : name_(std::move(name)) {}

  Command& about(std::string text);
  Command& arg(ArgDef def);
  // The program name shown in the usage line; the command name when never set.
  Command& bin_name(std::string name);

  const std::string& name() const { return name_; }
  const std::vector<ArgDef>& args() const { return args_; }
  const ArgDef* find(std::string_view id) const;

  std::string render_help() const;
  std::string usage() const;
  // "error: <message>", a blank line, the usage line, and the pointer to --help.
  std::string render_error(std::string_view message) const;

  // args excludes the program path.
  base::Result<Matches, Exit> try_get_matches(const std::vector<std::string>& args) const;

 private:
  std::string name_;
  std::string about_;
  std::string bin_name_;
  std::vector<ArgDef> args_;
};

}  // namespace cli

// Adds every switch, rule and the about line to the bare command.
cli::Command build_cli_command(cli::Command command);

// Reads the parser's matches into the record; fails with "the following required argument was
// not provided: <field>" when a flag has no value in the matches.
base::Result<CliArgs, std::string> parse_cli_args(cli::Matches& matches);

// The whole parse for the entry: argv includes the program path at 0. The error side carries the
// help or the error text to print and the exit code.
base::Result<CliArgs, cli::Exit> parse_command_line(const std::vector<std::string>& argv);

}  // namespace vimse
