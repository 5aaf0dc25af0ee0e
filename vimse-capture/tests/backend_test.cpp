/*
 * Drives WasapiBackend through the recorder's interface on a simulated machine: opening an input
 * by id or by default, building a stream, receiving blocks and errors, and releasing it. The
 * stream callbacks fill inboxes from which a test reads after waiting for the expected number of
 * entries. The permission tests replace the registry with one in memory and check how three
 * consent values combine into one answer. Errors are mostly compared whole, since both the kind
 * and the chain of step prefixes reach the recorder.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "backend/permission.hpp"
#include "backend/wasapi_backend.hpp"
#include "platform/registry.hpp"
#include "sim_fixture.hpp"

namespace vimse_capture {
namespace {

using namespace test;
using vimse_recorder::BackendErrorKind;
using vimse_recorder::CaptureBackendError;
using vimse_recorder::CapturedBlock;
using vimse_recorder::DeviceFormat;
using vimse_recorder::InputDeviceInfo;
using vimse_recorder::MicrophonePermission;
using vimse_recorder::SampleKind;

// Keeps plain values and no pointer to the samples, so a test can read it after the callback has
// returned.
struct Block {
  SampleKind kind;
  std::size_t count;
  float first;
};

// A built stream with what it delivered and reported.
struct Built {
  // The callbacks hold references of their own to both inboxes, so a Built can be moved out of
  // build() while the capture thread is already delivering.
  std::shared_ptr<Inbox<Block>> blocks = std::make_shared<Inbox<Block>>();
  std::shared_ptr<Inbox<CaptureBackendError>> errors = std::make_shared<Inbox<CaptureBackendError>>();
  std::unique_ptr<vimse_recorder::CaptureStream> stream;
};

class Backend : public SimTest {
 protected:
  base::Result<std::unique_ptr<vimse_recorder::OpenedInput>, CaptureBackendError> open(
      std::optional<std::string> id = std::nullopt) {
    return backend.open_input(id);
  }

  // Opens and builds; the error of whichever step failed.
  base::Result<Built, CaptureBackendError> build(std::optional<std::string> id = std::nullopt) {
    // TRY returns from build() with the error of open(), so a test sees the failing step's error
    // unchanged.
    auto opened = TRY(open(id));
    Built b;
    vimse_recorder::DataCallback data([blocks = b.blocks](const CapturedBlock& block) {
      float first = 0;
      // Reads a sample only from a float block that has one. For an integer or empty block the
      // value stays 0 and the sample memory is not touched.
      if (block.kind == SampleKind::F32 && block.count > 0) std::memcpy(&first, block.samples, sizeof first);
      blocks->put(Block{block.kind, block.count, first});
    });
    auto errors = b.errors;
    // The opened input is consumed as an rvalue and is not used again afterwards.
    b.stream = TRY(std::move(*opened).build_capture_stream(
        std::move(data), [errors](CaptureBackendError e) { errors->put(std::move(e)); }));
    return b;
  }

  WasapiBackend backend;
};

// Leaves name_index and default_channels at their initial values, so comparing with description()
// also checks that an opened input carries nothing else there.
InputDeviceInfo info(std::string id, std::string name, bool is_default, bool stable) {
  InputDeviceInfo i;
  i.id = std::move(id);
  i.name = std::move(name);
  i.host = "WASAPI";
  i.is_default = is_default;
  i.stable_id = stable;
  return i;
}

TEST_F(Backend, OpensTheDeviceWhoseIdMatchesExactly) {
  sim->add_endpoint(microphone(u"{A}", u"Mic"));
  sim->add_endpoint(microphone(u"{B}", u"Headset", pcm_format(16000, 1, 16)));
  auto opened = open("wasapi:{B}");
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ((*opened)->description(), info("wasapi:{B}", "Headset", false, true));
  EXPECT_EQ((*opened)->format(), (DeviceFormat{16000, 1, SampleKind::I16}));

  // Ids are compared with case: {b} does not find {B}, and the message repeats the id as it was
  // asked for.
  auto other_case = open("wasapi:{b}");
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error(),
            (CaptureBackendError{"No input device with ID wasapi:{b}", BackendErrorKind::NoDevice}));

  // {A} exists, but the listing that would find it fails. The result must be the listing's own
  // error and not NoDevice, which would claim that the device is absent.
  sim->fail(Step::GetCount, {E_FAIL});
  auto no_listing = open("wasapi:{A}");
  ASSERT_FALSE(no_listing);
  EXPECT_EQ(no_listing.error(),
            (CaptureBackendError{"Failed to get device count: Unspecified error (os error -2147467259)",
                                 BackendErrorKind::PlatformError}));
}

TEST_F(Backend, TheDefaultInputIsBoundToItsListedEndpoint) {
  sim->add_endpoint(microphone(u"{A}", u"Mic"));
  sim->add_endpoint(microphone(u"{B}", u"Other"));
  // Without an id the console default is opened, here {A}, the first microphone added.
  auto opened = open();
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->description(), info("wasapi:{A}", "Mic", true, true));
  EXPECT_EQ((*opened)->format(), (DeviceFormat{48000, 2, SampleKind::F32}));

  auto built = std::move(**opened).build_capture_stream(vimse_recorder::DataCallback([](const CapturedBlock&) {}),
                                                        [](CaptureBackendError) {});
  ASSERT_TRUE(built) << built.error().message;
  // No watcher: a later change of the system default leaves the stream where it is.
  EXPECT_EQ(sim->stats().notification_clients, 0);
  // Being bound to {A}, the handle is activated directly, as a listed device is, and not through
  // the asynchronous call for the default.
  EXPECT_EQ(sim->stats().async_activations, 0);
  // The configuration query and the stream used the same client.
  EXPECT_EQ(sim->endpoint_stats(u"{A}").activations, 1);
}

TEST_F(Backend, ADefaultWhoseIdCannotBeMatchedFollowsTheSystemDefault) {
  sim->add_endpoint(microphone(u"{A}", u"Mic"));
  // A count of -1 keeps the fault in force until clear_faults(), so neither the default nor the
  // listed endpoints give an id that could be matched.
  sim->fail(Step::GetId, {E_FAIL, -1});
  auto opened = open();
  ASSERT_TRUE(opened);
  // The name is still readable, but the id is empty and marked as not stable.
  EXPECT_EQ((*opened)->description(), info("", "Mic", true, false));
  {
    // The stream lives only in this inner scope. Its end must unregister the watcher, which the
    // check after the scope confirms.
    auto built = std::move(**opened).build_capture_stream(vimse_recorder::DataCallback([](const CapturedBlock&) {}),
                                                          [](CaptureBackendError) {});
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ(sim->stats().notification_clients, 1);
    EXPECT_EQ(sim->stats().async_activations, 1);
  }
  EXPECT_EQ(sim->stats().notification_clients, 0);

  // A readable id with a failed listing keeps the default handle too.
  sim->clear_faults();
  sim->fail(Step::EnumEndpoints, {E_FAIL});
  // A failed listing is tolerated here, unlike in an open by id, because the default handle can be
  // used without finding its entry.
  opened = open();
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->description(), info("wasapi:{A}", "Mic", true, true));
}

TEST_F(Backend, WithoutADefaultThereIsNothingToOpen) {
  auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), (CaptureBackendError{"No input device found", BackendErrorKind::NoDevice}));
}

TEST_F(Backend, TheDevicesMixFormatGivesTheSampleKind) {
  // For PCM in a 32-bit container the valid bits decide: 24 of 32 gives I24, while 32 of 32 gives
  // I32. Plain PCM and float formats have no such field and go by their container size.
  const std::pair<WaveFormat, DeviceFormat> cases[] = {
      {extensible_format(48000, 2, 32, 32, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), {48000, 2, SampleKind::F32}},
      {extensible_format(44100, 2, 32, 24, KSDATAFORMAT_SUBTYPE_PCM), {44100, 2, SampleKind::I24}},
      {extensible_format(96000, 4, 32, 32, KSDATAFORMAT_SUBTYPE_PCM), {96000, 4, SampleKind::I32}},
      {pcm_format(8000, 1, 8), {8000, 1, SampleKind::U8}},
      {float_format(48000, 1, 64), {48000, 1, SampleKind::F64}},
  };
  int n = 0;
  for (const auto& [mix, format] : cases) {
    // Gives the five cases the ids {a} to {e}. The endpoints stay in the machine from pass to
    // pass, so each open has to pick its own by id.
    const std::u16string id = u"{" + std::u16string(1, static_cast<char16_t>(u'a' + n++)) + u"}";
    sim->add_endpoint(microphone(id, u"Mic", mix));
    auto opened = open("wasapi:" + std::string(id.begin(), id.end()));
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ((*opened)->format(), format);
  }
}

TEST_F(Backend, AConfigurationThatCannotBeReadFailsTheOpen) {
  sim->add_endpoint(microphone(u"{A}", u"Mic"));
  // Plain PCM with 32 bits has no matching sample format, so {P} fails without an injected fault.
  sim->add_endpoint(microphone(u"{P}", u"Odd", pcm_format(48000, 2, 32)));
  // This fault is used up by the default, {A}, and does not disturb the later query on {P}. The
  // access error keeps its kind although two prefixes are put before its text.
  sim->fail(Step::GetMixFormat, {E_ACCESSDENIED});
  auto denied = open();
  ASSERT_FALSE(denied);
  EXPECT_EQ(denied.error(),
            (CaptureBackendError{"Failed to fetch preferred config: Failed to get mix format: Access is "
                                 "denied. (os error -2147024891)",
                                 BackendErrorKind::AccessDenied}));
  auto unmapped = open("wasapi:{P}");
  ASSERT_FALSE(unmapped);
  EXPECT_EQ(unmapped.error(),
            (CaptureBackendError{
                "Failed to fetch preferred config: Device audio format could not be mapped to a supported format",
                BackendErrorKind::ConfigNotSupported}));
}

TEST_F(Backend, AFailedBuildSaysWhichStepFailedAndLeavesNothingRunning) {
  struct Case {
    Step step;
    // Read in the terms of its step. For Initialize it is an HRESULT; for CreateThread, 11 is an
    // errno value, hence "Resource temporarily unavailable"; for QueryPerformanceFrequency, 5 is a
    // Win32 error that becomes 0x80070005, printed as -2147024891.
    HRESULT code;
    CaptureBackendError error;
  };
  const Case cases[] = {
      {Step::Initialize,
       AUDCLNT_E_DEVICE_IN_USE,
       {"Failed to build input stream: Failed to initialize audio client: another application has exclusive use of "
        "the device (AUDCLNT_E_DEVICE_IN_USE, 0x8889000A)",
        BackendErrorKind::DeviceInUse}},
      {Step::Initialize,
       AUDCLNT_E_SERVICE_NOT_RUNNING,
       {"Failed to build input stream: Failed to initialize audio client: the Windows Audio service is not running "
        "(AUDCLNT_E_SERVICE_NOT_RUNNING, 0x88890010)",
        BackendErrorKind::StreamInvalid}},
      {Step::CreateThread,
       11,
       {"Failed to build input stream: Failed to create audio thread: Resource temporarily unavailable",
        BackendErrorKind::PlatformError}},
      {Step::QueryPerformanceFrequency,
       5,
       {"Failed to build input stream: QueryPerformanceFrequency failed: Access is denied. (os error -2147024891)",
        BackendErrorKind::AccessDenied}},
      // The play request is the build's only signal of the command event.
      {Step::SetEvent,
       6,
       {"Failed to start microphone stream: Stream command channel closed", BackendErrorKind::StreamInvalid}},
  };
  sim->add_endpoint(microphone(u"{A}", u"Mic"));
  for (const auto& c : cases) {
    // Each fault strikes once, so it is spent before the next case runs on the same machine.
    sim->fail(c.step, {c.code});
    auto built = build();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), c.error);
    // Whichever step failed, its client must be gone by the time build() returns. This includes
    // the SetEvent case, where the stream was already built and only the start request failed.
    EXPECT_EQ(sim->endpoint_stats(u"{A}").live_clients, 0);
  }
  // A watcher that cannot be registered.
  sim->fail(Step::GetId, {E_FAIL, -1});
  // Unreadable ids are what bring the build to this step: only then does open() keep the default
  // handle, whose stream registers a watcher. A stream bound to {A} would not meet this fault.
  sim->fail(Step::RegisterNotification, {E_OUTOFMEMORY});
  auto built = build();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message,
            "Failed to build input stream: Not enough memory resources are available to complete this operation. (os "
            "error -2147024882)");
  EXPECT_EQ(sim->endpoint_stats(u"{A}").live_clients, 0);
}

TEST_F(Backend, PacketsAndStreamErrorsReachTheRecordersCallbacks) {
  sim->add_endpoint(microphone(u"{A}", u"Mic"));
  // 0.25 has an exact float representation, so the sample can be compared with EXPECT_EQ below.
  sim->set_signal(u"{A}", [](std::uint64_t, std::uint16_t) { return 0.25f; });
  auto built = build();
  ASSERT_TRUE(built) << built.error().message;
  // Packets pushed after this call are still delivered: set_running(false) reports success without
  // stopping the capture.
  EXPECT_TRUE(built->stream->set_running(false));
  EXPECT_FALSE(built->stream->take_pending_error());
  // The client is started on the capture thread, so the test waits for that before it pushes
  // packets.
  ASSERT_TRUE(sim->wait_until_started(u"{A}"));

  sim->push(u"{A}", 480);
  // A discontinuity flag does not discard the packet. Its samples are delivered as a second block,
  // and the gap is reported separately through the error callback.
  sim->push(u"{A}", 480, AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY);
  ASSERT_TRUE(built->blocks->wait_for(2));
  const Block first = built->blocks->items()[0];
  EXPECT_EQ(first.kind, SampleKind::F32);
  // Counts samples and not frames: 480 frames of 2 channels make 960.
  EXPECT_EQ(first.count, 960u);
  EXPECT_EQ(first.first, 0.25f);
  ASSERT_TRUE(built->errors->wait_for(1));
  EXPECT_EQ(built->errors->items()[0],
            (CaptureBackendError{"A buffer overrun or underrun occurred", BackendErrorKind::BufferXrun}));

  sim->remove_endpoint(u"{A}");
  // Waits for two errors in total, because the overrun report is still in the inbox; the removal
  // is therefore entry 1.
  ASSERT_TRUE(built->errors->wait_for(2));
  EXPECT_EQ(built->errors->items()[1],
            (CaptureBackendError{"the device was removed or disabled (AUDCLNT_E_DEVICE_INVALIDATED, 0x88890004)",
                                 BackendErrorKind::NoDevice}));
  // The capture thread has ended; releasing the stream still returns.
  built->stream.reset();
  // The count is read straight after the release, so the release itself must have let go of the
  // client.
  EXPECT_EQ(sim->endpoint_stats(u"{A}").live_clients, 0);
}

TEST_F(Backend, AStreamReleasedAtOnceLetsItsThreadGo) {
  sim->add_endpoint(microphone(u"{A}", u"Mic"));
  // Nothing waits for the client to start, so the release may meet the capture thread at any point
  // of its start-up. Repeating it gives different timings a chance to occur.
  for (int i = 0; i < 20; ++i) {
    auto built = build();
    ASSERT_TRUE(built) << built.error().message;
    built->stream.reset();
    EXPECT_EQ(sim->endpoint_stats(u"{A}").live_clients, 0);
  }
}

TEST_F(Backend, ListsTheInputsWithTheirChannelCounts) {
  sim->add_endpoint(microphone(u"{A}", u"Mic"));
  sim->add_endpoint(speakers(u"{S}", u"Speakers"));
  sim->add_endpoint(microphone(u"{B}", u"Headset", pcm_format(16000, 1, 16)));
  auto list = backend.list_input_devices();
  ASSERT_TRUE(list);
  // Three endpoints exist, but the speakers {S} are a render endpoint and are left out. The counts
  // 2 and 1 below come from the mix formats of {A} and {B}.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].default_channels, 2u);
  EXPECT_EQ((*list)[1].default_channels, 1u);
  EXPECT_FALSE(backend.checks_permission_at_start());

  sim->fail(Step::EnumEndpoints, {AUDCLNT_E_SERVICE_NOT_RUNNING});
  auto failed = backend.list_input_devices();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            (CaptureBackendError{"Failed to enumerate audio endpoints: the Windows Audio service is not running "
                                 "(AUDCLNT_E_SERVICE_NOT_RUNNING, 0x88890010)",
                                 BackendErrorKind::StreamInvalid}));
}

TEST(DefaultBackend, IsOneSharedInstance) { EXPECT_EQ(default_capture_backend(), default_capture_backend()); }

// --- The microphone permission -------------------------------------------------------------------

class Permission : public ::testing::Test {
 protected:
  // Must be declared before the scoped registry below, which is constructed from it.
  std::shared_ptr<platform::MemoryRegistry> hive = std::make_shared<platform::MemoryRegistry>();
  platform::ScopedRegistry scoped{hive};

  // An empty optional writes nothing, so the value is absent from the registry, which differs from
  // a value holding empty text.
  void put(platform::RootKey root, std::string_view key, std::optional<platform::RegistryValue> value) {
    if (value) hive->put(root, key, "Value", *value);
  }
  // Takes the values in the order machine, user, desktop application. The last two both live under
  // the current user but in different keys.
  void set(std::optional<std::string> machine, std::optional<std::string> user, std::optional<std::string> desktop) {
    using platform::RegistryValue;
    auto sz = [](const std::optional<std::string>& v) -> std::optional<RegistryValue> {
      if (!v) return std::nullopt;
      return RegistryValue::sz(*v);
    };
    put(platform::RootKey::LocalMachine, microphone_consent_key, sz(machine));
    put(platform::RootKey::CurrentUser, microphone_consent_key, sz(user));
    put(platform::RootKey::CurrentUser, microphone_consent_desktop_key, sz(desktop));
  }
};

TEST_F(Permission, IsDecidedByTheThreeConsentValues) {
  struct Case {
    std::optional<std::string> machine, user, desktop;
    MicrophonePermission expected;
  };
  // Granted needs all three values to be exactly "Allow". An exact "Deny" for the user or for
  // desktop applications gives Denied, even when other values are absent. A missing value or
  // another spelling such as "allow" or "DENY" counts as neither and leaves the answer Unknown.
  const Case cases[] = {
      {"Allow", "Allow", "Allow", MicrophonePermission::Granted},
      {"Allow", "Allow", std::nullopt, MicrophonePermission::Unknown},
      {std::nullopt, "Deny", std::nullopt, MicrophonePermission::Denied},
      {"Allow", "Allow", "Deny", MicrophonePermission::Denied},
      {"allow", "Allow", "Allow", MicrophonePermission::Unknown},
      {"Allow", "DENY", "Allow", MicrophonePermission::Unknown},
      {std::nullopt, std::nullopt, std::nullopt, MicrophonePermission::Unknown},
  };
  for (const auto& c : cases) {
    // A new hive for each case, because put() skips absent values and would leave those of the
    // previous case in place. Replacing the member redirects the writes of set(); the scoped
    // registry on the next line redirects the reads.
    hive = std::make_shared<platform::MemoryRegistry>();
    platform::ScopedRegistry case_hive(hive);
    set(c.machine, c.user, c.desktop);
    EXPECT_EQ(read_microphone_consent(), c.expected)
        << c.machine.value_or("-") << " " << c.user.value_or("-") << " " << c.desktop.value_or("-");
    // The backend must give the same answer as the function it relies on.
    EXPECT_EQ(WasapiBackend().check_permission(), c.expected);
  }
}

TEST_F(Permission, OnlyShortTextValuesAreRead) {
  using platform::RegistryValue;
  using platform::RootKey;
  // Overwrites one and the same value on each call, so every check sees only the value it has just
  // stored.
  const auto read = [&](RegistryValue v) {
    hive->put(RootKey::CurrentUser, microphone_consent_key, "Value", std::move(v));
    return read_consent_value(RootKey::CurrentUser, microphone_consent_key);
  };
  // Fifteen characters are the longest text that is read. With sixteen the value counts as absent
  // and is not cut short, so a truncated text cannot pass for a real one.
  EXPECT_EQ(read(RegistryValue::sz("fifteen-chars!!")), "fifteen-chars!!");
  EXPECT_EQ(read(RegistryValue::sz("sixteen-chars!!!")), std::nullopt);
  EXPECT_EQ(read(RegistryValue::dword(1)), std::nullopt);
  // The text would be a valid answer, but its type is not plain text, so it is ignored.
  RegistryValue expand = RegistryValue::sz("Deny");
  expand.type = RegistryValue::Type::ExpandSz;
  EXPECT_EQ(read(expand), std::nullopt);
  // Stored without its terminating zero, the text still reads whole.
  RegistryValue bare;
  bare.text = u"Allow";
  EXPECT_EQ(read(bare), "Allow");
  // A lone surrogate does not fail the read. It is replaced by U+FFFD, whose UTF-8 bytes are EF BF
  // BD.
  RegistryValue lone;
  lone.text = std::u16string(u"A\xD800");
  EXPECT_EQ(read(lone), "A\xEF\xBF\xBD");
  // The values above were stored under the current user only; the same key under the machine root
  // stays empty.
  EXPECT_EQ(read_consent_value(RootKey::LocalMachine, microphone_consent_key), std::nullopt);
}

}  // namespace
}  // namespace vimse_capture
