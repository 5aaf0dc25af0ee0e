#include "kvisl/dict_store/synk.hpp"

namespace kvisl {

base::PoisonMutex<std::optional<base::Sender<WordListWake>>>& word_list_sync_sender() {
  static base::PoisonMutex<std::optional<base::Sender<WordListWake>>> sender;
  return sender;
}

}  // namespace kvisl
