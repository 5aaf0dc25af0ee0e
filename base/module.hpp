#pragma once
// The program's modules: shared objects of its own that it opens only when it needs them (the file
// decoders, the speech recogniser), always from the program's own folder, so that no search path
// (LD_LIBRARY_PATH, the current folder) can put another file in their place. The engine library
// compiles this file too: it depends on nothing else of ours.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The folder of the running executable; none when /proc/self/exe cannot be read.
std::optional<std::filesystem::path> program_folder();

// Why the open file `fd` is not a whole shared object for this machine (its ELF class, byte order
// and machine, and every header and loaded segment inside the file), or none when it is one.
// dlopen maps a file cut short and the process dies of SIGBUS when it touches the missing part;
// this reads the file instead. It judges a descriptor, never a name: what is loaded after it must
// be loaded from that same descriptor (open_module does both).
std::optional<std::string> shared_object_fault(int fd);

struct OpenedModule {
  void* handle = nullptr;  // the loaded module, for its further symbols; null when it did not load
  void* entry = nullptr;   // the entry point; null on failure
  std::string error;      // on failure: "<file> could not be loaded: <why>", for the user's error
};

// Opens the module `file_name` from `folder` (the program's own folder unless given) and finds its
// entry point `entry`. The file is opened once: checked as shared_object_fault checks, and loaded
// from that same open file, so a file put in its place meanwhile is never loaded unchecked. A link
// is followed within the folder only; one leading elsewhere is refused, named. The module stays
// loaded.
OpenedModule open_module(std::string_view file_name, const char* entry,
                         const std::optional<std::filesystem::path>& folder = std::nullopt);

namespace detail {
// For tests: called with the module's path between its check and its load.
extern void (*module_checked_hook)(const std::filesystem::path& path);
}  // namespace detail

}  // namespace base
