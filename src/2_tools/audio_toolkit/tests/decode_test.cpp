// Decoding files to 16 kHz mono: our own WAV files sample for sample, resampled lengths, files
// made by ffmpeg and sox in every accepted format, and the files that are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cmath>
#include <fstream>

#include "audio_fixtures.hpp"
#include "2_tools/audio_toolkit/audio/decode.hpp"
#include "base/unique_fd.hpp"
#include "2_tools/audio_toolkit/audio/wav.hpp"

namespace vimse::audio_toolkit {
namespace {

namespace fs = std::filesystem;
using audio_test::quoted;
using audio_test::run;

// One file that ffmpeg writes: its name, its codec options, its rate and channels.
struct Made {
  std::string name;
  std::string options;
  int rate = 44100;
  int channels = 1;
};

class Decode : public audio_test::ScratchDir {
 protected:
  // Writes every file from one source, a 1.3 s stereo tone, in one run of ffmpeg (each run costs
  // about half a second before it does anything).
  bool make_all(const std::vector<Made>& files) {
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i "
                          "'aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(660*2*PI*t):s=48000:d=1.3'";
    for (const Made& m : files) {
      command += " -map 0:a -ar " + std::to_string(m.rate) + " -ac " + std::to_string(m.channels) + " " +
                 m.options + " " + quoted(dir_ / m.name);
    }
    return run(command);
  }

  // The mono frames ffmpeg itself decodes from each file's first audio track, in one run.
  std::vector<std::uint64_t> reference_frames(const std::vector<Made>& files) {
    std::string command = "ffmpeg -nostdin -v error -y";
    for (const Made& m : files) command += " -i " + quoted(dir_ / m.name);
    for (std::size_t i = 0; i < files.size(); ++i) {
      command += " -map " + std::to_string(i) + ":a:0 -ac 1 -f s16le -c:a pcm_s16le " +
                 quoted(dir_ / (files[i].name + ".raw"));
    }
    std::vector<std::uint64_t> frames;
    if (!run(command)) return frames;
    for (const Made& m : files) frames.push_back(fs::file_size(dir_ / (m.name + ".raw")) / 2);
    return frames;
  }

  static std::string tone_source(int rate, double seconds) {
    return "-f lavfi -i 'sine=frequency=440:sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds) + "'";
  }

  static std::uint64_t expected_length(std::uint64_t frames, int rate) {
    return static_cast<std::uint64_t>(std::ceil(static_cast<double>(frames) * (16000.0 / rate)));
  }
};

TEST_F(Decode, OurWavFilesComeBackSampleForSample) {
  std::vector<float> samples(20000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.8f * std::sin(0.01f * static_cast<float>(i));
  const fs::path file = dir_ / "take.wav";
  ASSERT_TRUE(save_wav_file(file, samples));
  EXPECT_TRUE(check_wav_sample_count(file, samples.size()));

  auto read = read_wav_file(file);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->sample_rate, 16000u);
  EXPECT_EQ(read->channels, 1u);
  ASSERT_EQ(read->samples.size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); i += 997) {
    EXPECT_EQ(read->samples[i], static_cast<float>(static_cast<std::int16_t>(samples[i] * 32767.0f)) / 32768.0f);
  }

  auto decoded = decode_audio_file(file);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, read->samples);
}

TEST_F(Decode, StereoIsTheMeanOfTheChannels) {
  std::vector<std::int16_t> interleaved;
  for (int i = 0; i < 3000; ++i) {
    interleaved.push_back(static_cast<std::int16_t>(i * 7 % 20000 - 10000));
    interleaved.push_back(static_cast<std::int16_t>(i * 13 % 30000 - 15000));
  }
  const fs::path file = dir_ / "stereo.wav";
  audio_test::write_pcm16_wav(file, 16000, 2, interleaved);
  auto decoded = decode_audio_file(file);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->size(), 3000u);
  for (std::size_t i = 0; i < 3000; ++i) {
    const float l = interleaved[2 * i] / 32768.0f, r = interleaved[2 * i + 1] / 32768.0f;
    ASSERT_EQ((*decoded)[i], (-0.0f + l + r) / 2.0f) << i;
  }
}

