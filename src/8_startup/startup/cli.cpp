/*
 * Turns the argument vector into a CliArgs in two passes. Command::try_get_matches checks the raw
 * strings against the table that build_cli_command fills and returns a Matches of text values;
 * parse_cli_args then converts that text into typed fields, taking the values out as it goes. Both
 * passes read numbers with the same two functions, so a number the first accepts cannot fail in
 * the second. Help and errors come back as an Exit with its stream, code and text; nothing here
 * prints or ends the process.
 */
#include "8_startup/startup/cli.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/core.h>

#include "base/decimal.hpp"
#include "base/unicode.hpp"

namespace vimse {

// --speed-test needs no test of its own because it requires --transcribe-file; --mcp alone does
// not count as one-shot here.
bool is_one_shot(const CliArgs& args) {
  return args.transcribe_file || args.meeting_notes || args.meeting_text || args.list_devices || args.list_models;
}

namespace cli {

namespace {

// Counted in characters with the indent included, so a help line holds at most 90 characters of
// text.
constexpr std::size_t kHelpWidth = 100;
constexpr std::string_view kHelpIndent = "          ";

// Display form used in messages: the long name with its value name.
std::string arg_display(const ArgDef& def) {
  // For device_index this gives "--device-index <N>"; a flag has no value name to show.
  std::string out = "--" + def.long_name;
  if (def.kind != ValueKind::Flag) out += " <" + def.value_name + ">";
  return out;
}

// Greedy word wrap of one paragraph, counting characters, each line after the indent.
void append_wrapped(std::string& out, std::string_view text, std::string_view indent, std::size_t width) {
  // An indent as wide as the width would make the unsigned subtraction wrap round or leave no
  // room, so one character is the least.
  const std::size_t avail = width > indent.size() ? width - indent.size() : 1;
  std::size_t line_len = 0;
  bool line_open = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(pos, end - pos);
    pos = end + 1;
    // Runs of spaces give empty words; skipping them leaves one space between words.
    if (word.empty()) continue;
    const std::size_t n = base::unicode::char_count(word);
    // The 1 is the joining space: with 90 available and 85 used, a 4-character word still fits and
    // a 5-character one starts a new line. A word longer than the line is never split; it gets a
    // line to itself.
    if (line_open && line_len + 1 + n > avail) {
      out += '\n';
      line_open = false;
    }
    if (!line_open) {
      out += indent;
      out += word;
      line_len = n;
      line_open = true;
    } else {
      out += ' ';
      out += word;
      line_len += 1 + n;
    }
  }
  // Empty text opens no line, so it adds nothing, not even a line break.
  if (line_open) out += '\n';
}

}  // namespace

// Empty input is caught first to get its own message; any error from the decimal reader other than
// TooLarge is reported as an invalid digit.
base::Result<std::uint64_t, std::string> parse_unsigned(std::string_view text) {
  if (text.empty()) return base::err(std::string("cannot parse integer from empty string"));
  auto value = base::parse_decimal_u64(text);
  if (value) return *value;
  if (value.error() == base::DecimalError::TooLarge)
    return base::err(std::string("number too large to fit in target type"));
  return base::err(std::string("invalid digit found in string"));
}

// Checks the whole text by hand before strtod sees it, because strtod would also take leading
// spaces, "inf", "nan" and hexadecimal, and would silently stop at trailing characters.
base::Result<double, std::string> parse_float(std::string_view text) {
  if (text.empty()) return base::err(std::string("cannot parse float from empty string"));
  const auto bad = [] { return base::err(std::string("invalid float literal")); };
  std::size_t i = 0;
  // Moves the shared position i past a run of digits and returns how many there were, so that a
  // caller can tell when there were none.
  const auto digits = [&] {
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on both sides of the point are counted together: "5." and ".5" pass, while "." and "-"
  // fail.
  if (mantissa == 0) return bad();
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent needs a digit of its own: "1e-3" passes, "1e" and "1e+" do not.
    if (digits() == 0) return bad();
  }
  if (i != text.size()) return bad();
  // strtod reads up to a terminating null, which a string_view need not have.
  const std::string copy(text);
  // Out of range gives infinity or zero, as the usual float reading does; never an error.
  return std::strtod(copy.c_str(), nullptr);
}

namespace {

// A value given as the next argument may not look like a switch; "-" alone and negative numbers
// are values.
bool looks_like_value(std::string_view arg) {
  // An empty argument counts as a value here; try_get_matches then refuses it for paths, and the
  // number parsers refuse it for numbers.
  if (arg.empty() || arg.front() != '-' || arg == "-") return true;
  if (arg.size() >= 2 && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.')) return true;
  return false;
}

}  // namespace

// Overwrites an existing entry in place, so an id occurs at most once and find and take can stop
// at the first hit.
void Matches::set(std::string id, std::optional<std::string> value) {
  for (auto& e : entries_) {
    if (e.id == id) {
      e.value = std::move(value);
      return;
    }
  }
  entries_.push_back({std::move(id), std::move(value)});
}

// The pointer leads into entries_, so do not keep it across a set that may add an entry.
const Match* Matches::find(std::string_view id) const {
  for (const auto& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

// Moves the value out but leaves the entry, now without a value, so a second take of the same id
// gives nothing. An unknown id and an argument that was not given look the same to the caller.
std::optional<std::string> Matches::take(std::string_view id) {
  for (auto& e : entries_) {
    if (e.id == id) {
      std::optional<std::string> out = std::move(e.value);
      e.value.reset();
      return out;
    }
  }
  return std::nullopt;
}

Command& Command::about(std::string text) {
  about_ = std::move(text);
  return *this;
}

// The order of these calls is the order in which the help lists the arguments.
Command& Command::arg(ArgDef def) {
  args_.push_back(std::move(def));
  return *this;
}

Command& Command::bin_name(std::string name) {
  bin_name_ = std::move(name);
  return *this;
}

// The pointer leads into args_ and must not be kept across a later call of arg.
const ArgDef* Command::find(std::string_view id) const {
  for (const auto& a : args_)
    if (a.id == id) return &a;
  return nullptr;
}

std::string Command::usage() const {
  return fmt::format("Usage: {} [OPTIONS]", bin_name_.empty() ? name_ : bin_name_);
}

// Hidden arguments are left out here but still parsed. The help switch is no ArgDef, as
// try_get_matches answers it directly, so its entry is added by hand at the end.
std::string Command::render_help() const {
  std::string out;
  if (!about_.empty()) out += about_ + "\n\n";
  out += usage() + "\n\nOptions:\n";
  const auto entry = [&out](std::string heading, std::string_view help) {
    out += heading + "\n";
    append_wrapped(out, help, kHelpIndent, kHelpWidth);
  };
  for (const auto& a : args_) {
    if (a.hidden) continue;
    // Six spaces stand in for "  -f, ", so the long names line up whether or not there is a short
    // one.
    std::string heading = a.short_name ? fmt::format("  -{}, --{}", a.short_name, a.long_name) : "      --" + a.long_name;
    if (a.kind != ValueKind::Flag) heading += " <" + a.value_name + ">";
    entry(std::move(heading), a.help);
  }
  entry("  -h, --help", "Print help");
  return out;
}

std::string Command::render_error(std::string_view message) const {
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, usage());
}

// Expects the arguments without the program name. It reads them from left to right, then checks
// conflicts and requirements among those given, then fills the Matches. The first problem ends the
// parse, so an error in a single argument is reported before one between arguments, and a help
// switch counts only if nothing before it failed.
base::Result<Matches, Exit> Command::try_get_matches(const std::vector<std::string>& args) const {
  const auto fail = [this](std::string message) { return base::err(Exit{Exit::Stream::Stderr, 2, render_error(message)}); };
  const auto help = [this] { return base::err(Exit{Exit::Stream::Stdout, 0, render_help()}); };

  std::vector<const ArgDef*> seen;  // in the order given
  // One slot for each entry of args_, at the same index; it stays empty when the argument is not
  // given.
  std::vector<std::optional<std::string>> values(args_.size());
  // The subtraction holds only for a pointer into args_, which is where every def in the loop
  // below comes from.
  const auto index_of = [this](const ArgDef* def) { return static_cast<std::size_t>(def - args_.data()); };

  bool only_values = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The command takes no positional arguments, so whatever follows "--" is refused; "--" as the
    // last argument changes nothing.
    if (only_values) return fail(fmt::format("unexpected argument '{}' found", arg));
    if (arg == "--") {
      only_values = true;
      continue;
    }

    const ArgDef* def = nullptr;
    std::optional<std::string> inline_value;
    if (arg.starts_with("--")) {
      std::string_view body = std::string_view(arg).substr(2);
      std::size_t eq = body.find('=');
      // The split is at the first "=", so a value may contain more of them; without one, eq is
      // npos and the name is the whole body. "--model=" gives an empty value, which is not the
      // same as no value.
      std::string_view name = body.substr(0, eq);
      if (eq != std::string_view::npos) inline_value = std::string(body.substr(eq + 1));
      if (name == "help") return help();
      for (const auto& a : args_)
        if (a.long_name == name) def = &a;
      if (!def) return fail(fmt::format("unexpected argument '--{}' found", name));
    } else if (arg.size() > 1 && arg.front() == '-') {
      // Only the first character after the dash is a switch, so short names cannot be bundled:
      // "-fh" is -f with the value "h".
      const char c = arg[1];
      if (c == 'h') return help();
      for (const auto& a : args_)
        if (a.short_name != 0 && a.short_name == c) def = &a;
      if (!def) return fail(fmt::format("unexpected argument '{}' found", arg));
      // -fVALUE and -f=VALUE carry the value in the same argument.
      std::string_view rest = std::string_view(arg).substr(2);
      // "-fa.wav" and "-f=a.wav" both give "a.wav", as only one "=" is dropped. A bare "-f" leaves
      // inline_value unset, so the next argument may supply the value.
      if (!rest.empty()) {
        if (rest.front() == '=') rest.remove_prefix(1);
        inline_value = std::string(rest);
      }
    } else {
      // A bare word, an empty argument or a lone "-" ends up here, unless the option before it has
      // already consumed it as its value.
      return fail(fmt::format("unexpected argument '{}' found", arg));
    }

    // This holds for flags too, so each definition stands in seen at most once.
    if (std::find(seen.begin(), seen.end(), def) != seen.end())
      return fail(fmt::format("the argument '{}' cannot be used multiple times", arg_display(*def)));
    seen.push_back(def);

    if (def->kind == ValueKind::Flag) {
      // Even "--json=true" and "--json=" are refused: a flag is given by its name alone.
      if (inline_value)
        return fail(fmt::format("unexpected value '{}' for '{}' found; no more were expected", *inline_value,
                                arg_display(*def)));
      // Reader::flag compares with exactly this text.
      values[index_of(def)] = "true";
      continue;
    }

    std::optional<std::string> value = std::move(inline_value);
    // The increment consumes the next argument, so the loop does not read it again as a switch.
    // "--speed-pace -1" takes "-1", while "--model --json" leaves "--json" alone and reports that
    // --model lacks a value.
    if (!value && i + 1 < args.size() && looks_like_value(args[i + 1])) value = args[++i];
    // An empty value is let through for a text argument, so "--model=" is accepted here.
    if (!value || (value->empty() && def->kind == ValueKind::Path))
      return fail(fmt::format("a value is required for '{}' but none was supplied", arg_display(*def)));
    // The parsed number is thrown away: this step only rejects bad input while the argument's name
    // is at hand for the message. The text is stored and parsed again by Reader.
    if (def->kind == ValueKind::Unsigned) {
      if (auto n = parse_unsigned(*value); !n)
        return fail(fmt::format("invalid value '{}' for '{}': {}", *value, arg_display(*def), n.error()));
    } else if (def->kind == ValueKind::Float) {
      if (auto x = parse_float(*value); !x)
        return fail(fmt::format("invalid value '{}' for '{}': {}", *value, arg_display(*def), x.error()));
    }
    values[index_of(def)] = std::move(value);
  }

  const auto given = [&](std::string_view id) {
    return std::any_of(seen.begin(), seen.end(), [&](const ArgDef* d) { return d->id == id; });
  };
  // Conflicts go both ways; the one given first is named first.
  for (const ArgDef* def : seen) {
    for (const ArgDef* other : seen) {
      if (other == def) continue;
      // Either side's list is enough, so a pair is declared once: no_dictionary names dictionary,
      // and dictionary itself says nothing.
      const bool conflict =
          std::find(def->conflicts_with.begin(), def->conflicts_with.end(), other->id) != def->conflicts_with.end() ||
          std::find(other->conflicts_with.begin(), other->conflicts_with.end(), def->id) != other->conflicts_with.end();
      if (conflict)
        return fail(fmt::format("the argument '{}' cannot be used with '{}'", arg_display(*def), arg_display(*other)));
    }
  }
  std::vector<const ArgDef*> missing;
  for (const ArgDef* def : seen) {
    // Only the arguments actually given have their requirements checked, one level deep, and all
    // that is missing is gathered into a single message.
    for (const auto& id : def->requires_) {
      const ArgDef* required = find(id);
      // An id that names no defined argument is passed over, and an argument required by several
      // others is listed once.
      if (required && !given(id) && std::find(missing.begin(), missing.end(), required) == missing.end())
        missing.push_back(required);
    }
  }
  if (!missing.empty()) {
    std::string message = "the following required arguments were not provided:";
    for (const ArgDef* def : missing) message += "\n  " + arg_display(*def);
    return fail(std::move(message));
  }

  // Each defined argument gets an entry, given or not: a flag holds "true" or "false", and a
  // valued one may hold nothing. Reader::flag relies on this to tell a flag that is off from one
  // that was never defined.
  Matches matches;
  for (std::size_t k = 0; k < args_.size(); ++k) {
    if (args_[k].kind == ValueKind::Flag)
      matches.set(args_[k].id, values[k] ? *values[k] : std::string("false"));
    else
      matches.set(args_[k].id, std::move(values[k]));
  }
  return matches;
}

}  // namespace cli

using cli::ArgDef;
using cli::ValueKind;

// The ids must match those that parse_cli_args asks for. A flag asked for there but not defined
// here makes every parse fail, while a valued id that does not match merely reads as not given. A
// new argument therefore needs a definition here and a line there.
cli::Command build_cli_command(cli::Command command) {
  // The long name is the id with dashes for underscores, so "no_tray" is given as --no-tray. The
  // kind stays at ArgDef's default, which valued overrides.
  const auto flag = [](std::string id, std::string help) {
    ArgDef d;
    // Copied before id is moved from further down; the order matters.
    d.long_name = id;
    std::replace(d.long_name.begin(), d.long_name.end(), '_', '-');
    d.id = std::move(id);
    d.help = std::move(help);
    return d;
  };
  const auto valued = [&flag](std::string id, ValueKind kind, std::string value_name, std::string help) {
    ArgDef d = flag(std::move(id), std::move(help));
    d.kind = kind;
    d.value_name = std::move(value_name);
    return d;
  };

  command.about("Kvisla \u2013 tale til tekst");
  command.arg(flag("start_hidden", "Start with the main window hidden"));
  command.arg(flag("no_tray", "Disable the system tray icon"));
  {
    ArgDef d = flag("login_item",
                    "kvisl, review 18.11 (M2): set by the login item (Windows `Run` key, Linux autostart entry, "
                    "macOS 12 launch agent). The start is quiet: menu bar only, unless setup is not done or a "
                    "permission is missing");
    // Left out of the help but parsed like any other flag.
    d.hidden = true;
    command.arg(std::move(d));
  }
  command.arg(flag("toggle_transcription", "Toggle transcription on/off (sent to running instance)"));
  command.arg(flag("toggle_post_process", "Toggle transcription with post-processing on/off (sent to running instance)"));
  command.arg(flag("cancel", "Cancel the current operation (sent to running instance)"));
  command.arg(flag("debug", "Enable debug mode with verbose logging"));
  {
    ArgDef d = valued("transcribe_file", ValueKind::Path, "WAV",
                      "Transcribe this WAV (16 kHz mono) headlessly and exit. Runs the same batch transcription path "
                      "as the app \u2014 no mic, no silence removal, no download (the model must already be "
                      "installed). Long audio is still chunked at pauses, as in the app");
    // No argument can have 'h' as its short name, because try_get_matches answers -h before it
    // looks at the table.
    d.short_name = 'f';
    command.arg(std::move(d));
  }
  command.arg(valued("model", ValueKind::Text, "MODEL",
                     "Model id to load for --transcribe-file (default: the selected model)"));
  command.arg(valued("device_index", ValueKind::Unsigned, "N",
                     "Hard-select the compute device for --transcribe-file by its registry index (see "
                     "--list-devices). Omit to use the persisted accelerator setting. engine_binding "
                     "(whisper-family) models only"));
  command.arg(flag("list_devices", "List the engine_binding compute devices (with indices) and exit"));
  command.arg(flag("list_models",
                   "List the available models (with ids) and exit. Pass an id to --model. Honors --json for "
                   "machine-readable output"));
  command.arg(valued("repeat", ValueKind::Unsigned, "N",
                     "Repeat the transcription N times (best_ms reports the fastest run)"));
  command.arg(flag("json", "Emit --transcribe-file results as JSON"));
  command.arg(valued("dictionary", ValueKind::Path, "JSON",
                     "kvisl: dictionary terms that bias recognition for this run instead of the settings' custom "
                     "words: a JSON list, or `{\"entries\": [{\"write\": \u2026}]}`"));
  {
    ArgDef d = flag("no_dictionary",
                    "kvisl: run with no dictionary terms at all (the baseline for measuring --dictionary)");
    // Applies whichever of the two comes first on the command line.
    d.conflicts_with = {"dictionary"};
    command.arg(std::move(d));
  }
  {
    ArgDef d = flag("speed_test",
                    "kvisl: time --transcribe-file as a dictation instead: the WAV is fed through the injected "
                    "capture at real-time pace (no microphone, no key press), then key-up and the normal text path; "
                    "prints key-up \u2192 text per run (--repeat) as JSON. Nothing is pasted");
    d.requires_ = {"transcribe_file"};
    command.arg(std::move(d));
  }
  {
    ArgDef d = valued("speed_pace", ValueKind::Float, "X",
                      "kvisl: playback speed for --speed-test (1.0 = real time)");
    // The requirements form a chain: --speed-pace alone fails for want of --speed-test, and the
    // two together without a WAV fail for want of --transcribe-file.
    d.requires_ = {"speed_test"};
    command.arg(std::move(d));
  }
  {
    ArgDef d = valued("marks_model", ValueKind::Text, "MODEL",
                      "kvisl: the punctuating partner for this run instead of the catalog's (a Kvisla model id, "
                      "e.g. nb-whisper-medium-q5_0), for comparing pairs");
    d.requires_ = {"transcribe_file"};
    command.arg(std::move(d));
  }
  {
    ArgDef d = flag("debug_pieces",
                    "kvisl: numbers per dictation piece (start and end second in the kept audio, words, decode ms, "
                    "live or final, words decoded twice and removed) as `pieces` in each --speed-test run, and on "
                    "stderr for a plain --transcribe-file. The pieces never carry text. On a private clip use "
                    "`--speed-test --debug-pieces` without --json: stdout is then numbers only (--json adds each "
                    "run's raw and text)");
    d.requires_ = {"transcribe_file"};
    command.arg(std::move(d));
  }
  {
    ArgDef d = valued("meeting_notes", ValueKind::Path, "WAV",
                      "kvisl T40: the meeting path headlessly on this WAV (16 kHz mono): the meeting engine, "
                      "segments, name fix and the notes; prints numbers");
    d.conflicts_with = {"meeting_text"};
    command.arg(std::move(d));
  }
  command.arg(valued("meeting_text", ValueKind::Path, "TXT",
                     "kvisl T40: the notes alone on a segment file (`[S0001 ~mm:ss] \u2026`)"));
  command.arg(valued("meeting_names", ValueKind::Path, "JSON",
                     "kvisl T40: the meeting's name list (the bench's navneliste JSON)"));
  command.arg(valued("meeting_out", ValueKind::Path, "PREFIX",
                     "kvisl T40: write PREFIX.txt, PREFIX.json and PREFIX.md"));
  command.arg(flag("mcp",
                   "kvisl T45: run as a read-only MCP server on stdin/stdout (Claude Desktop, Claude Code) and exit "
                   "when stdin closes. Starts no window, no tray and no model; answers only while the switch is on "
                   "in Kvisla"));
  {
    ArgDef d = valued("mcp_data", ValueKind::Path, "DIR",
                      "kvisl T45: the data folder for --mcp (default: the app's own)");
    d.requires_ = {"mcp"};
    command.arg(std::move(d));
  }
  return command;
}

namespace {

// Reads typed values out of a Matches and remembers the first id that failed instead of stopping
// there, so parse_cli_args can be a plain list of assignments with one check at the end. It holds
// the Matches by reference and must not outlive it.
struct Reader {
  cli::Matches& matches;
  std::optional<std::string> missing;

