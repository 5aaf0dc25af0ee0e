#include "base/module.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

namespace base {

// Named, not anonymous: a unity batch of either library may hold other files' helpers of these names.
namespace module_file {

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t kMachine = EM_ARM;
#else
#error "the ELF machine of this architecture is not known here"
#endif

#if UINTPTR_MAX > 0xffffffffu
using Ehdr = Elf64_Ehdr;
using Phdr = Elf64_Phdr;
constexpr unsigned char kClass = ELFCLASS64;
#else
using Ehdr = Elf32_Ehdr;
using Phdr = Elf32_Phdr;
constexpr unsigned char kClass = ELFCLASS32;
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool read_at(int fd, void* into, std::size_t n, std::uint64_t at) {
  auto* p = static_cast<char*>(into);
  while (n > 0) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

// True when [offset, offset + count * each) lies inside a file of `size` bytes.
bool inside(std::uint64_t offset, std::uint64_t count, std::uint64_t each, std::uint64_t size) {
  if (count != 0 && each > (UINT64_MAX - offset) / count) return false;
  return offset + count * each <= size;
}

std::string cut_short(std::uint64_t size, std::uint64_t needed) {
  return "the file is cut short (" + std::to_string(size) + " bytes, its headers need " + std::to_string(needed) + ")";
}

}  // namespace module_file


std::optional<std::filesystem::path> program_folder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

namespace module_file {

std::optional<std::string> fault_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::system_category().message(errno);
  if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
  const auto size = static_cast<std::uint64_t>(st.st_size);

  Ehdr h{};
  if (size < sizeof h || !read_at(fd, &h, sizeof h, 0) || std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0)
    return std::string("not a shared object");
  if (h.e_ident[EI_CLASS] != kClass || h.e_ident[EI_DATA] != kByteOrder || h.e_machine != kMachine)
    return std::string("a shared object for another kind of machine");
  if (h.e_type != ET_DYN) return std::string("not a shared object");
  if (h.e_phentsize != sizeof(Phdr) || h.e_phnum == 0) return std::string("a damaged shared object (no program headers)");
  if (!inside(h.e_phoff, h.e_phnum, h.e_phentsize, size))
    return cut_short(size, h.e_phoff + std::uint64_t{h.e_phnum} * h.e_phentsize);
  // The section headers come last in the file: a file cut anywhere before its end loses them.
  if (h.e_shoff != 0 && !inside(h.e_shoff, h.e_shnum, h.e_shentsize, size))
    return cut_short(size, h.e_shoff + std::uint64_t{h.e_shnum} * h.e_shentsize);

  std::vector<Phdr> segments(h.e_phnum);
  if (!read_at(fd, segments.data(), segments.size() * sizeof(Phdr), h.e_phoff))
    return std::string("a damaged shared object (its program headers do not read)");
  for (const Phdr& p : segments) {
    if (p.p_filesz != 0 && !inside(p.p_offset, 1, p.p_filesz, size)) return cut_short(size, p.p_offset + p.p_filesz);
  }
  return std::nullopt;
}

}  // namespace module_file

std::optional<std::string> shared_object_fault(int fd) { return module_file::fault_of(fd); }

void (*detail::module_checked_hook)(const std::filesystem::path&) = nullptr;

OpenedModule open_module(std::string_view file_name, const char* entry,
                         const std::optional<std::filesystem::path>& folder) {
  OpenedModule out;
  const std::string name(file_name);
  const auto fail = [&](const std::string& why) {
    out.error = name + " could not be loaded: " + why;
    return out;
  };
  const std::optional<std::filesystem::path> dir = folder ? folder : program_folder();
  if (!dir) return fail("the program's own folder cannot be read");
  const std::filesystem::path path = *dir / name;
  // Opened once: what is checked is what is loaded, whatever takes the name meanwhile.
  // Not blocking: a pipe under the name is refused by the check instead of holding the start.
  module_file::Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return fail(std::system_category().message(errno) + " (" + path.string() + ")");
  const std::string opened = "/proc/self/fd/" + std::to_string(f.fd);
  // A link is followed only within the folder: a module is the folder's own file.
  std::error_code real_ec, home_ec;
  const std::filesystem::path real = std::filesystem::read_symlink(opened, real_ec);
  const std::filesystem::path home = std::filesystem::canonical(*dir, home_ec);
  if (real_ec || home_ec) return fail((real_ec ? real_ec : home_ec).message() + " (" + path.string() + ")");
  if (real.parent_path() != home)
    return fail("it leads to " + real.string() + ", outside the folder " + home.string() + " (" + path.string() + ")");
  if (auto fault = shared_object_fault(f.fd)) return fail(*fault + " (" + path.string() + ")");
  if (detail::module_checked_hook) detail::module_checked_hook(path);
  void* module = ::dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    return fail(why ? why : "the dynamic linker refused it");
  }
  ::dlerror();
  // The loader knows a module by the name it was opened under as well: the descriptor stays open
  // with the module, so that no later module is opened under the same name and taken for this one.
  f.fd = -1;
  out.handle = module;
  out.entry = ::dlsym(module, entry);
  if (!out.entry) return fail(std::string("it has no entry point ") + entry + " (" + path.string() + ")");
  return out;
}

}  // namespace base
