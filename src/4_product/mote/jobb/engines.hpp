#pragma once
// What the meeting job calls that lives elsewhere or is not in this program yet, behind one seam
// each: the minutes engines with the account's token renewals (`MinutesEngines`, the product's own
// unless the managed state holds others), and the links the job is handed when it is made: the
// start-up fills them from the rooms above this floor (the tray's dictation flag), tests with a
// clock or a cloud transcription step of their own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "4_product/mote/jobb/transcript_file.hpp"
#include "2_tools/referat/name_list.hpp"
#include "2_tools/referat/record.hpp"
#include "2_tools/referat/transcript.hpp"
#include "4_product/mote/store.hpp"
#include "2_tools/polish/sidecar/sidecar.hpp"
#include "4_product/sky/client.hpp"
#include "base/poison.hpp"
#include "base/result.hpp"

namespace shell {
class App;
}

namespace kvisl::mote {

// What both minutes engines get beside the segments: the title as `mote`, the participants, and
// the meeting's term list as the names written the right way; the other lists stay empty.
using MinutesContext = referat::Navneliste;

// The remote minutes driver's failure: its code 0 to 9 and, for code 3, the HTTP status.
struct CloudMinutesError {
  std::uint8_t code = 0;
  std::uint16_t status = 0;
  friend bool operator==(const CloudMinutesError&, const CloudMinutesError&) = default;
};
// "ingen_nokkel", "tidsavbrudd", "nett", "http_{status}", "avslag", "avkuttet", "format", "skjema",
// "vakt", "for_lang"; an unknown code reads "ingen_nokkel".
std::string cloud_minutes_error_name(const CloudMinutesError& error);

// The cloud client's error of the cloud provider's last failed request; the provider writes it
// under the lock, the job reads it after a failed attempt.
using CloudLastError = base::PoisonMutex<std::optional<sky::SkyError>>;

class MinutesEngines {
 public:
  virtual ~MinutesEngines() = default;
  // The local minutes model with the server program that runs it, when both are on disk.
  virtual std::optional<SidecarConfig> minutes_model_on_disk() = 0;
  // The local pipeline over a ready server; `keep_going` false stops it at its next check. None:
  // no minutes.
  virtual std::optional<referat::Referat> make_minutes(const std::shared_ptr<Sidecar>& server,
                                                       const std::function<bool()>& keep_going,
                                                       const std::vector<referat::TranscriptSegment>& segments,
                                                       const MinutesContext& context) = 0;
  // The remote driver through the cloud provider of `client`, which fills `last_error`; the
  // meeting's id goes with the request, and `clock` times its waits.
  virtual base::Result<referat::Referat, CloudMinutesError> make_minutes_with_cloud_llm(
      const sky::SkyClient& client, CloudLastError& last_error, const std::string& meeting_id,
      const std::vector<referat::TranscriptSegment>& segments, const MinutesContext& context,
      const base::Clock& clock) = 0;
  // Renews the stored sign-in's access token when it is due.
  virtual void refresh_access_token_blocking(shell::App& app) = 0;
  // Renews it whatever its expiry, after the service refused it.
  virtual void refresh_after_unauthorized(shell::App& app) = 0;
};

// The engines of the managed state's `std::shared_ptr<MinutesEngines>`, else the product's own.
MinutesEngines& minutes_engines(shell::App& app);
// The product's own: the account's renewals, the local minutes and the remote route.
std::shared_ptr<MinutesEngines> product_minutes_engines();

// What a transcription step gives the job.
struct TranscriptStep {
  enum class Kind : std::uint8_t { done, stopped, local };
  Kind kind = Kind::stopped;
  std::vector<referat::TranscriptSegment> segments;  // when done
};

// A transcription step: the meeting id and folder, its record and `tider` (both changed in place).
using MeetingTranscriptionStep = std::function<TranscriptStep(shell::App&, const std::string& id,
                                                              const std::filesystem::path& dir, MoteMeta& meta,
                                                              const MeetingTermList& terms, Tider& tider)>;

struct MeetingJobLinks {
  // True while a dictation records; none: nobody dictates (no tray state).
  std::function<bool(shell::App&)> dictation_recording;
  // The cloud transcription step; none: the cloud parts (deler.hpp).
  MeetingTranscriptionStep transcribe_in_cloud;
  // The waits, the stopwatch and the minutes timer; null: the system's.
  const base::Clock* clock = nullptr;

  const base::Clock& clock_or_system() const { return clock ? *clock : base::system_clock(); }
  bool dictating(shell::App& app) const { return dictation_recording && dictation_recording(app); }
};

}  // namespace kvisl::mote
