#pragma once
#include <string_view>

namespace kestro {

// The language of the texts a person reads: the built-in texts are Japanese as the engine has
// always shown them; players and authors whose locale is not Japanese get the English set.
enum class MessageLanguage { japanese, english };

// `setting` is an explicit choice ("ja", "japanese", "en", "english"; anything else, or empty,
// follows the locale). The locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG, as the
// C library reads it; Japanese when it starts with "ja", English otherwise (also when unset).
MessageLanguage choose_message_language(std::string_view setting, const char* lc_all,
                                        const char* lc_messages, const char* lang);

// The same with the process environment; the setting falls back to $KESTRO_LANGUAGE.
MessageLanguage message_language_from_environment(std::string_view setting = {});

}  // namespace kestro
