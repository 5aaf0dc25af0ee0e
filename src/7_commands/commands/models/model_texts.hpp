#pragma once
// The model commands' log target, their texts for the pages and the log, and the events they send
// themselves.
#include <string_view>

namespace vimse::commands::models {

inline constexpr std::string_view kTarget = "vimse_app_lib::commands::models";

// Errors, filled with the requested id where they take one.
inline constexpr std::string_view kFileTranscribing = "The model can't change while a file is transcribing";
inline constexpr std::string_view kLoadInProgress = "Model load already in progress";
inline constexpr std::string_view kModelNotFound = "Model not found: {}";
inline constexpr std::string_view kModelNotDownloaded = "Model not downloaded: {}";
inline constexpr std::string_view kRescanFailed = "rescan task panicked: {}";
inline constexpr std::string_view kUnloadFailed = "Failed to unload model: {}";
inline constexpr std::string_view kNotRetired = "Not a retired model: {}";

// Log lines.
inline constexpr std::string_view kSelectedWithoutLoad =
    "Model selection changed to {} (not loading — unload set to Immediately).";
inline constexpr std::string_view kDownloadFailedLog = "Model download failed for {}: {}";
inline constexpr std::string_view kDeleteFailedLog = "Model delete failed for {}: {}";
inline constexpr std::string_view kRetiredDeleteFailedLog = "Retired model delete failed for {}: {}";
// Logged to the model manager's target, after each removal.
inline constexpr std::string_view kRetiredDeletedLog = "Deleted retired model files at {}";

// Events.
inline constexpr std::string_view kSelectionChanged = "selection_changed";
inline constexpr std::string_view kModelDownloadFailedEvent = "model-download-failed";

// The companions of a retired entry, in the order they are removed: the entry itself, an
// unfinished download, an unfinished extraction.
inline constexpr std::string_view kRetiredSuffixes[] = {"", ".partial", ".extracting"};

}  // namespace vimse::commands::models
