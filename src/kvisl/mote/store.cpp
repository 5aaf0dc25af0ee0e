#include "kvisl/mote/store.hpp"

namespace kvisl::mote {

namespace {

base::OnceCell<shell::App*>& shutdown_cell() {
  static base::OnceCell<shell::App*> cell;
  return cell;
}

}  // namespace

bool is_meeting_id(std::string_view id) {
  if (id.size() < 10 || id.size() > 40) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

base::Result<std::filesystem::path, std::string> meeting_dir(const std::filesystem::path& data_dir, std::string_view id) {
  if (!is_meeting_id(id)) return base::err(std::string("ugyldig_id"));
  return data_dir / std::string(kMeetingsFolder) / std::string(id);
}

std::vector<MoteMeta> scan_meetings(const std::filesystem::path&) { return {}; }

void set_meeting_status(shell::App&, const MoteMeta&) {}

bool store_meeting_shutdown_handle(shell::App& app) { return shutdown_cell().set(&app); }

shell::App* meeting_shutdown_handle() {
  auto* held = shutdown_cell().get();
  return held ? *held : nullptr;
}

}  // namespace kvisl::mote
