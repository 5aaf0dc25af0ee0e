/*
 * Runs the command-line tools that print a result and then end the process. `run_headless_cli`
 * wraps the standard streams, `run_one_shot_guarded` turns an exception into an exit code and
 * cleans up, and `run_one_shot_tool` goes through the listings and then the remaining steps. The
 * work itself comes from the functions in `OneShotServices`, and the exit code travels back up the
 * same path.
 */
#include "8_startup/startup/one_shot.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fmt/core.h>

#include "1_ground/engine_binding/name.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "3_managers/model/model_info_json.hpp"
#include "base/thread.hpp"
#include "base/unicode.hpp"

namespace vimse {

namespace {

void write_all(std::FILE* stream, std::string_view name, std::string_view text) {
  if (text.empty()) return;
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), stream);
  // Flushed at once, so a broken stream shows here and not at the exit.
  if (written != text.size() || std::fflush(stream) != 0) {
    // Saved first, because formatting the message could change `errno`.
    const int error = errno;
    base::panic(fmt::format("failed printing to {}: {}", name, std::strerror(error)));
  }
}

// Returns the exit code 1, so a caller can report and leave in one statement.
int not_built(ToolOutput& output, std::string_view what) {
  output.error_line(fmt::format("{} is not built yet", what));
  return 1;
}

}  // namespace

void ToolOutput::out(std::string_view text) { write_all(out_, "stdout", text); }
void ToolOutput::err(std::string_view text) { write_all(err_, "stderr", text); }
void ToolOutput::error_line(std::string_view text) { err(fmt::format("error: {}\n", text)); }
// Reports a failure that has already happened, so a write error here is dropped rather than raised
// as a second one.
void ToolOutput::err_quietly(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), err_);
  std::fflush(err_);
}
void ToolOutput::flush_quietly() {
  std::fflush(out_);
  std::fflush(err_);
}

std::string format_device_list(const std::vector<DeviceInfo>& devices) {
  if (devices.empty()) return fmt::format("No {} compute devices registered.\n", kEngineBindingName);
  std::string text = fmt::format("{} compute devices:\n", kEngineBindingName);
  for (const DeviceInfo& d : devices) {
    // A device without an index prints "-", which keeps every line in the same form.
    const std::string index = d.index ? std::to_string(*d.index) : std::string("-");
    const std::string& name = d.description.empty() ? d.name : d.description;
    // The shift divides by 1,048,576 and drops the remainder: 8,589,934,592 prints as 8192MB.
    text += fmt::format("  index={} kind={} name={} vram={}MB\n", index, d.kind, name, d.memory_total >> 20);
  }
  return text;
}

std::string format_model_list(const std::vector<model::ModelInfo>& models) {
  if (models.empty()) return "No models available.\n";
  // Measured in characters, not bytes, so ids outside ASCII still line up. As the width is the
  // largest count, the unsigned subtraction below cannot wrap: with ids of 4 and 9 characters, the
  // shorter gets 5 spaces.
  std::size_t width = 0;
  for (const auto& m : models) width = std::max(width, base::unicode::char_count(m.id));
  std::string text = "Available models (\u2713 = installed):\n";
  for (const auto& m : models) {
    text += "  ";
    text += m.is_downloaded ? "\u2713" : " ";
    text += "  ";
    text += m.id;
    text.append(width - base::unicode::char_count(m.id), ' ');
    text += "  ";
    text += m.name;
    if (m.is_recommended) text += "  [recommended]";
    text += '\n';
  }
  return text;
}

// An exception from the serialisation becomes an error result, which the caller prints as an
// ordinary error line.
base::Result<std::string, std::string> model_list_json(const std::vector<model::ModelInfo>& models) {
  try {
    return base::json::to_string_pretty(models);
  } catch (const std::exception& e) {
    return base::err(std::string(e.what()));
  }
}

int run_one_shot_tool(const CliArgs& cli, const OneShotServices& services, ToolOutput& output) {
  // A WAV file keeps the run going after a listing. With both listing flags and no file, the
  // devices are printed and the run ends with 0; with a file, both lists are printed and the later
  // steps follow.
  const bool has_wav = cli.transcribe_file.has_value();

  // --list-devices.
  if (cli.list_devices) {
    if (!services.list_compute_devices) return not_built(output, "--list-devices");
    auto devices = services.list_compute_devices();
    if (!devices) {
      base::log::warn("vimse_app_lib", "compute devices could not be listed: {}", devices.error());
      output.error_line("compute devices could not be listed (see the log for why)");
      return 1;
    }
    output.out(format_device_list(*devices));
    // A --list-models given with it is not served.
    if (!has_wav) return 0;
  }

  // --list-models.
  if (cli.list_models) {
    if (!services.list_model_infos) return not_built(output, "--list-models");
    const std::vector<model::ModelInfo> models = services.list_model_infos();
    if (cli.json) {
      auto json = model_list_json(models);
      if (!json) {
        output.error_line(fmt::format("failed to serialize models: {}", json.error()));
        return 1;
      }
      output.out(*json + "\n");
    } else {
      output.out(format_model_list(models));
    }
    if (!has_wav) return 0;
  }

  // After the listings: the dictionary, the punctuation partner, the pieces, the speed test, the meeting
  // tools and the WAV transcription.
  if (!services.run_tool_steps) {
    // With no steps supplied, a request that needs them fails with 1, the WAV file being named
    // first; a command line with none of these requests ends with 0.
    if (has_wav) return not_built(output, "--transcribe-file");
    if (cli.meeting_notes || cli.meeting_text) return not_built(output, "the meeting tools");
    return 0;
  }
  return services.run_tool_steps(cli, output);
}

int run_one_shot_guarded(const CliArgs& cli, const OneShotServices& services, ToolOutput& output) {
  // Stays at failure unless the tool returns a code of its own.
  int code = 1;
  try {
    code = run_one_shot_tool(cli, services, output);
  } catch (...) {
    // The panic hook logs it (without its text); the user sees the text.
    const std::exception_ptr error = std::current_exception();
    base::report_panic(error);
    std::string message = "unknown panic";
    // Rethrown only to reach the text; something that is not a `std::exception` keeps the default
    // message.
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
    output.err_quietly(fmt::format("error: headless transcription panicked: {}\n", message));
    code = 1;
  }
  // Reached after success and failure alike, so a model loaded by a tool that then failed is
  // unloaded too.
  if (services.unload_model) services.unload_model();
  output.flush_quietly();
  return code;
}

// Takes its arguments by value, so they belong to this call and stay valid until the process ends.
void run_headless_cli(CliArgs cli, OneShotServices services) {
  ToolOutput output(stdout, stderr);
  const int code = run_one_shot_guarded(cli, services, output);
  // The event loop still owns the main thread: end the process without running its destructors
  // under it.
  base::exit_process(code);
}

}  // namespace vimse
