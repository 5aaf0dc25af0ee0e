/*
 * Fetches the company's word list, caches the answer on disk per user and installs it as the
 * company part of the active dictionary. One run goes from the fetch through a comparison with the
 * old cache to the saved file, and only then to set_company_words. The worker loop and the page's
 * update command both end in refresh_company_list, and a process-wide lock lets one run through at
 * a time. The page's read command uses the cache alone and makes no fetch.
 */
#include "2_tools/dict_store/bedrift.hpp"

#include <algorithm>
#include <atomic>

#include "1_ground/env/portable.hpp"
#include "base/fs.hpp"
#include "2_tools/dict_store/active.hpp"
#include "2_tools/dict_store/store.hpp"
#include "2_tools/dict_store/synk.hpp"
#include "2_tools/dict_store/synk_table.hpp"
#include "2_tools/dict_store/word_list_run.hpp"
#include "2_tools/dict_store/worker_loop.hpp"
#include "2_tools/konto/backend.hpp"
#include "2_tools/konto/mod.hpp"
#include "base/log.hpp"
#include "1_ground/net/http.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kLog = "vimse_app_lib::kvisl::dict_store::bedrift";
// Limits the rows looked at, not the entries kept: a skipped row uses up a place too.
constexpr std::size_t kMostRows = 2000;

// Set when the missing function is first logged, so that later runs stay quiet about it.
std::atomic<bool> missing_function_logged{false};

// Split at runs of white space, joined with one blank.
std::string normalised(std::string_view text) {
  // Works on whole code points but copies the source bytes, so letters outside ASCII pass
  // unchanged. "  New \t York " becomes "New York"; text of blanks alone becomes empty.
  std::string out;
  std::string piece;
  std::size_t pos = 0;
  auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out.push_back(' ');
    out += piece;
    piece.clear();
  };
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = base::unicode::next_char(text, pos);
    if (base::unicode::is_white_space(c)) {
      flush();
    } else {
      piece.append(text.substr(at, pos - at));
    }
  }
  flush();
  return out;
}

// Order counts: the same rows in another order are a change.
bool same_rows(const std::vector<CompanyRow>& a, const std::vector<CompanyRow>& b) { return a == b; }

}  // namespace

base::Result<CompanyAnswer, std::string_view> fetch_company_word_list(const konto::BackendConfig& config,
                                                                      std::string_view token) {
  vimse::net::HttpRequest request;
  request.method = "POST";
  request.url = config.base + "/rest/v1/rpc/kvisla_bedrift_ordliste";
  request.body = "{}";
  request.headers.push_back({"Content-Type", "application/json", false});
  // Uses the call that returns the status unjudged, because the body of a failed answer is needed
  // below to recognise a missing function.
  auto answer = send_backend_request(config, token, std::move(request));
  if (!answer) return base::err(answer.error());
  const int status = answer->status;
  if (status >= 200 && status <= 299) {
    auto svar = base::json::from_str<CompanyAnswer>(answer->body);
    if (!svar) return base::err(std::string_view("server"));
    return std::move(*svar);
  }
  if (status == 401 || status == 403) return base::err(std::string_view("innlogging"));
  return base::err(std::string_view(is_missing_function_error(status, answer->body) ? "ingen_funksjon" : "server"));
}

// A 400 whose body is {"code":"42883"} counts; a 500 with the same body does not, nor does a 4xx
// whose body is not a JSON object. For 404 the body is not read.
bool is_missing_function_error(int status, std::string_view body) {
  if (status == 404) return true;
  if (status < 400 || status > 499) return false;
  auto value = base::json::parse(body);
  if (!value || !value->is_object()) return false;
  const base::json::Value* code = value->find("code");
  if (code == nullptr || !code->is_string()) return false;
  const std::string& c = code->as_string();
  return c == "42883" || c == "42P01" || c == "PGRST202" || c == "PGRST205";
}

fs::path company_cache_path(const fs::path& data_dir, std::string_view user_id) {
  return dictionary_path(data_dir, std::string(user_id)).replace_extension("bedrift.json");
}

