// The word-list screen's commands: the signed-in owner's list, adding an entry, removing one, and
// a sync with the account's table at once, the company's list and its refresh, and
// the suggestions learnt from corrections.
#include "commands/command_table.hpp"
#include "kvisl/dict_store/bedrift.hpp"
#include "kvisl/dict_store/store.hpp"
#include "kvisl/dict_store/synk.hpp"
#include "kvisl/rettinger/forslag.hpp"

namespace vimse::commands {

void register_word_list_commands(CommandTable& t) {
  t.add<&kvisl::get_kvisl_dictionary>("get_kvisl_dictionary");
  t.add<&kvisl::kvisl_dict_add>("kvisl_dict_add", "entry");
  t.add<&kvisl::kvisl_dict_remove>("kvisl_dict_remove", "id");
  t.add<&kvisl::kvisl_ordliste_synk>("kvisl_ordliste_synk");
  t.add<&kvisl::get_kvisl_company_dictionary>("get_kvisl_company_dictionary");
  t.add<&kvisl::kvisl_bedrift_ordliste_oppdater>("kvisl_bedrift_ordliste_oppdater");
  t.add<&kvisl::kvisl_dict_suggestions>("kvisl_dict_suggestions");
  t.add<&kvisl::kvisl_dict_suggestion_dismiss>("kvisl_dict_suggestion_dismiss", "word", "spoken");
}

}  // namespace vimse::commands
