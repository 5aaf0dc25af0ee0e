/*
 * Runs argument lists through parse_command_line and compares either the whole CliArgs or the exit
 * it returns, with its code, stream and exact text. The tables hold one command line per row, and
 * argv_of puts the program path in front as a real start would. Two tests go past the parsing
 * itself: one gives parse_cli_args a hand-filled set of matches, the other asks is_one_shot about
 * parsed results. The error and help texts are pinned closely, so a change of wording in the
 * parser shows up here.
 */
#include "8_startup/startup/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vimse::CliArgs;
using vimse::parse_command_line;

// The path matters to the output: the usage line shows its last part, so this one gives "Usage:
// kvisla [OPTIONS]".
std::vector<std::string> argv_of(std::vector<std::string> args) {
  args.insert(args.begin(), "/opt/kvisla/bin/kvisla");
  return args;
}

TEST(CliParse, ArgumentsFillTheirFields) {
  struct Case {
    std::vector<std::string> args;
    CliArgs expected;
  };
  // Starts from a default CliArgs and changes just the fields a row names. As the whole struct is
  // compared, a row also fails when an argument touches a field it should leave alone.
  const auto with = [](auto fn) {
    CliArgs a;
    fn(a);
    return a;
  };
  const std::vector<Case> cases = {
      {{}, CliArgs{}},
      {{"--start-hidden", "--no-tray", "--login-item", "--debug"}, with([](CliArgs& a) {
         a.start_hidden = a.no_tray = a.login_item = a.debug = true;
       })},
      {{"--toggle-transcription", "--toggle-post-process", "--cancel"}, with([](CliArgs& a) {
         a.toggle_transcription = a.toggle_post_process = a.cancel = true;
       })},
      // The short form, the long form with a separate value and joined with '=' are the same.
      {{"-f", "a b.wav"}, with([](CliArgs& a) { a.transcribe_file = "a b.wav"; })},
      {{"--transcribe-file", "a b.wav"}, with([](CliArgs& a) { a.transcribe_file = "a b.wav"; })},
      {{"--transcribe-file=a b.wav"}, with([](CliArgs& a) { a.transcribe_file = "a b.wav"; })},
      {{"-fa.wav"}, with([](CliArgs& a) { a.transcribe_file = "a.wav"; })},
      {{"-f", "x.wav", "--model", "nb-large", "--device-index", "+3", "--repeat", "0", "--json", "--speed-test",
        "--speed-pace", "1.5e0", "--marks-model", "nb-whisper-medium-q5_0", "--debug-pieces", "--no-dictionary"},
       with([](CliArgs& a) {
         a.transcribe_file = "x.wav";
         a.model = "nb-large";
         // A leading plus sign is accepted in a whole number, so "+3" becomes 3; a minus sign is
         // refused, as the error rows show.
         a.device_index = 3;
         // Zero passes, as the parser sets no lower limit above it.
         a.repeat = 0;
         a.json = a.speed_test = a.debug_pieces = a.no_dictionary = true;
         // Exponent form is read as well: "1.5e0" is 1.5.
         a.speed_pace = 1.5;
         a.marks_model = "nb-whisper-medium-q5_0";
       })},
      {{"--repeat=18446744073709551615", "--dictionary", "d.json", "--model="}, with([](CliArgs& a) {
         // The largest value that fits in 64 bits. One more, 18446744073709551616, is tried with
         // --device-index among the errors and is too large.
         a.repeat = UINT64_MAX;
         a.dictionary = "d.json";
         // "--model=" gives an empty text, which differs from the option being absent.
         // "--transcribe-file=" is refused instead, as a missing value.
         a.model = "";
       })},
      {{"--speed-pace", "-0.5", "--speed-test", "-f", "-"}, with([](CliArgs& a) {
         // A negative number is taken as the value although it starts with a dash, and "-" alone
         // is a value for -f too. A word such as "--json" in the same place counts as the next
         // switch, leaving the option without its value.
         a.speed_pace = -0.5;
         a.speed_test = true;
         a.transcribe_file = "-";
       })},
      {{"--meeting-notes", "m.wav", "--meeting-names", "n.json", "--meeting-out", "out/p"}, with([](CliArgs& a) {
         a.meeting_notes = "m.wav";
         a.meeting_names = "n.json";
         // Needs no other option: the last row gives --meeting-out alone, followed by a "--" with
         // nothing after it, which is accepted.
         a.meeting_out = "out/p";
       })},
      {{"--meeting-text", "s.txt", "--list-devices", "--list-models"}, with([](CliArgs& a) {
         a.meeting_text = "s.txt";
         a.list_devices = a.list_models = true;
       })},
      {{"--mcp", "--mcp-data", "/srv/data", "--debug"}, with([](CliArgs& a) {
         a.mcp = a.debug = true;
         a.mcp_data = "/srv/data";
       })},
      {{"--meeting-out", "p", "--"}, with([](CliArgs& a) { a.meeting_out = "p"; })},
  };
  for (const auto& c : cases) {
    auto parsed = parse_command_line(argv_of(c.args));
    // The first row has no arguments, so args[0] may be read only after the check for empty.
    ASSERT_TRUE(parsed.has_value()) << (c.args.empty() ? "" : c.args[0]) << ": " << parsed.error().text;
    EXPECT_EQ(*parsed, c.expected) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(CliParse, ErrorsGoToStandardErrorWithCodeTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the first line, after "error: "
  };
  // Messages name an option by its long form and placeholder even when -f was typed, and an
  // unknown switch loses its "=value". For a conflict the option given first is named first, hence
  // the two rows with --dictionary. A missing requirement names the direct one: --speed-pace alone
  // asks for --speed-test and says nothing of a file.
  const std::vector<Case> cases = {
      {{"--bogus"}, "unexpected argument '--bogus' found"},
      {{"--bogus=1"}, "unexpected argument '--bogus' found"},
      {{"--version"}, "unexpected argument '--version' found"},
      {{"--cpu-only"}, "unexpected argument '--cpu-only' found"},
      {{"--debug", "--transcribe-worker"}, "unexpected argument '--transcribe-worker' found"},
      {{"--Transcribe-Worker"}, "unexpected argument '--Transcribe-Worker' found"},
      {{"--transcribe-worker=1"}, "unexpected argument '--transcribe-worker' found"},
      {{"-transcribe-worker"}, "unexpected argument '-transcribe-worker' found"},
      {{"recording.wav"}, "unexpected argument 'recording.wav' found"},
      {{"--", "x"}, "unexpected argument 'x' found"},
      {{"--model", "a", "--model", "a"}, "the argument '--model <MODEL>' cannot be used multiple times"},
      {{"--debug", "--debug"}, "the argument '--debug' cannot be used multiple times"},
      {{"-f", "a.wav", "--transcribe-file", "b.wav"}, "the argument '--transcribe-file <WAV>' cannot be used multiple times"},
      {{"--model"}, "a value is required for '--model <MODEL>' but none was supplied"},
      {{"--model", "--json"}, "a value is required for '--model <MODEL>' but none was supplied"},
      {{"--transcribe-file="}, "a value is required for '--transcribe-file <WAV>' but none was supplied"},
      {{"--json=true"}, "unexpected value 'true' for '--json' found; no more were expected"},
      {{"--repeat", "-1"}, "invalid value '-1' for '--repeat <N>': invalid digit found in string"},
      {{"--repeat", "1.5"}, "invalid value '1.5' for '--repeat <N>': invalid digit found in string"},
      {{"--repeat", " 1"}, "invalid value ' 1' for '--repeat <N>': invalid digit found in string"},
      {{"--repeat="}, "invalid value '' for '--repeat <N>': cannot parse integer from empty string"},
      {{"--device-index", "18446744073709551616"},
       "invalid value '18446744073709551616' for '--device-index <N>': number too large to fit in target type"},
      {{"--speed-test", "-f", "a.wav", "--speed-pace", "fast"}, "invalid value 'fast' for '--speed-pace <X>': invalid float literal"},
      {{"--dictionary", "d.json", "--no-dictionary"}, "the argument '--dictionary <JSON>' cannot be used with '--no-dictionary'"},
      {{"--no-dictionary", "--dictionary", "d.json"}, "the argument '--no-dictionary' cannot be used with '--dictionary <JSON>'"},
      {{"--meeting-text", "t", "--meeting-notes", "m"}, "the argument '--meeting-text <TXT>' cannot be used with '--meeting-notes <WAV>'"},
      {{"--speed-pace", "1"}, "the following required arguments were not provided:\n  --speed-test"},
      {{"--speed-test", "--debug-pieces"}, "the following required arguments were not provided:\n  --transcribe-file <WAV>"},
      {{"--marks-model", "m"}, "the following required arguments were not provided:\n  --transcribe-file <WAV>"},
      {{"--mcp-data", "/d"}, "the following required arguments were not provided:\n  --mcp"},
      {{"--mcp", "--speed-pace", "2"}, "the following required arguments were not provided:\n  --speed-test"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_command_line(argv_of(c.args));
    // Every row here has at least one argument, which is what lets args[0] be read without a
    // check; a row with none would break that.
    ASSERT_FALSE(parsed.has_value()) << c.args[0];
    const auto& exit = parsed.error();
    EXPECT_EQ(exit.code, 2) << c.args[0];
    EXPECT_EQ(exit.stream, vimse::cli::Exit::Stream::Stderr);
    // The frame around the message is the same for all errors, so a new usage line or closing hint
    // fails every row at once.
    EXPECT_EQ(exit.text, "error: " + c.message + "\n\nUsage: kvisla [OPTIONS]\n\nFor more information, try '--help'.\n");
  }
}

TEST(CliParse, HelpGoesToStandardOutputWithCodeZero) {
  // In the last list --help comes before an unknown switch that would give code 2 by itself, and
  // help still wins.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}, {"--debug", "--help", "--bogus"}}) {
    auto parsed = parse_command_line(argv_of(args));
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().code, 0);
    EXPECT_EQ(parsed.error().stream, vimse::cli::Exit::Stream::Stdout);
  }
  // Another program name shows that the usage line follows the path it was started with and is not
  // a fixed text.
  const std::string help = parse_command_line({"/usr/bin/kvisla-dev", "--help"}).error().text;
  EXPECT_TRUE(help.starts_with("Kvisla \u2013 tale til tekst\n\nUsage: kvisla-dev [OPTIONS]\n\nOptions:\n")) << help;
  // The line breaks in the searched text pin the indentation: six spaces before a switch without a
  // short form, the width that "  -f, " takes up, and ten before its description.
  EXPECT_NE(help.find("\n      --start-hidden\n          Start with the main window hidden\n"), std::string::npos);
  EXPECT_NE(help.find("\n  -f, --transcribe-file <WAV>\n          Transcribe this WAV (16 kHz mono) headlessly"), std::string::npos);
  for (const char* shown : {"--model <MODEL>", "--device-index <N>", "--repeat <N>", "--dictionary <JSON>",
                           "--speed-pace <X>", "--marks-model <MODEL>", "--meeting-notes <WAV>", "--meeting-text <TXT>",
                           "--meeting-names <JSON>", "--meeting-out <PREFIX>", "--mcp-data <DIR>", "--mcp\n"})
    EXPECT_NE(help.find(shown), std::string::npos) << shown;
  // --login-item is accepted by the parser, as the first table shows, but is left out of the help.
  // --version is unknown to both.
  EXPECT_EQ(help.find("login-item"), std::string::npos);
  EXPECT_EQ(help.find("--version"), std::string::npos);
  EXPECT_TRUE(help.ends_with("  -h, --help\n          Print help\n"));
  // Switches in the record's order; no help line runs past 100 columns.
  EXPECT_LT(help.find("--start-hidden"), help.find("--no-tray"));
  EXPECT_LT(help.find("--meeting-out"), help.find("--mcp "));
  std::size_t start = 0;
  // Walks the text line by line. The last line must end in a line break too, as checked above:
  // without one, find gives npos, and npos + 1 is 0, the start of the text again.
  while (start < help.size()) {
    std::size_t end = help.find('\n', start);
    std::string_view line(help.data() + start, end - start);
    // Ten spaces mark a description line; the lines that name the switches are not measured.
    if (line.starts_with("          ")) {
      std::size_t chars = 0;
      // Counts characters, not bytes: in UTF-8 each byte after the first of a character has the
      // form 10xxxxxx and is skipped, so "ø", two bytes, counts once. The indentation is part of
      // the 100.
      for (unsigned char c : line) chars += (c & 0xC0) != 0x80;
      EXPECT_LE(chars, 100u) << line;
    }
    start = end + 1;
  }
}

