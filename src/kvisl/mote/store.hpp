#pragma once
// The stored meetings as the start-up and the cloud's waiting-meetings check read and write them:
// the record's fields they touch, the folder of a meeting, the list of meetings read from each
// folder's meta.json, and the status write, which keeps every member of the file that this record
// does not hold.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "once_cell.hpp"
#include "result.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

struct Status {
  enum class Kind { tar_opp, i_ko, skriver, lager_referat, ferdig, feilet, venter };
  Kind kind = Kind::tar_opp;
  std::uint8_t prosent = 0;  // of skriver
  std::string tekst;         // feilet's `feil`, venter's `grunn`
};

struct MoteMeta {
  std::string id;
  Status status;
  std::int64_t startet = 0;  // Unix milliseconds
  double varighet_s = 0.0;
  bool behold_lyd = false;
  bool lyd_slettet = false;
  bool nytt_forsok = false;
};

// The folder under "moter" of the data folder that holds the meetings.
inline constexpr std::string_view kMeetingsFolder = "moter";

// A meeting id is 10 to 40 ASCII letters, digits and '-'; anything else could name a path.
bool is_meeting_id(std::string_view id);

// The meeting's folder, or an error for an id that is not a meeting id.
base::Result<std::filesystem::path, std::string> meeting_dir(const std::filesystem::path& data_dir, std::string_view id);

// Every stored meeting, sorted.
std::vector<MoteMeta> scan_meetings(const std::filesystem::path& data_dir);

// Stores the record in the meeting's meta.json and tells the pages.
void set_meeting_status(shell::App& app, const MoteMeta& meta);

// The handle that stops a recording meeting when the application exits, stored once at start.
bool store_meeting_shutdown_handle(shell::App& app);
shell::App* meeting_shutdown_handle();

}  // namespace kvisl::mote
