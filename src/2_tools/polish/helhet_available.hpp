#pragma once
// Whether the whole-text polish can serve a dictation: its language model is present and the
// machine is strong enough. The transcription manager keeps the second hearing model loaded
// beside the selected one only while this holds.
namespace kvisl {

// True only with the server program found, polish on (or automatic with enough memory), the
// whole-text chain chosen explicitly and its main model file in the data folder.
bool helhet_model_available();

}  // namespace kvisl
