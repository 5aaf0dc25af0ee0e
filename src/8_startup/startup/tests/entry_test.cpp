#include "8_startup/startup/entry.hpp"

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "file_text.hpp"
#include "page_server_client.hpp"

#include "platform/testing/run_command.hpp"

namespace {

// Sets or clears a variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(EnvFlag, ReadsOnAndOff) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {
      {nullptr, false}, {"", false},      {" 0 ", false},  {"no", false},      {"OFF", false},
      {"false", false}, {"False", false}, {"\t\n", false}, {"\u3000off\u0085", false},
      {"\u00a0no\u2029", false},          {"\xff", false}, // not UTF-8 counts as absent
      {"1", true},      {"2", true},      {"00", true},    {"yes", true},      {"ja", true},
      {" yes ", true},  {"on", true},     {"true", true},  {"n o", true},      {"\u200bno", true},
  };
  for (const auto& c : cases) {
    ScopedEnv env("KVISLA_TEST_FLAG", c.value);
    EXPECT_EQ(vimse::env_flag_enabled("KVISLA_TEST_FLAG"), c.on) << (c.value ? c.value : "<unset>");
  }
}

TEST(GraphicsLoaderPolicy, SetsTheVariableOnlyWhenAbsentAndNotKept) {
  struct Case {
    const char* layers;  // VK_LOADER_LAYERS_DISABLE before
    const char* keep;    // VIMSE_KEEP_VULKAN_IMPLICIT_LAYERS
    const char* after;   // nullptr: still absent
  };
  const Case cases[] = {
      {nullptr, nullptr, "~implicit~"}, {nullptr, " off ", "~implicit~"}, {nullptr, "False", "~implicit~"},
      {nullptr, "0", "~implicit~"},     {nullptr, "", "~implicit~"},      {nullptr, " yes ", nullptr},
      {"", nullptr, ""},                {"x", "no", "x"},
  };
  for (const auto& c : cases) {
    ScopedEnv layers("VK_LOADER_LAYERS_DISABLE", c.layers);
    ScopedEnv keep("VIMSE_KEEP_VULKAN_IMPLICIT_LAYERS", c.keep);
    vimse::apply_graphics_loader_policy();
    const char* now = std::getenv("VK_LOADER_LAYERS_DISABLE");
    if (c.after == nullptr) EXPECT_EQ(now, nullptr);
    else {
      ASSERT_NE(now, nullptr);
      EXPECT_STREQ(now, c.after);
    }
  }
}

struct Calls {
  int worker = 0;
  int mcp = 0;
  std::optional<std::filesystem::path> mcp_data;
  std::optional<vimse::CliArgs> app;
};

vimse::EntryModes recording_modes(Calls& calls) {
  vimse::EntryModes m;
  m.transcribe_worker = [&calls] {
    ++calls.worker;
    return 7;
  };
  m.mcp_server = [&calls](std::optional<std::filesystem::path> data) {
    ++calls.mcp;
    calls.mcp_data = std::move(data);
    return 5;
  };
  m.app = [&calls](vimse::CliArgs args) { calls.app = std::move(args); };
  return m;
}

