#include "2_tools/dict_store/word_list_run.hpp"

#include "2_tools/dict_store/store.hpp"
#include "2_tools/konto/backend.hpp"

namespace kvisl {

WordListRunEnv word_list_run_env(shell::App& app) {
  const base::Clock& clock = clock_of(app);
  WordListRunEnv env;
  env.account = [&clock]() {
    ensure_session_loaded(clock.wall());
    return current_account();
  };
  env.backend = &konto::default_backend_config();
  env.clock = &clock;
  return env;
}

base::Result<WordListRun, std::string_view> begin_word_list_run(
    const base::Result<std::filesystem::path, std::string>& data_dir, const WordListRunEnv& env) {
  if (!data_dir) return base::err(std::string_view("data"));
  if (env.refresh_token) env.refresh_token();
  auto account = env.account();
  if (!account || !account->access_token) return base::err(std::string_view("ikke_innlogget"));
  return WordListRun{*data_dir, std::move(account->user_id), std::move(*account->access_token), env.backend,
                     env.clock != nullptr ? env.clock : &base::system_clock()};
}

}  // namespace kvisl