std::optional<CompanyCache> read_company_dictionary_cache(const fs::path& data_dir, std::string_view user_id) {
  auto text = base::read_file(company_cache_path(data_dir, user_id));
  if (!text) return std::nullopt;
  auto cache = base::json::from_str<CompanyCache>(*text);
  // Every field of the cache has a default, so a file may parse and still hold nothing useful,
  // such as "{}". The user id stored inside must also match the one asked for; the file's name
  // alone is not enough.
  if (!cache || cache->user_id != user_id || base::unicode::trim(cache->firma).empty()) return std::nullopt;
  return std::move(*cache);
}

std::vector<KvislDictEntry> company_dict_entries(const std::vector<CompanyRow>& rows) {
  std::vector<KvislDictEntry> out;
  const std::size_t taken = std::min(rows.size(), kMostRows);
  for (std::size_t i = 0; i < taken; ++i) {
    const CompanyRow& row = rows[i];
    KvislDictEntry e;
    // Counted in characters, not bytes. Words and replacements get 200; a snippet raises it to
    // 2000 and is only trimmed, so its inner line breaks and spacing survive.
    std::size_t limit = 200;
    if (row.type == "ord") {
      e.kind = KvislDictKind::Ord;
      e.written = normalised(row.skrevet);
    } else if (row.type == "erstatt") {
      e.kind = KvislDictKind::Erstatt;
      e.written = normalised(row.skrevet);
    } else if (row.type == "tekstbit") {
      e.kind = KvislDictKind::Tekstbit;
      e.written = std::string(base::unicode::trim(row.skrevet));
      limit = 2000;
    } else {
      // A row of an unknown type is skipped and does not fail the list.
      continue;
    }
    if (e.written.empty() || base::unicode::char_count(e.written) > limit) continue;
    std::vector<std::string> lowered;
    for (const std::string& item : row.uttale) {
      // The cap counts kept forms, so blank, overlong and repeated ones do not use up a place.
      if (e.spoken.size() == kMostSpokenForms) break;
      std::string form = normalised(item);
      if (form.empty() || base::unicode::char_count(form) > kMostSpokenChars) continue;
      std::string lower = base::unicode::to_lower(form);
      // Compared in lower case but stored as sent: of "E-post" and "e-post" only the first is
      // kept.
      if (std::find(lowered.begin(), lowered.end(), lower) != lowered.end()) continue;
      lowered.push_back(std::move(lower));
      e.spoken.push_back(std::move(form));
    }
    // A plain word may stand without spoken forms; a replacement or snippet without one would have
    // nothing to trigger it.
    if (e.kind != KvislDictKind::Ord && e.spoken.empty()) continue;
    // Numbered from the entries kept so far, and a duplicate dropped just below gives its number
    // back: rows A, A, B yield "bedrift-1" for A and "bedrift-2" for B.
    e.id = "bedrift-" + std::to_string(out.size() + 1);
    e.enabled = true;
    e.source = KvislDictSource::Import;
    e.added = 0;
    if (std::any_of(out.begin(), out.end(), [&](const KvislDictEntry& a) { return same_dictionary_entry(a, e); }))
      continue;
    out.push_back(std::move(e));
  }
  return out;
}

namespace {

// Guards the run, not the bool, which is not used. It is held across the network request too, so a
// second caller waits and then compares against the cache the first one wrote.
base::PoisonMutex<bool>& company_list_run_lock() {
  static base::PoisonMutex<bool> lock;
  return lock;
}

}  // namespace

