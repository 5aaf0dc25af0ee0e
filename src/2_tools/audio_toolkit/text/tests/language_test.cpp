// Language detection from text, and Chinese script conversion.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "base/log.hpp"

#include "2_tools/audio_toolkit/text/chinese.hpp"
#include "2_tools/audio_toolkit/text/chinese_script.hpp"
#include "2_tools/audio_toolkit/text/language.hpp"

namespace vimse::audio_toolkit {
namespace {

const std::string kEnglish = "This is a plain English sentence about the weather today and tomorrow.";
const std::string kGerman = "Das ist ein ganz normaler deutscher Satz über das Wetter heute und morgen.";

TEST(DetectTextLanguage, ReliableResultsAmongTheCandidates) {
  // An empty candidate list puts no limit on the language.
  const std::vector<std::string> none;
  EXPECT_EQ(detect_text_language(kEnglish, none), "en");
  // Candidates are reduced to their primary subtag before the comparison, and the result carries
  // no region: "de-DE" admits "de".
  EXPECT_EQ(detect_text_language(kGerman, std::vector<std::string>{"en-US", "de-DE"}), "de");
  EXPECT_EQ(detect_text_language("这是一个关于天气的中文句子，今天和明天都很好。", none), "zh");
  // Both candidates are real languages, but the text's own is not among them, so the detector's
  // answer is passed over instead of being forced onto a candidate.
  EXPECT_EQ(detect_text_language(kEnglish, std::vector<std::string>{"nb", "sv"}), std::nullopt);
  EXPECT_EQ(detect_text_language(kEnglish, std::vector<std::string>{"xx", "qq"}), std::nullopt) << "none known";
  EXPECT_EQ(detect_text_language("ok", none), std::nullopt) << "too little to be reliable";
  EXPECT_EQ(detect_text_language("", none), std::nullopt);
  // The broken bytes are replaced before the detector reads the text, so this input must end in no
  // result.
  EXPECT_EQ(detect_text_language("\xff\xfe broken", none), std::nullopt);
}

TEST(ChineseScript, KindOfALanguageCode) {
  EXPECT_EQ(chinese_text_kind("zh"), ChineseTextKind::Mandarin);
  EXPECT_EQ(chinese_text_kind("ZH-tw"), ChineseTextKind::Mandarin);
  EXPECT_EQ(chinese_text_kind("zh_Hant"), ChineseTextKind::Mandarin);
  EXPECT_EQ(chinese_text_kind("yue"), ChineseTextKind::Cantonese);
  EXPECT_EQ(chinese_text_kind("ja"), std::nullopt);
  // The part before the separator has to match as a whole; starting with "zh" is not enough.
  EXPECT_EQ(chinese_text_kind("zhx"), std::nullopt);
}

TEST(ChineseScript, ConversionsOfTheSetting) {
  // This line and the next differ only in the kind: Mandarin also swaps the word, giving 软件, while
  // Cantonese converts character by character to 软体.
  EXPECT_EQ(convert_chinese_script("漢語軟體", ChineseTextKind::Mandarin, ChineseScript::Simplified), "汉语软件");
  EXPECT_EQ(convert_chinese_script("漢語軟體", ChineseTextKind::Cantonese, ChineseScript::Simplified), "汉语软体");
  // Towards Traditional only the characters change: 软件 becomes 軟件, not the Taiwanese word 軟體.
  EXPECT_EQ(convert_chinese_script("汉语软件", ChineseTextKind::Mandarin, ChineseScript::TraditionalTw), "漢語軟件");
  EXPECT_EQ(convert_chinese_script("汉语软件", ChineseTextKind::Cantonese, ChineseScript::TraditionalHk), "漢語軟件");
  EXPECT_EQ(convert_chinese_script("汉语", ChineseTextKind::Mandarin, ChineseScript::AsTranscribed), "汉语");
}

// Collects the error messages of the converter's log target, so lines from other targets cannot
// disturb the count. The mutex guards `lines_`, and lines() returns a copy that can be read
// without it.
class ErrorLines final : public base::log::Sink {
 public:
  void write(const base::log::Record& record) override {
    if (record.level != base::log::Level::Error || record.target != kChineseScriptLogTarget) return;
    std::lock_guard lock(mutex_);
    lines_.emplace_back(record.message);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(ChineseScript, AConfigurationThatCannotBeBuiltLogsOnceAndTheOthersStillWork) {
  auto errors = std::make_shared<ErrorLines>();
  base::log::add_sink(errors);
  // A set of its own keeps the failed cell out of the process-wide set, where it would stay absent
  // for later tests.
  ChineseConverters converters([](ChineseConversion c) {
    return c == ChineseConversion::SimplifiedToTraditionalTw ? std::string("/nonexistent/s2tw.json") : chinese_config_of(c);
  });
  EXPECT_EQ(converters.get(ChineseConversion::SimplifiedToTraditionalTw), nullptr);
  EXPECT_EQ(converters.get(ChineseConversion::SimplifiedToTraditionalTw), nullptr) << "not tried again";
  const ChineseConverter* hk = converters.get(ChineseConversion::SimplifiedToTraditionalHk);
  // Removed before the first ASSERT, which leaves the function on failure and would otherwise
  // leave the sink registered.
  base::log::remove_sink(errors);
  ASSERT_NE(hk, nullptr);
  EXPECT_EQ(hk->convert("汉语软件"), "漢語軟件");
  const auto lines = errors->lines();
  // Two requests, one line: the second get must find the stored null without opening the
  // configuration again. ASSERT also guards the access to lines[0] below.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Failed to initialize OpenCC converter: /nonexistent/s2tw.json"));
  EXPECT_TRUE(lines[0].ends_with(". Keeping the original script.")) << lines[0];
}

}  // namespace
}  // namespace vimse::audio_toolkit
