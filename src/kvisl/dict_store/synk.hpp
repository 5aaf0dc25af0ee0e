#pragma once
// The word-list sync's wake-up channel. The sync worker puts its sending end here when it starts;
// until then the slot is empty and a wake-up has nobody to reach.
#include <optional>

#include "channel.hpp"
#include "poison.hpp"

namespace shell {
class App;
}

namespace kvisl {

struct WordListWake {};

base::PoisonMutex<std::optional<base::Sender<WordListWake>>>& word_list_sync_sender();

// Wakes the word-list sync once; does nothing before its worker has started.
void nudge_word_list_sync();

// The body of "kvisla-ordliste": one sync with the account per wake-up, until the channel closes.
// Signed-in accounts do not exist yet, so a wake-up has nothing to bring across.
void word_list_sync_loop(shell::App& app, base::Receiver<WordListWake> wake);

// The company word list's wake-up channel, filled once by the start-up like the one above.
struct CompanyWordsWake {};
base::PoisonMutex<std::optional<base::Sender<CompanyWordsWake>>>& company_word_list_sender();

// The body of "kvisla-bedrift-ordliste": fetches, caches and installs the company's list each
// time it is woken. Without an account there is no company to fetch for.
void company_word_list_loop(shell::App& app, base::Receiver<CompanyWordsWake> wake);

}  // namespace kvisl
