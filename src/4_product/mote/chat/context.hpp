#pragma once
// What a chat question needs before it leaves the machine: the signed-in owner's meetings and the
// colleagues' shared minutes as the ranking reads them, the passages the ranking picks, and a cloud
// client with a valid access token. Blocking: it reads the settings, the account and many files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "4_product/mcp/team/records/team_cache.hpp"
#include "4_product/mote/chat/passages.hpp"
#include "4_product/mote/store.hpp"
#include "4_product/sky/client.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::mote::chat {

struct ChatKontekst {
  std::vector<SokMote> chat_moter;   // the own meetings, then the shared minutes
  std::vector<SokTreff> chat_utdrag;  // never empty
  sky::SkyClient sky_klient;
};

// The chat's code for a cloud failure: "konto", "nett", "for_lang", "opptatt" or "feil".
std::string chat_code(const sky::SkyError& error);

// The date of a start in Unix ms in local time ("5. mars 2025"); "" outside the calendar.
std::string chat_meeting_date(std::int64_t startet);

// One own meeting from its record and folder: minutes as Markdown lines with the Norwegian labels,
// the transcript with speaker labels, the participants and speakers' names, the notes.
SokMote own_meeting(const MoteMeta& meta, const std::filesystem::path& dir);

// A colleague's shared minutes.
SokMote shared_minutes(const mcp::TeamReferat& minutes);

// The context, or "krever_sky", "feil", "ingen_treff" or the chat code of a client that cannot be
// built. `sporsmal` is trimmed and cut already.
base::Result<ChatKontekst, std::string> gather_chat_context(shell::App& app, std::string_view sporsmal);

}  // namespace kvisl::mote::chat
