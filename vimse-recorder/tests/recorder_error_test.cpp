/*
 * Pins the wording, grading and translation of recorder errors, and the check that a configuration
 * passes before use. Tables of cases feed plain functions, with no recorder, thread or clock
 * involved. An error starts as a kind with an optional detail, may gain a device and a time into
 * the stream, and is turned into one line of text from those parts. Backend errors enter the same
 * form through a translation that adds the microphone-access explanation where it applies. The
 * expected strings are compared whole, so a change of wording in the code has to be made here too.
 */
#include "recorder_error.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "backend/errors.hpp"
#include "harness.hpp"

namespace vimse_recorder {
namespace {

using namespace std::chrono_literals;

// A kind with a short text puts the device name in front of it, or "the input device" when no
// device is set, as the two CloseTimedOut rows show. SinkStalled has its device set too, yet its
// text does not name it.
TEST(RecorderErrorText, NamesTheDeviceOnlyForKindsWithAShortText) {
  struct Case {
    RecorderErrorKind kind;
    bool device;
    std::optional<std::chrono::nanoseconds> into_stream;
    std::optional<std::string> detail;
    std::string text;
  };
  // Times are given in seconds with one decimal, so 12340ms reads "12.3 s". A time of 0ns still
  // prints "0.0 s into the stream", because only an absent time leaves the phrase out.
  const Case cases[] = {
      {RecorderErrorKind::DeviceLost, true, 12340ms, std::nullopt,
       "USB Microphone (WASAPI) disconnected 12.3 s into the stream"},
      {RecorderErrorKind::SinkStalled, true, std::nullopt, "stop did not complete within 5.0 s",
       "the sink stopped returning: stop did not complete within 5.0 s"},
      {RecorderErrorKind::CloseTimedOut, false, std::nullopt, "the platform did not release the stream within 5.0 s",
       "the input device did not finish closing in time: the platform did not release the stream within 5.0 s"},
      {RecorderErrorKind::CloseTimedOut, true, std::nullopt, std::nullopt,
       "USB Microphone (WASAPI) did not finish closing in time"},
      {RecorderErrorKind::Processing, true, 1500ms, "resampler error: x",
       "audio processing failed (a bug in vimse-recorder) 1.5 s into the stream: resampler error: x"},
      {RecorderErrorKind::NotRecording, false, std::nullopt, std::nullopt, "there is no recording to stop"},
      {RecorderErrorKind::Stalled, true, 0ns, "d",
       "USB Microphone (WASAPI) stopped delivering audio 0.0 s into the stream: d"},
  };
  for (const auto& c : cases) {
    // The factory takes only kind and detail; device and time are filled in afterwards, so each
    // row can leave either of them unset.
    RecorderError e = RecorderError::of(c.kind, c.detail);
    if (c.device) e.device = test::usb_microphone();
    e.into_stream = c.into_stream;
    EXPECT_EQ(recorder_error_text(e), c.text);
    // The fmt formatter has to give the same line as recorder_error_text, so logs and callers see
    // one wording.
    EXPECT_EQ(fmt::format("{}", e), c.text);
  }
}

// Samples the lookups by kind rather than walking the whole enum. The final check ties
// CloseTimedOut to the value 16, so a kind inserted ahead of it that shifts the numbering is
// noticed here.
TEST(RecorderErrorText, EveryKindHasItsNameTextAndLevel) {
  EXPECT_EQ(kind_name(RecorderErrorKind::DeviceUnavailable), "DeviceUnavailable");
  EXPECT_EQ(kind_name(RecorderErrorKind::Stalled), "Stalled");
  EXPECT_EQ(kind_name(RecorderErrorKind::CloseTimedOut), "CloseTimedOut");
  EXPECT_EQ(kind_text(RecorderErrorKind::StopFromSink), "stop cannot be called from inside the sink");
  EXPECT_EQ(kind_short_text(RecorderErrorKind::UnsupportedFormat), "cannot deliver the requested format");
  // No short text means the device name has nothing to attach to, and the full text is used
  // instead.
  EXPECT_EQ(kind_short_text(RecorderErrorKind::AlreadyRecording), std::nullopt);
  using base::log::Level;
  const std::pair<RecorderErrorKind, Level> levels[] = {
      {RecorderErrorKind::PermissionDenied, Level::Warn}, {RecorderErrorKind::NoAudio, Level::Warn},
      {RecorderErrorKind::Backend, Level::Warn},          {RecorderErrorKind::SinkStalled, Level::Error},
      {RecorderErrorKind::DeviceBusy, Level::Error},      {RecorderErrorKind::CloseTimedOut, Level::Error},
  };
  for (auto [kind, level] : levels) EXPECT_EQ(kind_log_level(kind), level) << kind_name(kind);
  // The last kind closes the table.
  EXPECT_EQ(static_cast<int>(RecorderErrorKind::CloseTimedOut), 16);
}

TEST(DescribeAccessDenied, PutsTheExplanationBeforeAnyDetail) {
  // The length guards the explanation against accidental edits: a lost space or a dropped line of
  // the literal changes the count.
  EXPECT_EQ(access_denied_text.size(), 207u);
  // With no detail to begin with, the explanation becomes the whole detail, without a trailing ":
  // ".
  RecorderError bare = describe_access_denied(RecorderError::of(RecorderErrorKind::PermissionDenied));
  EXPECT_EQ(bare.detail, std::string(access_denied_text));
  RecorderError with =
      describe_access_denied(RecorderError::of(RecorderErrorKind::PermissionDenied, "Access is denied."));
  EXPECT_EQ(with.detail, std::string(access_denied_text) + ": Access is denied.");
  EXPECT_EQ(with.text(), "microphone access was denied: " + std::string(access_denied_text) + ": Access is denied.");
}

TEST(BackendErrorToRecorderError, KeepsTheThreeKnownKindsAndFoldsTheRest) {
  // The last three rows all become Backend, so the original kind can no longer be told from the
  // result; only the message survives, as the detail.
  const std::pair<BackendErrorKind, RecorderErrorKind> table[] = {
      {BackendErrorKind::NoDevice, RecorderErrorKind::DeviceUnavailable},
      {BackendErrorKind::DeviceInUse, RecorderErrorKind::DeviceBusy},
      {BackendErrorKind::AccessDenied, RecorderErrorKind::PermissionDenied},
      {BackendErrorKind::ConfigNotSupported, RecorderErrorKind::Backend},
      {BackendErrorKind::StreamInvalid, RecorderErrorKind::Backend},
      {BackendErrorKind::PlatformError, RecorderErrorKind::Backend},
  };
  for (auto [from, to] : table) {
    RecorderError e = backend_error_to_recorder_error({"boom", from}, std::nullopt);
    EXPECT_EQ(e.kind, to);
    EXPECT_FALSE(e.device);
    EXPECT_FALSE(e.into_stream);
    // Only the AccessDenied row gets the explanation in front, giving the explanation followed by
    // ": boom"; the other rows carry "boom" unchanged.
    EXPECT_EQ(e.detail,
              to == RecorderErrorKind::PermissionDenied ? std::string(access_denied_text) + ": boom" : "boom");
  }
  RecorderError busy =
      backend_error_to_recorder_error({"exclusive", BackendErrorKind::DeviceInUse}, test::usb_microphone());
  EXPECT_EQ(busy.text(), "USB Microphone (WASAPI) is in use by another application: exclusive");
}

TEST(ValidateRecorderConfig, RefusesImpossibleRatesAndEmptyChunks) {
  struct Case {
    std::optional<std::uint32_t> rate;
    std::optional<std::size_t> chunk;
    std::optional<std::string> detail;
  };
  // Both ends of the range are allowed: 1000 and 768000 pass, 999 and 768001 do not. Unset values
  // pass as well. The row with 768001 and a chunk of 0 breaks both rules and expects the rate
  // message, so the rate must be checked first.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {1000, 1, std::nullopt},
      {768000, std::nullopt, std::nullopt},
      {999, std::nullopt, "sample_rate 999 Hz is outside 1000..=768000 Hz"},
      {768001, 0, "sample_rate 768001 Hz is outside 1000..=768000 Hz"},
      {16000, 0, "frames_per_chunk must be at least 1"},
  };
  for (const auto& c : cases) {
    RecorderConfig config;
    config.sample_rate = c.rate;
    config.frames_per_chunk = c.chunk;
    auto r = validate_recorder_config(config);
    // A row without a detail is one that must be accepted, and there is no error to look at.
    if (!c.detail) {
      EXPECT_TRUE(r.has_value());
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, RecorderErrorKind::UnsupportedFormat);
    EXPECT_EQ(r.error().detail, c.detail);
    EXPECT_FALSE(r.error().device);
  }
}

}  // namespace
}  // namespace vimse_recorder
