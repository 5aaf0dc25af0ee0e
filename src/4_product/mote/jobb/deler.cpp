#include "4_product/mote/jobb/deler.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/encoding.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "2_tools/dict_store/dictionary_terms.hpp"
#include "4_product/mote/jobb/local_step.hpp"
#include "4_product/mote/jobb/queue.hpp"
#include "4_product/mote/jobb/routes.hpp"
#include "4_product/mote/jobb/tracks.hpp"
#include "2_tools/referat/name_fix.hpp"
#include "2_tools/referat/record.hpp"
#include "4_product/sky/jobs_cloud.hpp"
#include "4_product/sky/mod.hpp"
#include "4_product/sky_tekst/text.hpp"
#include "base/log.hpp"
#include "base/runtime.hpp"
#include "1_ground/settings/settings_store.hpp"
#include "base/unicode.hpp"

namespace kvisl::mote {

namespace {

constexpr std::size_t kPartsRate = 16000;
constexpr std::size_t kEnergyFrame = 480;
constexpr std::size_t kFirstSearchFrame = 3000;
constexpr std::size_t kSearchFrames = 1000;
constexpr std::size_t kWindowFrames = 10;
constexpr double kQuietMargin = 1e-12;
constexpr double kResumeTolerance = 0.01;

std::optional<double> part_number(const base::json::Value& v) {
  if (!v.is_number()) return std::nullopt;
  return v.as_f64();
}

// The percentage of the meeting done once the audio up to `slutt_s` is in.
std::uint8_t parts_percent(double slutt_s, std::uint64_t total_samples) {
  return progress_percent(slutt_s * static_cast<double>(kPartsRate), static_cast<double>(std::max<std::uint64_t>(total_samples, 1)));
}

// The terms a header carries: its array read back.
std::size_t header_terms(const std::string& header) {
  auto bytes = base::base64_decode(header);
  if (!bytes) return 0;
  auto array = base::json::parse(*bytes);
  return array && array->is_array() ? array->size() : 0;
}

// One part's request on a runtime of its own, driven to its end on this thread.
base::Result<sky::SkyAnswer, sky::SkyError> send_part(const sky::SkyClient& client, const std::string& wav,
                                                      const std::optional<std::string>& header, double seconds) {
  base::Runtime runtime(base::RuntimeOptions{.workers = 1, .max_blocking = 1});
  const auto limit = std::chrono::duration_cast<base::Nanos>(std::chrono::duration<double>(part_time_limit_s(seconds)));
  auto ran = runtime.spawn(sky::sky_meeting_part_request(client, wav, header, limit, std::nullopt)).wait();
  // The request task itself failed: the network layer threw, which counts as a network fault.
  if (!ran) return base::err(sky::SkyError::of(sky::SkyError::Kind::Nett));
  return std::move(*ran);
}

// The cloud client after a renewal of the token when it is due; the outcome of a failure.
base::Result<sky::SkyClient, CloudOutcome> first_client(shell::App& app, const std::filesystem::path& dir) {
  minutes_engines(app).refresh_access_token_blocking(app);
  auto client = meeting_owner_client(app, dir);
  if (!client) return base::err(part_outcome(client.error()));
  return std::move(*client);
}

// True while the meeting's paths still send its speech to the cloud; otherwise both are decided
// again and saved, as the job does before its work.
bool still_in_cloud(shell::App& app, MoteMeta& meta) { return !reroute_if_sky_turned_off(app, meta); }

}  // namespace

std::string parts_json(const std::vector<DelTekst>& parts) {
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ',';
    out += R"({"start_s":)";
    out += base::json::format_f64(parts[i].start_s);
    out += R"(,"slutt_s":)";
    out += base::json::format_f64(parts[i].slutt_s);
    out += R"(,"tekst":)";
    out += base::json::quote(parts[i].tekst);
    out += '}';
  }
  out += ']';
  return out;
}

std::optional<std::vector<DelTekst>> read_parts_json(std::string_view text) {
  // A repeated field anywhere makes the parse fail, and with it the whole file.
  auto tree = base::json::parse(text);
  if (!tree || !tree->is_array()) return std::nullopt;
  std::vector<DelTekst> parts;
  for (const base::json::Value& item : tree->as_array()) {
    if (!item.is_object()) return std::nullopt;
    const base::json::Value* start = item.find("start_s");
    const base::json::Value* end = item.find("slutt_s");
    const base::json::Value* words = item.find("tekst");
    if (!start || !end || !words || !words->is_string()) return std::nullopt;
    const auto s = part_number(*start);
    const auto e = part_number(*end);
    if (!s || !e) return std::nullopt;
    parts.push_back({*s, *e, words->as_string()});
  }
  return parts;
}

