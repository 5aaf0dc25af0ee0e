/*
 * Compile-time description that lets the JSON layer write and read an AppKind as text instead of a
 * number. The specialization of EnumDesc ties every enumerator to its text, and adds the name and
 * documentation used to describe the type. It holds constants only, so there is no state and no
 * order of calls.
 */
#pragma once
// The application kinds as the pages read them: each kind travels as its name.
#include <array>
#include <string_view>

#include "1_ground/bindings/describe.hpp"
#include "1_ground/env/app_kind.hpp"
#include "base/json.hpp"

template <>
struct base::json::EnumDesc<vimse::AppKind> {
  using E = vimse::AppKind;
  static constexpr std::string_view name = "AppKind";
  static constexpr std::string_view location = "src/kvisl/app_context:1:1";
  static constexpr std::string_view doc =
      " The six kinds of application the product tells apart, chat being split into\n"
      " personal messaging («Meldinger») and work chat («Jobbchat»). The text engine\n"
      " knows five categories and runs both chats as its chat category.";
  // Tied to the variants below by text, not by enumerator: a kind whose text changes has to change
  // in both lists.
  static constexpr std::array docs = {
      vimse::bindings::member_doc("ki_og_terminal", " AI assistants, terminals and code editors: code-safe, no layout."),
      vimse::bindings::member_doc("epost", " Mail applications: the e-mail layout."),
      vimse::bindings::member_doc("meldinger", " Messenger, Snapchat, WhatsApp, Meldinger, Telegram, Signal, Discord."),
      vimse::bindings::member_doc("jobbchat", " Slack, Teams, Google Chat."),
      vimse::bindings::member_doc("dokument", " Word, Pages, Notes, Notion, Obsidian."),
      vimse::bindings::member_doc("annet",
                                  " «Andre apper»: browsers, the product itself, secure input, anything else."),
  };
  // These texts are the same six that app_kind.hpp gives for app_kind_name, so E::KiOgTerminal
  // travels as "ki_og_terminal" in both.
  static constexpr std::array variants = {
      variant(E::KiOgTerminal, "ki_og_terminal"), variant(E::Epost, "epost"),       variant(E::Meldinger, "meldinger"),
      variant(E::Jobbchat, "jobbchat"),           variant(E::Dokument, "dokument"), variant(E::Annet, "annet"),
  };
};
