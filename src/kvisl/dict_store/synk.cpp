#include "kvisl/dict_store/synk.hpp"

namespace kvisl {

base::PoisonMutex<std::optional<base::Sender<WordListWake>>>& word_list_sync_sender() {
  static base::PoisonMutex<std::optional<base::Sender<WordListWake>>> sender;
  return sender;
}

base::PoisonMutex<std::optional<base::Sender<CompanyWordsWake>>>& company_word_list_sender() {
  static base::PoisonMutex<std::optional<base::Sender<CompanyWordsWake>>> sender;
  return sender;
}

void word_list_sync_loop(shell::App&, base::Receiver<WordListWake> wake) {
  while (wake.recv()) {
  }
}

void company_word_list_loop(shell::App&, base::Receiver<CompanyWordsWake> wake) {
  while (wake.recv()) {
  }
}

}  // namespace kvisl
