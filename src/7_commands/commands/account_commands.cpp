// The account's commands: sign-in through the browser, password sign-up and sign-in, the mailed
// one-time code, password recovery, sign-out, the sign-in state and first name, the Apple probe,
// and the deletion of the account. Safe side by side: the session lives in the account state, which
// changes it under its own lock in one step (kept, renewed, forgotten), so a sign-out beside any
// other command leaves one account or none, never half of one. What other commands write while
// they run belongs to the owner they read at their start: a dictation or a correction that read
// the account before the sign-out is that account's, and one after it finds only the signed-out
// owner's entries; a meeting keeps the owner it was started under.
#include "7_commands/commands/command_table.hpp"
#include "2_tools/konto/browser.hpp"
#include "2_tools/konto/session_commands.hpp"
#include "2_tools/konto/sign_in.hpp"
#include "2_tools/konto/slett.hpp"

namespace vimse::commands {

void register_group(CommandTable& t, group::account) {
  using namespace ::kvisl::konto;
  t.async<&kvisl_auth_start>(
      kRunsForHours, "kvisl_auth_start",
      " Opens the system browser for the provider's sign-in and resolves when the sign-in is done,\n"
      " failed, was cancelled, or timed out after 5 minutes.",
      "provider");
  t.async<&kvisl_auth_status>(
      "kvisl_auth_status",
      " Signed in or not, with the e-mail address and the provider. No network access.");
  t.immediate<&kvisl_konto_lagring>(
      "kvisl_konto_lagring",
      " Whether a sign-in is remembered after a restart on this computer; when it is not (no Secret\n"
      " Service in the session: the session is kept in memory only), the reason. No network access.");
  t.immediate<&kvisl_auth_fornavn>(
      "kvisl_auth_fornavn",
      " The first name that the sign-in provider gave at this sign-in, for the greeting when the user\n"
      " has given none; null after a restart or when the provider gave none. No network access.");
  t.async<&kvisl_auth_lagre_fornavn>(
      "kvisl_auth_lagre_fornavn",
      " Stores the first name that the user typed (in onboarding or on the account page) with the\n"
      " account, so that the user's other devices greet the user without asking. False when signed out,\n"
      " offline, or when the name is empty or is an e-mail address.",
      "navn");
  t.async<&kvisl_auth_apple_klar>(
      "kvisl_auth_apple_klar",
      " Whether the sign-in button of the provider that the back end must configure first works: the\n"
      " back end accepts that browser flow only once it holds the service identifier and secret key, and\n"
      " refuses it at its authorize endpoint until then. The back end is asked once per start when the\n"
      " answer is yes, and again after ten minutes when it is no; no answer from the network counts as\n"
      " no. The button thus shows once the back end is ready, with no new version of the application\n"
      " needed.");
  t.async<&kvisl_auth_sign_out>(
      "kvisl_auth_sign_out",
      " Forgets the session on this computer (the stored credential and the copy in memory), stops a\n"
      " waiting sign-in, and tells the back end in the background.");
  t.immediate<&kvisl_auth_cancel>(
      "kvisl_auth_cancel",
      " \"Avbryt\" while the browser is open: the waiting sign-in ends with `cancelled`.");
  t.immediate<&kvisl_auth_lenke>(
      "kvisl_auth_lenke",
      " The waiting sign-in's address, to open again or to copy; null when no sign-in waits.");
  t.async<&kvisl_konto_slett>(
      "kvisl_konto_slett",
      " \"Slett kontoen\": deletes the account on the server, where its account row and its synced meeting\n"
      " minutes go with it; then the account's data on this computer (its dictations, counts, meetings\n"
      " and word list, found by the account owner tag); then forgets the session here. Another account's\n"
      " data stays. Signed out, there is nothing to delete and the status comes back unchanged.");
  t.async<&kvisl_auth_signup>(
      "kvisl_auth_signup",
      " Creates an account with e-mail address and password. With the back end's e-mail confirmation on,\n"
      " the back end mails a 6-digit code, `confirm` is true and `kvisl_auth_signup_verify` finishes the\n"
      " sign-up; otherwise `status` is the new session.",
      "email", "password");
  t.async<&kvisl_auth_signup_verify>(
      "kvisl_auth_signup_verify",
      " Checks the code from the confirmation mail and signs the new account in.",
      "email", "code");
  t.async<&kvisl_auth_signup_resend>(
      "kvisl_auth_signup_resend",
      " Mails a new confirmation code, after a sign-up or after a sign-in that found the address\n"
      " unconfirmed.",
      "email");
  t.async<&kvisl_auth_password_sign_in>(
      "kvisl_auth_password_sign_in",
      " Signs in with e-mail address and password.",
      "email", "password");
  t.async<&kvisl_auth_email_send>(
      "kvisl_auth_email_send",
      " Mails a one-time code to `email`. Nothing is stored yet.",
      "email");
  t.async<&kvisl_auth_email_verify>(
      "kvisl_auth_email_verify",
      " Trades the code from the mail for a session, which the application keeps like a browser\n"
      " sign-in's session: stored in the credential store, refreshed, and announced by the event\n"
      " `kvisl-konto-endret`.",
      "email", "code");
  t.async<&kvisl_auth_recover_send>(
      "kvisl_auth_recover_send",
      " \"Glemt passord?\": mails a recovery code. The answer is the same for an address without an\n"
      " account.",
      "email");
  t.async<&kvisl_auth_recover_verify>(
      "kvisl_auth_recover_verify",
      " Checks the recovery code. The recovery session is held in memory, ten minutes at most, for\n"
      " `kvisl_auth_new_password`; nobody is signed in yet.",
      "email", "code");
  t.async<&kvisl_auth_new_password>(
      "kvisl_auth_new_password",
      " Sets the new password with the held recovery session, then keeps that session like any other. A\n"
      " refused password keeps the hold, so that the user can try another one without a new code.",
      "password");
}

}  // namespace vimse::commands
