#pragma once
// Stand-in until the remote minutes' item cleanup lands: the one function of it that the minutes
// text uses, with the same name and signature, so that the swap is a change of include.
#include <string>
#include <string_view>

namespace kvisl::mote::referat::sky {

// Trimmed, and without a leading «først», «før», «tidligere» or «opprinnelig» (any case, an
// optional «:») that white space and more text follow.
std::string strip_time_word(std::string_view text);

}  // namespace kvisl::mote::referat::sky
