/*
 * Translates finished Japanese messages, with their arguments already filled in, into English.
 * english_text unifies the line breaks and tries the table's Japanese formats in order;
 * match_format works like a printf run backwards and recovers the argument texts, which are then
 * put into the English format. in_english wraps this for callers that want some text in every
 * case. The only shared state is the constant table.
 */
#include "base/english_texts.h"

#include <cstring>

namespace kestro {

namespace {

// Both members are printf-style formats in UTF-8. The Japanese one is the search key and has to
// equal the wording of the message byte for byte apart from its arguments. When a text in
// base/builtin_errors.cpp changes, its entry here has to change as well, or the message stays
// Japanese.
struct Pair {
  const char* japanese;
  const char* english;
};

// Each English text takes the Japanese text's arguments in the same order.
constexpr Pair kTexts[] = {
    // Numbered errors that the engine words itself.
    {"メモリ不足です。", "Out of memory."},
    {"[%s]ファイルの先頭がKCG形式の識別子ではありません。\nKCG形式として読み込みを続けます。",
     "The file [%s] does not start with the KCG signature.\nIt is read as a KCG picture all the "
     "same."},
    {"[%s]ファイルを\n読み込めませんでした。",
     "The file [%s]\ncould not be read. Check that it exists and can be read."},
    {"メモリ不足のため[%s]ファイルを\n読み込めませんでした。",
     "The file [%s] could not be read:\nout of memory. Close other programs and try again."},
    {"[%s]ファイルが\n存在しません。",
     "The file [%s]\ndoes not exist. Check the name in the script and the game folder."},
    {"パックファイル中に破損ファイルが見つかりました。\n\nPacFile = %s\nFile = %s",
     "A damaged file was found in a pack file.\n\nPacFile = %s\nFile = %s\n\nInstall the game "
     "again or repair the pack file."},
    {"フォルダの数が多すぎます。", "There are too many folders in the pack files."},
    {"フォルダの階層が深すぎます。", "The folders in the pack files are nested too deeply."},
    {"パックファイル仕様が現在の仕様と一致しません。\n\n[%s]",
     "The pack file's format does not match this runtime.\n\n[%s]"},
    {"パックファイルを同時に扱えるのは %d 個までです。",
     "At most %d pack files can be used at once."},
    {"パックファイル内に含まれるファイルが、合計 %d 個を超えました。",
     "The pack files hold more than %d files in all."},
    {"パックファイル内のファイル\n[%s]が\n重複しています。",
     "The file\n[%s]\nappears more than once in the pack files."},
    {"[%s]はパックファイルではないため、\n読み飛ばしました。",
     "[%s] is not a pack file\nand was skipped."},
    {"パックファイル[%s]のファイル一覧が\n壊れているため、調査に失敗しました。",
     "The file list of the pack file [%s]\nis damaged, so it could not be read."},
    {"メモリ不足により\n[%s]ファイルを展開出来ませんでした。",
     "The file [%s] could not be unpacked:\nout of memory."},
    {"[内部エラー]\n\nバッファ不足により\n[%s]ファイルを展開出来ませんでした。",
     "[Internal error]\n\nThe file [%s] could not be unpacked:\nits buffer is too small."},
    {"[内部エラー]\n\n設定ファイル[ktbin\\ktcfg.kbn]の\nウィンドウタイトルが 128 "
     "バイトを超えています。",
     "[Internal error]\n\nThe window title in the settings file [ktbin\\ktcfg.kbn]\nis longer "
     "than 128 bytes. Assemble the game again."},
    {"[内部エラー]\n\n設定ファイル[ktbin\\ktcfg.kbn]の\nウィンドウサイズかスレッドモードが範囲外"
     "か、\nファイルが途中で切れています。",
     "[Internal error]\n\nIn the settings file [ktbin\\ktcfg.kbn]\nthe window size or the thread "
     "mode is out of range,\nor the file is cut short. Assemble the game again."},
    {"[内部エラー]\n\nパックファイル[%s]が\nオープンできませんでした。",
     "[Internal error]\n\nThe pack file [%s]\ncould not be opened."},
    {"スクリプトが %d 秒以上、待ち（wait）なしで実行され続けています。\n無限ループになっていないか"
     "確認してください。",
     "The script has run for more than %d seconds without a wait.\nCheck it for an endless "
     "loop."},
    {"[内部エラー]\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。",
     "[Internal error]\n\nThere is no text for this error number.\nPlease tell the game's "
     "developer."},
    // Message boxes.
    {"エラー", "Error"},
    {"ＣＧサイズが大きすぎます。X=%d, Y=%d", "The picture is too large. X=%d, Y=%d"},
    {"メモリ確保エラーです。[%s](%d, %d)", "Memory could not be allocated. [%s](%d, %d)"},
    {"ウィンドウが生成できませんでした。", "The window could not be created."},
    {"スクリプトが %s 秒以上、待たずに動き続けています。\n\n停止しますか？（「いいえ」で待ちます）",
     "The script has run for more than %s seconds without waiting.\n\nStop it? (No: keep "
     "waiting)"},
    {"終了します。よろしいですか？", "The game will end. Are you sure?"},
    {"リサイズ後のサイズが不正です。", "The size after resizing is not valid."},
    {"CURSOR ERR.\nレイヤサイズが %dx%d ではありません。",
     "CURSOR ERR.\nThe layer is not %dx%d pixels."},
    {"CURSOR %s エラー", "CURSOR %s error"},
    {"配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。",
     "The array size cannot be changed: this variable is not a one-dimensional array."},
    {"変更後の配列サイズが不正です。", "The new array size is not valid."},
    {"配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。",
     "Nothing can be inserted: this variable is not a one-dimensional array."},
    {"配列削除処理をしようとしましたが、この変数は１次元配列ではありません。",
     "Nothing can be removed: this variable is not a one-dimensional array."},
    {"圧縮エラー.", "Compression error."},
    {"メモリ不足です.", "Out of memory."},
    {"( DNO = %d ) 不正なDNO番号を検出しました。",
     "( DNO = %d ) A data block number is not valid."},
    {"[Load]メモリ不足エラーです。", "[Load] Out of memory."},
    {"[Load]メモリ不足エラーです。VAL_ID=%d :%u, %u", "[Load] Out of memory. VAL_ID=%d :%u, %u"},
    {"※不正セーブファイルの可能性※\n\n[%s]\n\nこのままこのセーブファイルを読み込むと、予期せぬ動作"
     "をおこなう恐れがあります。\n読み込みを強制的に中断します。",
     "* This save file may be damaged *\n\n[%s]\n\nLoading it could make the game behave "
     "unexpectedly.\nThe load has been stopped."},
    {"レイヤ画像とマスクレイヤ画像のサイズが異なります。",
     "The layer's picture and its mask picture differ in size."},
    {"[エラー]\n\nSoundスレッドが作成できませんでした。",
     "[Error]\n\nThe sound thread could not be started."},
    {"DirectSoundの初期化でフリーズを検出しました。\n強制的に終了します。",
     "The sound output stopped responding while it started.\nThe game ends now."},
    {"サウンド初期化エラー", "Sound start-up error"},
    {"利用可能なサウンドドライバが存在しませんでした。起動にはサウンド機能が正常に動作している必要"
     "があります。",
     "No sound output is available. This game needs working sound to start."},
    {"サウンド機能が無効になっています。アプリケーション終了までサウンドは出力されません。",
     "Sound is not available. The game runs without sound until it ends."},
    {"あれ？", "Unexpected state in the file layer."},
    {"キャッシュ読み込みエラーです。", "The picture cache could not be read."},
    {"%s ファイルを読み込めませんでした。", "The file %s could not be read."},
    {"メモリ不足のためファイルを読み込めませんでした。",
     "A file could not be read: out of memory."},
    {"パックファイルの調査に失敗しました。", "The pack files could not be read."},
    {"[%s] ファイルに破損が見つかりました。修復を試みます。",
     "[%s]: damage found in the file. Trying to repair it."},
    {"[%s] ファイルの修復に成功しました。", "[%s]: the file was repaired."},
    {"[デバッグ機能]", "[Debug]"},
    {"マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？",
     "The mouse was moved into a corner of the screen.\n\nEnd the game now?"},
    {"E-mote 読込に失敗しました. = %s", "E-mote data could not be loaded. = %s"},
    {"[%s] の %d 枚目以降の GIF フレームは、上限を超えるため保持しません。",
     "[%s]: GIF frames from number %d on are not kept (over the limit)."},
    {"エンコードエラー.", "Encoding error."},
    {"WebP の読込に対応していません。", "WebP pictures cannot be read."},
    // Development aids.
    {"画像ファイルが見つかりません: %s",
     "picture not found: %s (the layer shows an empty picture; check the name and the game "
     "folder)"},
    {"0 で割り算をしました（結果は 0 になります）", "division by zero (the result is 0)"},
    {"KESTROコンパイラを起動できませんでした。", "The KESTRO compiler could not be started."},
    {"KESTROコンパイラとデータ通信が出来ませんでした。",
     "No data could be exchanged with the KESTRO compiler."},
    {"log が 10MB "
     "を超えました。\n\nこのまま続けていくと動作が遅くなっていく可能性があります。\n\n\t\t"
     "\t\t\t\t\t\t%s を削除していただくか、\n別の場所に待避させてください。",
     "The log has grown beyond 10 MB.\n\nThe game may become slower if it goes on.\n\nPlease "
     "delete %s\nor move it somewhere else."},
    {"編集(&E)", "&Edit"},
    {"終了(&X)", "E&xit"},
    // The host commands.
    {"[%s]は、ゲームフォルダ、セーブフォルダ、ドキュメントフォルダのいずれの中にもないため、"
     "スクリプトからは扱えません。",
     "The path [%s] is outside the game folder, the save folder and the documents folder, so "
     "scripts may not use it.\nName a file inside one of those folders."},
    {"リストが %d 個に達しました. 取得を中断します。",
     "The list has reached %d names. The listing stops here."},
    {"保存する場所を指定してください。", "Choose where to save the file."},
    {"編集", "Edit"},
    {"フォルダ:", "Folder:"},
    {"ファイル名:", "File name:"},
    {"フォルダが見つかりません。\n%s", "The folder was not found:\n%s\nName a folder that exists."},
    {"パスが見つかりません。\n%s",
     "The path was not found:\n%s\nName a file in a folder that exists."},
    {"%s は既に存在します。\n上書きしますか?", "%s already exists.\nDo you want to replace it?"},
    {"はい", "Yes"},
    {"いいえ", "No"},
    {"キャンセル", "Cancel"},
};

// Turns CR LF into LF, the form the table uses, by dropping the CR; a CR without an LF after it is
// kept.
std::string unify_breaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

// The length of the conversion at format[i] ('%' included), or 0 for "%%".
size_t conversion_length(std::string_view f, size_t i) {
  // Flags, width, precision and length modifiers are skipped up to the letter that names the kind.
  // For "%5.2f" the scan stops at 'f', and the length is 5.
  size_t j = i + 1;
  while (j < f.size() && std::strchr("-+ #0123456789.lhz", f[j])) ++j;
  if (j >= f.size() || f[j] == '%') return 0;
  return j - i + 1;
}

// Whether `c` can be part of a number printed by the conversion `kind`.
bool fits_number(char kind, char c) {
  // Signs and spaces count as parts of a number because flags and field widths can print them, as
  // "%5d" does with "   42".
  const bool digit = (c >= '0' && c <= '9') || c == '-' || c == '+' || c == ' ';
  if (kind == 'x' || kind == 'X') return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  if (kind == 'f' || kind == 'e' || kind == 'g') return digit || c == '.' || c == 'e' || c == 'E';
  return digit;
}

// Matches the format from `fi` on against the text from `ti` on, by backtracking with one level of
// recursion per conversion. With the format "[%s] x" and the text "[a]b] x", the argument "a" is
// tried first and fails at the 'b' after the bracket; the loop then lengthens it to "a]b", which
// fits. On false, `args` holds what it held before the call.
bool match_from(std::string_view f, size_t fi, std::string_view t, size_t ti,
                std::vector<std::string>& args) {
  while (fi < f.size()) {
    if (f[fi] == '%') {
      const size_t n = conversion_length(f, fi);
      if (n == 0) {
        if (ti >= t.size() || t[ti] != '%') return false;
        // Both characters of "%%" stand for a single '%' in the text.
        fi += 2;
        ++ti;
        continue;
      }
      // Shortest argument first, so that the literal text after it decides where it ends.
      const char kind = f[fi + n - 1];
      for (size_t end = ti; end <= t.size(); ++end) {
        const std::string_view a = t.substr(ti, end - ti);
        // Checking the last character is enough, since the earlier turns accepted the ones before
        // it. A character that fits no number ends the search at once, because every longer
        // argument would contain it too. An empty argument passes for any kind.
        if (kind != 's' && kind != 'c' && end > ti && !fits_number(kind, a.back())) return false;
        args.emplace_back(a);
        if (match_from(f, fi + n, t, end, args)) return true;
        // Takes back this attempt, so that the list holds one entry per conversion matched so far.
        args.pop_back();
      }
      return false;
    }
    if (ti >= t.size() || t[ti] != f[fi]) return false;
    ++fi;
    ++ti;
  }
  // The whole text has to be used up; a message with something extra at its end does not match.
  return ti == t.size();
}

}  // namespace

// Returns one text per conversion, in the order of the format, or nullopt without a match. A
// format without conversions that matches gives an empty list, which is still a success. Line
// breaks are compared as they are, so CR LF has to be unified beforehand.
std::optional<std::vector<std::string>> match_format(std::string_view format,
                                                     std::string_view text) {
  std::vector<std::string> args;
  if (match_from(format, 0, text, 0, args)) return args;
  return std::nullopt;
}

// For the message about the limit on pack files with 16 filled in, the result is "At most 16 pack
// files can be used at once."
std::optional<std::string> english_text(std::string_view japanese_utf8) {
  const std::string text = unify_breaks(japanese_utf8);
  // The first entry that matches wins. An entry made mostly of conversions can therefore hide a
  // more specific one that stands below it.
  for (const Pair& p : kTexts) {
    auto args = match_format(p.japanese, text);
    if (!args) continue;
    // The English text's conversions take the matched argument texts in order.
    const std::string_view e = p.english;
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < e.size(); ++i) {
      if (e[i] != '%') {
        out += e[i];
        continue;
      }
      const size_t n = conversion_length(e, i);
      if (n == 0) {
        out += '%';
        ++i;
        continue;
      }
      // The argument goes in just as the Japanese message printed it, so width or precision in the
      // English conversion has no effect. It is not scanned again either: a '%' inside a file name
      // stays plain text. Without an argument left, the conversion yields nothing.
      if (next < args->size()) out += (*args)[next++];
      // Moves to the conversion's last character, and the loop's own step then passes it: for
      // "%d", n is 2 and i advances by 1 here.
      i += n - 1;
    }
    return out;
  }
  return std::nullopt;
}

// A text that matches no entry comes back unchanged, original line breaks included, so messages
// that are already English or unknown can be passed too. A translated text has only LF breaks,
// apart from those inside its arguments.
std::string in_english(std::string_view utf8) {
  if (auto e = english_text(utf8)) return *e;
  return std::string(utf8);
}

}  // namespace kestro
