#include "5_desktop/overlay/history_pill.hpp"

#include "5_desktop/overlay/overlay.hpp"

namespace vimse::overlay {

std::uint64_t HistoryPill::show_count() const { return overlay_show_count().load(); }

void HistoryPill::post_overlay_hide() { overlay::post_overlay_hide(app_); }

}  // namespace vimse::overlay
