#pragma once
// The dictionary state the normaliser's matching stages read: the user's word-list entries seeded
// with the built-in ones, and the near-match index built from them. The word-list store keeps the
// process-wide one and hands it to the normaliser under its read lock. Its members arrive with the
// dictionary stages; no stage of the current normaliser reads it.

namespace kvisl_text {

struct SeededDictionary {};

}  // namespace kvisl_text
