/*
 * Holds the tool's messages in English and Japanese and turns a message id with its arguments into
 * finished text. The id is used directly as an index into one table, and a compile-time check
 * keeps the table and the enum in step. say_error looks up a text and hands it to say_error_text,
 * which prints it to stderr, so both kinds of error line share one form. A separate group of
 * helpers finds the known name nearest to a mistyped one and adds it to a message as a suggestion.
 */
#include "tools/sdk/messages.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace kestro::sdk {

namespace {

// One message in both languages. The pointers refer to string literals, so a row owns nothing and
// the whole table can be built at compile time.
struct Entry {
  Text id;
  const char* english;
  const char* japanese;  // the same arguments in the same order
};

// A new message needs its row at the same position as its id in the enum. The arguments fill the
// placeholders from left to right: Text::option_takes with "--split" and "0..8192" gives "--split
// takes 0..8192". The two languages must therefore name the same things in the same order, even
// where another order would read better. Texts meant to be joined to others carry their own
// blanks, such as the one after "warning:" and the one before "(did you mean", and would run
// together without them.
constexpr Entry kTexts[] = {
    {Text::usage_line, "Usage: kestro-sdk VERB [ARGS...]", "使い方: kestro-sdk 動詞 [引数...]"},
    {Text::verbs_heading, "Verbs:", "動詞:"},
    {Text::verb_help_hint, "'kestro-sdk VERB --help' describes a verb.",
     "'kestro-sdk 動詞 --help' で各動詞の説明が出ます。"},
    {Text::unknown_verb, "unknown verb '%s'", "'%s' という動詞はありません"},
    {Text::unknown_option, "unknown option '%s' (see --help)",
     "'%s' というオプションはありません (--help を見てください)"},
    {Text::option_needs_value, "%s needs a value", "%s には値が必要です"},
    {Text::option_takes, "%s takes %s", "%s に指定できるのは %s です"},
    {Text::needs_arguments, "needs %s (see --help)", "%s が必要です (--help を見てください)"},
    {Text::too_many_arguments, "one argument too many: '%s' (see --help)",
     "引数が多すぎます: '%s' (--help を見てください)"},
    {Text::cannot_read, "cannot read %s", "%s を読めません"},
    {Text::cannot_create_folder, "cannot create the folder %s", "フォルダ %s を作れません"},
    {Text::asm_summary, "%lld script files, %lld instructions, %lld labels, %lld variables -> %s",
     "スクリプト %lld ファイル、命令 %lld、ラベル %lld、変数 %lld -> %s"},
    {Text::dis_title_hint, "is \"%s\" the game's short title? Give the right one with --title",
     "\"%s\" はゲームの短いタイトルですか? 正しいものを --title で指定してください"},
    {Text::extract_no_entry, "no entry '%s'", "項目 '%s' はありません"},
    {Text::extract_would_leave, "'%s' would leave the folder; skipped",
     "'%s' はフォルダの外を指すので飛ばしました"},
    {Text::extract_beyond_repair, "'%s' is damaged beyond repair; skipped",
     "'%s' は修復できないほど壊れているので飛ばしました"},
    {Text::extract_repaired, "'%s' was damaged and is repaired",
     "'%s' は壊れていたので修復しました"},
    {Text::verify_not_written, "%s not written: %lld entries are beyond repair",
     "%s は書きませんでした: 修復できない項目が %lld 個あります"},
    {Text::verify_cannot_read_again, "cannot read %s again", "%s をもう一度読めません"},
    {Text::update_bad_name,
     "the archive must be named update1.kpf .. update9.kpf, or the runtime does not treat it as "
     "an update ('%s')",
     "更新アーカイブの名前は update1.kpf から update9.kpf でなければ、ランタイムは更新として"
     "扱いません ('%s')"},
    {Text::kcg_unknown_method, "unknown method '%s' (raw, zlib, snappy, webp)",
     "'%s' という方式はありません (raw, zlib, snappy, webp)"},
    {Text::kcg_not_a_picture, "%s: not a picture type the engine reads",
     "%s: エンジンが読める画像の種類ではありません"},
    {Text::kcg_damaged, "damaged or unsupported file", "壊れているか、対応していないファイルです"},
    {Text::save_info_damaged_blocks, "%s: %lld damaged block(s)",
     "%s: 壊れたブロックが %lld 個あります"},
    {Text::embed_too_large, "the packaged executable would be larger than 2 GiB",
     "パッケージ実行ファイルが 2 GiB を超えてしまいます"},
    {Text::embed_cannot_read_preview, "cannot read the preview %s", "プレビュー %s を読めません"},
    {Text::embed_no_title,
     "%s holds no kestro.ini, so the packaged game would not know its title: pack the folder "
     "that 'kestro-sdk asm' wrote (it holds kestro.ini), or give embed --title TEXT",
     "%s に kestro.ini がないので、パッケージしたゲームは自分のタイトルを知りません: "
     "'kestro-sdk asm' が書いたフォルダ (kestro.ini があります) をパックするか、embed --title で"
     "タイトルを指定してください"},
    {Text::new_not_empty, "%s exists and is not empty; choose a new folder",
     "%s は既にあって空ではありません。新しいフォルダを指定してください"},
    {Text::new_made, "made the project %s. Next:\n  kestro-sdk asm %s -o %s\n  kestro %s",
     "プロジェクト %s を作りました。次は:\n  kestro-sdk asm %s -o %s\n  kestro %s"},
    {Text::warning_prefix, "warning: ", "警告: "},
    {Text::project_expected_setting, "expected 'name = value'", "'名前 = 値' の形で書いてください"},
    {Text::project_number_range, "%s must be a number from %lld to %lld",
     "%s は %lld から %lld までの数です"},
    {Text::project_code_list, "%s must be a list of codes 0..255",
     "%s は 0..255 の番号を並べたものです"},
    {Text::project_unknown_setting, "unknown setting '%s'", "'%s' という設定はありません"},
    {Text::project_caption_too_long, "caption is longer than 128 bytes",
     "caption が 128 バイトより長いです"},
    {Text::catalogue_expected_entry, "expected an error number and its text",
     "エラー番号とその文を書いてください"},
    {Text::did_you_mean, " (did you mean '%s'?)", " ('%s' のことですか?)"},
    {Text::cannot_read_file, "cannot read the file", "ファイルを読めません"},
    {Text::includes_itself, "includes itself", "自分自身を取り込んでいます"},
    {Text::include_needs_name, "include needs one quoted file name",
     "include には引用符で囲んだファイル名を一つ書きます"},
    {Text::declared_twice, "'%s' is declared twice (first at %s)",
     "'%s' が二度宣言されています (最初は %s)"},
    {Text::variable_id_range, "variable ids are 0..65535", "変数の番号は 0..65535 です"},
    {Text::alias_needs, "alias needs a type, a name and a variable id",
     "alias には型、名前、変数の番号が必要です"},
    {Text::declaration_needs, "%s needs a type (int, real, text) and a name",
     "%s には型 (int, real, text) と名前が必要です"},
    {Text::not_closed, "this %s is not closed: %s is missing",
     "この %s が閉じていません: %s がありません"},
    {Text::unknown_mark, "unknown mark '.%s'", "'.%s' という印はありません"},
    {Text::mark_twice, "mark declared twice", "印が二度宣言されています"},
    {Text::unexpected_token, "unexpected '%s'", "ここに '%s' は書けません"},
    {Text::statement_expected, "a command or statement is expected",
     "コマンドか文を書いてください"},
    {Text::label_name_size, "a label needs a name of 1..255 bytes",
     "ラベルには 1..255 バイトの名前が必要です"},
    {Text::label_twice, "label '%s' is defined twice (first at %s)",
     "ラベル '%s' が二度定義されています (最初は %s)"},
    {Text::no_label, "no label '%s' in the scripts", "スクリプトにラベル '%s' がありません"},
    {Text::no_system_start,
     "no label SYSTEM_START: the game starts there (write *SYSTEM_START in the first script)",
     "ラベル SYSTEM_START がありません: ゲームはそこから始まります (最初のスクリプトに "
     "*SYSTEM_START を書いてください)"},
    {Text::dimension_range, "a dimension must be a number from 1 to 4000000",
     "配列の大きさは 1 から 4000000 までの数です"},
    {Text::bracket_expected, "']' is expected", "']' が必要です"},
    {Text::too_many_dimensions, "at most 8 dimensions", "次元は 8 までです"},
    {Text::text_needs_text, "a text variable needs a text value",
     "文字列変数には文字列の値が必要です"},
    {Text::number_needs_constant, "a number variable needs a constant initial value",
     "数値変数の初期値は定数です"},
    {Text::int_needs_integer, "an int variable needs an integer", "int 変数には整数が必要です"},
    {Text::attribute_range, "attribute must be 1..4", "attribute は 1..4 です"},
    {Text::unknown_declaration_setting, "unknown declaration setting '%s'",
     "宣言に '%s' という設定はありません"},
    {Text::initial_text_too_long, "the initial text is too long", "初期値の文字列が長すぎます"},
    {Text::value_type_mismatch, "the value does not fit the variable's type",
     "値が変数の型に合いません"},
    {Text::condition_number, "a condition must be a number", "条件は数でなければなりません"},
    {Text::condition_single_equals,
     "'=' in a condition: write '==' to compare ('=' assigns, and only as a statement of its "
     "own)",
     "条件の中に '=' があります: 比べるには '==' と書いてください ('=' は代入で、一行の文としてだけ"
     "書けます)"},
    {Text::without_if, "%s without if", "if のない %s です"},
    {Text::loop_count_number, "a loop count must be a number", "繰り返しの回数は数です"},
    {Text::without_opening, "%s without its opening statement", "始まりの文のない %s です"},
    {Text::break_needs_loop, "break and continue need a loop",
     "break と continue はループの中でだけ使えます"},
    {Text::label_must_be_text, "a label must be a text", "ラベルは文字列です"},
    {Text::label_name_expected, "a label name is expected", "ラベル名が必要です"},
    {Text::call_group_expected, "expected int(...), real(...) or text(...)",
     "int(...)、real(...)、text(...) のどれかを書いてください"},
    {Text::call_group_twice, "a group is given twice", "同じ組が二度書かれています"},
    {Text::call_value_group, "a value does not fit its group", "値がその組の型に合いません"},
    {Text::call_group_size, "at most 16 values per group", "一つの組の値は 16 個までです"},
    {Text::paren_expected, "')' is expected", "')' が必要です"},
    {Text::unknown_command, "unknown command '%s'", "'%s' というコマンドはありません"},
    {Text::parameter_name_expected, "expected a parameter name, found '%s'",
     "パラメータ名のところに '%s' があります"},
    {Text::equals_expected_after, "'=' is expected after '%s'", "'%s' の後に '=' が必要です"},
    {Text::word_range, "word must be a number 0..65535", "word は 0..65535 の数です"},
    {Text::no_parameter, "%s has no parameter '%s'", "%s に '%s' というパラメータはありません"},
    {Text::parameter_twice, "parameter '%s' is given twice",
     "パラメータ '%s' が二度書かれています"},
    {Text::at_needs_target, "'@' needs an instruction index or a .mark",
     "'@' の後には命令の番号か .印 を書きます"},
    {Text::takes_target, "'%s' takes @index or @.mark", "'%s' には @番号 か @.印 を書きます"},
    {Text::takes_text_constant, "'%s' takes a text constant", "'%s' には文字列の定数を書きます"},
    {Text::expression_type_range, "an expression type is 0..255", "式の型は 0..255 です"},
    {Text::parameter_needs_text, "parameter '%s' needs a text",
     "パラメータ '%s' には文字列が必要です"},
    {Text::parameter_needs_number, "parameter '%s' needs a number",
     "パラメータ '%s' には数が必要です"},
    {Text::too_many_arguments_in_line, "too many arguments", "引数が多すぎます"},
    {Text::variable_name_expected, "a variable name is expected", "変数名が必要です"},
    {Text::index_bracket_expected, "']' is expected after an index", "添字の後に ']' が必要です"},
    {Text::bad_variable_id, "'%s' is not a variable id ($0..$65535)",
     "'%s' は変数の番号ではありません ($0..$65535)"},
    {Text::unknown_variable, "unknown variable '%s'", "'%s' という変数はありません"},
    {Text::operator_mixes_types, "'%s' cannot combine a text and a number",
     "'%s' で文字列と数は組み合わせられません"},
    {Text::nested_too_deeply, "expression nested too deeply (more than %d levels)",
     "式の入れ子が深すぎます (%d 段より深い)"},
    {Text::text_negated, "a text cannot be negated", "文字列に負の符号は付けられません"},
    {Text::not_needs_number, "'!' and '~' need a number", "'!' と '~' には数が必要です"},
    {Text::expression_expected_before, "an expression is expected before '%s'",
     "'%s' の前に式が必要です"},
    {Text::str_needs_number, "str() needs a number", "str() には数が必要です"},
    {Text::int_needs_text, "int() needs a text", "int() には文字列が必要です"},
    {Text::code_needs_hex, "code\"...\" needs pairs of hexadecimal digits",
     "code\"...\" には16進数字を二つずつ書きます"},
    {Text::expression_expected, "an expression is expected", "式が必要です"},
    {Text::hex_needs_digits, "a hexadecimal number needs digits after %s",
     "16進数には %s の後に数字が必要です"},
    {Text::number_too_large, "number too large: %s", "数が大きすぎます: %s"},
    {Text::text_unclosed, "text constant without its closing quote",
     "文字列の定数に閉じる引用符がありません"},
    {Text::unexpected_character, "unexpected character '%s'", "ここに文字 '%s' は書けません"},
    {Text::cannot_open, "cannot open %s", "%s を開けません"},
    {Text::not_an_archive, "%s is not a pack archive (no KPF magic)",
     "%s はパックアーカイブではありません (KPF の印がありません)"},
    {Text::archive_version, "%s has an unsupported version %lld (at least 234 is read)",
     "%s は対応していない版 %lld です (234 以上を読めます)"},
    {Text::archive_index_damaged, "%s: the index is damaged (it does not hold its %lld records)",
     "%s: 目次が壊れています (%lld 件の記録がそろっていません)"},
    {Text::entry_name_too_long, "the name '%s' is longer than 255 bytes",
     "名前 '%s' が 255 バイトより長いです"},
    {Text::cannot_list_folder, "cannot list '%s': %s", "'%s' の中を読めません: %s"},
    {Text::entry_twice, "the entry '%s' appears twice", "項目 '%s' が二度あります"},
    {Text::archive_index_too_large, "the index is too large", "目次が大きすぎます"},
    {Text::cannot_compress, "cannot compress %s", "%s を圧縮できません"},
};

// Compares each row's id with its position. A row that is swapped, doubled or left out in the
// middle puts a later id out of place and gives false. Being constexpr, it can run inside the
// static_assert, so a wrong table stops the build instead of showing the wrong message.
constexpr bool table_in_order() {
  for (size_t i = 0; i < std::size(kTexts); ++i)
    if (size_t(kTexts[i].id) != i) return false;
  // Catches rows missing at the end, which the loop cannot notice. The name here must be the last
  // member of the enum, so a message added after it has to take its place in this line.
  return size_t(Text::cannot_compress) + 1 == std::size(kTexts);
}
static_assert(table_in_order(), "kTexts must list every Text once, in the order of the enum");

// Folds the letters A to Z and no others, independent of the locale. Bytes of 128 and above stay
// as they are, so characters of several bytes in UTF-8 are not broken.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return out;
}