TEST(CliParse, ReaderReportsAFlagMissingFromTheMatches) {
  vimse::cli::Matches matches;
  // Just one switch is filled in. An absent switch is expected to be present as "false", so the
  // reader stops at the next one it lacks and names the field, no_tray, rather than --no-tray.
  matches.set("start_hidden", "false");
  auto args = vimse::parse_cli_args(matches);
  ASSERT_FALSE(args.has_value());
  EXPECT_EQ(args.error(), "the following required argument was not provided: no_tray");
}

TEST(CliParse, OneShotStartsAreTheToolSwitchesOnly) {
  const auto one_shot = [](std::vector<std::string> args) {
    return vimse::is_one_shot(parse_command_line(argv_of(std::move(args))).value());
  };
  EXPECT_TRUE(one_shot({"-f", "a.wav"}));
  EXPECT_TRUE(one_shot({"--meeting-notes", "a.wav"}));
  EXPECT_TRUE(one_shot({"--meeting-text", "a.txt"}));
  EXPECT_TRUE(one_shot({"--list-devices"}));
  EXPECT_TRUE(one_shot({"--list-models"}));
  EXPECT_FALSE(one_shot({}));
  // Options that go with a tool run don't make a start one-shot, even several together; one of the
  // switches above has to be there.
  EXPECT_FALSE(one_shot({"--model", "m", "--device-index", "1", "--meeting-out", "p", "--json"}));
}

}  // namespace
