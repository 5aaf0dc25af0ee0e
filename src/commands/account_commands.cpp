// The account's commands: sign-in through the browser, password sign-up and sign-in, the mailed
// one-time code, password recovery, sign-out, the sign-in state and first name, the Apple probe,
// and the deletion of the account.
#include "commands/command_table.hpp"
#include "kvisl/konto/browser.hpp"
#include "kvisl/konto/session_commands.hpp"
#include "kvisl/konto/sign_in.hpp"
#include "kvisl/konto/slett.hpp"

namespace vimse::commands {

// Each line ties a function, given as a template argument, to its command name; the strings at the
// end name the arguments in order. The leading :: makes the lookup start at the global namespace,
// so a kvisl inside vimse could not be picked by mistake. The directive sits inside the function
// to keep the konto names out of the rest of vimse::commands.
void register_account_commands(CommandTable& t) {
  using namespace ::kvisl::konto;
  t.add_documented<&kvisl_auth_start>("kvisl_auth_start",
                    "Opens the system browser for the provider's sign-in and resolves when the sign-in is done, failed, was cancelled, or timed out after 5 minutes.", "provider");
  t.add_documented<&kvisl_auth_status>("kvisl_auth_status",
                    "Signed in or not, with the e-mail address and the provider. No network access.");
  t.add_documented<&kvisl_auth_fornavn>("kvisl_auth_fornavn",
                    "The first name that Google or Microsoft gave at this sign-in, for the greeting when the user has given none; null after a restart or when the provider gave none. No network access.");
  t.add_documented<&kvisl_auth_lagre_fornavn>("kvisl_auth_lagre_fornavn",
                    "Stores the first name that the user typed (in onboarding or on the account page) with the account, so that the user's other devices greet the user without asking. False when signed out, offline, or when the name is empty or is an e-mail address.", "navn");
  t.add_documented<&kvisl_auth_apple_klar>("kvisl_auth_apple_klar",
                    "Whether the Apple sign-in button works: the back end's Apple provider accepts the browser flow only once it is configured. Asked once per start when the answer is yes, and again after ten minutes when it is no; no answer from the network counts as no.");
  t.add_documented<&kvisl_auth_sign_out>("kvisl_auth_sign_out",
                    "Forgets the session on this computer (the stored credential and the copy in memory), stops a waiting sign-in, and tells the back end in the background.");
  // Acts on the sign-in that kvisl_auth_start is still waiting for; without it the page would wait
  // for the browser or the five-minute limit.
  t.add_documented<&kvisl_auth_cancel>("kvisl_auth_cancel",
                    "\"Avbryt\" while the browser is open: the waiting sign-in ends with `cancelled`.");
  t.add_documented<&kvisl_auth_lenke>("kvisl_auth_lenke",
                    "The waiting sign-in's address, to open again or to copy; null when no sign-in waits.");
  t.add_documented<&kvisl_konto_slett>("kvisl_konto_slett",
                    "\"Slett kontoen\": deletes the account on the server, then the account's data on this computer, then forgets the session here. Another account's data stays. Signed out, there is nothing to delete and the status comes back unchanged.");
  // From here on add is used, which takes no description: the strings after the command name are
  // argument names already. When one of these moves to add_documented, the description must go in
  // before them, or "email" would be taken for it.
  t.add<&kvisl_auth_signup>("kvisl_auth_signup", "email", "password");
  t.add<&kvisl_auth_signup_verify>("kvisl_auth_signup_verify", "email", "code");
  t.add<&kvisl_auth_signup_resend>("kvisl_auth_signup_resend", "email");
  t.add<&kvisl_auth_password_sign_in>("kvisl_auth_password_sign_in", "email", "password");
  // Sending and verifying are separate commands, and both take the address, so the page has to
  // keep it between the two calls.
  t.add<&kvisl_auth_email_send>("kvisl_auth_email_send", "email");
  t.add<&kvisl_auth_email_verify>("kvisl_auth_email_verify", "email", "code");
  t.add<&kvisl_auth_recover_send>("kvisl_auth_recover_send", "email");
  t.add<&kvisl_auth_recover_verify>("kvisl_auth_recover_verify", "email", "code");
  // Takes neither address nor code, so the account it applies to has to come from state kept
  // outside the arguments.
  t.add<&kvisl_auth_new_password>("kvisl_auth_new_password", "password");
}

}  // namespace vimse::commands
