// Status codes to errors, their texts and the version check.
#include <gtest/gtest.h>

#include "1_ground/engine_binding/binding.hpp"
#include "1_ground/engine_binding/engine_error.hpp"
#include "base/log.hpp"
#include "transcribe.h"

namespace vimse {
namespace {

// Pins the layout of the error text: prefix of the kind, context, library text, status number. For
// status 8 and "run" that is "backend error: " + "run: " + "backend error" + " (status 8)".
TEST(EngineError, StatusCodesBecomeKindsWithTheirTexts) {
  const EngineError run = status_error(8, "run");
  EXPECT_EQ(run.kind, EngineErrorKind::Backend);
  EXPECT_EQ(run.text(), "backend error: run: backend error (status 8)");
  EXPECT_FALSE(run.partial);

  // No library text: "status N"; a status outside the table has no prefix.
  EXPECT_EQ(status_text(99), "status 99");
  // With an empty context the "context: " part goes away altogether. What remains is the library
  // text "status 99" and the suffix " (status 99)", hence the doubled look.
  const EngineError other = status_error(99, "");
  EXPECT_EQ(other.kind, EngineErrorKind::Other);
  EXPECT_EQ(fmt_transcribe_error(other), "status 99 (status 99)");

  const EngineError truncated = status_error(18, "run");
  EXPECT_EQ(truncated.kind, EngineErrorKind::Truncated);
  EXPECT_EQ(truncated.text(), "output truncated before end-of-stream: run: output truncated (status 18)");
  // ASSERT and not EXPECT, because the next line dereferences the optional. The partial is an
  // empty placeholder: status_error has no session to read from, and its caller fills in the real
  // text.
  ASSERT_TRUE(truncated.partial);
  EXPECT_EQ(*truncated.partial, Transcript{});

  struct Case {
    std::uint32_t status;
    EngineErrorKind kind;
    const char* prefix;
  };
  // Several codes share one kind: 1 and 9, 4 and 6, 10 and 16. Code 22 stands for a status without
  // a kind of its own, which becomes Other with no prefix.
  for (Case c : {Case{1, EngineErrorKind::InvalidArgument, "invalid argument: "},
                 Case{9, EngineErrorKind::InvalidArgument, "invalid argument: "},
                 Case{2, EngineErrorKind::NotImplemented, "not implemented by this model: "},
                 Case{3, EngineErrorKind::ModelNotFound, "model file not found: "},
                 Case{4, EngineErrorKind::ModelLoadFailed, "model load failed: "},
                 Case{6, EngineErrorKind::ModelLoadFailed, "model load failed: "},
                 Case{7, EngineErrorKind::OutOfMemory, "out of memory: "},
                 Case{10, EngineErrorKind::Unsupported, "unsupported request: "},
                 Case{16, EngineErrorKind::Unsupported, "unsupported request: "},
                 Case{14, EngineErrorKind::AbiMismatch, "ABI struct-size mismatch: "},
                 Case{17, EngineErrorKind::InputTooLong, "input too long: "},
                 Case{13, EngineErrorKind::Aborted, "operation aborted: "},
                 Case{19, EngineErrorKind::Repeating, "output began repeating before end-of-stream: "},
                 Case{20, EngineErrorKind::UnsupportedRole, "unsupported role: "},
                 Case{21, EngineErrorKind::InputTooShort, "input too short: "},
                 Case{22, EngineErrorKind::Other, ""}}) {
    SCOPED_TRACE(c.status);
    const EngineError e = status_error(c.status, "stream feed");
    EXPECT_EQ(e.kind, c.kind);
    // The library's wording is taken from status_text, so this checks how the parts are joined and
    // not the library's own phrases.
    EXPECT_EQ(e.text(), std::string(c.prefix) + "stream feed: " + status_text(c.status) + " (status " +
                            std::to_string(c.status) + ")");
    // Of the codes in this table only 13 (aborted) and 19 (repeating) leave a partial result; 18
    // (truncated) does too and is checked above.
    EXPECT_EQ(e.partial.has_value(), c.status == 13 || c.status == 19);
  }
  // No status in this test leads to these two kinds, so their prefixes are checked directly.
  EXPECT_EQ(engine_error_prefix(EngineErrorKind::VersionMismatch), "native library version mismatch: ");
  EXPECT_EQ(engine_error_prefix(EngineErrorKind::ModelBusy), "model busy: ");
  // 2147483648 is one more than the largest 32-bit signed integer, 2147483647, so this is the
  // smallest count that must be refused.
  EXPECT_EQ(count_exceeds_i32("length", 2147483648u).text(), "invalid argument: length 2147483648 exceeds i32::MAX");
}

TEST(EngineError, VersionCheckComparesBaseVersions) {
  struct Case {
    const char* version;
    const char* base;
    bool accepted;
  };
  // The base is the leading run of numbers and dots without trailing dots: "0.4.0.rc1" and
  // "0.4.0.." both give "0.4.0". "v0.4.0" has no leading number and gives an empty base. "0.4" is
  // kept as it is and refused, since it is not filled up to "0.4.0".
  for (Case c : {Case{"0.4.0", "0.4.0", true}, Case{"0.4.0.rc1", "0.4.0", true}, Case{"0.4.0-beta", "0.4.0", true},
                 Case{"0.4.1", "0.4.1", false}, Case{"0.4", "0.4", false}, Case{"v0.4.0", "", false},
                 Case{"", "", false}, Case{"0.4.0..", "0.4.0", true}}) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(base_version(c.version), c.base);
    auto r = check_version_text(c.version);
    EXPECT_EQ(r.has_value(), c.accepted);
    if (!r) {
      EXPECT_EQ(r.error().kind, EngineErrorKind::VersionMismatch);
      // The message quotes the full version text and not its base, so "v0.4.0" shows up whole
      // although its base is empty.
      EXPECT_EQ(r.error().text(), std::string("native library version mismatch: loaded transcribe library is ") +
                                      c.version +
                                      ", but these bindings were generated for 0.4.0 (base versions must match "
                                      "pre-1.0)");
    }
  }
  // The library we link reports the version we were made for; the check keeps its outcome.
  EXPECT_TRUE(check_library_version().has_value());
  EXPECT_TRUE(check_library_version().has_value());
}

// Six calls give three entries: levels 0 and 6 are dropped, and so is the null text at level 3.
// Level 2 becomes Warn and 4 Debug. Level 5, a continuation, is logged as Info and does not take
// the Debug of the line before it. Trailing line breaks are cut, however many there are.
TEST(EngineError, LibraryLogLinesReachOurLogOnce) {
  base::log::ScopedCapture capture;
  forward_engine_log(2, "device lost\n\n", nullptr);
  forward_engine_log(0, "never", nullptr);
  forward_engine_log(6, "never", nullptr);
  forward_engine_log(3, nullptr, nullptr);
  forward_engine_log(4, "a debug line\n", nullptr);
  forward_engine_log(5, "continued", nullptr);
  const auto entries = capture.sink().entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].level, base::log::Level::Warn);
  EXPECT_EQ(entries[0].message, "device lost");
  EXPECT_EQ(entries[0].target, "vimse_app_lib::engine_binding");
  EXPECT_EQ(entries[1].level, base::log::Level::Debug);
  EXPECT_EQ(entries[2].level, base::log::Level::Info);

  // A level the program's log does not admit is not written.
  base::log::set_max_level(base::log::Level::Info);
  forward_engine_log(4, "hidden", nullptr);
  // The maximum level is set by a free function and outlives the statement, so it is raised again
  // to let later messages through.
  base::log::set_max_level(base::log::Level::Trace);
  EXPECT_EQ(capture.sink().entries().size(), 3u);
}

TEST(EngineError, LibraryTextsAreReadLossily) {
  EXPECT_EQ(lib_text(nullptr), "");
  EXPECT_EQ(lib_text("bl\xC3\xA5"), "blå");
  // The byte FF never occurs in UTF-8 and is replaced by U+FFFD, the bytes EF BF BD; its
  // neighbours stay. The valid pair C3 A5 above passes unchanged.
  EXPECT_EQ(lib_text("a\xFFz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(optional_text(nullptr), std::nullopt);
  // Null and empty both become "absent", so no caller sees an optional that holds an empty string.
  EXPECT_EQ(optional_text(""), std::nullopt);
  EXPECT_EQ(optional_text("nb"), std::optional<std::string>("nb"));
}

}  // namespace
}  // namespace vimse
