#pragma once
// The environment's switches of a dictation's take, read once per process: a take reads them on
// every stop, and the environment does not change under a running program.
namespace vimse {

// KVISL_HOERING_ETTER=1: the second hearing's model loads after the live worker's answer, not
// before it.
bool hearing_model_after_live();

}  // namespace vimse
