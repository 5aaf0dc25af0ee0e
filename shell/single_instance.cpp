#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "base/log.hpp"
#include "base/process.hpp"
#include "base/thread.hpp"
#include "base/unique_fd.hpp"

namespace shell {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSingleInstanceLogTarget = "shell::single_instance";
constexpr std::string_view kMagic = "KVSI";
constexpr char kConfirm = 'K';

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool take_u32(std::string_view& in, std::uint32_t& v) {
  if (in.size() < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

bool take_bytes(std::string_view& in, std::string& out) {
  std::uint32_t len = 0;
  if (!take_u32(in, len) || in.size() < len) return false;
  out.assign(in.substr(0, len));
  in.remove_prefix(len);
  return true;
}

std::string errno_text(int e) { return std::strerror(e); }

using Fd = base::UniqueFd;

// A folder that only `uid` can enter and that is not a link.
base::Result<void, std::string> check_private_folder(const fs::path& folder, uid_t uid) {
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return base::err(fmt::format("{}: {}", folder.string(), errno_text(errno)));
  if (!S_ISDIR(st.st_mode)) return base::err(fmt::format("{} is not a folder", folder.string()));
  if (st.st_uid != uid) return base::err(fmt::format("{} belongs to another user", folder.string()));
  if ((st.st_mode & 077) != 0) return base::err(fmt::format("{} is open to other users", folder.string()));
  return {};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool read_exact(int fd, char* out, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::recv(fd, out, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // closed, or the time limit passed
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

void set_io_timeout(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

constexpr const char* kSocketName = "instance.sock";
constexpr const char* kLockName = "instance.lock";

// The socket's address. A folder deep in a long home does not fit sun_path (108 bytes), so the
// socket is then named through the folder's open descriptor: "/proc/self/fd/<n>/instance.sock"
// reaches the same folder in a few bytes, and is the folder that was checked, not one put in
// its place since.
base::Result<sockaddr_un, std::string> socket_address(const fs::path& folder, int folder_fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string p = (folder / kSocketName).native();
  if (p.size() >= sizeof(addr.sun_path)) p = fmt::format("/proc/self/fd/{}/{}", folder_fd, kSocketName);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

}  // namespace

std::string encode_hand_over(const SecondStart& start) {
  std::string payload;
  put_u32(payload, static_cast<std::uint32_t>(start.args.size()));
  for (const auto& a : start.args) {
    put_u32(payload, static_cast<std::uint32_t>(a.size()));
    payload += a;
  }
  put_u32(payload, static_cast<std::uint32_t>(start.cwd.size()));
  payload += start.cwd;
  std::string out(kMagic);
  put_u32(out, static_cast<std::uint32_t>(payload.size()));
  return out + payload;
}

base::Result<SecondStart, std::string> decode_hand_over_payload(std::string_view in) {
  SecondStart start;
  std::uint32_t count = 0;
  if (!take_u32(in, count)) return base::err(std::string("the hand-over is cut short"));
  if (count > kMaxHandOverArgs) return base::err(fmt::format("the hand-over has {} arguments", count));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string arg;
    if (!take_bytes(in, arg)) return base::err(std::string("the hand-over is cut short"));
    start.args.push_back(std::move(arg));
  }
  if (!take_bytes(in, start.cwd)) return base::err(std::string("the hand-over is cut short"));
  if (!in.empty()) return base::err(std::string("the hand-over has bytes after its end"));
  return start;
}

std::optional<uid_t> peer_uid_of(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return std::nullopt;
  return cred.uid;
}

namespace {

base::Result<void, std::string> make_private_folder(const fs::path& folder, uid_t uid) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return base::err(fmt::format("cannot create {}: {}", folder.string(), errno_text(errno)));
  return check_private_folder(folder, uid);
}

}  // namespace

base::Result<fs::path, std::string> instance_folder(const char* xdg_runtime_dir,
                                                    const std::optional<fs::path>& data_folder, uid_t uid,
                                                    std::string_view app_id) {
  if (xdg_runtime_dir != nullptr && fs::path(xdg_runtime_dir).is_absolute() &&
      check_private_folder(xdg_runtime_dir, uid)) {
    const fs::path folder = fs::path(xdg_runtime_dir) / std::string(app_id);
    TRY_VOID(make_private_folder(folder, uid));
    return folder;
  }
  // Without a session's runtime folder: a private folder inside the user's own data, where no
  // other user can put anything first.
  if (!data_folder || !data_folder->is_absolute())
    return base::err(std::string("no private folder for the instance socket: no runtime folder and no data folder"));
  std::error_code ec;
  fs::create_directories(*data_folder, ec);
  if (ec) return base::err(fmt::format("cannot create {}: {}", data_folder->string(), ec.message()));
  const fs::path folder = *data_folder / "instance";
  TRY_VOID(make_private_folder(folder, uid));
  return folder;
}

// ---- the running instance's side

namespace {

using SteadyClock = std::chrono::steady_clock;

// One later start being read: its bytes so far and the time by which the rest must be there.
struct Pending {
  Fd fd;
  std::string bytes;
  SteadyClock::time_point deadline;
};

// True when the peer has closed its end (a later start that gave up waiting).
bool peer_closed(int fd) {
  char b;
  ssize_t n;
  do {
    n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

struct InstanceListener::Impl {
  SingleInstanceOptions options;
  fs::path socket_path;
  Fd folder;  // the checked folder, which the socket is named through
  Fd lock;
  Fd listen;
  Fd wake_read, wake_write;
  std::function<void(SecondStart)> on_second_start;
  std::atomic<std::size_t> refused{0};
  base::Thread thread;
  std::mutex close_mutex;
  bool closed = false;

  void refuse(std::string_view why) {
    ++refused;
    base::log::warn(kSingleInstanceLogTarget, "single instance: {}", why);
  }

  // Set when accepting failed for want of descriptors: the listening socket stays readable, so it
  // is left out of the wait for a moment instead of waking the loop at once.
  std::optional<SteadyClock::time_point> accept_paused_until;

  void serve() {
    std::vector<Pending> pending;
    while (true) {
      const auto now = SteadyClock::now();
      if (accept_paused_until && now >= *accept_paused_until) accept_paused_until.reset();
      // At the cap the listener takes no more: later starts wait in the socket's queue for a
      // connection to finish or time out, instead of being turned away.
      const bool accepting = !accept_paused_until && pending.size() < options.max_connections;
      std::vector<pollfd> fds = {{accepting ? listen.get() : -1, POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      for (const auto& p : pending) fds.push_back({p.fd.get(), POLLIN, 0});
      int timeout_ms = -1;
      auto wake_by = [&](SteadyClock::time_point at) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
        const int ms = static_cast<int>(std::max<std::int64_t>(left, 0));
        timeout_ms = timeout_ms < 0 ? ms : std::min(timeout_ms, ms);
      };
      for (const auto& p : pending) wake_by(p.deadline);
      if (accept_paused_until) wake_by(*accept_paused_until);
      int n = ::poll(fds.data(), fds.size(), timeout_ms);
      if (n < 0) {
        if (errno == EINTR) continue;
        base::log::error(kSingleInstanceLogTarget, "single instance: waiting for a later start failed: {}", errno_text(errno));
        return;
      }
      if (fds[1].revents != 0) return;

      // Reads what each connection has, in poll order; a finished or failed one leaves the list.
      for (std::size_t i = 0; i < pending.size();) {
        const short revents = fds[2 + i].revents;
        bool done = false;
        if (revents != 0) done = take(pending[i]);
        if (!done && SteadyClock::now() >= pending[i].deadline) {
          refuse("a later start did not hand over in time");
          done = true;
        }
        if (done) {
          pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(2 + i));
        } else {
          ++i;
        }
      }

      if ((fds[0].revents & POLLIN) != 0) accept_all(pending);
    }
  }

  void accept_all(std::vector<Pending>& pending) {
    while (pending.size() < options.max_connections) {
      Fd conn(::accept4(listen.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
          base::log::warn(kSingleInstanceLogTarget, "single instance: accepting a later start failed: {}", errno_text(errno));
          accept_paused_until = SteadyClock::now() + std::chrono::milliseconds(100);
        }
        return;
      }
      auto peer = options.peer_uid(conn.get());
      if (!peer || *peer != options.expected_uid) {
        refuse(fmt::format("refused a hand-over from {}", peer ? fmt::format("uid {}", *peer) : "an unknown peer"));
        continue;
      }
      pending.push_back({std::move(conn), {}, SteadyClock::now() + options.hand_over_deadline});
    }
  }

  // Reads what is there; true when the connection is finished with (served or refused).
  bool take(Pending& p) {
    char buf[4096];
    while (true) {
      ssize_t got = ::recv(p.fd.get(), buf, sizeof buf, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      if (got <= 0) {
        refuse(p.bytes.empty() ? "a later start sent no hand-over" : "a hand-over was cut short");
        return true;
      }
      p.bytes.append(buf, static_cast<std::size_t>(got));
      if (p.bytes.size() >= 4 && std::string_view(p.bytes).substr(0, 4) != kMagic) {
        refuse("a later start sent no hand-over");
        return true;
      }
      if (p.bytes.size() < 8) continue;
      std::string_view length_bytes = std::string_view(p.bytes).substr(4, 4);
      std::uint32_t length = 0;
      take_u32(length_bytes, length);
      if (length > kMaxHandOverBytes - 8) {
        refuse(fmt::format("refused a hand-over of {} bytes", length));
        return true;
      }
      if (p.bytes.size() > 8 + static_cast<std::size_t>(length)) {
        refuse("a hand-over has bytes after its end");
        return true;
      }
      if (p.bytes.size() < 8 + static_cast<std::size_t>(length)) continue;
      serve_complete(p);
      return true;
    }
  }

  void serve_complete(Pending& p) {
    auto start = decode_hand_over_payload(std::string_view(p.bytes).substr(8));
    if (!start) {
      refuse(fmt::format("refused a hand-over: {}", start.error()));
      return;
    }
    // A later start that stopped waiting has already reported a failure: acting now would make
    // its exit code a lie.
    if (peer_closed(p.fd.get())) {
      refuse("a later start gave up before its hand-over was served");
      return;
    }
    on_second_start(std::move(*start));
    write_all(p.fd.get(), std::string_view(&kConfirm, 1));
  }

  void close() {
    std::lock_guard lock_guard(close_mutex);
    if (closed) return;
    closed = true;
    if (wake_write) {
      char b = 1;
      (void)!::write(wake_write.get(), &b, 1);
    }
    if (thread.joinable()) thread.join();
    ::unlinkat(folder.get(), kSocketName, 0);
    listen.reset();
    lock.reset();
  }
};

InstanceListener::InstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceListener::~InstanceListener() { impl_->close(); }
const fs::path& InstanceListener::socket_path() const { return impl_->socket_path; }
std::size_t InstanceListener::refused() const { return impl_->refused.load(); }
void InstanceListener::close() { impl_->close(); }

namespace {

base::Result<std::unique_ptr<InstanceListener>, std::string> listen_as_first(const SingleInstanceOptions& options,
                                                                             const fs::path& folder, Fd folder_fd, Fd lock,
                                                                             std::function<void(SecondStart)> callback) {
  auto impl = std::make_unique<InstanceListener::Impl>();
  impl->options = options;
  impl->socket_path = folder / kSocketName;
  impl->folder = std::move(folder_fd);
  impl->lock = std::move(lock);
  impl->on_second_start = std::move(callback);
  const fs::path& socket_path = impl->socket_path;

  auto addr = TRY(socket_address(folder, impl->folder.get()));
  // Holding the lock means any socket left here is from an instance that has ended.
  ::unlinkat(impl->folder.get(), kSocketName, 0);
  // Non-blocking: the listener accepts until none is left and never waits in accept.
  impl->listen = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!impl->listen) return base::err(fmt::format("cannot make a socket: {}", errno_text(errno)));
  if (::bind(impl->listen.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return base::err(fmt::format("cannot bind {}: {}", socket_path.string(), errno_text(errno)));
  ::fchmodat(impl->folder.get(), kSocketName, 0600, 0);
  if (::listen(impl->listen.get(), 64) != 0)
    return base::err(fmt::format("cannot listen on {}: {}", socket_path.string(), errno_text(errno)));
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return base::err(fmt::format("cannot make a pipe: {}", errno_text(errno)));
  impl->wake_read = Fd(pipe_fds[0]);
  impl->wake_write = Fd(pipe_fds[1]);

  InstanceListener::Impl* raw = impl.get();
  auto thread = base::spawn_thread("single-instance", 0, [raw] { raw->serve(); });
  if (!thread) return base::err(fmt::format("cannot start the listener thread: {}", thread.error().message()));
  impl->thread = std::move(*thread);
  return std::make_unique<InstanceListener>(std::move(impl));
}

base::Result<void, std::string> hand_over(const SingleInstanceOptions& options, const fs::path& folder, int folder_fd,
                                          const SecondStart& self) {
  std::string message = encode_hand_over(self);
  if (message.size() > kMaxHandOverBytes)
    return base::err(fmt::format("the arguments take {} bytes, more than a hand-over may", message.size()));
  auto addr = TRY(socket_address(folder, folder_fd));
  const auto deadline = std::chrono::steady_clock::now() + options.connect_wait;
  Fd fd;
  while (true) {
    fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return base::err(fmt::format("cannot make a socket: {}", errno_text(errno)));
    // A running instance busy with other starts leaves this one in its queue: the connect waits
    // for room there, bounded like the rest of the exchange.
    set_io_timeout(fd.get(), options.connect_wait);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) break;
    const int e = errno;
    // The first start holds the lock but may not listen yet.
    if ((e != ENOENT && e != ECONNREFUSED && e != EAGAIN) || std::chrono::steady_clock::now() >= deadline)
      return base::err(fmt::format("cannot reach the running instance: {}", errno_text(e)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  set_io_timeout(fd.get(), options.io_timeout);
  if (!write_all(fd.get(), message)) return base::err(std::string("the running instance closed the hand-over"));
  char answer = 0;
  if (!read_exact(fd.get(), &answer, 1) || answer != kConfirm)
    return base::err(std::string("the running instance did not confirm the hand-over"));
  return {};
}

}  // namespace

base::Result<Acquired, std::string> acquire_single_instance(const SingleInstanceOptions& options,
                                                            const SecondStart& self,
                                                            std::function<void(SecondStart)> on_second_start) {
  fs::path folder;
  if (options.folder) {
    folder = *options.folder;
    TRY_VOID(check_private_folder(folder, ::geteuid()));
  } else {
    folder = TRY(instance_folder(std::getenv("XDG_RUNTIME_DIR"), options.data_folder, ::geteuid(), options.app_id));
  }
  const fs::path lock_path = folder / kLockName;

  // Everything below goes through this descriptor of the checked folder.
  Fd folder_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder_fd) return base::err(fmt::format("cannot open {}: {}", folder.string(), errno_text(errno)));
  // The folder opened is the folder checked: still this user's alone.
  struct stat opened{};
  if (::fstat(folder_fd.get(), &opened) != 0 || opened.st_uid != ::geteuid() || (opened.st_mode & 077) != 0)
    return base::err(fmt::format("{} changed while it was being opened", folder.string()));
  Fd lock(::openat(folder_fd.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return base::err(fmt::format("cannot open {}: {}", lock_path.string(), errno_text(errno)));
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
    auto listener =
        TRY(listen_as_first(options, folder, std::move(folder_fd), std::move(lock), std::move(on_second_start)));
    return Acquired{std::move(listener)};
  }
  if (errno != EWOULDBLOCK) return base::err(fmt::format("cannot lock {}: {}", lock_path.string(), errno_text(errno)));
  lock.reset();
  TRY_VOID(hand_over(options, folder, folder_fd.get(), self));
  return Acquired{};
}

SecondStart current_start() {
  SecondStart start;
  start.args = base::process_arguments();
  std::error_code ec;
  start.cwd = fs::current_path(ec).string();
  return start;
}

namespace {
// The listener lives as long as the application, or until its shutdown.
struct ListenerSlot {
  std::shared_ptr<InstanceListener> listener;
};
}  // namespace

Plugin single_instance_plugin(SingleInstanceOptions options,
                              std::function<void(App&, std::vector<std::string>, std::string)> callback,
                              std::function<void(int)> exit_process) {
  Plugin plugin;
  plugin.name = "single-instance";
  plugin.setup = [options = std::move(options), callback = std::move(callback),
                  exit_process = std::move(exit_process)](App& app) -> base::Result<void, std::string> {
    auto acquired = TRY(acquire_single_instance(options, current_start(), [&app, callback](SecondStart start) {
      callback(app, std::move(start.args), std::move(start.cwd));
    }));
    if (!acquired.listener) {
      base::log::info(kSingleInstanceLogTarget, "single instance: handed the start over to the running instance");
      if (exit_process) {
        base::log::flush();
        std::fflush(nullptr);
        exit_process(0);
      } else {
        // Other threads run already: end without running their destructors.
        base::exit_process(0);
      }
      return {};
    }
    std::shared_ptr<InstanceListener> listener(std::move(acquired.listener));
    app.manage(ListenerSlot{listener});
    // The process ends without destroying the application: the socket goes here.
    app.at_shutdown([listener] { listener->close(); });
    return {};
  };
  return plugin;
}

}  // namespace shell