TEST_F(Decode, ResampledFilesHaveTheExactLengthAndNoDelay) {
  struct Case {
    std::uint32_t rate;
    std::size_t frames;
    std::size_t expected;
  };
  // The last three rates share little with 16 kHz and go through the resampler that takes any
  // ratio; 1000 Hz is the lowest rate taken.
  const Case cases[] = {{44100, 44100, 16000}, {44100, 1, 1},        {48000, 1000, 334},
                        {8000, 4000, 8000},    {22050, 1500, 1089},  {44111, 44111, 16000},
                        {19683, 19683, 16000}, {767993, 5000, 105},  {1000, 4000, 64000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::vector<std::int16_t> pcm(c.frames);
    for (std::size_t i = 0; i < c.frames; ++i) {
      pcm[i] = static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 300 * static_cast<double>(i) / c.rate));
    }
    const fs::path file = dir_ / ("r" + std::to_string(c.rate) + ".wav");
    audio_test::write_pcm16_wav(file, c.rate, 1, pcm);
    auto decoded = decode_audio_file(file);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->size(), c.expected);
    if (c.frames < 4000) continue;
    // Away from the edges the resampled tone lines up with the original in time.
    double worst = 0;
    for (std::size_t k = decoded->size() / 4; k < decoded->size() * 3 / 4; ++k) {
      const double ideal = 16000.0 / 32768.0 * std::sin(2 * M_PI * 300 * static_cast<double>(k) / 16000.0);
      worst = std::max(worst, std::abs((*decoded)[k] - ideal));
    }
    EXPECT_LT(worst, 0.01);
  }
}

TEST_F(Decode, AnyRateIsDecodedOrRefusedInBoundedTime) {
  struct Case {
    std::uint32_t rate;
    std::optional<std::string> refusal;  // none: decoded
  };
  const Case cases[] = {
      {1, "Failed to set up resampling from 1 Hz: the rate is outside 1000..=768000 Hz"},
      {7, "Failed to set up resampling from 7 Hz: the rate is outside 1000..=768000 Hz"},
      {999, "Failed to set up resampling from 999 Hz: the rate is outside 1000..=768000 Hz"},
      {1000003, "Failed to set up resampling from 1000003 Hz: the rate is outside 1000..=768000 Hz"},
      {2147483647, "Failed to set up resampling from 2147483647 Hz: the rate is outside 1000..=768000 Hz"},
      {44111, std::nullopt},
      {768000, std::nullopt},
  };
  // 32 KB of samples each.
  std::vector<std::int16_t> pcm(16384);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>(i * 37 % 20000 - 10000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const fs::path file = dir_ / ("odd" + std::to_string(c.rate) + ".wav");
    audio_test::write_pcm16_wav(file, c.rate, 1, pcm);
    const auto began = std::chrono::steady_clock::now();
    auto decoded = decode_audio_file(file);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
    if (c.refusal) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), *c.refusal);
    } else {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(decoded->size(), expected_length(pcm.size(), static_cast<int>(c.rate)));
    }
  }
}

TEST_F(Decode, EveryAcceptedFormatGivesTheExactLength) {
  REQUIRE_TOOLS("ffmpeg", "sox");
  const std::vector<Made> files = {
      {"s16.wav", "-c:a pcm_s16le", 44100, 2},
      {"u8.wav", "-c:a pcm_u8", 22050, 1},
      {"f32.wav", "-c:a pcm_f32le", 48000, 1},
      {"ima.wav", "-c:a adpcm_ima_wav", 22050, 1},
      {"ms.wav", "-c:a adpcm_ms", 22050, 2},
      {"alaw.wav", "-c:a pcm_alaw", 8000, 1},
      {"tone.aiff", "-c:a pcm_s16be", 44100, 1},
      {"tone.mp3", "-c:a libmp3lame -b:a 96k", 44100, 2},
      {"tone.mp2", "-c:a mp2", 48000, 1},
      {"tone.m4a", "-c:a aac -b:a 96k", 44100, 1},
      {"alac.m4a", "-c:a alac", 44100, 2},
      {"tone.aac", "-c:a aac -f adts", 48000, 1},
      {"tone.ogg", "-c:a libvorbis", 44100, 2},
      {"flac.ogg", "-c:a flac", 16000, 1},
      {"tone.flac", "-c:a flac", 96000, 1},
      {"pcm.mkv", "-c:a pcm_s24le", 32000, 2},
      {"aac.mkv", "-c:a aac", 44100, 1},
      {"tone.webm", "-c:a libvorbis", 48000, 1},
      {"adpcm.mov", "-c:a adpcm_ima_qt", 16000, 1},
  };
  ASSERT_TRUE(make_all(files));
  const auto frames = reference_frames(files);
  ASSERT_EQ(frames.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Made& m = files[i];
    SCOPED_TRACE(m.name);
    ASSERT_GT(frames[i], 0u);
    auto decoded = decode_audio_file(dir_ / m.name);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->size(), m.rate == 16000 ? frames[i] : expected_length(frames[i], m.rate));
  }

  // sox's own files too.
  const fs::path sox_file = dir_ / "sox.flac";
  ASSERT_TRUE(run("sox -n -r 11025 -c 2 " + quoted(sox_file) + " synth 0.7 sine 500"));
  auto decoded = decode_audio_file(sox_file);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->size(), expected_length(static_cast<std::uint64_t>(0.7 * 11025), 11025));
}