int run(const std::vector<std::string>& args, Calls& calls, std::string* out = nullptr, std::string* err = nullptr) {
  std::vector<std::string> argv{"kvisla"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::ostringstream o, e;
  int code = vimse::select_mode(argv, recording_modes(calls), o, e);
  if (out) *out = o.str();
  if (err) *err = e.str();
  return code;
}

TEST(SelectMode, WorkerOnlyForExactlyArgumentOne) {
  Calls calls;
  EXPECT_EQ(run({"--transcribe-worker"}, calls), 7);
  EXPECT_EQ(run({"--transcribe-worker", "--help"}, calls), 7);
  EXPECT_EQ(run({"--transcribe-worker", "--cpu-only"}, calls), 7);
  EXPECT_EQ(calls.worker, 3);
  EXPECT_FALSE(calls.app);

  for (std::vector<std::string> args : {std::vector<std::string>{"--debug", "--transcribe-worker"},
                                        {"--TRANSCRIBE-WORKER"}, {"--transcribe-worker=1"}, {"-transcribe-worker"}, {"--cpu-only"}}) {
    std::string err;
    EXPECT_EQ(run(args, calls, nullptr, &err), 2) << args[0];
    EXPECT_TRUE(err.starts_with("error: unexpected argument")) << err;
  }
  EXPECT_EQ(calls.worker, 3);
}

TEST(SelectMode, HelpErrorsMcpAndTheApplication) {
  Calls calls;
  std::string out, err;
  EXPECT_EQ(run({"--help"}, calls, &out, &err), 0);
  EXPECT_TRUE(out.starts_with("Kvisla"));
  EXPECT_TRUE(err.empty());

  EXPECT_EQ(run({"--bogus"}, calls, &out, &err), 2);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(err.starts_with("error: unexpected argument '--bogus' found"));

  // MCP mode ignores the other switches, but they were still validated.
  EXPECT_EQ(run({"--mcp", "--debug", "--mcp-data", "/srv/m"}, calls), 5);
  EXPECT_EQ(calls.mcp_data, std::filesystem::path("/srv/m"));
  EXPECT_EQ(run({"--mcp"}, calls), 5);
  EXPECT_EQ(calls.mcp_data, std::nullopt);
  EXPECT_EQ(run({"--mcp", "--speed-pace", "1"}, calls), 2);
  EXPECT_EQ(run({"--mcp-data", "/srv/m"}, calls), 2);
  EXPECT_EQ(calls.mcp, 2);
  EXPECT_FALSE(calls.app);

  EXPECT_EQ(run({}, calls), 0);
  ASSERT_TRUE(calls.app);
  EXPECT_EQ(*calls.app, vimse::CliArgs{});
  EXPECT_EQ(run({"--start-hidden", "-f", "x.wav"}, calls), 0);
  EXPECT_TRUE(calls.app->start_hidden);
  EXPECT_EQ(calls.app->transcribe_file, std::filesystem::path("x.wav"));
}

// The built program, when it is there: exit codes and streams as a shell sees them.
TEST(Program, ExitCodesAndStreams) {
  const std::filesystem::path exe = std::filesystem::path(KV_BINARY_DIR) / "bin" / "kvisla";
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << "kvisla is not built";
  const auto status = [&](const std::string& args, const char* redirect) {
    std::string cmd = "'" + exe.string() + "' " + args + " " + redirect;
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  };
  EXPECT_EQ(status("--help", ">/dev/null 2>/dev/null"), 0);
  EXPECT_EQ(status("--help", "2>/dev/null | grep -q '^Usage: kvisla '"), 0);  // on standard output
  EXPECT_EQ(status("--bogus", ">/dev/null 2>/dev/null"), 2);
  EXPECT_EQ(status("--bogus", "2>&1 >/dev/null | grep -q \"^error: unexpected argument '--bogus' found\""), 0);
  EXPECT_EQ(status("--model a --model b", ">/dev/null 2>/dev/null"), 2);
  EXPECT_EQ(status("--speed-test", ">/dev/null 2>/dev/null"), 2);
  // The worker is reached without the parser: its own answer, not a parse error.
  EXPECT_NE(status("--transcribe-worker --bogus </dev/null", ">/dev/null 2>/dev/null"), 2);
}

// The engine library is the program's own, from its folder: a library of that name where
// LD_LIBRARY_PATH points, or in the folder the program is started from, is never loaded.
TEST(Program, TheProgramsOwnLibrariesComeFromItsOwnFolder) {
  const std::filesystem::path exe = std::filesystem::path(KV_BINARY_DIR) / "bin" / "kvisla";
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << "kvisla is not built";
  const std::string foreign = KV_FOREIGN_LIBRARY_DIR;
  ASSERT_TRUE(std::filesystem::exists(foreign + "/libtranscribe.so"));
  for (const std::string& search : {"LD_LIBRARY_PATH='" + foreign + "'", std::string("LD_LIBRARY_PATH=:")}) {
    const std::string cmd = "cd '" + foreign + "' && " + search + " '" + exe.string() + "' --help >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0) << cmd;
  }
}

// A started desktop has mapped neither the file decoder nor the sphinx recogniser once its start
// is done: FFmpeg comes with the first picked file, the recogniser with the first sphinx model (in
// the engine worker). Read from what the running program has mapped, so that a module opened by
// its start (its static initialisation included) shows, as a list of what the loader would load
// before main does not.
TEST(Program, AStartedDesktopMapsNoFileDecoderNorRecogniser) {
  const std::filesystem::path exe = std::filesystem::path(KV_BINARY_DIR) / "bin" / "kvisla";
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << "kvisla is not built";
  const std::filesystem::path root = vimse::test::make_root();
  std::vector<std::string> env = vimse::test::child_environment(root);
  env.push_back("KVISL_TEST_DESKTOP=1");
  vimse::test::Child app({exe.string(), "--start-hidden"}, env, vimse::test::ChildOptions{.with_stderr = true});
  // Idle: the page is served, the voice activity model is in and the engine has started.
  for (const char* line : {"main window: http", "Initialized Silero VAD backend", "engine_binding initialized with"})
    ASSERT_TRUE(app.wait_for(std::regex(line))) << line << " never came:\n" << app.output();
  const std::string maps = vimse::test::slurp(std::filesystem::path("/proc") / std::to_string(app.pid()) / "maps");
  EXPECT_NE(maps.find("/libtranscribe.so"), std::string::npos) << maps;
  for (const char* lib : {"libkvisla_audio_decode", "libtranscribe_sphinx", "libavformat", "libavcodec", "libswresample",
                          "libavutil", "libpocketsphinx", "liblapack"})
    EXPECT_EQ(maps.find(lib), std::string::npos) << lib << " is mapped by the started desktop";
  ::kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.output();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

// The file decoders come from the program's own folder, checked before they are mapped: with a
// module cut short there, a file import fails with its name and the reason (opened as it was, the
// dynamic linker ended the desktop with SIGBUS), and the desktop goes on answering.
TEST(Program, AFileImportWithTheDecoderModuleCutShortFailsAndTheDesktopStaysUp) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(KV_BINARY_DIR) / "bin";
  if (!fs::exists(bin / "kvisla")) GTEST_SKIP() << "kvisla is not built";
  const fs::path root = vimse::test::make_root(), folder = root / "program";
  fs::create_directories(folder);
  fs::copy_file(bin / "kvisla", folder / "kvisla");
  // The engine library comes from the program's folder alone.
  fs::copy_file(bin / "libtranscribe.so", folder / "libtranscribe.so");
  fs::create_directory_symlink(bin / "resources", folder / "resources");
  const std::string module = vimse::test::slurp(bin / "libkvisla_audio_decode.so");
  ASSERT_GT(module.size(), 8192u);
  // Cut in the middle of what the dynamic linker maps (the debug sections after it are not mapped).
  std::uint64_t mapped = 0;
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(module.data());
  for (int i = 0; i < header->e_phnum; ++i) {
    const auto* p = reinterpret_cast<const Elf64_Phdr*>(module.data() + header->e_phoff + i * sizeof(Elf64_Phdr));
    if (p->p_type == PT_LOAD) mapped = std::max<std::uint64_t>(mapped, p->p_offset + p->p_filesz);
  }
  ASSERT_GT(mapped, 8192u);
  std::ofstream(folder / "libkvisla_audio_decode.so", std::ios::binary) << module.substr(0, mapped / 2);
  const fs::path wav = root / "take.wav";
  {
    // Half a second of silence, 16 kHz mono 16-bit.
    std::string data(16000, '\0');
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::ofstream(wav, std::ios::binary) << "RIFF" << u32(36 + data.size()) << "WAVEfmt " << u32(16)
                                         << std::string{1, 0, 1, 0} << u32(16000) << u32(32000)
                                         << std::string{2, 0, 16, 0} << "data" << u32(data.size()) << data;
  }
  std::vector<std::string> env = vimse::test::child_environment(root);
  env.push_back("KVISL_TEST_DESKTOP=1");
  vimse::test::Child app({(folder / "kvisla").string(), "--start-hidden"}, env,
                         vimse::test::ChildOptions{.with_stderr = true});
  const auto session = vimse::test::enter_page_server(app);
  ASSERT_TRUE(session) << app.output();
  vimse::test::EventStream events(session->port, session->host, session->secret, "main");
  ASSERT_TRUE(events.wait_for(": connected", std::chrono::seconds(60)));
  const auto invoke = [&](const std::string& command, const std::string& args) {
    return vimse::test::http(session->port, vimse::test::invoke_request(session->host, session->secret, command, args)).body;
  };
  const std::string pending = invoke("transcribe_file", "{\"path\":\"" + wav.string() + "\"}");
  ASSERT_EQ(pending.rfind("{\"pending\":", 0), 0u) << pending;
  const std::string id = pending.substr(11, pending.size() - 12);
  const std::string answer = "event: kvisla://answer\ndata: {\"id\":" + id + ",";
  ASSERT_TRUE(events.wait_for(answer, std::chrono::seconds(60))) << events.received() << app.output();
  const std::string all = events.received();
  const std::string reply = all.substr(all.find(answer), all.find("\n\n", all.find(answer)) - all.find(answer));
  EXPECT_NE(reply.find("libkvisla_audio_decode.so could not be loaded: the file is cut short"), std::string::npos)
      << reply;
  // Still there, and still answering.
  EXPECT_EQ(::kill(app.pid(), 0), 0);
  EXPECT_EQ(invoke("transcribe_file", "{\"path\":\"" + (root / "none.wav").string() + "\"}").rfind("{\"pending\":", 0), 0u);
  ::kill(app.pid(), SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.output();
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