std::size_t quiet_cut(std::span<const float> buffer) {
  // One table of the frames' energies; nothing per frame.
  std::array<double, kSearchFrames> energy{};
  for (std::size_t k = 0; k < kSearchFrames; ++k) {
    const std::size_t at = (kFirstSearchFrame + k) * kEnergyFrame;
    double sum = 0.0;
    for (std::size_t i = at; i < at + kEnergyFrame && i < buffer.size(); ++i)
      sum += static_cast<double>(buffer[i]) * static_cast<double>(buffer[i]);
    energy[k] = sum;
  }
  std::size_t best = 0;
  double lowest = 0.0;
  for (std::size_t j = 0; j + kWindowFrames <= kSearchFrames; ++j) {
    double sum = 0.0;
    for (std::size_t k = j; k < j + kWindowFrames; ++k) sum += energy[k];
    if (j == 0 || sum < lowest - kQuietMargin) {
      best = j;
      lowest = sum;
    }
  }
  return kPartCutOffset + kEnergyFrame * best;
}

double part_time_limit_s(double seconds) {
  return std::min(0.2 * seconds + 12.0, std::max(seconds * 32000.0 / 150000.0 + 30.0, 90.0));
}

CloudOutcome part_outcome(const sky::SkyError& error) {
  using Kind = sky::SkyError::Kind;
  switch (error.kind) {
    case Kind::IngenKonto:
      return {true, "konto"};
    case Kind::Tidsavbrudd:
    case Kind::Nett:
      return {true, "nett"};
    case Kind::Http:
      if (error.status == 401) return {true, "konto"};
      if (error.status == 429 || error.status == 500 || error.status == 502 || error.status == 503 ||
          error.status == 504)
        return {true, "nett"};
      return {false, "tale_feil"};
    case Kind::Adresse:
    case Kind::ForLang:
    case Kind::Format:
      return {false, "tale_feil"};
  }
  return {false, "tale_feil"};
}

TermHeader meeting_term_header(const std::vector<std::string>& terms) {
  TermHeader out;
  out.header = sky::encode_list_header(terms);
  if (out.header && out.header->size() > kMostTermHeaderBytes) {
    // The header grows with every term taken, so the longest fitting run of terms is found by halves.
    std::size_t fits = 0, too_many = terms.size();
    while (too_many - fits > 1) {
      const std::size_t mid = fits + (too_many - fits) / 2;
      auto h = sky::encode_list_header(std::span<const std::string>(terms.data(), mid));
      if (!h || h->size() <= kMostTermHeaderBytes) fits = mid;
      else too_many = mid;
    }
    out.header = sky::encode_list_header(std::span<const std::string>(terms.data(), fits));
    out.cut = true;
  }
  out.sent = out.header ? header_terms(*out.header) : 0;
  return out;
}

