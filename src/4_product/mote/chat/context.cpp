/*
 * Collects what a chat question is to be answered from: the user's own meetings and the team's
 * shared minutes, both turned into the same SokMote form and then ranked against the question.
 * gather_chat_context gives back either a filled context with a signed-in client or a short code
 * saying why not, and chat_code turns cloud errors into codes of that kind. Reading and ranking
 * come before the token refresh, so a question without hits ends before a client is made.
 */
#include "4_product/mote/chat/context.hpp"

#include <chrono>

#include "base/clock.hpp"
#include "1_ground/env/portable.hpp"
#include "2_tools/konto/account.hpp"
#include "4_product/mote/folders.hpp"
#include "4_product/mote/jobb/routes.hpp"
#include "4_product/mote/minutes_text.hpp"
#include "4_product/mote/store.hpp"
#include "2_tools/referat/record.hpp"
#include "4_product/mote/transcript_view.hpp"
#include "4_product/sky/jobs_cloud.hpp"
#include "base/time_text.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote::chat {

std::string chat_code(const sky::SkyError& error) {
  using Kind = sky::SkyError::Kind;
  switch (error.kind) {
    case Kind::IngenKonto:
      return "konto";
    case Kind::Adresse:
    case Kind::Tidsavbrudd:
    case Kind::Nett:
      return "nett";
    case Kind::ForLang:
      return "for_lang";
    case Kind::Http:
      // Three statuses share a code with another cause or get their own: 401 reads like a missing
      // account, 413 like a text that is too long, and 503 becomes "opptatt". Any other status,
      // such as 500, is "feil".
      if (error.status == 401) return "konto";
      if (error.status == 413) return "for_lang";
      if (error.status == 503) return "opptatt";
      return "feil";
    case Kind::Format:
      return "feil";
  }
  return "feil";
}

std::string chat_meeting_date(std::int64_t startet) {
  // A time that cannot be turned into a local date gives an empty text, and the meeting is kept
  // without a date.
  const auto local = base::local_civil(startet);
  if (!local) return {};
  return norwegian_date(local->civil);
}

SokMote own_meeting(const MoteMeta& meta, const std::filesystem::path& dir) {
  SokMote m;
  m.id = meta.id;
  m.tittel = meta.tittel;
  m.dato = chat_meeting_date(meta.startet);
  m.startet = meta.startet;
  // A meeting without readable minutes keeps an empty referat and still takes part with its
  // transcript, names and notes.
  if (auto minutes = referat::read_minutes(dir))
    m.referat = minutes_markdown(*minutes, MinutesMode::markdown, norwegian_labels());

  const std::vector<Replikk> lines = read_meeting_transcript(dir);
  const std::vector<Taler> speakers = build_speaker_list(lines, read_speaker_names(dir));
  m.transkript.reserve(lines.size());
  for (const Replikk& line : lines) {
    std::string label;
    for (const Taler& speaker : speakers) {
      if (speaker.id == line.taler) {
        label = speaker_label(line.taler, speaker.navn);
        break;
      }
    }
    // A speaker "Ada" saying "Vi starter" becomes "Ada: Vi starter". Without a label the line goes
    // in bare, so no text is lost and no stray colon is added.
    m.transkript.push_back(label.empty() ? line.tekst : label + ": " + line.tekst);
  }

  // Participants come first, then the named speakers. Nothing removes duplicates here, so a person
  // in both lists appears twice.
  m.navn = participant_names(meta.deltakere);
  for (const Taler& speaker : speakers)
    if (!speaker.navn.empty()) m.navn.push_back(speaker.navn);
  m.notater = read_meeting_notes(dir);
  return m;
}

// Fills no transcript and no notes, so shared minutes can be found by their sections, title and
// names alone.
SokMote shared_minutes(const mcp::TeamReferat& minutes) {
  SokMote m;
  m.id = minutes.id;
  m.tittel = minutes.tittel;
  m.dato = chat_meeting_date(minutes.startet);
  m.startet = minutes.startet;
  m.navn = minutes.deltakere;
  if (!minutes.forfatter.empty()) m.navn.push_back(minutes.forfatter);
  // Heading, text and a blank line go in together or not at all, so an empty summary leaves no
  // bare heading.
  if (!minutes.sammendrag.empty()) {
    m.referat.push_back("## Kort fortalt");
    m.referat.push_back(minutes.sammendrag);
    m.referat.emplace_back();
  }
  team_section_lines(m.referat, "Beslutninger", minutes.beslutninger);
  team_section_lines(m.referat, "Oppgaver", minutes.oppgaver);
  team_section_lines(m.referat, "Hovedpunkter", minutes.hovedpunkter);
  return m;
}

base::Result<ChatKontekst, std::string> gather_chat_context(shell::App& app, std::string_view sporsmal) {
  // Nothing is read before the cloud and the account allow the question at all.
  if (!sky_in_use_and_signed_in(app)) return base::err(std::string("krever_sky"));
  auto data = vimse::app_data_dir();
  if (!data) return base::err(std::string("feil"));
  // The session is loaded before the account is asked for, since the owner found here decides
  // whose meetings and team minutes are read. Without an account the owner stays empty and is
  // passed on that way.
  ensure_session_loaded(base::system_clock().wall());
  std::optional<std::string> owner;
  if (auto account = current_account()) owner = account->user_id;

  ChatKontekst context;
  for (const MoteMeta& meta : meetings_of_owner(*data, owner)) {
    if (std::holds_alternative<TarOpp>(meta.status)) continue;
    auto dir = meeting_dir(*data, meta.id);
    // A meeting whose folder cannot be resolved is passed over; it does not fail the whole
    // question.
    if (!dir) continue;
    context.chat_moter.push_back(own_meeting(meta, *dir));
  }
  for (const mcp::TeamReferat& minutes : mcp::read_team_list(*data, owner).referater)
    context.chat_moter.push_back(shared_minutes(minutes));

  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       base::system_clock().wall().time_since_epoch())
                       .count();
  context.chat_utdrag = rank_meeting_passages(context.chat_moter, sporsmal, static_cast<std::int64_t>(now));
  if (context.chat_utdrag.empty()) return base::err(std::string("ingen_treff"));

  // Comes before the client is made, so that the client can use the refreshed token. No result is
  // looked at here; whether the question can go on is decided by the client below.
  sky::refresh_access_token_blocking(app);
  auto client = sky::signed_in_sky_client(app);
  if (!client) return base::err(chat_code(client.error()));
  context.sky_klient = std::move(*client);
  return context;
}

}  // namespace kvisl::mote::chat
