// The meetings page reads the stored meetings: the list of the signed-in person's meetings, what
// this computer can do for meetings, one meeting in full, the search, the question about one
// meeting, which this system refuses, and the chat over all of them. Safe side by side: they only
// read, and every meeting file is replaced in one step, so a reader sees the old or the new one.
#include <optional>
#include <string>
#include <vector>

#include "7_commands/commands/command_table.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mote/chat/mod.hpp"
#include "4_product/mote/detail.hpp"
#include "4_product/mote/info.hpp"
#include "4_product/mote/questions.hpp"
#include "4_product/mote/recording.hpp"
#include "4_product/mote/search.hpp"
#include "4_product/mote/store.hpp"

namespace vimse::commands {

namespace {

namespace mote = kvisl::mote;

std::vector<mote::MoteMeta> kvisl_mote_list() {
  const std::optional<std::string> owner = kvisl::signed_in_owner();
  auto data = app_data_dir();
  if (!data) return {};
  std::vector<mote::MoteMeta> list = mote::meetings_of_owner(*data, owner);
  for (mote::MoteMeta& meta : list) meta = mote::as_shown(std::move(meta));
  return list;
}

base::Task<mote::MoteInfo> kvisl_mote_info(shell::App& app) {
  auto work = [&app] { return mote::meeting_info(app); };
  auto joined = co_await base::detail::current_runtime()->spawn_blocking(std::move(work));
  if (joined) co_return std::move(*joined);
  // The pool lost the job: the answer is still owed, so it is worked out here.
  co_return mote::meeting_info(app);
}

std::optional<mote::MoteDetalj> kvisl_mote_get(std::string id) {
  auto data = app_data_dir();
  if (!data) return std::nullopt;
  return mote::build_meeting_detail(*data, id);
}

// Reading every meeting's files would hold a runtime thread that the other commands share.
base::Task<std::vector<std::string>> kvisl_mote_sok(std::string sporring) {
  // A named job: the compiler mishandles a capturing temporary inside the co_await.
  auto work = [sporring = std::move(sporring)] {
    auto data = app_data_dir();
    if (!data) return std::vector<std::string>{};
    return mote::search_meetings(*data, kvisl::signed_in_owner(), sporring);
  };
  auto found = co_await base::detail::current_runtime()->spawn_blocking(std::move(work));
  if (!found) co_return std::vector<std::string>{};
  co_return std::move(*found);
}

base::Result<mote::SporSvar, std::string> kvisl_mote_spor(std::string id, std::string sporsmal) {
  return mote::ask_about_meeting(id, sporsmal);
}

base::Task<base::Result<mote::chat::ChatSvar, std::string>> kvisl_mote_chat(
    shell::App& app, std::string sporsmal, std::vector<mote::chat::ChatTur> historikk) {
  return mote::chat::meeting_chat(app, std::move(sporsmal), std::move(historikk));
}

}  // namespace

void register_group(CommandTable& t, group::meeting_read) {
  t.async<&kvisl_mote_list>(
      "kvisl_mote_list",
      " The stored meetings' metadata.");
  t.async<&kvisl_mote_info>(
      "kvisl_mote_info",
      " What this computer can do for meetings.");
  t.async<&kvisl_mote_get>(
      "kvisl_mote_get",
      " One meeting with its minutes, transcript, notes and copy texts; null when there is no meeting\n"
      " with that id.",
      "id");
  t.async<&kvisl_mote_sok>(
      "kvisl_mote_sok",
      " The ids of the meetings that match a search over title, participants, folder, the user's notes\n"
      " and the generated minutes, newest first.",
      "sporring");
  t.async<&kvisl_mote_spor>(
      kRunsForHours, "kvisl_mote_spor",
      " \"Spør om møtet\": answers a question about one meeting. Only with cloud minutes switched on: the\n"
      " transcript and the question go to the cloud assistant, and the answer comes with the transcript\n"
      " lines it rests on.",
      "id", "sporsmal");
  t.async<&kvisl_mote_chat>(
      kRunsForHours, "kvisl_mote_chat",
      " One question over the account's meetings, with the earlier turns of the conversation. The error\n"
      " is a fixed code: `krever_sky` (the cloud service is off; nothing was sent), `konto`, `opptatt`,\n"
      " `nett`, `for_lang`, `ingen_treff` (nothing in the meetings matched; nothing was sent), `tom` or\n"
      " `feil`.",
      "sporsmal", "historikk");
}

}  // namespace vimse::commands