TranscriptStep transcribe_meeting_in_cloud_parts(shell::App& app, const std::string& id,
                                                 const std::filesystem::path& dir, MoteMeta& meta,
                                                 const MeetingTermList& terms, Tider& tider,
                                                 const MeetingJobLinks& links) {
  const TranscriptStep stopped{TranscriptStep::Kind::stopped, {}};
  const TranscriptStep local{TranscriptStep::Kind::local, {}};
  auto audio = open_meeting_audio_or_fail(app, dir, meta);
  if (!audio) return stopped;
  const std::uint64_t total = std::max<std::uint64_t>(audio->total_samples, 1);
  // Without a cloud client the job ends with the reason on the meeting.
  auto built = first_client(app, dir);
  if (!built) {
    apply_cloud_outcome(app, meta, built.error());
    return stopped;
  }
  sky::SkyClient client = std::move(*built);
  // Parts saved by an earlier run are read back, so that a resumed job carries on after them.
  const std::filesystem::path parts_path = dir / std::string(kPartsFile);
  std::vector<DelTekst> parts;
  if (auto text = base::read_file(parts_path))
    if (auto read = read_parts_json(*text)) parts = std::move(*read);
  // The dictionary terms, taken once for the whole meeting.
  const std::vector<std::string> dictionary = dictionary_terms_snapshot();
  const TermHeader header = meeting_term_header(dictionary);
  bool told_cut = false;
  // The status starts from the progress the saved parts already make.
  meta.status = Skriver{parts.empty() ? std::uint8_t{0} : parts_percent(parts.back().slutt_s, total)};
  set_meeting_status(app, meta);
  const base::Clock& clock = links.clock_or_system();
  const referat::RunTimer stopwatch(clock);

  // Cut the rest of the audio into parts and send each to the cloud in turn.
  std::vector<float> buffer;
  std::size_t cut_off = 0;  // samples of the audio already cut into parts
  bool ended = false;
  for (std::size_t n = 1;; ++n) {
    while (buffer.size() <= kPartCutThreshold && !ended) {
      auto chunk = read_mixed_chunk(*audio);
      if (!chunk) ended = true;
      else buffer.insert(buffer.end(), chunk->begin(), chunk->end());
    }
    std::size_t length = buffer.size();
    if (buffer.size() > kPartCutThreshold) length = quiet_cut(buffer);
    if (length == 0) break;
    const double start_s = static_cast<double>(cut_off) / kPartsRate;
    const double seconds = static_cast<double>(length) / kPartsRate;
    cut_off += length;
    std::vector<float> part(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    if (ended && buffer.empty() && length < kShortestLastPart) break;

    if (parts.size() >= n) {
      if (std::fabs(parts[n - 1].start_s - start_s) < kResumeTolerance) continue;
      parts.resize(n - 1);
    }
    if (!meeting_wait_while_dictating(app, id, links)) return stopped;
    const std::string wav = sky::wav_bytes(part);
    part = {};
    if (!still_in_cloud(app, meta)) {
      base::log::info(kJobLogTarget, "Meeting: Sky off before part {}; the Mac goes on", n);
      return local;
    }
    if (auto fresh = meeting_owner_client(app, dir)) {
      client = std::move(*fresh);
    } else if (fresh.error().kind == sky::SkyError::Kind::IngenKonto) {
      base::log::info(kJobLogTarget, "Meeting: signed out before part {}; waits for a sign-in", n);
      apply_cloud_outcome(app, meta, {true, "konto"});
      return stopped;
    }
    if (header.cut && !told_cut) {
      base::log::info(kJobLogTarget, "Meeting: {} of {} dictionary terms sent", header.sent, dictionary.size());
      told_cut = true;
    }

    auto answer = send_part(client, wav, header.header, seconds);
    if (!answer && answer.error().kind == sky::SkyError::Kind::Http && answer.error().status == 401) {
      // As in the minutes step: once the owner is gone, no other account's session is touched.
      if (auto owner = meeting_owner_client(app, dir); !owner) {
        apply_cloud_outcome(app, meta, part_outcome(owner.error()));
        return stopped;
      }
      minutes_engines(app).refresh_after_unauthorized(app);
      auto again = meeting_owner_client(app, dir);
      if (!again) {
        apply_cloud_outcome(app, meta, part_outcome(again.error()));
        return stopped;
      }
      client = std::move(*again);
      if (!still_in_cloud(app, meta)) return local;
      answer = send_part(client, wav, header.header, seconds);
    }
    if (!answer) {
      base::log::warn(kJobLogTarget, "Meeting: Sky part {} failed ({})", n, sky::sky_error_code(answer.error()));
      apply_cloud_outcome(app, meta, part_outcome(answer.error()));
      return stopped;
    }
    std::string text = answer->tekst;
    if (answer->kilde == sky::SkyKilde::Tom || base::unicode::trim(text).empty() || is_noise_only(text)) text.clear();
    parts.push_back({start_s, start_s + seconds, std::move(text)});

    if (meeting_deleted(id)) return stopped;
    if (auto written = vimse::write_file_atomically(parts_path, parts_json(parts)); !written)
      base::log::warn(kJobLogTarget, "Meeting: Sky parts not saved ({})", written.error().message());
    meta.status = Skriver{parts_percent(parts.back().slutt_s, total)};
    set_meeting_status(app, meta);
  }

  // A meeting deleted meanwhile ends the job; otherwise the time spent is recorded.
  if (meeting_deleted(id)) return stopped;
  tider.tale_s += stopwatch.seconds();
  tider.modell = "sky";

  // The parts' cleaned texts and timings, joined into one transcript.
  std::vector<referat::TimedPiece> pieces;
  std::string joined;
  for (const DelTekst& p : parts) {
    const std::string text = apply_text_options(clean_cloud_text(p.tekst));
    const std::string_view trimmed = base::unicode::trim(text);
    const std::size_t words = base::unicode::count_words(trimmed);
    if (words == 0) continue;
    pieces.push_back({p.start_s, p.slutt_s, words});
    if (!joined.empty()) joined += ' ';
    joined += trimmed;
  }
  auto [segments, fixes] = referat::correct_names_in_transcript(
      referat::minutes_source_text(joined, pieces, static_cast<double>(audio->total_samples) / kPartsRate), terms);
  base::log::info(kJobLogTarget, "Meeting: {} Sky parts, {} segments, {} names fixed", parts.size(), segments.size(),
                  fixes.size());
  // Once the transcript is written, the parts file is no longer needed.
  if (auto written = write_transcript_file(dir, segments); written) {
    std::error_code ec;
    std::filesystem::remove(parts_path, ec);
  } else {
    base::log::warn(kJobLogTarget, "Meeting: transcript not saved ({})", written.error().message());
  }
  return TranscriptStep{TranscriptStep::Kind::done, std::move(segments)};
}

}  // namespace kvisl::mote