// Edit distance (insertions, deletions, substitutions, transpositions of neighbours) by bytes.
size_t distance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits that turn the first i bytes of a into the first j bytes of b.
  // The extra row and column stand for the empty prefix, and the answer ends up in the last cell.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  // Against an empty text the sole way is to delete or insert each byte, so "abc" and "" are 3
  // apart. These borders must be filled before the main loops, which read them.
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      // The three choices are dropping a byte of a, adding a byte of b, or pairing the two last
      // bytes, which is free when they are equal. "wat" and "wait" are 1 apart: the i is added and
      // all the rest pairs up for nothing.
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Counts two swapped neighbours as one edit instead of two. For "lable" and "label" the last
      // two bytes are crossed, so the cell becomes d[3][3] + 1 = 1. The tests on i and j keep the
      // indexes from going below zero. A swapped pair is not edited again afterwards, so "ca" and
      // "abc" are 3 apart.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string message_text(MessageLanguage language, Text id, std::initializer_list<FormatArg> args) {
  // The id is not checked here; the static_assert above is what makes its value the right index.
  const Entry& e = kTexts[size_t(id)];
  // The span merely points at the caller's argument list, which lives until the call is over. The
  // returned string is a finished text of its own.
  return format_message(language == MessageLanguage::japanese ? e.japanese : e.english,
                        std::span<const FormatArg>(args.begin(), args.size()));
}

