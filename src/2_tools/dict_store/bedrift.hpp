#pragma once
// The company word list: the back end's remote function that answers the company of the token's
// user with its rows, a cache of the last answer per account ("ordlister/<owner key>.bedrift.json"),
// the rows turned into read-only entries ("bedrift-1", "bedrift-2", ...) that the active dictionary
// merges after the personal ones, the run of the worker "kvisla-bedrift-ordliste" (15 s after
// start, after every wake-up, at most 1800 s after the last run) and the screen's two commands.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "1_ground/bindings/describe.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/entries.hpp"
#include "2_tools/dict_store/word_list_run.hpp"
#include "base/result.hpp"
#include "base/runtime.hpp"

namespace kvisl {

// One row of the company's list, as the back end sends it and the cache keeps it.
struct CompanyRow {
  std::string type;
  std::string skrevet;
  std::vector<std::string> uttale;
  friend bool operator==(const CompanyRow&, const CompanyRow&) = default;
};

// The remote function's answer: no `firma` when the user belongs to no company.
struct CompanyAnswer {
  std::optional<std::string> firma;
  std::vector<CompanyRow> ord;
  friend bool operator==(const CompanyAnswer&, const CompanyAnswer&) = default;
};

struct CompanyCache {
  std::string user_id;
  std::string firma;
  std::vector<CompanyRow> ord;
  std::int64_t hentet = 0;
  friend bool operator==(const CompanyCache&, const CompanyCache&) = default;
};

// What the word-list screen shows under \"Fra bedriften\".
struct CompanyDictionary {
  std::string firma;
  std::vector<KvislDictEntry> entries;
};

// The function's answer, or "nett", "innlogging", "ingen_funksjon" or "server".
base::Result<CompanyAnswer, std::string_view> fetch_company_word_list(const konto::BackendConfig& config,
                                                                      std::string_view token);
// Whether an answer says the back end has no such function or table: 404, or a 4xx whose JSON
// object names one of the codes of a missing function or table.
bool is_missing_function_error(int status, std::string_view body);

// `dictionary_path` of the user with the extension "bedrift.json".
std::filesystem::path company_cache_path(const std::filesystem::path& data_dir, std::string_view user_id);
// The cache of that user with a company name that is not blank; none otherwise. Never logs.
std::optional<CompanyCache> read_company_dictionary_cache(const std::filesystem::path& data_dir,
                                                          std::string_view user_id);
// The entries of at most the first 2000 rows, by the rules of each kind, numbered without gaps.
std::vector<KvislDictEntry> company_dict_entries(const std::vector<CompanyRow>& rows);

// One run: true when the company entries here changed; or "data", "ikke_innlogget", "lagring" or
// the fetch's code.
base::Result<bool, std::string_view> refresh_company_list_in(
    const base::Result<std::filesystem::path, std::string>& data_dir, const WordListRunEnv& env);
base::Result<bool, std::string_view> refresh_company_list(shell::App& app);
// The missing function logged again, as in a new process: for a test that looks for that line.
void reset_company_list_log_for_tests();

// The page commands; neither rejects.
base::Task<std::optional<CompanyDictionary>> get_kvisl_company_dictionary(shell::App& app);
base::Task<bool> kvisl_bedrift_ordliste_oppdater(shell::App& app);

}  // namespace kvisl

namespace base::json {

template <>
struct RecordDesc<kvisl::CompanyRow> {
  using T = kvisl::CompanyRow;
  static constexpr std::string_view name = "Rad";
  static constexpr auto fields = field_list(field("type", &T::type), field("skrevet", &T::skrevet),
                                                 field("uttale", &T::uttale, Presence::Default));
};

template <>
struct RecordDesc<kvisl::CompanyAnswer> {
  using T = kvisl::CompanyAnswer;
  static constexpr std::string_view name = "Svar";
  static constexpr auto fields =
      field_list(field("firma", &T::firma), field("ord", &T::ord, Presence::Default));
};

template <>
struct RecordDesc<kvisl::CompanyCache> {
  using T = kvisl::CompanyCache;
  static constexpr std::string_view name = "Cache";
  static constexpr auto fields =
      field_list(field("user_id", &T::user_id, Presence::Default), field("firma", &T::firma, Presence::Default),
                      field("ord", &T::ord, Presence::Default), field("hentet", &T::hentet, Presence::Default));
};

template <>
struct RecordDesc<kvisl::CompanyDictionary> {
  using T = kvisl::CompanyDictionary;
  static constexpr std::string_view name = "CompanyDictionary";
  static constexpr std::string_view location = "src/kvisl/dict_store/bedrift:84:50";
  static constexpr std::string_view doc = " What the word-list page shows under \"Fra bedriften\" (from the company).";
  static constexpr auto fields = field_list(field("firma", &T::firma), field("entries", &T::entries));
};

}  // namespace base::json
