// search_meetings with in_transcript over 1,000 meetings with 50 KB transcripts, against reading
// the files' bytes alone in the same run: the transcripts, and every file the call reads (each
// meeting's meta.json, eier, referat.json and transkript.txt). Run by hand; the best of six rounds
// with a warm page cache. Prints the times and the ratios; the aim is at most 3.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "4_product/mcp/meetings/meeting_data.hpp"
#include "4_product/mcp/meetings/tools/fixture.hpp"
#include "4_product/mcp/server/tools.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMeetings = 1000;
// Size at which a transcript is cut, 51,200 bytes, so the 1,000 files hold about 51.2 million
// bytes together.
constexpr std::size_t kTranscriptBytes = 50 * 1024;

// Cycles through four lines from an offset of n, so neighbouring meetings open differently: n = 5
// begins with the line at index 1, Ola's. The same n gives the same text in every run.
std::string transcript(int n) {
  static const char* const kLines[] = {
      "Kari: Vi må se på budsjettet for neste kvartal før fredag.\n",
      "Ola: Jeg tar ansvar for økonomien, men trenger tallene fra salg.\n",
      "Per: Møtet med leverandøren er flyttet til tirsdag klokken ni.\n",
      "Kari: Da lager vi en plan for åpningen og sender den til styret.\n",
  };
  std::string text;
  for (int i = 0; text.size() < kTranscriptBytes; ++i) {
    text += kLines[(i + n) % 4];
    // The line goes into n = 0, 10, ..., 990, so 100 of the 1,000 transcripts hold the searched
    // word, as many as the query's limit of 100. It recurs at i = 0, 97, 194 and so on.
    if (i % 97 == 0 && n % 10 == 0) text += "Ola: Husk Sandvika-prosjektet.\n";  // in one meeting of ten
  }
  text.resize(kTranscriptBytes);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  // The cut can fall inside a two-byte letter such as å. The loop above drops trailing
  // continuation bytes and this drops the lead byte they leave, so the text stays valid UTF-8 at
  // 51,198 to 51,200 bytes. A whole two-byte letter at the very end goes too.
  if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  return text;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main() {
  // The process id keeps simultaneous runs in separate folders; the removal clears what an earlier
  // process with the same id left.
  const fs::path dir = fs::temp_directory_path() / ("mcp-search-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  std::vector<fs::path> files;
  for (int i = 0; i < kMeetings; ++i) {
    kvisl::mcp::fixture::Meeting m;
    m.id = "bench-mote-" + std::to_string(10000 + i);
    m.tittel = "Ukemøte " + std::to_string(i);
    // One meeting a day. The index is widened before the multiplication because 999 × 86,400,000
    // ms is 86,313,600,000, too large for a 32-bit int.
    m.startet = 1741941000000 + static_cast<std::int64_t>(i) * 86'400'000;
    m.varighet_s = 3600;
    m.deltakere = "Kari, Ola, Per";
    m.referat = kvisl::mcp::fixture::Minutes{.sammendrag = "Budsjett og plan for kvartalet.",
                                             .oppgaver = {{.tekst = "Send tallene", .hvem = "Ola", .frist = "fredag"}}};
    m.transkript = transcript(i);
    if (auto w = kvisl::mcp::fixture::write_meeting(dir, m); !w) {
      std::fprintf(stderr, "%s\n", w.error().c_str());
      return 1;
    }
    files.push_back(dir / "moter" / m.id / kvisl::mcp::kTranscriptFile);
  }

  const base::json::Value arguments =
      *base::json::parse(R"({"query":"sandvika-prosjektet ola","in_transcript":true,"limit":100})");
  // No title, participant list or minutes written above holds "sandvika-prosjektet", so this query
  // times the search through the notes without a match.
  const base::json::Value notes_only = *base::json::parse(R"({"query":"sandvika-prosjektet ola","limit":100})");
  double read_best = 1e9, all_best = 1e9, search_best = 1e9, notes_best = 1e9;
  std::size_t bytes = 0, all_bytes = 0, results = 0;
  for (int round = 0; round < 6; ++round) {
    auto start = Clock::now();
    // Reset in each round, so the printed size is that of one pass and not of six.
    bytes = 0;
    for (const auto& f : files) bytes += base::read_file(f)->size();
    read_best = std::min(read_best, seconds_since(start));

    start = Clock::now();
    all_bytes = 0;
    for (const auto& f : files)
      for (const char* name : {"meta.json", "eier", "referat.json", "transkript.txt"})
        if (auto read = base::read_file(f.parent_path() / name)) all_bytes += read->size();
    all_best = std::min(all_best, seconds_since(start));

    start = Clock::now();
    const auto answer = kvisl::mcp::call_tool(dir, "search_meetings", arguments);
    search_best = std::min(search_best, seconds_since(start));
    // Counted after the time is taken, so unpacking the answer is not part of the measurement.
    results = answer->find("structuredContent")->find("results")->size();

    start = Clock::now();
    (void)kvisl::mcp::call_tool(dir, "search_meetings", notes_only);
    notes_best = std::min(notes_best, seconds_since(start));
  }
  std::printf("transcripts: %d files, %zu bytes\n", kMeetings, bytes);
  std::printf("reading the transcripts' bytes: %.1f ms (best of 6)\n", read_best * 1e3);
  std::printf("search_meetings with in_transcript: %.1f ms (best of 6), %zu results\n", search_best * 1e3, results);
  std::printf("reading every file the call reads (%zu bytes): %.1f ms (best of 6)\n", all_bytes, all_best * 1e3);
  std::printf("the same search without the transcripts: %.1f ms (best of 6)\n", notes_best * 1e3);
  // A search of 120 ms against 50 ms of reading prints 2.40. The aim is only printed: a higher
  // ratio does not change the exit code.
  std::printf("ratio to the transcripts' bytes: %.2f; to every file's bytes: %.2f (aim: at most 3)\n",
              search_best / read_best, search_best / all_best);
  fs::remove_all(dir);
  return 0;
}