// Asks the environment for the language at each call. Code that has settled on a language, as
// with_suggestion has, uses the overload above so that all pieces of a message agree.
std::string message_text(Text id, std::initializer_list<FormatArg> args) {
  return message_text(message_language_from_environment(), id, args);
}

// For messages that have an id. A text that is already complete, such as the reason write_kcg
// returns, goes to say_error_text directly.
void say_error(std::string_view verb, Text id, std::initializer_list<FormatArg> args) {
  say_error_text(verb, message_text(id, args));
}

void say_error_text(std::string_view verb, std::string_view detail) {
  // The views need not end in a zero byte, so their lengths are passed along as precisions, which
  // printf expects as int. Verb "kcg" and detail "cannot read a.png" print "kestro-sdk kcg: cannot
  // read a.png"; with an empty verb the blank before it goes too, giving "kestro-sdk: cannot read
  // a.png".
  std::fprintf(stderr, "kestro-sdk%s%.*s: %.*s\n", verb.empty() ? "" : " ", int(verb.size()),
               verb.data(), int(detail.size()), detail.data());
}

// Replaces byte by byte in a copy, so "ktbin\kte.kbn" comes back as "ktbin/kte.kbn". That suits
// UTF-8, where this byte is a backslash and nothing else; in Shift-JIS it can also be the second
// half of a character.
std::string shown_path(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Works in two passes, first for a name equal apart from case and then for the nearest by edit
// distance. The result is spelled as in the known list, not as it was typed.
std::string closest_name(std::string_view name, const std::vector<std::string>& known) {
  // Without this an empty name would get a limit of 1 and match a known name of one byte.
  if (name.empty()) return {};
  const std::string folded = lower(name);
  // A name that differs only in case is the likeliest meaning of all.
  for (const std::string& k : known)
    if (lower(k) == folded) return k;
  // Beyond about a third of the name changed, a suggestion is more noise than help.
  const size_t limit = std::max<size_t>(1, name.size() / 3);
  std::string best;
  // Starting one above the limit means that the first candidate must lie within the limit to be
  // taken. A name of 6 bytes has limit 2 and starts at 3; names of up to 5 bytes have limit 1.
  size_t best_distance = limit + 1;
  for (const std::string& k : known) {
    // The distance is at least the difference in length, so these names could not qualify and the
    // table need not be built. For a 6-byte name with limit 2, lengths 4 to 8 remain. The limit is
    // added on both sides because subtracting unsigned sizes could wrap around.
    if (k.size() > name.size() + limit || k.size() + limit < name.size()) continue;
    const size_t d = distance(folded, lower(k));
    // Among equally near names the one that sorts first wins, so this loop's result does not
    // depend on the order of the list. While best is still empty nothing sorts before it, so a
    // name at limit + 1 cannot slip in through the tie.
    if (d < best_distance || (d == best_distance && k < best)) {
      best = k;
      best_distance = d;
    }
  }
  // Empty when no name was near enough, which with_suggestion takes as having nothing to add.
  return best;
}

// The message comes by value, is extended and handed back; with an empty suggestion it returns
// unchanged. For "wat" and a known "wait", "unknown command 'wat'" becomes "unknown command 'wat'
// (did you mean 'wait'?)". The language should be the one the message was made in, or the line
// mixes two.
std::string with_suggestion(MessageLanguage language, std::string message,
                            const std::string& suggestion) {
  if (!suggestion.empty()) message += message_text(language, Text::did_you_mean, {suggestion});
  return message;
}

}  // namespace kestro::sdk