base::Result<bool, std::string_view> refresh_company_list_in(const base::Result<fs::path, std::string>& data_folder,
                                                             const WordListRunEnv& env) {
  auto run_lock = company_list_run_lock().lock();
  auto run = begin_word_list_run(data_folder, env);
  if (!run) return base::err(run.error());
  const fs::path& data_dir = run->data_dir;
  const std::string& user_id = run->user_id;
  const base::Clock& clock = *run->clock;

  auto answer = fetch_company_word_list(*run->backend, run->token);
  if (!answer) {
    // The exchange runs only for "ingen_funksjon": the first time it returns false and the line is
    // logged, later true. Other failures are logged each time. A failed fetch leaves both cache
    // and entries as they were.
    const bool quiet = answer.error() == "ingen_funksjon" && missing_function_logged.exchange(true);
    if (!quiet) base::log::info(kLog, "Bedriftens ordliste: fetch failed ({})", answer.error());
    return base::err(answer.error());
  }
  // Must be read before the file is removed or overwritten below, as it is what the new answer is
  // compared with.
  const std::optional<CompanyCache> old = read_company_dictionary_cache(data_dir, user_id);
  const std::int64_t now = unix_seconds(clock);
  // This value stands when there is no company: losing an accepted cache is a change, having had
  // none is not.
  bool changed = old.has_value();
  const fs::path path = company_cache_path(data_dir, user_id);
  // A name that is blank after trimming is no company: a cache of it would never be accepted.
  const std::string firma = answer->firma ? std::string(base::unicode::trim(*answer->firma)) : std::string();
  const bool company = !firma.empty();
  if (!company) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      base::log::warn(kLog, "Bedriftens ordliste: the copy here was not deleted ({})", ec.message());
  } else {
    // The fetch time is left out of the comparison, yet the file is written on each run with a
    // company, so `hentet` moves on even when the rows are the same.
    changed = !(old && old->firma == firma && same_rows(old->ord, answer->ord));
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const CompanyCache cache{user_id, firma, answer->ord, now};
    // Returns before set_company_words, so a list that could not be saved is not put in force
    // either.
    if (ec || !vimse::write_file_atomically(path, base::json::to_string_pretty(cache)))
      return base::err(std::string_view("lagring"));
  }
  if (changed) {
    // A sign-out or another account during the run: its entries are the owner switch's business.
    const auto still = env.account();
    if (still && still->user_id == user_id)
      set_company_words(company ? company_dict_entries(answer->ord) : std::vector<KvislDictEntry>{});
  }
  // Counts the rows received, which may be more than the entries made from them.
  base::log::info(kLog, "Bedriftens ordliste: {} entries, {}", company ? answer->ord.size() : 0,
                  changed ? "changed" : "unchanged");
  return changed;
}

base::Result<bool, std::string_view> refresh_company_list(shell::App& app) {
  WordListRunEnv env = word_list_run_env(app);
  // Captures `app` by reference, which holds because `env` is a local used only during this call.
  env.refresh_token = [&app] { konto::refresh_access_token_blocking(app); };
  return refresh_company_list_in(vimse::app_data_dir(), env);
}

// Takes the clock and the run as arguments, so the loop's timing does not depend on an App.
void company_word_list_loop_on(const base::Receiver<CompanyWordsWake>& wake, const base::Clock& clock,
                               const std::function<void()>& run) {
  run_worker_loop(wake, clock, 15s, 1800s, kLog, "Bedriftens ordliste: ", run);
}

void company_word_list_loop(shell::App& app, base::Receiver<CompanyWordsWake> wake) {
  // The result is dropped because the loop does not act on it; the next turn makes a complete new
  // run.
  company_word_list_loop_on(wake, clock_of(app), [&app] { (void)refresh_company_list(app); });
}

// The session is loaded before the account is asked for. No account, no data folder and no
// accepted cache all give an empty answer. The entries are built from the cached rows without the
// merge, so the page can show one that a personal entry covers in the active dictionary.
base::Task<std::optional<CompanyDictionary>> get_kvisl_company_dictionary(shell::App& app) {
  ensure_session_loaded(clock_of(app).wall());
  const auto account = current_account();
  if (!account) co_return std::nullopt;
  auto data_dir = vimse::app_data_dir();
  if (!data_dir) co_return std::nullopt;
  auto cache = read_company_dictionary_cache(*data_dir, account->user_id);
  if (!cache) co_return std::nullopt;
  co_return CompanyDictionary{std::string(base::unicode::trim(cache->firma)), company_dict_entries(cache->ord)};
}

// The run blocks on the lock and on the network, so it is handed to the blocking pool. `app` is
// captured by reference and must outlive the task.
base::Task<bool> kvisl_bedrift_ordliste_oppdater(shell::App& app) {
  return changed_on_blocking_pool([&app] { return refresh_company_list(app); });
}

}  // namespace kvisl
