#include "base/builtin_errors.h"

namespace kestro {

namespace {
// 100000 (the licence notices) is added by the program through add_builtin_text.
// Beside the engine's own set: the numbers that start-up can report before ktbin/kte.kbn is read
// (the configuration file, 901000 and 901020, is read first; a catalogue of the game cannot name
// them then), and those that only the log shows, which a game's catalogue has no reason to word.
constexpr BuiltinErrorText kTexts[] = {
    {100010, "メモリ不足です。"},
    {100093,
     "[%s]ファイルの先頭がKCG形式の識別子ではありません。\nKCG形式として読み込みを続けます。"},
    {104010, "[%s]ファイルを\n読み込めませんでした。"},
    {104030, "メモリ不足のため[%s]ファイルを\n読み込めませんでした。"},
    {104060, "[%s]ファイルが\n存在しません。"},
    {104100, "パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s"},
    {104110, "フォルダの数が多すぎます。"},
    {104111, "フォルダの階層が深すぎます。"},
    {104120, "パックファイル仕様が現在の仕様と一致しません。\n\n[%s]"},
    {104130, "パックファイルを同時に扱えるのは %d 個までです。"},
    {104140, "パックファイル内に含まれるファイルが、合計 %d 個を超えました。"},
    {104150, "パックファイル内のファイル\n[%s]が\n重複しています。"},
    {104160, "[%s]はパックファイルではないため、\n読み飛ばしました。"},
    {104170, "パックファイル[%s]のファイル一覧が\n壊れているため、調査に失敗しました。"},
    {106010, "メモリ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {109010,
     "[%s]は、ゲームフォルダ、セーブフォルダ、ドキュメントフォルダのいずれの中にもないため、"
     "スクリプトからは扱えません。"},
    {900040, "[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。"},
    {901000,
     "[内部エラー]\n\n設定ファイル[ktbin\\ktcfg.kbn]の\n"
     "ウィンドウタイトルが 128 バイトを超えています。"},
    {901020,
     "[内部エラー]\n\n設定ファイル[ktbin\\ktcfg.kbn]の\n"
     "ウィンドウサイズかスレッドモードが範囲外か、\nファイルが途中で切れています。"},
    {901040, "[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。"},
    {901110,
     "スクリプトが %d 秒以上、待ち（wait）なしで実行され続けています。\n"
     "無限ループになっていないか確認してください。"},
};
}  // namespace

std::span<const BuiltinErrorText> builtin_error_texts() {
  return kTexts;
}

const char* const kInternalErrorTextUtf8 =
    "[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。";
const char* const kLocationPrefixUtf8 = "[対象ファイル]\n%s\n\n[場所]\n%d 行目\n\n[内容]\n\n";
const char* const kDefaultDialogTitle = "KESTRO Debug Info.";

}  // namespace kestro
