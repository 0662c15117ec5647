#pragma once
// The texts of the SDK that a person reads (usage errors, assembler diagnostics, the verbs' error
// lines), each in English and in Japanese, in one table (messages.cpp). The language follows the
// locale or KESTRO_LANGUAGE (base/message_language.h).
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/message_language.h"

namespace kestro::sdk {

enum class Text {
  // kestro-sdk and its verbs
  usage_line,
  verbs_heading,
  verb_help_hint,
  unknown_verb,
  unknown_option,
  option_needs_value,
  option_takes,
  needs_arguments,
  too_many_arguments,
  cannot_read,
  cannot_create_folder,
  asm_summary,
  dis_title_hint,
  extract_no_entry,
  extract_would_leave,
  extract_beyond_repair,
  extract_repaired,
  verify_not_written,
  verify_cannot_read_again,
  update_bad_name,
  kcg_unknown_method,
  kcg_not_a_picture,
  kcg_damaged,
  save_info_damaged_blocks,
  embed_too_large,
  embed_cannot_read_preview,
  embed_no_title,
  new_not_empty,
  new_made,
  warning_prefix,
  // project.ini and errors.txt
  project_expected_setting,
  project_number_range,
  project_code_list,
  project_unknown_setting,
  project_caption_too_long,
  catalogue_expected_entry,
  // the assembler
  did_you_mean,
  cannot_read_file,
  includes_itself,
  include_needs_name,
  declared_twice,
  variable_id_range,
  alias_needs,
  declaration_needs,
  not_closed,
  unknown_mark,
  mark_twice,
  unexpected_token,
  statement_expected,
  label_name_size,
  label_twice,
  no_label,
  no_system_start,
  dimension_range,
  bracket_expected,
  too_many_dimensions,
  text_needs_text,
  number_needs_constant,
  int_needs_integer,
  attribute_range,
  unknown_declaration_setting,
  initial_text_too_long,
  value_type_mismatch,
  condition_number,
  condition_single_equals,
  without_if,
  loop_count_number,
  without_opening,
  break_needs_loop,
  label_must_be_text,
  label_name_expected,
  call_group_expected,
  call_group_twice,
  call_value_group,
  call_group_size,
  paren_expected,
  unknown_command,
  parameter_name_expected,
  equals_expected_after,
  word_range,
  no_parameter,
  parameter_twice,
  at_needs_target,
  takes_target,
  takes_text_constant,
  expression_type_range,
  parameter_needs_text,
  parameter_needs_number,
  too_many_arguments_in_line,
  // expressions
  variable_name_expected,
  index_bracket_expected,
  bad_variable_id,
  unknown_variable,
  operator_mixes_types,
  nested_too_deeply,
  text_negated,
  not_needs_number,
  expression_expected_before,
  str_needs_number,
  int_needs_text,
  code_needs_hex,
  expression_expected,
  // tokens
  hex_needs_digits,
  number_too_large,
  text_unclosed,
  unexpected_character,
  // archives
  cannot_open,
  not_an_archive,
  archive_version,
  archive_index_damaged,
  entry_name_too_long,
  cannot_list_folder,
  entry_twice,
  archive_index_too_large,
  cannot_compress,
};

// The text `id` in `language` with its printf-style arguments filled in.
std::string message_text(MessageLanguage language, Text id,
                         std::initializer_list<FormatArg> args = {});

// The same in the language of the environment (the locale, or KESTRO_LANGUAGE).
std::string message_text(Text id, std::initializer_list<FormatArg> args = {});

// Prints "kestro-sdk VERB: TEXT" (or "kestro-sdk: TEXT" for an empty verb) on standard error.
void say_error(std::string_view verb, Text id, std::initializer_list<FormatArg> args = {});
// Prints "kestro-sdk VERB: DETAIL" for a detail text made elsewhere.
void say_error_text(std::string_view verb, std::string_view detail);

// A path as messages show it: with "/" between its parts, whatever separated them.
std::string shown_path(std::string_view path);

// The known name closest to `name` by edit distance (ignoring case first), or the empty text
// when none is close enough to be a likely misspelling.
std::string closest_name(std::string_view name, const std::vector<std::string>& known);

// `message` followed by the "did you mean" hint for `suggestion` (nothing when it is empty).
std::string with_suggestion(MessageLanguage language, std::string message,
                            const std::string& suggestion);

}  // namespace kestro::sdk
