#pragma once
// The word-list sync's wake-up channel. The sync worker puts its sending end here when it starts;
// until then the slot is empty and a wake-up has nobody to reach.
#include <optional>

#include "channel.hpp"
#include "poison.hpp"

namespace kvisl {

struct WordListWake {};

base::PoisonMutex<std::optional<base::Sender<WordListWake>>>& word_list_sync_sender();

}  // namespace kvisl
