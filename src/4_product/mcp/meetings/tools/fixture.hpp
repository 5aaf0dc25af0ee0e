#pragma once
// Meeting stores for the MCP tests and benchmarks, written through the store's own writers:
// moter/<id>/ with meta.json, eier, referat.json and transkript.txt, moter/mapper.json, the
// active owner in eier.json and the access switch in mcp/tilgang.json. Also read from a JSON
// description, so the Node tests build their stores with the same code.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace kvisl::mcp::fixture {

struct Point {
  std::string tekst;
  std::string hvem;
  std::string frist;
  std::string sitat;
  std::string tid;
};

struct Minutes {
  std::string sammendrag;
  std::vector<Point> beslutninger;
  std::vector<Point> oppgaver;
  std::vector<Point> poeng;
};

struct Meeting {
  std::string id;
  std::string tittel;
  std::int64_t startet = 0;
  double varighet_s = 0.0;
  std::string status = "ferdig";  // the step's code: tar_opp, i_ko, skriver, ...
  std::string deltakere;
  std::optional<std::string> mappe;
  std::optional<std::string> eier;
  std::optional<Minutes> referat;
  std::optional<std::string> transkript;
};

struct Folder {
  std::string id;
  std::string navn;
};

struct Store {
  std::optional<std::string> aktiv;
  bool lokal = true;
  std::optional<std::vector<Folder>> mapper;
  std::vector<Meeting> moter;
};

// Each returns the first failure as text.
base::Result<void, std::string> write_meeting(const std::filesystem::path& data_dir, const Meeting& meeting);
base::Result<void, std::string> write_folders(const std::filesystem::path& data_dir, const std::vector<Folder>& folders);
base::Result<void, std::string> write_active_owner(const std::filesystem::path& data_dir,
                                                   const std::optional<std::string>& owner);
base::Result<void, std::string> write_access(const std::filesystem::path& data_dir, bool lokal);
base::Result<void, std::string> write_store(const std::filesystem::path& data_dir, const Store& store);
// A Store from its JSON form (the members above; all but a meeting's id, tittel and startet may be left out).
base::Result<Store, std::string> store_from_json(std::string_view text);

}  // namespace kvisl::mcp::fixture

template <>
struct base::json::RecordDesc<kvisl::mcp::fixture::Point> {
  using T = kvisl::mcp::fixture::Point;
  static constexpr std::string_view name = "Point";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(field("tekst", &T::tekst), field("hvem", &T::hvem),
                                                 field("frist", &T::frist), field("sitat", &T::sitat),
                                                 field("tid", &T::tid));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::fixture::Minutes> {
  using T = kvisl::mcp::fixture::Minutes;
  static constexpr std::string_view name = "Minutes";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(field("sammendrag", &T::sammendrag),
                                                 field("beslutninger", &T::beslutninger),
                                                 field("oppgaver", &T::oppgaver), field("poeng", &T::poeng));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::fixture::Meeting> {
  using T = kvisl::mcp::fixture::Meeting;
  static constexpr std::string_view name = "Meeting";
  static constexpr auto fields = field_list(
      field("id", &T::id), field("tittel", &T::tittel), field("startet", &T::startet),
      field("varighet_s", &T::varighet_s, Presence::Default), field("status", &T::status, Presence::Default),
      field("deltakere", &T::deltakere, Presence::Default), field("mappe", &T::mappe), field("eier", &T::eier),
      field("referat", &T::referat), field("transkript", &T::transkript));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::fixture::Folder> {
  using T = kvisl::mcp::fixture::Folder;
  static constexpr std::string_view name = "Folder";
  static constexpr auto fields = field_list(field("id", &T::id), field("navn", &T::navn));
};
template <>
struct base::json::RecordDesc<kvisl::mcp::fixture::Store> {
  using T = kvisl::mcp::fixture::Store;
  static constexpr std::string_view name = "Store";
  static constexpr bool default_all = true;
  static constexpr auto fields = field_list(field("aktiv", &T::aktiv), field("lokal", &T::lokal),
                                                 field("mapper", &T::mapper), field("moter", &T::moter));
};
