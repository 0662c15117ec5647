#include <gtest/gtest.h>

#include "base/errors.h"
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
