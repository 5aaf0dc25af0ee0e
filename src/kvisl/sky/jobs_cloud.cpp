/*
 * Splits long audio into copied pieces for upload and answers the cloud requests as if nobody were
 * signed in. signed_in_sky_client and sky_whole_take return the same error without looking at
 * their arguments, refresh_access_token_blocking does nothing, and after_sky_text hands its text
 * back unchanged.
 */
#include "kvisl/sky/jobs_cloud.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "encoding.hpp"
#include "json.hpp"

namespace kvisl::sky {

namespace {

constexpr std::size_t kMaxUpload = 600 * 16000;
constexpr std::size_t kQuietWindow = 1600;    // 100 ms
constexpr std::size_t kSearchSpan = 60 * 16000;  // where a cut is looked for: the last minute of a piece

SkyError signed_out() { return SkyError{std::string(kSignedOutCode), "nobody is signed in"}; }

}  // namespace

void refresh_access_token_blocking(shell::App&) {}

base::Result<SkyClient, SkyError> signed_in_sky_client(shell::App&) { return base::err(signed_out()); }

std::string encode_list_header(const std::vector<std::string>& values) {
  return base::base64_encode(base::json::to_string(values));
}

std::vector<std::vector<float>> split_take_for_upload(std::span<const float> samples) {
  std::vector<std::vector<float>> pieces;
  std::size_t start = 0;
  while (samples.size() - start > kMaxUpload) {
    // The quietest 100 ms window (by energy) whose end lies in the piece's last minute.
    const std::size_t limit = start + kMaxUpload;
    const std::size_t from = limit - kSearchSpan;
    // Stays at the full 600 s if no window has an energy below infinity, as when every window
    // holds a NaN.
    std::size_t cut = limit;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t w = from; w + kQuietWindow <= limit; w += kQuietWindow) {
      double energy = 0;
      for (std::size_t i = w; i < w + kQuietWindow; ++i) energy += static_cast<double>(samples[i]) * samples[i];
      // Strictly lower, so the earliest of equal windows wins. In 700 s of silence (11,200,000
      // samples) the first window starts at 8,640,000, the cut falls at 8,640,800 and the last
      // piece gets 2,559,200 samples.
      if (energy < best) {
        best = energy;
        cut = w + kQuietWindow / 2;
      }
    }
    pieces.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(start), samples.begin() + static_cast<std::ptrdiff_t>(cut));
    start = cut;
  }
  // At most 600 s remain here; an empty take still yields one empty piece.
  pieces.emplace_back(samples.begin() + static_cast<std::ptrdiff_t>(start), samples.end());
  return pieces;
}

base::Result<SkyAnswer, SkyError> sky_whole_take(const SkyClient&, std::span<const float>, const std::string&,
                                                 std::string_view) {
  return base::err(signed_out());
}

std::string after_sky_text(std::string text) { return text; }

std::string sky_error_code(const SkyError& error) { return error.code; }

}  // namespace kvisl::sky
