// The real executable in a one-shot start: the model list on standard output, nothing but notes
// and errors on standard error, no window, and the tool's exit code.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "json.hpp"
#include "tool_process.hpp"

namespace {

using vimse::test::ToolRun;

class OneShotE2e : public ::testing::Test {
 protected:
  ToolRun run(std::vector<std::string> args, const std::string& stdout_to = {}) {
    return home_.run(std::move(args), {}, stdout_to);
  }
  // Each test gets its own scratch home; the two runs in the list test share one, so their lists
  // can be compared.
  vimse::test::ToolHome home_{"kvisla-oneshot"};
};

TEST_F(OneShotE2e, ListModelsPrintsTheListAndEnds) {
  const ToolRun text = run({"--list-models"});
  ASSERT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.err.find("error: "), std::string::npos) << text.err;
  EXPECT_EQ(text.out.find("main window:"), std::string::npos) << "no window in a one-shot start";
  std::istringstream lines(text.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  ASSERT_EQ(line, "Available models (\u2713 = installed):") << text.out;
  // The check mark takes several bytes in UTF-8, so it needs an alternation; a bracket class would
  // match a single byte. An id without spaces, padding and a name follow.
  const std::regex row("  (\u2713| )  \\S+ *  .+");
  std::size_t rows = 0;
  for (; std::getline(lines, line); ++rows) EXPECT_TRUE(std::regex_match(line, row)) << line;
  EXPECT_GT(rows, 0u);

  const ToolRun json = run({"--list-models", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  ASSERT_FALSE(json.out.empty());
  EXPECT_EQ(json.out.back(), '\n');
  auto parsed = base::json::parse(json.out);
  ASSERT_TRUE(parsed) << json.out;
  ASSERT_TRUE(parsed->is_array());
  // Every line after the heading is one model, so both forms must count the same.
  EXPECT_EQ(parsed->as_array().size(), rows);
  // Offset 1 is just after the opening bracket.
  EXPECT_EQ(json.out.find("\n  {\n    \"id\": "), 1u) << "pretty-printed, the id first";
}

}  // namespace

namespace {

TEST_F(OneShotE2e, AFailedPrintEndsWithCodeOne) {
  // Writes to /dev/full fail for lack of space, and the pipe has no reader. Code 1 also rules out
  // death by SIGPIPE, which wait() would report as 128 + 13 = 141.
  for (const std::string target : {"/dev/full", "broken-pipe"}) {
    const ToolRun r = run({"--list-models"}, target);
    EXPECT_EQ(r.code, 1) << target;
    EXPECT_NE(r.err.find("error: headless transcription panicked: failed printing to stdout: "), std::string::npos)
        << target << ": " << r.err;
  }
}

}  // namespace
