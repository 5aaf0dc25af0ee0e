#pragma once
// The application's command table: each group registers the commands built so far; a page command
// that no group registers yet answers "Command {} not found", which the pages read as a feature
// this build lacks.
#include <memory>
#include <string>

#include "7_commands/commands/invoke.hpp"
#include "1_ground/settings/managed_store.hpp"

namespace vimse {
class SettingsStore;
}

namespace vimse::commands {

std::shared_ptr<CommandTable> build_command_table(base::Runtime& runtime);

// The groups, one file each (src/7_commands/commands/<group>_commands.cpp, or in the sub-folder named), in
// the order they register: the bindings keep it. A group's file defines
//   void register_group(CommandTable& t, group::<group>) { ... }
// and build_command_table calls every group listed here: a group defined without its line here
// does not compile, and a line without its group does not link.
#define KV_COMMAND_GROUPS(GROUP) \
  GROUP(shortcut)           /* binding change and reset, suspension */                    \
  GROUP(setter)             /* the plain settings setters */                              \
  GROUP(post_process)       /* providers and prompts */                                   \
  GROUP(handler)            /* laptop, copy, retired models, load status */               \
  GROUP(audio)              /* the microphone permission (audio/) */                      \
  GROUP(word_list)          /* the word-list screen */                                    \
  GROUP(notes)              /* the notes page and its sync */                             \
  GROUP(mcp)                /* the MCP card: switches, the desktop assistant */           \
  GROUP(history)            /* history pages, recordings, statistics (history/) */        \
  GROUP(transcription_job)  /* retry and cancel of a background job */                    \
  GROUP(latency)            /* the latency summary */                                     \
  GROUP(provider)           /* accelerators, a provider's model list */                   \
  GROUP(polish)             /* the polish status */                                       \
  GROUP(style)              /* «Slik skriver du», the fn-key hint */                      \
  GROUP(model)              /* selection, downloads, rescan, deletion (models/) */        \
  GROUP(settings)           /* the record, language, updates, engine, log level */        \
  GROUP(app)                /* update check, folders, portable mode, onboarding */        \
  GROUP(device)             /* device choices, privacy pages, custom sounds (audio/) */   \
  GROUP(model_entry)        /* unload policy, tier, «Ble feil» */                         \
  GROUP(product)            /* product settings, pill report and stop, notes */           \
  GROUP(pill)               /* the pill's menu, hint, edge and area */                    \
  GROUP(account)            /* password and e-mail code sign-in, recovery */              \
  GROUP(calendar)           /* the calendar's connection and coming events */             \
  GROUP(newsletter)         /* the newsletter consent */                                  \
  GROUP(channel)            /* the onboarding's channel question */                       \
  GROUP(update)             /* updates and restart, support, contact */                   \
  GROUP(meeting_edit)       /* a meeting's edits, the meeting shown (meetings/) */        \
  GROUP(meeting_folder)     /* folders, speaker names, mute, system audio (meetings/) */  \
  GROUP(meeting_record)     /* start, stop, status, delete (meetings/) */                 \
  GROUP(meeting_read)       /* list, information, detail, search, question (meetings/) */

namespace group {
#define KV_COMMAND_GROUP_TAG(name) \
  struct name {};
KV_COMMAND_GROUPS(KV_COMMAND_GROUP_TAG)
#undef KV_COMMAND_GROUP_TAG
}  // namespace group

#define KV_COMMAND_GROUP_DECLARATION(name) void register_group(CommandTable& table, group::name);
KV_COMMAND_GROUPS(KV_COMMAND_GROUP_DECLARATION)
#undef KV_COMMAND_GROUP_DECLARATION

// In declared.cpp: the commands this build describes but does not have. After every group.
void declare_unbuilt_commands(CommandTable& table);

// The toggle of `binding_id`'s dictation that a second start sends, from `source` ("notat",
// "pille"); without a coordinator only a warning.
void send_binding_toggle(shell::App& app, std::string binding_id, std::string source);

}  // namespace vimse::commands
