#pragma once
// One instance per user: the first start holds a lock file and listens on a Unix socket in a
// folder only its user can enter; a later start finds the lock taken, connects, hands over its
// arguments and working folder, waits for the running instance to confirm, and ends.
//
// The folder is `<app id>` inside XDG_RUNTIME_DIR when that is a folder of this user's that no
// one else may enter (as the session manager makes it), else `instance` inside the user's own data
// folder for the application. Either way the folder must belong to this user, not be a link, and
// have no rights for group or others; a folder that fails the test is refused rather than used,
// since another user could then listen in its place. (A folder of a predictable name in the shared
// temporary folder would let another user stop the application by making it first.) The running
// instance also asks the system who connected (SO_PEERCRED) and refuses a peer of another user; a
// hand-over is at most kMaxHandOverBytes.
//
// The running instance serves every connection at once, each with its own deadline far below the
// time a later start waits for the confirmation, so idle connections delay no one; beyond
// max_connections a later start waits in the queue until an idle one has timed out. It confirms
// after it has acted, and does not act for a later start that has already given up.
//
// The socket is named through an open descriptor of the folder when its full path does not fit
// a socket address (a long home folder), so any folder that passes the checks will do.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/application.hpp"
#include "base/result.hpp"

namespace shell {

inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;
inline constexpr std::size_t kMaxHandOverArgs = 1024;

struct SecondStart {
  std::vector<std::string> args;  // the program path first
  std::string cwd;
  friend bool operator==(const SecondStart&, const SecondStart&) = default;
};

// The wire form: "KVSI", the payload's length (u32, little endian), then the payload: the
// argument count, each argument and the folder as a length (u32) and its bytes.
std::string encode_hand_over(const SecondStart& start);
// The payload alone (without magic and length); fails on anything the encoder could not make.
base::Result<SecondStart, std::string> decode_hand_over_payload(std::string_view payload);

// The uid of the process at the other end of a connected Unix socket; none when unknown.
using PeerUid = std::function<std::optional<uid_t>(int fd)>;
std::optional<uid_t> peer_uid_of(int fd);  // SO_PEERCRED

// The folder for the socket and lock, created (mode 0700) when missing: `<app id>` in the runtime
// folder when that is private, else `instance` in `data_folder` (the application's folder in the
// user's data folder). `xdg_runtime_dir` may be null; without a fit runtime folder and without a
// data folder there is no place, which is an error.
base::Result<std::filesystem::path, std::string> instance_folder(const char* xdg_runtime_dir,
                                                                 const std::optional<std::filesystem::path>& data_folder,
                                                                 uid_t uid, std::string_view app_id);

struct SingleInstanceOptions {
  std::string app_id;
  // Default: instance_folder() of the environment and data_folder.
  std::optional<std::filesystem::path> folder;
  // The application's folder in the user's data folder, the fallback without a runtime folder.
  std::optional<std::filesystem::path> data_folder;
  PeerUid peer_uid = peer_uid_of;
  uid_t expected_uid = ::geteuid();
  // The running instance drops a connection that has not delivered its whole hand-over by then.
  std::chrono::milliseconds hand_over_deadline{2000};
  // Connections served at once; one beyond them waits in the socket's queue for its turn.
  std::size_t max_connections = 64;
  // How long a later start waits for the confirmation (well beyond hand_over_deadline).
  std::chrono::milliseconds io_timeout{10000};
  // How long a later start waits for a first start that holds the lock but does not listen yet.
  std::chrono::milliseconds connect_wait{5000};
};

// The running instance's side: the lock and the listening socket, served on a thread of its own.
class InstanceListener {
 public:
  ~InstanceListener();  // stops serving, removes the socket, releases the lock
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  const std::filesystem::path& socket_path() const;
  // Hand-overs refused so far (another user, too large, malformed, too slow, given up).
  std::size_t refused() const;
  // Stops serving, removes the socket and releases the lock; the destructor does the same.
  void close();

  struct Impl;
  explicit InstanceListener(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

struct Acquired {
  // Set for the first start; null when this start's arguments went to the running instance.
  std::unique_ptr<InstanceListener> listener;
};

// Becomes the running instance (and then calls `on_second_start` on the listener's thread for
// every later start), or hands `self` over to the running instance. Fails when the folder is
// unfit or the running instance does not confirm the hand-over.
base::Result<Acquired, std::string> acquire_single_instance(const SingleInstanceOptions& options,
                                                            const SecondStart& self,
                                                            std::function<void(SecondStart)> on_second_start);

// This process's arguments (from /proc/self/cmdline) and working folder.
SecondStart current_start();

// The framework plugin: the first start keeps the listener in the managed state and passes every
// later start to `callback`; a later start hands over and ends its process with exit code 0
// (through `exit_process`, which a test replaces).
Plugin single_instance_plugin(SingleInstanceOptions options,
                              std::function<void(App&, std::vector<std::string> args, std::string cwd)> callback,
                              std::function<void(int)> exit_process = {});

}  // namespace shell
