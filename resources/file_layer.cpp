#include "resources/file_layer.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "base/sjis.h"
#include "shell/errors.h"

namespace kestro {

std::optional<std::vector<std::string>> split_relative_name(std::string_view name) {
  std::string n = replace_sjis_char(name, '\\', '/');
  if (n.empty() || n[0] == '/') return std::nullopt;
  if (n.size() >= 2 && n[1] == ':') return std::nullopt;  // drive letter
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= n.size()) {
    size_t slash = n.find('/', start);
    if (slash == std::string::npos) slash = n.size();
    std::string part = n.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

void FileLayer::set_game_dir(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  game_dir_ = std::move(dir);
}

std::optional<std::string> FileLayer::resolve_loose(std::string_view name) const {
  auto parts = split_relative_name(name);
  if (!parts) return std::nullopt;
  std::string raw = game_dir_, utf8 = game_dir_;
  for (size_t i = 0; i < parts->size(); ++i) {
    if (i) {
      raw += '/';
      utf8 += '/';
    }
    raw += (*parts)[i];
    utf8 += sjis_to_utf8((*parts)[i]);
  }
  struct stat st;
  for (const std::string* p : {&raw, &utf8})
    if (stat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode)) return *p;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> FileLayer::load(std::string_view name, bool report_errors) {
  auto path = resolve_loose(name);
  if (!path) {
    if (report_errors) errors_.report_error(104060, true, {FormatArg(name)});
    return std::nullopt;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path->c_str(), "rb"), std::fclose);
  std::vector<uint8_t> data;
  bool ok = f != nullptr;
  if (ok) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) data.insert(data.end(), buf, buf + n);
    ok = !std::ferror(f.get());
  }
  if (!ok) {
    if (report_errors) errors_.report_error(104010, true, {FormatArg(name)});
    return std::nullopt;
  }
  return data;
}

}  // namespace kestro
