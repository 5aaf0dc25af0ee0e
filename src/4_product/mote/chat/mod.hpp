#pragma once
// The meeting chat: one question over all of the user's stored meetings, with the earlier turns
// the page keeps, answered by the cloud service from a few ranked excerpts; the answer comes back
// with the meetings it rests on. The command keeps nothing between calls and writes nothing.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "4_product/mote/chat/context.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace shell {
class App;
}

namespace kvisl::mote::chat {

inline constexpr std::string_view kChatLogTarget = "vimse_app_lib::kvisl::mote::chat";
inline constexpr std::string_view kChatPath = "/v1/moter/sporsmal";
inline constexpr std::size_t kMostQuestionChars = 1000;
inline constexpr std::size_t kMostTurnChars = 2000;
inline constexpr std::size_t kMostTurns = 6;
inline constexpr std::size_t kMostTitleChars = 200;

// An earlier turn as the page sends it: "bruker" or "assistent".
struct ChatTur {
  std::string rolle;
  std::string tekst;
  friend bool operator==(const ChatTur&, const ChatTur&) = default;
};

struct ChatKilde {
  std::string id;
  std::string tittel;
  std::string dato;  // "%Y-%m-%d" in local time; "" outside the calendar
  friend bool operator==(const ChatKilde&, const ChatKilde&) = default;
};

struct ChatSvar {
  std::string svar;
  std::vector<ChatKilde> kilder;
  friend bool operator==(const ChatSvar&, const ChatSvar&) = default;
};

// The service's answer; `kilder` may be missing.
struct RaaSvar {
  std::string svar;
  std::vector<std::string> kilder;
};

// The question trimmed and cut to 1,000 characters.
std::string cut_question(std::string_view sporsmal);

// The turn to send, or none: a known role and a text that is not blank, trimmed and cut to 2,000
// characters.
std::optional<ChatTur> keep_chat_turn(const ChatTur& turn);

// The request body: compact JSON, keys in byte order, the last six kept turns.
std::string build_chat_body(std::string_view sporsmal, const std::vector<ChatTur>& historikk,
                            const std::vector<SokMote>& moter, const std::vector<SokTreff>& utdrag);

// The answer's text trimmed with its sources, or "feil" when the body is unreadable or says nothing.
base::Result<ChatSvar, std::string> read_chat_answer(std::string_view body, const std::vector<SokMote>& moter);

// The refresh of the team folders' shared minutes that a question waits for (at most 5 s). Until
// the start-up fills it, it answers at once.
using TeamRefresh = std::function<base::Task<void>(shell::App&)>;
void set_team_refresh(TeamRefresh refresh);

// The page command's work: the answer, or "tom", "krever_sky", "ingen_treff", "konto", "nett",
// "for_lang", "opptatt" or "feil". Runs as a task on the shared runtime.
base::Task<base::Result<ChatSvar, std::string>> meeting_chat(shell::App& app, std::string sporsmal,
                                                             std::vector<ChatTur> historikk);

}  // namespace kvisl::mote::chat

template <>
struct base::json::RecordDesc<kvisl::mote::chat::ChatTur> {
  using T = kvisl::mote::chat::ChatTur;
  static constexpr std::string_view name = "ChatTur";
  static constexpr std::string_view location = "src/kvisl/mote/chat/mod:1:1";
  static constexpr std::string_view doc = " One earlier turn of the conversation.";
  static constexpr std::array docs = {vimse::bindings::member_doc("rolle", " `bruker` or `assistent`.")};
  static constexpr auto fields = field_list(field("rolle", &T::rolle), field("tekst", &T::tekst));
};
template <>
struct base::json::RecordDesc<kvisl::mote::chat::ChatKilde> {
  using T = kvisl::mote::chat::ChatKilde;
  static constexpr std::string_view name = "ChatKilde";
  static constexpr std::string_view location = "src/kvisl/mote/chat/mod:1:1";
  static constexpr std::string_view doc = " A meeting that the answer used.";
  static constexpr std::array docs = {
      vimse::bindings::member_doc("dato", " The meeting's local date, in the form `2026-11-12`.")};
  static constexpr auto fields =
      field_list(field("id", &T::id), field("tittel", &T::tittel), field("dato", &T::dato));
};
template <>
struct base::json::RecordDesc<kvisl::mote::chat::ChatSvar> {
  using T = kvisl::mote::chat::ChatSvar;
  static constexpr std::string_view name = "ChatSvar";
  static constexpr std::string_view location = "src/kvisl/mote/chat/mod:1:1";
  static constexpr std::string_view doc = " The answer and its sources.";
  static constexpr auto fields = field_list(field("svar", &T::svar), field("kilder", &T::kilder));
};
template <>
struct base::json::RecordDesc<kvisl::mote::chat::RaaSvar> {
  using T = kvisl::mote::chat::RaaSvar;
  static constexpr std::string_view name = "RaaSvar";
  static constexpr std::string_view location = "src/kvisl/mote/chat/mod:50:1";
  static constexpr auto fields =
      field_list(field("svar", &T::svar), field("kilder", &T::kilder, Presence::Default));
};