TEST_F(Decode, TracksAreChosenByTheirCodec) {
  REQUIRE_TOOLS("ffmpeg");
  // A video with an audio track, two audio tracks, and a video alone, written in one run.
  const fs::path video = dir_ / "video.mp4", two = dir_ / "two.mkv", silent_video = dir_ / "silent.mkv";
  ASSERT_TRUE(run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=1 " +
                  tone_source(16000, 1.0) + " " + tone_source(16000, 0.5) + " " + tone_source(16000, 2.0) +
                  " -map 0:v -map 1:a -c:v mpeg4 -c:a pcm_s16le -f mov " + quoted(video) +
                  " -map 2:a -map 3:a -c:a pcm_s16le " + quoted(two) + " -map 0:v -c:v mpeg4 " + quoted(silent_video)));
  // The video track is passed over.
  auto decoded = decode_audio_file(video);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->size(), 16000u);
  // Only the first audio track is read.
  decoded = decode_audio_file(two);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->size(), 8000u);
  EXPECT_EQ(decode_audio_file(silent_video).error(), "The file has no audio track");
}

TEST_F(Decode, RefusedFiles) {
  REQUIRE_TOOLS("ffmpeg");
  ASSERT_TRUE(make_all({{"voice.ogg", "-c:a libopus", 48000, 1},
                        {"voice.mp4", "-c:a libopus", 48000, 1},
                        {"film.mkv", "-c:a ac3", 48000, 1},
                        {"broadcast.ts", "-c:a mp2", 48000, 1}}));
  EXPECT_EQ(decode_audio_file(dir_ / "voice.ogg").error(),
            "The file's audio format is not supported: no decoder for opus");
  EXPECT_EQ(decode_audio_file(dir_ / "voice.mp4").error(),
            "The file's audio format is not supported: no decoder for opus");
  EXPECT_EQ(decode_audio_file(dir_ / "film.mkv").error(), "The file's audio format is not supported: no decoder for ac3");
  EXPECT_EQ(decode_audio_file(dir_ / "broadcast.ts").error(),
            "Not a supported audio or video file: the mpegts container is not supported");

  const fs::path text = dir_ / "notes.mp3";
  std::ofstream(text) << "These are my notes for the meeting.\nNothing here is audio, whatever the name says.\n";
  EXPECT_EQ(decode_audio_file(text).error().rfind("Not a supported audio or video file: ", 0), 0u);

  EXPECT_EQ(decode_audio_file(dir_ / "missing.wav").error(),
            "Failed to open " + (dir_ / "missing.wav").string() + ": No such file or directory (os error 2)");

  // A WAV header with no samples behind it.
  const fs::path empty = dir_ / "empty.wav";
  ASSERT_TRUE(save_wav_file(empty, {}));
  EXPECT_EQ(decode_audio_file(empty).error(), "The file has no audio");
}

// A FIFO with no writer would hold an open for ever, and the job with it; a folder is no file.
TEST_F(Decode, OnlyARegularFileIsOpened) {
  const fs::path fifo = dir_ / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto refused = std::async(std::launch::async, [&] { return decode_audio_file(fifo); });
  if (refused.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Let the blocked open go so the test ends with its failure.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
    FAIL() << "the open of a FIFO blocked";
  }
  EXPECT_EQ(refused.get().error(), "Failed to open " + fifo.string() + ": not a regular file");
  fs::create_directories(dir_ / "folder.wav");
  EXPECT_EQ(decode_audio_file(dir_ / "folder.wav").error(),
            "Failed to open " + (dir_ / "folder.wav").string() + ": not a regular file");
}

