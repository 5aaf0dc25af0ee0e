#include "kvisl/dict_store/synk.hpp"

namespace kvisl {

void nudge_word_list_sync() {
  auto sender = word_list_sync_sender().lock();
  // A closed channel has no worker left to wake.
  if (*sender) (void)(*sender)->send(WordListWake{});
}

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