  // A flag with no entry or no value is an error, not "off", since try_get_matches writes "false"
  // for a flag that was not given. The entry is only looked at, so a flag can be read again,
  // unlike the values below.
  bool flag(const char* id) {
    const cli::Match* m = matches.find(id);
    if (!m || !m->value) {
      if (!missing) missing = id;
      return false;
    }
    return *m->value == "true";
  }
  // No value simply means that the argument was not given; it is not recorded as missing.
  std::optional<std::string> text(const char* id) { return matches.take(id); }
  std::optional<std::filesystem::path> path(const char* id) {
    auto v = matches.take(id);
    if (!v) return std::nullopt;
    return std::filesystem::path(std::move(*v));
  }
  // Absent gives nothing and no error. Text that does not parse is recorded under missing, which
  // cannot happen to an argument defined as Unsigned in a Matches from try_get_matches, where the
  // same parser has already accepted it.
  std::optional<std::uint64_t> unsigned_value(const char* id) {
    auto v = matches.take(id);
    if (!v) return std::nullopt;
    auto n = cli::parse_unsigned(*v);
    if (!n) {
      if (!missing) missing = id;
      return std::nullopt;
    }
    return *n;
  }
  std::optional<double> float_value(const char* id) {
    auto v = matches.take(id);
    if (!v) return std::nullopt;
    auto x = cli::parse_float(*v);
    if (!x) {
      if (!missing) missing = id;
      return std::nullopt;
    }
    return *x;
  }
};

}  // namespace

// Empties the valued entries of matches, so call it once for each Matches: a second call would
// find the flags but none of the values.
base::Result<CliArgs, std::string> parse_cli_args(cli::Matches& matches) {
  Reader r{matches, std::nullopt};
  CliArgs a;
  a.start_hidden = r.flag("start_hidden");
  a.no_tray = r.flag("no_tray");
  a.login_item = r.flag("login_item");
  a.toggle_transcription = r.flag("toggle_transcription");
  a.toggle_post_process = r.flag("toggle_post_process");
  a.cancel = r.flag("cancel");
  a.debug = r.flag("debug");
  a.transcribe_file = r.path("transcribe_file");
  a.model = r.text("model");
  a.device_index = r.unsigned_value("device_index");
  a.list_devices = r.flag("list_devices");
  a.list_models = r.flag("list_models");
  a.repeat = r.unsigned_value("repeat");
  a.json = r.flag("json");
  a.dictionary = r.path("dictionary");
  a.no_dictionary = r.flag("no_dictionary");
  a.speed_test = r.flag("speed_test");
  a.speed_pace = r.float_value("speed_pace");
  a.marks_model = r.text("marks_model");
  a.debug_pieces = r.flag("debug_pieces");
  a.meeting_notes = r.path("meeting_notes");
  a.meeting_text = r.path("meeting_text");
  a.meeting_names = r.path("meeting_names");
  a.meeting_out = r.path("meeting_out");
  a.mcp = r.flag("mcp");
  a.mcp_data = r.path("mcp_data");
  // Checked after all the reads, so the message names the first id that failed in the order above,
  // and the filled CliArgs is dropped.
  if (r.missing) return base::err("the following required argument was not provided: " + *r.missing);
  return a;
}

// Expects the program's own path first in argv, as main receives it.
base::Result<CliArgs, cli::Exit> parse_command_line(const std::vector<std::string>& argv) {
  // Builds the command anew for each use: once to parse and, if the conversion fails, again to put
  // the usage line into the error. Results outlive the temporary command because they hold their
  // own strings.
  const auto fresh_command = [&argv] {
    cli::Command command("kvisla");
    if (!argv.empty()) {
      // "/usr/bin/kvisla" becomes "kvisla" in the usage line; a path with no file name keeps the
      // command's own name.
      std::string bin = std::filesystem::path(argv.front()).filename().string();
      if (!bin.empty()) command.bin_name(std::move(bin));
    }
    return build_cli_command(std::move(command));
  };
  // With an empty argv, begin() + 1 would point past the end, so the range starts at begin() and
  // is empty.
  const std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
  auto matches = fresh_command().try_get_matches(args);
  if (!matches) return base::err(std::move(matches).error());
  auto parsed = parse_cli_args(*matches);
  // Same stream and exit code as the errors from try_get_matches, so a caller sees one kind of
  // failure.
  if (!parsed) return base::err(cli::Exit{cli::Exit::Stream::Stderr, 2, fresh_command().render_error(parsed.error())});
  return std::move(*parsed);
}

}  // namespace vimse
