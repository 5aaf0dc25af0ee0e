/*
 * Starts the product layer's synchronisation threads, handing start_sync_worker a sender slot, a
 * thread name and the loop to run. Each loop receives its channel's receiving end by move. The
 * threads are detached and hold `app` by reference, so `app` must outlive them.
 */
#include "8_startup/startup/sync_workers.hpp"

#include "2_tools/dict_store/synk.hpp"
#include "4_product/mcp/sync_wake.hpp"
#include "4_product/mcp/sync_thread/sync_thread.hpp"
#include "4_product/mcp/team/team_refresh.hpp"
#include "4_product/mote/chat/mod.hpp"
#include "4_product/notat/synk.hpp"

namespace vimse {

// The meeting chat waits for the team refresh (at most 5 s) so that shared minutes are current.
namespace {
base::Task<void> refresh_team_for_chat(shell::App& app) {
  // The outcome is discarded at the await, so the chat is not told whether the refresh succeeded.
  auto refresh = kvisl::mcp::refresh_team_cache(app);
  (void)co_await std::move(refresh);
}
}  // namespace

void start_mcp_sync_worker(shell::App& app) {
  // Set on each call, even when the slot is already filled and no second worker starts.
  kvisl::mote::chat::set_team_refresh(refresh_team_for_chat);
  start_sync_worker(kvisl::mcp::mcp_sync_sender(), "kvisla-synk",
                    [&app](base::Receiver<kvisl::mcp::McpSyncWake> wake) { kvisl::mcp::mcp_sync_loop(app, std::move(wake)); });
}

// The two lists have separate slots, so one being filled does not keep the other from starting.
void start_word_list_workers(shell::App& app) {
  start_sync_worker(kvisl::word_list_sync_sender(), "kvisla-ordliste",
                    [&app](base::Receiver<kvisl::WordListWake> wake) { kvisl::word_list_sync_loop(app, std::move(wake)); });
  start_sync_worker(kvisl::company_word_list_sender(), "kvisla-bedrift-ordliste",
                    [&app](base::Receiver<kvisl::CompanyWordsWake> wake) {
                      kvisl::company_word_list_loop(app, std::move(wake));
                    });
}

void start_notes_sync_worker(shell::App& app) {
  start_sync_worker(kvisl::notat::notes_sync_sender(), "kvisla-notater",
                    [&app](base::Receiver<kvisl::notat::NotesWake> wake) {
                      kvisl::notat::notes_sync_loop(app, std::move(wake));
                    });
}

}  // namespace vimse
