/*
 * Picks the message language from an explicit setting, then from the locale variables, with
 * English as the last resort.
 */
#include "base/message_language.h"

#include "base/sjis.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace kestro {

namespace {
std::optional<MessageLanguage> named_language(std::string_view s) {
  const std::string l = sjis_ascii_lower(s);
  if (l == "ja" || l == "jp" || l == "japanese" || l == "日本語") return MessageLanguage::japanese;
  if (l == "en" || l == "english") return MessageLanguage::english;
  return std::nullopt;
}
}  // namespace

MessageLanguage choose_message_language(std::string_view setting, const char* lc_all,
                                        const char* lc_messages, const char* lang) {
  if (auto named = named_language(setting)) return *named;
  for (const char* v : {lc_all, lc_messages, lang}) {
    // An empty variable counts as unset. The first non-empty one decides alone: LC_ALL "C" gives
    // English even if LANG is "ja_JP.UTF-8".
    if (!v || !*v) continue;
    std::string_view locale(v);
    return locale.substr(0, 2) == "ja" ? MessageLanguage::japanese : MessageLanguage::english;
  }
  return MessageLanguage::english;
}

MessageLanguage message_language_from_environment(std::string_view setting) {
  const char* env_setting = std::getenv("KESTRO_LANGUAGE");
  // The variable is read only for an empty setting; an unrecognised setting hides it and falls
  // through to the locale.
  if (setting.empty() && env_setting) setting = env_setting;
  return choose_message_language(setting, std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                 std::getenv("LANG"));
}

}  // namespace kestro
