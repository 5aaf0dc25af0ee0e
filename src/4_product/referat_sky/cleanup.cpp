/*
 * Turns one raw item into a cleaned one by passing it through a chain of checks against the
 * transcript held in the context. Checks on the citation and the main text drop the whole item,
 * while later checks merely blank or skip single fields. Items are appended in call order, and the
 * context's lookup table and joined text are built once and reused for each item.
 */
#include "4_product/referat_sky/cleanup.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "2_tools/referat/checks.hpp"
#include "2_tools/referat/patterns.hpp"
#include "2_tools/referat/quote_check.hpp"
#include "4_product/referat_sky/owner_check.hpp"
#include "base/unicode.hpp"

namespace kvisl::referat::sky {
namespace {

namespace uc = base::unicode;

bool first_person(std::string_view text) { return matches(Pattern::first_person, text); }

}  // namespace

// Holds a reference to the segments, so the caller's vector must outlive the context and stay
// unchanged, or the stored indexes go wrong.
CleanupContext::CleanupContext(const std::vector<TranscriptSegment>& segs) : segments(segs) {
  for (std::size_t i = 0; i < segs.size(); ++i) ids[segs[i].sid] = i;
  std::vector<std::string_view> texts;
  texts.reserve(segs.size());
  for (const TranscriptSegment& s : segs) texts.push_back(s.text);
  all_text = fmt::format("{}", fmt::join(texts, " "));
}

void clean_cloud_item(CleanupContext& context, Typ typ, bool apen, const std::vector<std::string>& linjer,
                      std::string_view raw_tekst, std::string_view raw_hvem, std::string_view raw_frist,
                      std::string_view tidligere, std::string_view tema, const std::vector<std::string>& under) {
  const auto drop = [&] { ++context.dropped; };

  // Unknown ids are skipped, and the item falls only when none of its ids is found. Indexes 3, 3,
  // 5, 3 are kept as 3, 5, 3.
  std::vector<std::size_t> cited;
  for (const std::string& id : linjer) {
    const auto found = context.ids.find(std::string(uc::trim(id)));
    if (found == context.ids.end()) continue;
    // Only repeats that stand next to each other go; the list keeps the model's order.
    if (cited.empty() || cited.back() != found->second) cited.push_back(found->second);
  }
  if (cited.empty()) return drop();

  std::string tekst(uc::trim(raw_tekst));
  if (is_blank_text(tekst) || first_person(tekst) || looks_like_prose(tekst)) return drop();

  std::vector<std::string_view> support_parts;
  // Support is the cited lines plus the surroundings of the first one, so a name or deadline
  // spoken just beside the citation still counts.
  for (std::size_t i : cited) support_parts.push_back(context.segments[i].text);
  const std::string window = context_window(context.segments, cited.front(), 2);
  support_parts.push_back(window);
  const std::string support = fmt::format("{}", fmt::join(support_parts, " "));

  const std::string_view hvem = uc::trim(raw_hvem);
  const std::string_view frist = uc::trim(raw_frist);
  bool owner_confirmed = false;
  // Tasks get the strict owner test, since they assign work to somebody; for other types one
  // shared word is enough.
  if (typ == Typ::oppgave) {
    owner_confirmed = task_owner_confirmed(hvem, cited, context.segments);
    // An unconfirmed owner must leave the text as well, or the sentence would still name the
    // person the empty field leaves out.
    if (!owner_confirmed && !hvem.empty()) tekst = strip_owner_prefix(tekst, hvem);
  } else {
    owner_confirmed = shares_word(hvem, support);
  }

  SkyPunkt out;
  out.typ = typ;
  out.apen = apen;
  out.hvem = owner_confirmed ? std::string(hvem) : std::string();
  out.frist = shares_word(frist, support) ? std::string(frist) : std::string();
  // Checked against the whole transcript and not just the support, as an earlier value may have
  // been said far from the cited lines.
  if (std::string earlier = strip_time_word(tidligere);
      !earlier.empty() && numbers_missing_from(earlier, context.all_text).empty())
    out.tidligere = std::move(earlier);
  out.tema = tidy_heading(tema);
  for (const std::string& sub : under) {
    // Counts the sub-points kept so far, so rejected ones do not use up any of the three places.
    if (out.under.size() == 3) break;
    const std::string_view s = uc::trim(sub);
    if (is_blank_text(s) || first_person(s) || looks_like_prose(s)) continue;
    out.under.emplace_back(s);
  }
  // Has to run after the owner prefix is stripped and before the text is moved away on the next
  // line.
  out.flagg = numbers_missing_from(tekst, support);
  out.tekst = std::move(tekst);
  out.kilde_linje = cited.front();
  context.items.push_back(std::move(out));
}

bool shares_word(std::string_view a, std::string_view b) {
  const std::vector<std::string> wa = cleaned_words(a);
  // An empty field shares nothing, which is how a missing owner or deadline ends up blank.
  if (wa.empty()) return false;
  const std::vector<std::string> wb = cleaned_words(b);
  return std::any_of(wa.begin(), wa.end(),
                     [&](const std::string& w) { return std::find(wb.begin(), wb.end(), w) != wb.end(); });
}

}  // namespace kvisl::referat::sky
