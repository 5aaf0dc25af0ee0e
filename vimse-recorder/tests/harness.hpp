#pragma once
// A stream started on the scripted backend with a delivery thread reading it: the recorder's
// open, start, stop and close reduced to the commands the delivery thread takes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "capture/delivery.hpp"
#include "capture/stream_start.hpp"
#include "recorder.hpp"
#include "testing/collecting_sink.hpp"
#include "testing/scripted_backend.hpp"

namespace vimse_recorder::test {

inline InputDeviceInfo usb_microphone() {
  InputDeviceInfo info;
  info.id = "wasapi:{usb-1}";
  info.name = "USB Microphone";
  info.host = "WASAPI";
  info.stable_id = true;
  return info;
}

struct Harness {
  std::shared_ptr<testing::LogWatch> log = testing::LogWatch::install();
  std::shared_ptr<testing::ScriptedBackend> backend;
  base::Receiver<DeviceCommand> device_commands;
  std::shared_ptr<CaptureShared> shared;
  std::unique_ptr<CaptureStream> stream_handle;
  StreamInfo info;
  std::shared_ptr<testing::ScriptedStream> stream;
  base::Sender<DeliveryCommand> commands;
  base::Receiver<ExitSignal> exit;
  base::Thread thread;
  const base::Clock* clock = &base::system_clock();

  Harness(DeviceFormat format, RecorderConfig config,
          std::chrono::nanoseconds pause_ack_bound = std::chrono::seconds(2),
          const base::Clock& c = base::system_clock())
      : backend(std::make_shared<testing::ScriptedBackend>(c)), clock(&c) {
    backend->add_device(usb_microphone(), format);
    auto [device_tx, device_rx] = base::make_channel<DeviceCommand>();
    device_commands = std::move(device_rx);
    shared = std::make_shared<CaptureShared>(device_tx, c);
    auto started = start_capture_stream(*backend, config, shared, device_tx, pause_ack_bound);
    if (!started) {
      ADD_FAILURE() << "the stream did not start: " << started.error().text();
      return;
    }
    stream_handle = std::move(started->stream);
    info = started->info;
    stream = backend->wait_for_stream();
    auto [cmd_tx, cmd_rx] = base::make_channel<DeliveryCommand>();
    auto [exit_tx, exit_rx] = base::make_channel<ExitSignal>();
    commands = std::move(cmd_tx);
    exit = std::move(exit_rx);
    thread = MUST(spawn_delivery_thread(std::move(started->delivery), std::move(cmd_rx), std::move(exit_tx), shared));
  }

  ~Harness() {
    close();
    stream_handle.reset();
    log->uninstall();
  }

  // Sends Start and waits until the delivery thread has handled it: it logs as it takes the
  // command, and counts its progress again only once the command is done.
  void start(std::unique_ptr<Sink> sink) {
    const std::size_t before = log->matching("start processed").size();
    ASSERT_TRUE(commands.send(DeliveryCommand::start(std::move(sink), clock->monotonic())).has_value());
    ASSERT_TRUE(log->wait_for("start processed", before + 1));
    const std::uint64_t progress = shared->delivery_progress.load();
    while (shared->delivery_progress.load() == progress) std::this_thread::yield();
  }

  std::future<StopReport> send_stop() {
    std::promise<StopReport> reply;
    auto future = reply.get_future();
    EXPECT_TRUE(commands.send(DeliveryCommand::stop(std::move(reply))).has_value());
    return future;
  }

  // The report, or none when the thread answered nothing. The device keeps calling back (with
  // packets too short to carry a frame) so that the pause is acknowledged.
  std::optional<StopReport> stop() {
    auto future = send_stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no answer to stop";
        return std::nullopt;
      }
      stream->push_raw(stream->format().kind, nullptr, 0);
    }
    try {
      return future.get();
    } catch (const std::future_error&) {
      return std::nullopt;
    }
  }

  void close() {
    if (!thread.joinable()) return;
    (void)commands.send(DeliveryCommand::close());
    (void)exit.recv();  // closes when the thread has ended
    thread.join();
  }
};

}  // namespace vimse_recorder::test
