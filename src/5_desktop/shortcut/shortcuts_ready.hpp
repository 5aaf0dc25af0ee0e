#pragma once
// The marker that the shortcut set-up (`initialize_shortcuts`) puts into the managed state once the
// global shortcuts are registered; others only test whether it is there.
namespace vimse {

struct ShortcutsInitialized {};
// The name the start diagnostics know it by.
using ShortcutsReadyMarker = ShortcutsInitialized;

}  // namespace vimse
