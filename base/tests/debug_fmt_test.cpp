#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "base/debug_fmt.hpp"

using namespace std::chrono_literals;

TEST(DebugStr, QuotesAndEscapesAsRustDebugDoes) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},  // a single quote stays as it is in a str
      {std::string("\n\r\t\0", 4), R"("\n\r\t\0")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\u0085\u00A0\u200B\u2028\uE000", R"("\u{85}\u{a0}\u{200b}\u{2028}\u{e000}")"},
      {"Blåbær 😀 ½", R"("Blåbær 😀 ½")"},
      {"e\u0301", R"("e\u{301}")"},  // grapheme-extending marks are escaped
      {"\xFF", "\"\xEF\xBF\xBD\""},  // invalid bytes print as U+FFFD, never raw
  };
  for (const auto& c : cases) EXPECT_EQ(base::debug_str(c.in), c.out);
}

// Outside text in a log line: nothing that could forge a line, reorder it or break its UTF-8, and
// a cut in bytes that never splits a character or an escape.
TEST(LogSafeText, EscapesAndCutsAtACharacterBoundary) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"access_denied\r\nkonto: signed in", 200, R"(access_denied\u{d}\u{a}konto: signed in)"},
      {"a\tb\x7f\u0085\u2028\u2029", 200, R"(a\u{9}b\u{7f}\u{85}\u{2028}\u{2029})"},
      {"evil\u202Etxt.exe", 200, R"(evil\u{202e}txt.exe)"},  // a direction override
      {"Blåbær \"ok\" 😀", 200, "Blåbær \"ok\" 😀"},
      {"x\xFFy", 200, "x\xEF\xBF\xBDy"},  // invalid bytes never pass raw
      {std::string(300, 'x'), 200, std::string(200, 'x')},
      {"aæø", 4, "aæ"},      // ø would end at byte 5
      {"ab\n", 6, "ab"},     // the escape takes 5 bytes and would not fit whole
      {"ab\n", 7, R"(ab\u{a})"},
      {"😀", 3, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(base::log_safe_text(c.in, c.max), c.out) << c.in;
  // Cut by bytes, however many characters that leaves.
  std::string wide;
  for (int i = 0; i < 150; ++i) wide += "æ";
  EXPECT_EQ(base::log_safe_text(wide, 200).size(), 200u);
}

TEST(DebugOption, SomeAndNone) {
  EXPECT_EQ(base::debug_option(std::optional<std::string>("x")), R"(Some("x"))");
  EXPECT_EQ(base::debug_option(std::optional<std::string>("a\nb")), R"(Some("a\nb"))");
  EXPECT_EQ(base::debug_option(std::optional<std::string>()), "None");
  EXPECT_EQ(base::debug_option(std::optional<int>(-5)), "Some(-5)");
  EXPECT_EQ(base::debug_option(std::optional<std::uint64_t>()), "None");
  auto ms = [](const std::chrono::milliseconds& d) { return base::format_duration(d); };
  EXPECT_EQ(base::debug_option(std::optional<std::chrono::milliseconds>(1500ms), ms), "Some(1.5s)");
  EXPECT_EQ(base::debug_option(std::optional<std::chrono::milliseconds>(), ms), "None");
}

TEST(FormatDuration, AsRustDurationDebug) {
  struct Case {
    std::chrono::nanoseconds d;
    std::optional<int> precision;
    std::string out;
  };
  const std::vector<Case> cases = {
      {30s, {}, "30s"},
      {1500ms, {}, "1.5s"},
      {12500us, {}, "12.5ms"},
      {840us, {}, "840µs"},
      {100ns, {}, "100ns"},
      {0ns, {}, "0ns"},
      {1s + 1ns, {}, "1.000000001s"},
      {61s, {}, "61s"},
      {999ns, {}, "999ns"},
      {1000ns, {}, "1µs"},
      {1001ns, {}, "1.001µs"},
      {1ms + 1ns, {}, "1.000001ms"},
      {999999999ns, {}, "999.999999ms"},
      {-1500ms, {}, "-1.5s"},
      {1250ms, 1, "1.2s"},  // ties go to the even digit
      {1350ms, 1, "1.4s"},
      {1251ms, 1, "1.3s"},
      {12500us, 0, "12ms"},
      {1999ms, 1, "2.0s"},  // the carry reaches the whole part
      {1500ms, 0, "2s"},
      {12ms, 3, "12.000ms"},
      {2s, 1, "2.0s"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::format_duration(c.d, c.precision), c.out) << c.d.count();
}

TEST(IoErrorText, ShowsTheOsErrorNumber) {
  EXPECT_EQ(base::io_error_text(std::error_code(ENOENT, std::system_category())),
            "No such file or directory (os error 2)");
  EXPECT_EQ(base::io_error_text(std::make_error_code(std::errc::permission_denied)),
            "Permission denied (os error 13)");
}

TEST(ErrorChain, AlternateFormJoinsTheCauses) {
  const auto e = base::ErrorChain("inner").context("middle").context("outer");
  EXPECT_EQ(e.alternate(), "outer: middle: inner");
  EXPECT_EQ(e.message(), "outer");
  EXPECT_EQ(e.root_cause(), "inner");
  EXPECT_EQ(fmt::format("{}", e), "outer");
  EXPECT_EQ(fmt::format("{:#}", e), "outer: middle: inner");
  const auto wrapped = e.context("top");  // the original stays as it was
  EXPECT_EQ(wrapped.alternate(), "top: outer: middle: inner");
  EXPECT_EQ(e.chain().size(), 3u);
  EXPECT_EQ(base::join_error_chain({"a"}), "a");
}
