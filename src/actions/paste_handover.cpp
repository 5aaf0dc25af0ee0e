/*
 * Reports a finished dictation as typed, with its raw and final text, then ends the overlay
 * session and turns the recording state off. The hand-over's app pointer must be set.
 */
#include "actions/paste_handover.hpp"

#include "actions/dictation_events.hpp"
#include "application.hpp"
#include "overlay/overlay.hpp"

namespace vimse::actions {

void run_paste_step(PasteHandOver handover) {
  shell::App& app = *handover.app;
  emit_transcription_complete(app, TranscriptionOutcome::typed, handover.samples, handover.stop_moment,
                              handover.dictation_id,
                              std::make_pair(std::move(handover.raw_text), std::move(handover.final_text)));
  overlay::end_overlay_session(app);
  overlay::set_dictation_recording(app, false);
}

}  // namespace vimse::actions
