// The word-list screen's commands: the signed-in owner's list, adding an entry, removing one, and
// a sync with the account's table at once, the company's list and its refresh, and
// the suggestions learnt from corrections. Safe side by side: the store changes a list under its
// process-wide lock, read to write.
#include "7_commands/commands/command_table.hpp"
#include "2_tools/dict_store/bedrift.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/dict_store/synk.hpp"
#include "4_product/rettinger/forslag.hpp"

namespace vimse::commands {

void register_group(CommandTable& t, group::word_list) {
  t.immediate<&kvisl::get_kvisl_dictionary>(
      "get_kvisl_dictionary",
      " The whole word list: the stored one, or the shipped default when none is stored.");
  t.immediate<&kvisl::kvisl_dict_add>(
      "kvisl_dict_add",
      " Adds a word to the word list; it takes effect from the next dictation.",
      "entry");
  t.immediate<&kvisl::kvisl_dict_remove>(
      "kvisl_dict_remove",
      " Removes the entry `id` from the word list; it stops working from the next dictation.",
      "id");
  t.async<&kvisl::kvisl_ordliste_synk>(
      "kvisl_ordliste_synk",
      " The word-list page came back into view: one synchronisation run now. True when the list on this\n"
      " computer changed; the page reads the list again either way.");
  t.async<&kvisl::get_kvisl_company_dictionary>(
      "get_kvisl_company_dictionary",
      " The page's \"Fra bedriften\" section: the signed-in account's company list, or null for anyone\n"
      " whose account has no company.");
  t.async<&kvisl::kvisl_bedrift_ordliste_oppdater>(
      "kvisl_bedrift_ordliste_oppdater",
      " The word-list page opened: one fetch of the company list now. True when the list on this\n"
      " computer changed; the page then reads it again.");
  t.immediate<&kvisl::kvisl_dict_suggestions>(
      "kvisl_dict_suggestions",
      " The word-list suggestions built from the owner's corrections in the history.");
  t.immediate<&kvisl::kvisl_dict_suggestion_dismiss>(
      "kvisl_dict_suggestion_dismiss",
      " Throws one suggestion away for good; `word` and `spoken` name the suggestion.",
      "word", "spoken");
}

}  // namespace vimse::commands
