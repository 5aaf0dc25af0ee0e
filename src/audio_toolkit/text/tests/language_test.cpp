// Language detection from text, and Chinese script conversion.
#include <gtest/gtest.h>

#include "audio_toolkit/text/chinese.hpp"
#include "audio_toolkit/text/language.hpp"

namespace vimse::audio_toolkit {
namespace {

const std::string kEnglish = "This is a plain English sentence about the weather today and tomorrow.";
const std::string kGerman = "Das ist ein ganz normaler deutscher Satz über das Wetter heute und morgen.";

// The candidates narrow the answer and may carry a region: "de-DE" lets the German text come back
// as "de". An empty list sets no limit.
TEST(DetectTextLanguage, ReliableResultsAmongTheCandidates) {
  const std::vector<std::string> none;
  EXPECT_EQ(detect_text_language(kEnglish, none), "en");
  EXPECT_EQ(detect_text_language(kGerman, std::vector<std::string>{"en-US", "de-DE"}), "de");
  EXPECT_EQ(detect_text_language("这是一个关于天气的中文句子，今天和明天都很好。", none), "zh");
  // A text in none of the candidate languages gives nothing, rather than the nearest candidate.
  EXPECT_EQ(detect_text_language(kEnglish, std::vector<std::string>{"nb", "sv"}), std::nullopt);
  EXPECT_EQ(detect_text_language(kEnglish, std::vector<std::string>{"xx", "qq"}), std::nullopt) << "none known";
  EXPECT_EQ(detect_text_language("ok", none), std::nullopt) << "too little to be reliable";
  EXPECT_EQ(detect_text_language("", none), std::nullopt);
  // The bytes FF and FE never occur in UTF-8, so this input must be refused without a guess.
  EXPECT_EQ(detect_text_language("\xff\xfe broken", none), std::nullopt);
}

// Case does not matter, and the code may end at "-" or "_". "zhx" shows that a mere prefix is not
// enough.
TEST(ChineseScript, VariantOfALanguageCode) {
  EXPECT_EQ(chinese_variant("zh"), ChineseVariant::Chinese);
  EXPECT_EQ(chinese_variant("ZH-tw"), ChineseVariant::Chinese);
  EXPECT_EQ(chinese_variant("zh_Hant"), ChineseVariant::Chinese);
  EXPECT_EQ(chinese_variant("yue"), ChineseVariant::Cantonese);
  EXPECT_EQ(chinese_variant("ja"), std::nullopt);
  EXPECT_EQ(chinese_variant("zhx"), std::nullopt);
}

// The variant changes the result for the same text: for Chinese the Taiwan word 軟體 becomes the
// mainland word 软件, while for Cantonese the characters alone are converted, giving 软体.
TEST(ChineseScript, ConversionsOfTheSetting) {
  EXPECT_EQ(convert_chinese_script("漢語軟體", ChineseVariant::Chinese, ChineseScript::Simplified), "汉语软件");
  EXPECT_EQ(convert_chinese_script("漢語軟體", ChineseVariant::Cantonese, ChineseScript::Simplified), "汉语软体");
  // Towards Traditional only the characters change: 软件 becomes 軟件 and not the Taiwan word 軟體.
  EXPECT_EQ(convert_chinese_script("汉语软件", ChineseVariant::Chinese, ChineseScript::TraditionalTw), "漢語軟件");
  EXPECT_EQ(convert_chinese_script("汉语软件", ChineseVariant::Cantonese, ChineseScript::TraditionalHk), "漢語軟件");
  EXPECT_EQ(convert_chinese_script("汉语", ChineseVariant::Chinese, ChineseScript::AsTranscribed), "汉语");
}

}  // namespace
}  // namespace vimse::audio_toolkit
