#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/message_language.h"
#include "base/sjis.h"
#include "shell/licences.h"
#include "tools/sdk/ktbin_writer.h"

namespace kestro {

class Errors : public ::testing::Test {
 protected:
  std::atomic<uint8_t> stop{0};
  ErrorReporter errors{stop};
  int shown = 0;
  std::string shown_text;
  void SetUp() override {
    errors.add_builtin_text(100000, licence_notices());
    errors.set_display([this](const std::string& text, const std::string&, const ErrorLocation&) {
      ++shown;
      shown_text = text;
    });
  }
  void load(const std::vector<std::pair<int, std::string>>& entries) {
    auto image = sdk::write_error_catalogue(entries);
    ASSERT_EQ(errors.load_catalogue(image), 0);
  }
};

TEST_F(Errors, TextSelection) {
  const std::string internal = utf8_to_sjis(
      "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。");
  // Without a catalogue the built-in texts already work.
  EXPECT_EQ(errors.error_text(100010), utf8_to_sjis("メモリ不足です。"));
  load({{104060, "catalogue 104060"}, {500000, "first"}, {500000, "second"}, {500001, ""}});
  EXPECT_EQ(errors.error_text(104060),
            utf8_to_sjis("[%s]ファイルが\n存在しません。"));  // built-in wins
  EXPECT_EQ(errors.error_text(500000), "first");              // the first duplicate wins
  EXPECT_EQ(errors.error_text(500001), "");
  EXPECT_EQ(errors.error_text(999999), internal);
  EXPECT_EQ(errors.error_text(100000).substr(0, 4),
            utf8_to_sjis("■ライセンスについて").substr(0, 4));
}

TEST_F(Errors, NumbersReportedBeforeTheCatalogueHaveTexts) {
  // The configuration file is read before the catalogue, and the archives before both; the
  // log-only numbers are never in a game's catalogue.
  const std::string internal = std::string(errors.error_text(999999));
  for (int number : {901000, 901020, 104160, 104170, 100093, 104010, 104120, 901040}) {
    SCOPED_TRACE(number);
    EXPECT_NE(errors.error_text(number), internal);
    EXPECT_FALSE(errors.error_text(number).empty());
  }
  EXPECT_NE(sjis_to_utf8(errors.error_text(901020)).find("ktbin\\ktcfg.kbn"), std::string::npos);
}

TEST_F(Errors, LogOnlyReports) {
  std::vector<int> logged;
  errors.set_log_sink(
      [&](int number, const std::string&, const ErrorLocation&) { logged.push_back(number); });
  load({{500000, "value %d"}});
  // Passed over: logged and formatted, but neither shown nor latched, and a stop asked for
  // earlier stays.
  stop.store(1);
  errors.log_error(500000, false, {3});
  EXPECT_EQ(logged, std::vector<int>{500000});
  EXPECT_EQ(errors.last_text(), "value 3");
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(errors.latched());
  EXPECT_EQ(stop.load(), 1);
  EXPECT_FALSE(errors.stopped_by_error());
  // With stop: the run ends and fails, still without being shown; a later report is shown.
  stop.store(0);
  errors.log_error_at(500000, true, {4});
  EXPECT_EQ(stop.load(), 1);
  EXPECT_TRUE(errors.stopped_by_error());
  EXPECT_EQ(shown, 0);
  errors.report_error(500000, true, {5});
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(shown_text, "value 5");
  EXPECT_EQ(logged.size(), 3u);
}

TEST_F(Errors, CatalogueThatRunsPastItsFileIsRefused) {
  auto image = sdk::write_error_catalogue({{1, "a"}, {2, "b"}});
  auto cut = image;
  cut.pop_back();  // the last text loses its terminator
  EXPECT_EQ(errors.load_catalogue(cut), -1);
  auto count = image;
  count[8] = 200;  // the count claims more entries than the file holds
  EXPECT_EQ(errors.load_catalogue(count), -1);
  EXPECT_EQ(errors.load_catalogue(std::vector<uint8_t>(10, 0)), -1);
  EXPECT_EQ(errors.catalogue_size(), 0u);
  EXPECT_EQ(errors.load_catalogue(image), 0);
  EXPECT_EQ(errors.catalogue_size(), 2u);
}

TEST_F(Errors, LocationPrefixAndLatch) {
  load({{500000, "value %d"}});
  // No task is current: no prefix, no location.
  errors.report_error_at(500000, true, {7});
  EXPECT_EQ(shown_text, "value 7");
  EXPECT_FALSE(errors.location().present);
  EXPECT_EQ(stop.load(), 1);

  errors.set_location_source([] {
    return std::optional<ErrorLocation>(ErrorLocation{"main%d.kts", 12});
  });
  errors.report_error_at(500000, false, {8});
  EXPECT_EQ(
      errors.last_text(),
      utf8_to_sjis("[対象ファイル]\nmain%d.kts\n\n[場所]\n12 行目\n\n[内容]\n\n") + "value 8");
  EXPECT_TRUE(errors.location().present);
  EXPECT_EQ(errors.location().line, 12);
  // The second report changed the stop flag but was not shown.
  EXPECT_EQ(stop.load(), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(errors.latched());
  // report_error never has a prefix.
  errors.report_error(500000, true, {9});
  EXPECT_EQ(errors.last_text(), "value 9");
  EXPECT_FALSE(errors.location().present);
}

}  // namespace kestro

TEST(MessageLanguage, SettingThenLocaleOrder) {
  using kestro::MessageLanguage;
  struct Case {
    const char* setting;
    const char *all, *messages, *lang;
    MessageLanguage want;
  } cases[] = {
      {"", nullptr, nullptr, "ja_JP.UTF-8", MessageLanguage::japanese},
      {"", nullptr, nullptr, "en_GB.UTF-8", MessageLanguage::english},
      {"", nullptr, nullptr, nullptr, MessageLanguage::english},
      {"", "C", nullptr, "ja_JP.UTF-8", MessageLanguage::english},    // LC_ALL wins
      {"", "", "ja_JP.eucJP", "en_US", MessageLanguage::japanese},    // empty ones are skipped
      {"en", nullptr, nullptr, "ja_JP.UTF-8", MessageLanguage::english},  // the setting wins
      {"Japanese", nullptr, nullptr, "C", MessageLanguage::japanese},
      {"auto", nullptr, nullptr, "ja", MessageLanguage::japanese},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kestro::choose_message_language(c.setting, c.all, c.messages, c.lang), c.want)
        << c.setting << " / " << (c.lang ? c.lang : "(unset)");
}
