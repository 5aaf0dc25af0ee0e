// The sign-in page's commands without a browser: password sign-up and sign-in, the mailed
// one-time code, and password recovery.
#include "commands/command_table.hpp"
#include "kvisl/konto/sign_in.hpp"

namespace vimse::commands {

void register_account_commands(CommandTable& t) {
  using namespace ::kvisl::konto;
  t.add<&kvisl_auth_signup>("kvisl_auth_signup", "email", "password");
  t.add<&kvisl_auth_signup_verify>("kvisl_auth_signup_verify", "email", "code");
  t.add<&kvisl_auth_signup_resend>("kvisl_auth_signup_resend", "email");
  t.add<&kvisl_auth_password_sign_in>("kvisl_auth_password_sign_in", "email", "password");
  t.add<&kvisl_auth_email_send>("kvisl_auth_email_send", "email");
  t.add<&kvisl_auth_email_verify>("kvisl_auth_email_verify", "email", "code");
  t.add<&kvisl_auth_recover_send>("kvisl_auth_recover_send", "email");
  t.add<&kvisl_auth_recover_verify>("kvisl_auth_recover_verify", "email", "code");
  t.add<&kvisl_auth_new_password>("kvisl_auth_new_password", "password");
}

}  // namespace vimse::commands
