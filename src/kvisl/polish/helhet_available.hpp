#pragma once
// Whether the whole-text polish can serve a dictation: its language model is present and the
// machine is strong enough. The transcription manager keeps the second hearing model loaded
// beside the selected one only while this holds.
namespace kvisl {

// Current behaviour: the local language-model server and its models are not part of this program
// yet, so the whole-text polish never serves and this is false.
bool helhet_model_available();

}  // namespace kvisl
