#pragma once
// The pill as the history's notices see it: its show count and the end of a notice's display.
#include "3_managers/history/history_ops.hpp"

namespace shell {
class App;
}

namespace vimse::overlay {

class HistoryPill final : public history::PillControl {
 public:
  explicit HistoryPill(shell::App& app) : app_(app) {}
  std::uint64_t show_count() const override;
  void post_overlay_hide() override;

 private:
  shell::App& app_;
};

}  // namespace vimse::overlay
