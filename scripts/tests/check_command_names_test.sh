#!/usr/bin/env bash
# scripts/check-command-names on a small tree of its own, and on src/: the names in the order of the
# body's parameters pass; two names of one type swapped fail, whether the body is declared in a
# header or beside the declaration; a shared setter template with one value passes; a declaration
# whose body cannot be found is named.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tree() {
  rm -rf "$work/src"
  mkdir -p "$work/src/konto" "$work/src/commands"
  cat >"$work/src/konto/sign_in.hpp" <<'CPP'
#pragma once
// kvisl_auth_email_verify(app, code, email) in a comment is not a declaration.
base::Task<base::Result<AuthStatus, AuthError>> kvisl_auth_email_verify(shell::App& app, std::string email,
                                                                         std::string code);
CPP
  cat >"$work/src/commands/account_commands.cpp" <<'CPP'
#include "konto/sign_in.hpp"
namespace {
template <auto Field, class T>
Setter store_field(shell::App& app, T value) { return {}; }
Done update_history_limit(shell::App& app, Managed<History> history_manager, std::uint64_t limit = 1'000) {
  return check(update_history_limit(app, history_manager, limit));
}
}  // namespace
void register_account_commands(CommandTable& t) {
  t.async<&::kvisl::konto::kvisl_auth_email_verify>(
      kRunsForHours, "kvisl_auth_email_verify",
      " Trades the code \"from the mail\"\n"
      " for a session.",
      "email", "code");
  t.immediate<&store_field<&S::debug_mode, bool>>("change_debug_mode_setting", " Stores it.", "enabled");
  t.immediate<&update_history_limit>("update_history_limit", " Keeps this many.", "history_manager",
                                     described_as("limit", bindings::Primitive::usize));
}
CPP
}
check() { python3 "$here/scripts/check-command-names" "$work/src" >"$work/out" 2>&1; }
fail() {
  echo "FAIL: $1" >&2
  cat "$work/out" >&2
  exit 1
}

tree
check || fail "declarations in the order of their bodies' parameters are refused"

tree
sed -i 's/"email", "code");/"code", "email");/' "$work/src/commands/account_commands.cpp"
if check; then fail "the e-mail verification declared as (code, email) passes"; fi
grep -q 'src/commands/account_commands.cpp:10: `kvisl_auth_email_verify` declared with (code, email), but src/konto/sign_in.hpp:3 names its parameters (email, code)' "$work/out" ||
  fail "the fault does not name the declaration, the body and both orders"

tree
sed -i 's/"history_manager",$/"limit",/; s/described_as("limit"/described_as("history_manager"/' "$work/src/commands/account_commands.cpp"
if check; then fail "a body beside its declaration with its names swapped passes"; fi
grep -q 'update_history_limit` declared with (limit, history_manager)' "$work/out" || fail "the swapped body beside its declaration is not named"

tree
sed -i 's/"email", "code");/"email", "code", "extra");/' "$work/src/commands/account_commands.cpp"
if check; then fail "a declaration with a name too many passes"; fi
grep -q 'no declaration of `kvisl_auth_email_verify` with as many parameters was found' "$work/out" || fail "the missing body is not named"

# The program's own declarations.
python3 "$here/scripts/check-command-names" "$here/src" >"$work/out" 2>&1 || fail "a command of src/ names its arguments unlike its body's parameters"

echo "check-command-names: all cases passed"