// A WAV file states its own length: what follows it (here a GiB of padding, sparse on the disk) is
// no part of it and is never read, so the import answers at once with the second it holds.
TEST_F(Decode, AWavFileIsReadAsFarAsItsHeaderSays) {
  const fs::path padded = dir_ / "padded.wav";
  audio_test::write_pcm16_wav(padded, 16000, 1, std::vector<std::int16_t>(16000, 1000));
  std::filesystem::resize_file(padded, std::uintmax_t{1} << 30);
  const base::UniqueFd fd(::open(padded.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  std::uint64_t furthest = 0, stated = 0;
  DecodeWatch watch;
  watch.progress = [&](std::uint64_t read, std::uint64_t size) {
    furthest = std::max(furthest, read);
    stated = size;
    return true;
  };
  auto decoded = decode_audio_file(fd.get(), padded, watch);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->size(), 16000u);
  EXPECT_EQ(stated, 44u + 32000u);
  EXPECT_LE(furthest, stated);
}

// The reader's watch stops a decode at its next block, with the stop's own text.
TEST_F(Decode, AWatchThatSaysStopEndsTheDecode) {
  const fs::path file = dir_ / "long.wav";
  audio_test::write_pcm16_wav(file, 16000, 1, std::vector<std::int16_t>(16000 * 60, 1000));
  const base::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  int asked = 0;
  DecodeWatch watch;
  watch.progress = [&](std::uint64_t read, std::uint64_t) { return ++asked < 3 && read < 200'000; };
  const auto stopped = decode_audio_file(fd.get(), file, watch);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kDecodeStopped);
  EXPECT_EQ(asked, 3);
}

TEST_F(Decode, ARateChangePartwayIsRefused) {
  REQUIRE_TOOLS("ffmpeg");
  ASSERT_TRUE(make_all({{"a.mp3", "-c:a libmp3lame -write_xing 0 -id3v2_version 0", 44100, 1},
                        {"b.mp3", "-c:a libmp3lame -write_xing 0 -id3v2_version 0", 48000, 1}}));
  const fs::path a = dir_ / "a.mp3", b = dir_ / "b.mp3";
  const fs::path joined = dir_ / "joined.mp3";
  {
    std::ofstream out(joined, std::ios::binary);
    out << std::ifstream(a, std::ios::binary).rdbuf() << std::ifstream(b, std::ios::binary).rdbuf();
  }
  EXPECT_EQ(decode_audio_file(joined).error(), "The file's sample rate changes partway through");
}

TEST_F(Decode, AudioLongerThanOneTranscriptionStopsBeforeItFillsMemory) {
  REQUIRE_TOOLS("ffmpeg");
  // 280 minutes whose header says so: refused before anything is decoded.
  const fs::path too_long = dir_ / "too-long.flac";
  ASSERT_TRUE(audio_test::make_long_silence(too_long, "4:40:00", true));
  EXPECT_LT(fs::file_size(too_long), 100'000u);
  EXPECT_EQ(decode_audio_file(too_long).error(), "The file is too long to transcribe: 280 minutes (limit 279 minutes)");

  // Twelve minutes with and without a stated length, against lower limits, so the test stays
  // small: a file that states nothing is stopped by the count of what it decoded.
  const fs::path stated = dir_ / "stated.flac", unstated = dir_ / "unstated.flac";
  ASSERT_TRUE(audio_test::make_long_silence(stated, "12:00", true));
  ASSERT_TRUE(audio_test::make_long_silence(unstated, "12:00", false));
  constexpr std::uint64_t kTwelveMinutes = 12 * 60 * 16000;
  struct Case {
    const fs::path* file;
    std::uint64_t limit;
    std::string error;  // empty: decoded whole
  };
  const Case cases[] = {
      {&stated, kTwelveMinutes - 1, "The file is too long to transcribe: 12 minutes (limit 11 minutes)"},
      {&unstated, kTwelveMinutes - 1, "The file is too long to transcribe (limit 11 minutes)"},
      {&unstated, 10 * 60 * 16000, "The file is too long to transcribe (limit 10 minutes)"},
      {&stated, kTwelveMinutes, ""},
      {&unstated, kTwelveMinutes, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file->filename().string() + " under " + std::to_string(c.limit));
    auto decoded = decode_audio_file(*c.file, c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(decoded->size(), kTwelveMinutes);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), c.error);
    }
  }
}

TEST(ExtensionHint, Table) {
  struct Case {
    const char* name;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"talk.mp3", "mp3"},       {"archive.tar.gz", "gz"}, {".hidden", std::nullopt}, {"noext", std::nullopt},
      {"..", std::nullopt},       {".", std::nullopt},       {"trailing.", std::nullopt}, {"\xff.wav", "wav"},
      {"bad.\xff", std::nullopt}, {".config.ogg", "ogg"},
  };
  for (const Case& c : cases) EXPECT_EQ(extension_hint(c.name), c.hint) << c.name;
}

}  // namespace
}  // namespace vimse::audio_toolkit
