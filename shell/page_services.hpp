#pragma once
// The framework calls the pages make without a product command: the save dialog, writing the file
// the user has just chosen there, and putting a picture on the clipboard.
//
//   "dialog_save_file"      {defaultPath, filters: [{name, extensions}]} -> the chosen path or null
//   "fs_write_chosen_file"  {path, data: base64}  -> null; only to the path the save dialog
//                           returned last, and only once: a page cannot name any other file.
//   "clipboard_write_image" {png: base64}         -> null
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "shell/application.hpp"

namespace shell {

// The one path a page may write: granted by the save dialog, used up by the write.
class ChosenFileGrant {
 public:
  void grant(std::filesystem::path path);
  // True (and the grant is gone) when `path` is the granted one.
  bool take(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  std::optional<std::filesystem::path> granted_;
};

bool is_page_service_call(std::string_view command);

// Answers the call when it is one of the three; false otherwise (the record is left untouched).
bool answer_page_service_call(App& app, InvokeRecord& record);

}  // namespace shell
