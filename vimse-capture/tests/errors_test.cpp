/*
 * Follows a failure from a raw HRESULT to the sentence a user reads. The first tests turn codes
 * into a kind and a text; the later ones turn those into the backend's error and then the
 * recorder's. The suffix "(os error N)" links the two halves: hresult_text writes the signed code
 * at the end of the message, and the backend stage parses it back out to correct the kind and add
 * an explanation. A change to that suffix on one side therefore breaks the other. Tests that need
 * system texts run on a simulated host, so the wording does not depend on the machine.
 */
#include "backend/errors.hpp"

#include <gtest/gtest.h>

#include "backend/backend_errors.hpp"
#include "host/wasapi/errors.hpp"
#include "recorder_error.hpp"
#include "sim_fixture.hpp"

namespace vimse_capture {
namespace {

using test::SimTest;
using vimse_recorder::BackendErrorKind;
using vimse_recorder::CaptureBackendError;
using K = CaptureErrorKind;

// The last five rows guard the default. 0x88890006, 0x88890027 and 0x88890000 lie in the audio
// client's range but have no entry of their own, and 0x80070005 lies outside it. Access denied is
// thus only a BackendError at this stage; its message turns it into AccessDenied later.
TEST(CaptureErrorKinds, TheAudioClientRangeIsClassifiedByTableAndEverythingElseIsABackendError) {
  const std::pair<std::uint32_t, K> cases[] = {
      {0x88890001, K::UnsupportedOperation}, {0x88890002, K::UnsupportedOperation},
      {0x88890003, K::UnsupportedOperation}, {0x88890005, K::UnsupportedOperation},
      {0x88890004, K::DeviceNotAvailable},   {0x8889000F, K::DeviceNotAvailable},
      {0x88890008, K::UnsupportedConfig},    {0x8889000E, K::UnsupportedConfig},
      {0x88890012, K::UnsupportedConfig},    {0x88890016, K::UnsupportedConfig},
      {0x88890019, K::UnsupportedConfig},    {0x88890020, K::UnsupportedConfig},
      {0x8889000A, K::DeviceBusy},           {0x88890010, K::HostUnavailable},
      {0x88890026, K::StreamInvalidated},    {0x88890006, K::BackendError},
      {0x88890027, K::BackendError},         {0x88890000, K::BackendError},
      {0x80070005, K::BackendError},         {0x00000000, K::BackendError},
  };
  // The codes are written unsigned because they exceed INT32_MAX; the cast gives the negative
  // HRESULT that the function takes.
  for (const auto& [code, kind] : cases)
    EXPECT_EQ(capture_error_kind_of(static_cast<HRESULT>(code)), kind) << std::hex << code;
}

// The message is optional. text() falls back to the description of the kind, and a given message
// replaces that description instead of being added to it.
TEST(CaptureErrorKinds, AnErrorWithoutMessageShowsItsKindsDescription) {
  EXPECT_EQ(CaptureError::of(K::Xrun).text(), "A buffer underrun or overrun occurred.");
  EXPECT_EQ(CaptureError::of(K::Other).text(), "An error occurred.");
  EXPECT_EQ(CaptureError::of(K::Xrun, "custom").text(), "custom");
}

// The fixture's simulated host answers the system text lookups, so a test can replace a text or
// make its lookup fail.
class ErrorTexts : public SimTest {};

TEST_F(ErrorTexts, CodesReadAsTheSystemTextAndTheSignedCode) {
  struct Case {
    std::uint32_t code;
    std::string text;
  };
  const Case cases[] = {
      // The audio client's codes have no system text: the lookup's failure stands in.
      {0x8889000A, "OS Error -2004287478 (FormatMessageW() returned error 317) (os error -2004287478)"},
      {0x80070005, "Access is denied. (os error -2147024891)"},
      // A call that succeeded without its object.
      {0x00000000, "The operation completed successfully. (os error 0)"},
      {0x80070490, "Element not found. (os error -2147023728)"},
  };
  for (const auto& c : cases) EXPECT_EQ(hresult_text(static_cast<HRESULT>(c.code)), c.text);

  // The same code feeds both halves of the error: the kind comes from the table, the text from the
  // lookup.
  const CaptureError busy = capture_error_from_hresult(host::AUDCLNT_E_DEVICE_IN_USE);
  EXPECT_EQ(busy.kind, K::DeviceBusy);
  EXPECT_TRUE(busy.text().ends_with(" (os error -2004287478)"));
  const CaptureError denied = capture_error_from_hresult(host::E_ACCESSDENIED);
  EXPECT_EQ(denied.kind, K::BackendError);
  EXPECT_TRUE(denied.text().ends_with(" (os error -2147024891)"));
}

TEST_F(ErrorTexts, TheMessageLookupFailsInItsTwoShapesAndTrailingSpaceIsTrimmed) {
  sim->set_system_text(0x88890004, u"broken \xD800 text\r\n");
  EXPECT_EQ(hresult_text(host::AUDCLNT_E_DEVICE_INVALIDATED),
            "OS Error -2004287484 (FormatMessageW() returned invalid UTF-16) (os error -2004287484)");
  // Space, tab, carriage return and line feed all go from the end, so the suffix follows the
  // sentence directly.
  sim->set_system_text(0x88890004, u"The device went away. \t\r\n");
  EXPECT_EQ(hresult_text(host::AUDCLNT_E_DEVICE_INVALIDATED), "The device went away. (os error -2004287484)");
  // A text that does not fit the 2048-unit buffer.
  sim->set_system_text(0x88890004, std::u16string(2048, u'a'));
  // 2048 letters leave no room for the terminating null, which gives error 122, the insufficient
  // buffer error. This call returns the bare text; hresult_text is what adds the "(os error N)"
  // suffix.
  EXPECT_EQ(system_error_text(host::AUDCLNT_E_DEVICE_INVALIDATED),
            "OS Error -2004287484 (FormatMessageW() returned error 122)");
}

// 0xD0000022 is the kernel status 0xC0000022 with the bit 0x10000000 set, which marks an NTSTATUS
// carried in an HRESULT. The line break inside the text stays, since trimming touches only the
// end.
TEST_F(ErrorTexts, KernelStatusCodesTakeTheirTextFromNtdllWhenItIsLoaded) {
  const auto status = static_cast<HRESULT>(0xD0000022);
  EXPECT_EQ(system_error_text(status),
            "{Access Denied}\r\nA process has requested access to an object, but has not been granted those access "
            "rights.");
  sim->set_ntdll_loaded(false);
  EXPECT_EQ(system_error_text(status), "OS Error -805306334 (FormatMessageW() returned error 317)");
}

TEST_F(ErrorTexts, AStepWrapsTheFailureInItsContextAndKeepsTheKind) {
  // AUDCLNT_E_NOT_INITIALIZED is 0x88890001, so the kind is the one the table gives. The context
  // goes in front of the text and the suffix stays last, where the parser looks for it.
  const CaptureError e = with_context("Failed to get buffer size", host::AUDCLNT_E_NOT_INITIALIZED);
  EXPECT_EQ(e.kind, K::UnsupportedOperation);
  EXPECT_EQ(e.text(),
            "Failed to get buffer size: OS Error -2004287487 (FormatMessageW() returned error 317) (os error "
            "-2004287487)");
  // S_FALSE is 1, and a non-negative HRESULT counts as success, so no error is made. A result that
  // holds a value likewise passes through with_context unchanged.
  EXPECT_TRUE(check_hresult("ctx", host::S_FALSE).has_value());
  auto value = with_context("ctx", base::Result<int, HRESULT>(7));
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 7);
}

// A Win32 code goes into the low 16 bits of 0x80070000: 5 becomes 0x80070005, and 1168 (0x490)
// becomes 0x80070490. Zero must stay zero, or a success would turn into a failure.
TEST(Win32Codes, BecomeHresultsOfTheWin32Facility) {
  EXPECT_EQ(hresult_from_win32(0), 0);
  EXPECT_EQ(hresult_from_win32(5), host::E_ACCESSDENIED);
  EXPECT_EQ(hresult_from_win32(host::ERROR_NOT_FOUND), static_cast<HRESULT>(0x80070490));
  EXPECT_EQ(hresult_from_win32(0x80004005), host::E_FAIL);  // already an HRESULT
}

// The suffix counts only as the very end of the message, and the last one wins: "(os error 1) then
// (os error 2)" gives 2. One sign is allowed, followed by digits alone. Values outside the signed
// 32-bit range give no code instead of wrapping, so 2147483647 is read and 2147483648 is not.
TEST(OsErrorCode, IsReadOnlyFromAPlainSignedNumberAtTheEnd) {
  const std::pair<std::string, std::optional<std::int32_t>> cases[] = {
      {"x (os error -2004287484)", static_cast<std::int32_t>(0x88890004)},
      {"(os error 0)", 0},
      {"(os error +5)", 5},
      {"(os error -2147483648)", INT32_MIN},
      {"(os error 2147483647)", INT32_MAX},
      {"(os error 2147483648)", std::nullopt},
      {"(os error -2147483649)", std::nullopt},
      {"(os error 12a)", std::nullopt},
      {"(os error -)", std::nullopt},
      {"(os error )", std::nullopt},
      {"(os error +-5)", std::nullopt},
      {"(os error 5) and more", std::nullopt},
      {"(os error 1) then (os error 2)", 2},
      {"no code", std::nullopt},
  };
  for (const auto& [message, code] : cases) EXPECT_EQ(parse_os_error_code(message), code) << message;
}

// Six kinds have a counterpart of their own and six fold into PlatformError; overruns and refused
// priorities, checked after the loop, complete the nine.
TEST(BackendErrors, CaptureKindsFoldIntoTheBackendsNine) {
  const std::pair<K, BackendErrorKind> cases[] = {
      {K::DeviceBusy, BackendErrorKind::DeviceInUse},
      {K::DeviceChanged, BackendErrorKind::DeviceRerouted},
      {K::DeviceNotAvailable, BackendErrorKind::NoDevice},
      {K::PermissionDenied, BackendErrorKind::AccessDenied},
      {K::StreamInvalidated, BackendErrorKind::StreamInvalid},
      {K::UnsupportedConfig, BackendErrorKind::ConfigNotSupported},
      {K::HostUnavailable, BackendErrorKind::PlatformError},
      {K::InvalidInput, BackendErrorKind::PlatformError},
      {K::ResourceExhausted, BackendErrorKind::PlatformError},
      {K::UnsupportedOperation, BackendErrorKind::PlatformError},
      {K::BackendError, BackendErrorKind::PlatformError},
      {K::Other, BackendErrorKind::PlatformError},
  };
  for (const auto& [kind, backend] : cases) {
    // "it failed" holds neither a code nor a telling phrase, so here the kind alone decides.
    EXPECT_EQ(to_backend_error(CaptureError::of(kind, "it failed")), (CaptureBackendError{"it failed", backend}));
    // Without a message the kind's description is the text.
    EXPECT_EQ(to_backend_error(CaptureError::of(kind)).message, capture_error_description(kind));
  }
  // Overruns and refused priorities keep their fixed texts, whatever they said.
  EXPECT_EQ(to_backend_error(CaptureError::of(K::Xrun, "x (os error -2004287478)")),
            (CaptureBackendError{"A buffer overrun or underrun occurred", BackendErrorKind::BufferXrun}));
  // "access is denied" would turn other kinds into AccessDenied. The fixed text and kind show that
  // the message is not consulted here, just as the device-in-use code in the overrun above is
  // ignored.
  EXPECT_EQ(to_backend_error(CaptureError::of(K::RealtimeDenied, "access is denied")),
            (CaptureBackendError{"Real-time scheduling was refused for the audio thread",
                                 BackendErrorKind::RealtimeRefused}));
}

TEST(BackendErrors, TheMessageCorrectsTheKindAndKnownCodesAreExplained) {
  struct Case {
    K kind;
    std::string message;
    BackendErrorKind expected_kind;
    std::string expected_message;
  };
  // The code -2147023728 (0x80070490) shows how far a code may change the kind: with BackendError
  // it gives StreamInvalid, with UnsupportedConfig the kind stays ConfigNotSupported, yet both get
  // the explanation. The code -2004287482 has no explanation, so that message passes unchanged.
  const Case cases[] = {
      {K::DeviceBusy, "Failed to initialize audio client: The device is in use. (os error -2004287478)",
       BackendErrorKind::DeviceInUse,
       "Failed to initialize audio client: The device is in use. (os error -2004287478): another application has "
       "exclusive use of the device (AUDCLNT_E_DEVICE_IN_USE, 0x8889000A)"},
      {K::BackendError, "Failed to get device count: Element not found. (os error -2147023728)",
       BackendErrorKind::StreamInvalid,
       "Failed to get device count: Element not found. (os error -2147023728): the audio endpoint is gone (the "
       "Windows Audio service restarted?) (ERROR_NOT_FOUND, 0x80070490)"},
      {K::HostUnavailable,
       "Failed to initialize audio client: OS Error -2004287472 (FormatMessageW() returned error 317) (os error "
       "-2004287472)",
       BackendErrorKind::StreamInvalid,
       "Failed to initialize audio client: the Windows Audio service is not running (AUDCLNT_E_SERVICE_NOT_RUNNING, "
       "0x88890010)"},
      {K::DeviceNotAvailable,
       "Failed to get mix format: OS Error -2004287484 (FormatMessageW() returned invalid UTF-16) (os error "
       "-2004287484)",
       BackendErrorKind::NoDevice,
       "Failed to get mix format: the device was removed or disabled (AUDCLNT_E_DEVICE_INVALIDATED, 0x88890004)"},
      {K::StreamInvalidated, "gone (os error -2004287450)", BackendErrorKind::StreamInvalid,
       "gone (os error -2004287450): the stream's resources were invalidated (AUDCLNT_E_RESOURCES_INVALIDATED, "
       "0x88890026)"},
      {K::DeviceBusy, "Failed: ACCESS IS DENIED. (os error 1)", BackendErrorKind::AccessDenied,
       "Failed: ACCESS IS DENIED. (os error 1)"},
      {K::Other, "Permission denied by policy", BackendErrorKind::AccessDenied, "Permission denied by policy"},
      {K::Other, "code 0x80070005", BackendErrorKind::AccessDenied, "code 0x80070005"},
      {K::Other, "No input device found", BackendErrorKind::NoDevice, "No input device found"},
      {K::Other, "Failed to fetch preferred config: CoreAudio said no", BackendErrorKind::NoDevice,
       "Failed to fetch preferred config: CoreAudio said no"},
      // Only an unclassified error becomes a stream to rebuild from its code.
      {K::UnsupportedConfig, "x (os error -2147023728)", BackendErrorKind::ConfigNotSupported,
       "x (os error -2147023728): the audio endpoint is gone (the Windows Audio service restarted?) "
       "(ERROR_NOT_FOUND, 0x80070490)"},
      {K::Other, "nothing known (os error -2004287482)", BackendErrorKind::PlatformError,
       "nothing known (os error -2004287482)"},
  };
  for (const auto& c : cases) {
    const CaptureBackendError e = to_backend_error(CaptureError::of(c.kind, c.message));
    EXPECT_EQ(e.kind, c.expected_kind) << c.message;
    EXPECT_EQ(e.message, c.expected_message);
  }
}

TEST(BackendErrors, BecomeRecorderErrorsWithTheirDevice) {
  vimse_recorder::InputDeviceInfo mic;
  mic.name = "USB Microphone";
  mic.host = "WASAPI";
  // With a device at hand its name and host open the sentence, and the backend's whole message,
  // explanation included, follows.
  const auto busy = vimse_recorder::backend_error_to_recorder_error(
      to_backend_error(
          CaptureError::of(K::DeviceBusy, "Failed to initialize audio client: busy (os error -2004287478)")),
      mic);
  EXPECT_EQ(busy.kind, vimse_recorder::RecorderErrorKind::DeviceBusy);
  EXPECT_EQ(busy.text(),
            "USB Microphone (WASAPI) is in use by another application: Failed to initialize audio client: busy (os "
            "error -2004287478): another application has exclusive use of the device (AUDCLNT_E_DEVICE_IN_USE, "
            "0x8889000A)");

  // Without a device the error still has a kind. The original message is kept after the fixed text
  // in detail, so the cause is not lost.
  const auto denied = vimse_recorder::backend_error_to_recorder_error(
      to_backend_error(CaptureError::of(K::Other, "ACCESS IS DENIED")), std::nullopt);
  EXPECT_EQ(denied.kind, vimse_recorder::RecorderErrorKind::PermissionDenied);
  EXPECT_EQ(denied.detail, std::string(vimse_recorder::access_denied_text) + ": ACCESS IS DENIED");
}

// The layer classes E_ACCESSDENIED as BackendError, and the backend reads "Access is denied" in
// the message and reports AccessDenied. Both contexts stay, the outer step first.
TEST_F(ErrorTexts, AFailedStepOfTheBackendWrapsTheLayersError) {
  const CaptureBackendError e = wrap_capture_error("Failed to fetch preferred config",
                                                   with_context("Failed to get mix format", host::E_ACCESSDENIED));
  EXPECT_EQ(e,
            (CaptureBackendError{
                "Failed to fetch preferred config: Failed to get mix format: Access is denied. (os error -2147024891)",
                BackendErrorKind::AccessDenied}));
}

}  // namespace
}  // namespace vimse_capture
