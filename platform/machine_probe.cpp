#include "platform/machine_probe.hpp"
#include "base/ascii.hpp"

#include <sys/sysinfo.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

namespace platform {

namespace {

std::optional<long long> read_number(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  const std::string_view t = base::ascii_trim(text);
  long long value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

// "cpu" followed by digits only: cpufreq, cpuidle and the like are not processors.
bool is_cpu_folder(std::string_view name) {
  if (name.size() <= 3 || name.substr(0, 3) != "cpu") return false;
  for (char c : name.substr(3))
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::optional<std::string> LinuxMachineInfo::processor_name() const {
  std::ifstream in(cpuinfo_);
  std::string line;
  while (in && std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (base::ascii_trim(std::string_view(line).substr(0, colon)) != "model name") continue;
    return line.substr(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> LinuxMachineInfo::total_memory_bytes() const {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  const std::uint64_t unit = info.mem_unit == 0 ? 1 : info.mem_unit;
  return static_cast<std::uint64_t>(info.totalram) * unit;
}

std::optional<std::uint32_t> LinuxMachineInfo::physical_core_count() const {
  std::error_code ec;
  std::filesystem::directory_iterator it(cpu_dir_, ec);
  if (ec) return std::nullopt;
  std::set<std::pair<long long, long long>> cores;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!is_cpu_folder(it->path().filename().string())) continue;
    const auto topology = it->path() / "topology";
    const auto core = read_number(topology / "core_id");
    if (!core) continue;
    cores.emplace(read_number(topology / "physical_package_id").value_or(0), *core);
  }
  if (cores.empty()) return std::nullopt;
  return static_cast<std::uint32_t>(cores.size());
}

const MachineInfoSource& system_machine_info() {
  static const LinuxMachineInfo source;
  return source;
}

}  // namespace platform
