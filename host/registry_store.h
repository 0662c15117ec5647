#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro::host {

// What the registry stand-in answers for the keys that Windows itself fills and games read:
// the shell folders and the installed fonts. Paths are UTF-8.
struct RegistryFacts {
  std::string documents_dir;
  std::string data_dir;
  std::string desktop_dir;
  std::string fonts_dir;
  // The file of an installed font family named as the fonts key names it ("MS Gothic"), or none.
  std::function<std::optional<std::string>(std::string_view family)> font_file;
};

// The registry of a Linux user: a text file, one value per line,
//   KEY<TAB>NAME<TAB>TYPE<TAB>VALUE
// where KEY is the full key path with its root (HKEY_CURRENT_USER\Software\Maker\Game), NAME the
// value name ("@" or nothing for the key's default value), TYPE one of REG_SZ, REG_EXPAND_SZ,
// REG_DWORD, REG_QWORD, REG_BINARY (hex bytes) and VALUE the rest of the line. Lines starting
// with "#" and blank lines are comments. The file is UTF-8 and meant to be edited by hand;
// docs/registry.md describes it. Keys compare without regard to ASCII case, as Windows does.
// Reading never opens the file for writing; deleting rewrites it through a temporary file.
class RegistryStore {
 public:
  // The file ($XDG_CONFIG_HOME/kestro/registry.txt, else ~/.config/kestro/registry.txt).
  static std::string default_file();

  explicit RegistryStore(std::string file = default_file()) : file_(std::move(file)) {}
  void set_facts(RegistryFacts facts) { facts_ = std::move(facts); }
  const std::string& file() const { return file_; }

  // The bytes of a value as a program reading it gets them (texts in Shift-JIS, numbers little
  // endian), or nothing when the key or the value does not exist. `key` is the full path with
  // its root, Shift-JIS, backslash-separated; `name` Shift-JIS.
  std::optional<std::string> read(std::string_view key, std::string_view name) const;

  // Deletes one value: 0, or -1 when it does not exist or the file cannot be rewritten.
  int delete_value(std::string_view key, std::string_view name);
  // Deletes a key with its values: 0, or -1 when it holds none, has subkeys (Windows refuses
  // those too) or the file cannot be rewritten.
  int delete_key(std::string_view key);
  // Deletes one value and then its key: 0 when both went, else -1.
  int delete_value_and_key(std::string_view key, std::string_view name);

 private:
  struct Line {
    std::string text;  // as in the file
    std::string key, name, type, value;
    bool entry = false;
  };
  std::vector<Line> read_lines() const;
  int rewrite(const std::vector<Line>& lines) const;
  std::optional<std::string> fact(const std::string& key_utf8, const std::string& name_utf8) const;

  std::string file_;
  RegistryFacts facts_;
};

// The bytes of a value written as the file writes it (TYPE and VALUE fields); nothing for a
// type or value that does not parse.
std::optional<std::string> registry_value_bytes(std::string_view type, std::string_view value);

}  // namespace kestro::host
