// The text and array command (102), variable information (103) and text file to array (98).
#include "commands/text_array_commands.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/sjis.h"
#include "base/sjis_text.h"
#include "commands/command_context.h"
#include "presentation/message_box.h"
#include "resources/file_layer.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/message_buffer.h"
#include "vm/number_text.h"
#include "vm/script_data.h"
#include "vm/system_value_source.h"
#include "vm/variable_store.h"

namespace kestro {

namespace {

// Runs three script commands that work on variables: one edits texts and arrays, one answers
// questions about a variable, and one fills a text array with the lines of a file. Each handler
// first has the dispatcher read the arguments, because the lookups that follow ask the dispatcher
// for them. Reference arguments become an Element, read from the system values for ids below
// kFirstScriptVariableId and from the variable's slot otherwise. Results go to the variable store,
// while inserting and removing change the slot's vectors in place. A handler returns 0, or -1 on
// failure.
constexpr size_t kLongestLine = 4094;  // a line and its CR fit a text element

// One variable element named by a reference argument.
struct Element {
  // The defaults describe a missing reference: with a null slot the type is none and inside() is
  // false, so the readers below give an empty text or zero.
  int32_t id = -1;
  int64_t index = 0;
  VariableSlot* slot = nullptr;
  VariableType type() const { return slot ? slot->type : VariableType::none; }
  bool inside() const { return slot && index >= 0 && index < slot->element_count; }
};

Element element_at(TextArrayContext& c, int parameter) {
  // argument_given yields the argument's position, with 0 for an absent one, and argument() takes
  // that position and not the parameter number.
  const int p = c.dispatch.argument_given(parameter);
  if (!p) return {};
  const VariableReference& ref = c.dispatch.argument(p).reference;
  return {ref.target_id, ref.target_element, c.script.variables.slot(ref.target_id)};
}

// A system text variable's element is its current system value.
std::string text_of(TextArrayContext& c, const Element& e) {
  if (e.type() != VariableType::text) return {};
  if (e.id < kFirstScriptVariableId) {
    SystemValueSource* source = c.evaluator.system_values();
    if (!source) return {};
    std::string buffer(kMaxTextLength + 1, '\0');
    buffer.resize(source->system_text(e.id, e.index, buffer.data()));
    return buffer;
  }
  return e.inside() ? e.slot->texts[size_t(e.index)] : std::string();
}

// For a system variable the type is not compared here, so the caller has to pick the reader by
// type. A script variable of another type, or an index outside the array, reads as 0.
int64_t integer_of(TextArrayContext& c, const Element& e) {
  if (e.id < kFirstScriptVariableId && e.slot) {
    SystemValueSource* source = c.evaluator.system_values();
    return source ? source->system_integer(e.id, e.index) : 0;
  }
  return e.inside() && e.type() == VariableType::integer ? e.slot->integers[size_t(e.index)] : 0;
}

double real_of(TextArrayContext& c, const Element& e) {
  if (e.id < kFirstScriptVariableId && e.slot) {
    SystemValueSource* source = c.evaluator.system_values();
    return source ? source->system_real(e.id, e.index) : 0.0;
  }
  return e.inside() && e.type() == VariableType::real ? e.slot->reals[size_t(e.index)] : 0.0;
}

int store_text(TextArrayContext& c, const Element& e, std::string_view text) {
  return c.script.variables.store_text(e.id, e.index, text) == 0 ? 0 : -1;
}

int report(TextArrayContext& c, int number) {
  c.errors.report_error_at(number, true);
  return -1;
}

// --- text and array command (102) ------------------------------------------------------------

namespace t = parameter::text_op;

// Exactly one side has to be a text. Without a destination argument dest is the source itself, so
// the types are equal and the conversion is refused with kErrorConversionTypes.
int convert(TextArrayContext& c, const Element& source, const Element& dest) {
  const VariableType from = source.type(), to = dest.type();
  if (from == to || (from != VariableType::text && to != VariableType::text))
    return report(c, kErrorConversionTypes);
  char digits[400];
  if (from == VariableType::integer)
    return store_text(c, dest, {digits, format_integer(integer_of(c, source), digits)});
  if (from == VariableType::real)
    return store_text(c, dest, {digits, format_real(real_of(c, source), digits)});
  const std::string text = text_of(c, source);
  int64_t i = 0;
  double r = 0.0;
  switch (parse_number_text(text, i, r)) {
    case NumberTextResult::bad_hex:
      return -1;  // fails without a report, as the expression operator does
    case NumberTextResult::not_number:
      return report(c, kErrorNotANumber);
    case NumberTextResult::ok:
      break;
  }
  // The form of the text, not the destination's type, picks the result to store: "12.5" has a
  // point and goes to store_real, while "12" and "0x1F" go to store_number even when the
  // destination is a real.
  const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  VariableStore& store = c.script.variables;
  const int stored = !hex && text.find('.') != std::string::npos
                         ? store.store_real(dest.id, dest.index, r)
                         : store.store_number(dest.id, dest.index, i);
  return stored == 0 ? 0 : -1;
}

// The characters that extract and delete take: [start, end) in bytes, P4 the 1-based first
// character and P5 the count. Errors `start_error` / `count_error` when the text ends first.
std::optional<std::pair<size_t, size_t>> character_span(TextArrayContext& c, std::string_view text,
                                                        int start_error, int count_error) {
  Dispatcher& d = c.dispatch;
  const int64_t first = d.number_or(t::first, 1);
  const int64_t count = d.number_or(t::count, 0);
  size_t start = 0;
  // Steps over whole characters, so the span does not begin inside a two-byte one. If a two-byte
  // character is followed by a one-byte one, first 2 and count 1 give start 2 and end 3. A first
  // of 0 or below means the first character.
  for (int64_t k = 1; k < first && start < text.size(); ++k) start += sjis_char_size(text, start);
  // The first character must lie inside the text.
  if (start >= text.size()) {
    report(c, start_error);
    return std::nullopt;
  }
  size_t end = start;
  for (int64_t k = 0; k < count; ++k) {
    // Ending exactly at the end of the text is allowed, because the test runs before each further
    // character: in a three-character text, first 2 with count 2 succeeds and count 3 fails.
    if (end >= text.size()) {
      report(c, count_error);
      return std::nullopt;
    }
    end += sjis_char_size(text, end);
  }
  return std::pair{start, end};
}

// A plain message box; the command then ends the turn while the run goes on.
int refuse(TextArrayContext& c, const char* utf8) {
  show_message_box(c.platform, "", utf8_to_sjis(utf8));
  return -1;
}

bool one_dimension(const Element& e) {
  return e.slot && e.slot->dimension_count == 1;
}

// The elements of a one-dimensional array moved by one place: k..n-2 up (insert) or k+1..n-1
// down (delete); the place left over becomes 0, 0.0 or the empty text.
template <typename T>
void shift(std::vector<T>& v, int64_t k, bool insert) {
  if (k < 0 || uint64_t(k) >= v.size()) return;
  const auto at = v.begin() + k;
  if (insert) {
    // Rotation brings the last element to place k, where it is overwritten and so lost: inserting
    // at 1 in 1, 2, 3, 4 gives 1, 4, 2, 3 and then 1, 0, 2, 3.
    std::rotate(at, v.end() - 1, v.end());
    *at = T{};
  } else {
    // The removed element travels to the end and is cleared there: removing place 1 from 1, 2, 3,
    // 4 gives 1, 3, 4, 2 and then 1, 3, 4, 0.
    std::rotate(at, at + 1, v.end());
    v.back() = T{};
  }
}

void shift_elements(VariableSlot& s, int64_t k, bool insert) {
  switch (s.type) {
    case VariableType::integer:
      shift(s.integers, k, insert);
      break;
    case VariableType::real:
      shift(s.reals, k, insert);
      break;
    case VariableType::text:
      shift(s.texts, k, insert);
      break;
    default:
      break;
  }
}

int resize(TextArrayContext& c, const Element& source) {
  Dispatcher& d = c.dispatch;
  if (!one_dimension(source))
    return refuse(c, "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。");
  const int p = d.argument_given(t::resize);
  const int64_t value = d.argument(p).value;
  int64_t size = source.slot->element_count;
  // From a size of 10, a value of 3 gives 13, 7, 30 or 3 for operators 1 to 4 and plain 3 for the
  // others. Sum, difference and product are computed unsigned, because signed overflow is
  // undefined while unsigned arithmetic wraps.
  switch (d.argument(p).operator_byte) {
    case 1:
      size = int64_t(uint64_t(size) + uint64_t(value));
      break;
    case 2:
      size = int64_t(uint64_t(size) - uint64_t(value));
      break;
    case 3:
      size = int64_t(uint64_t(size) * uint64_t(value));
      break;
    case 4:
      // A divisor of 0 keeps the size, which then counts as a success without change. Division by
      // -1 is written as a negation, and its negative result is refused below, as is a quotient of
      // 0 such as 10 / 20.
      if (value != 0) size = value == -1 ? -size : size / value;
      break;
    default:
      size = value;
      break;
  }
  if (size <= 0) return refuse(c, "変更後の配列サイズが不正です。");
  if (size == source.slot->element_count) return 0;
  return c.script.variables.resize_variable(source.id, size) == 0 ? 0 : -1;
}

int reset_globals(TextArrayContext& c) {
  Dispatcher& d = c.dispatch;
  // The index formula below needs the reset parameters in one run: four attributes for integers,
  // then four for reals, then four for texts.
  static_assert(t::reset_int4 == t::reset_int1 + 3 && t::reset_real1 == t::reset_int1 + 4 &&
                t::reset_text1 == t::reset_real1 + 4);
  return c.script.reset_global_variables([&](VariableType type, uint8_t attribute) {
    if (attribute < 1 || attribute > 4 || type == VariableType::none) return false;
    const int group = type == VariableType::integer ? 0 : type == VariableType::real ? 1 : 2;
    // A real with attribute 2 falls in group 1 and asks for reset_int1 + 5, which is the second
    // real parameter.
    return d.argument_given(t::reset_int1 + 4 * group + attribute - 1) != 0;
  });
}

// Convert, extract and delete each end the command, in that order of precedence, so other
// operations given along with them are not carried out. The rest run in a fixed order: text
// changes, resize, insert, remove, reset. A failure stops what follows but does not undo what is
// already stored.
int text_op_handler(TextArrayContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::text_op) != 0) return -1;
  const Element source = element_at(c, t::source);
  const bool dest_given = d.argument_given(t::dest) != 0;
  const Element dest = dest_given ? element_at(c, t::dest) : source;
  if (d.argument_given(t::convert)) return convert(c, source, dest);

  const bool texts = source.type() == VariableType::text && dest.type() == VariableType::text;
  if (d.argument_given(t::extract) || d.argument_given(t::delete_)) {
    if (!texts) return report(c, kErrorNeedsText);
    const std::string text = text_of(c, source);
    if (d.argument_given(t::extract)) {
      const auto span = character_span(c, text, kErrorExtractStart, kErrorExtractCount);
      if (!span) return -1;
      return store_text(c, dest,
                        std::string_view(text).substr(span->first, span->second - span->first));
    }
    const auto span = character_span(c, text, kErrorDeleteStart, kErrorDeleteCount);
    if (!span) return -1;
    return store_text(c, dest, text.substr(0, span->first) + text.substr(span->second));
  }

  // The text operations take the source and put their result into the destination (the source
  // itself when none is given); combined, each works on the result of the one before.
  const bool width = d.argument_given(t::to_wide) || d.argument_given(t::to_narrow);
  const bool letters = d.argument_given(t::upper) || d.argument_given(t::upper_all) ||
                       d.argument_given(t::lower) || d.argument_given(t::lower_all);
  if (width || letters) {
    if (!texts) {
      // Letter case changes alone on a non-text are passed over, and the array operations below
      // still run; a width change fails the command.
      if (width) return report(c, kErrorNeedsText);
    } else {
      std::string text = text_of(c, source);
      if (d.argument_given(t::to_wide)) text = sjis_to_two_byte(text);
      if (d.argument_given(t::to_narrow)) text = sjis_to_single_byte(text);
      if (d.argument_given(t::upper)) text = sjis_upper(text, false);
      if (d.argument_given(t::upper_all)) text = sjis_upper(text, true);
      if (d.argument_given(t::lower)) text = sjis_lower(text, false);
      if (d.argument_given(t::lower_all)) text = sjis_lower(text, true);
      if (store_text(c, dest, text) != 0) return -1;
    }
  }
  // The array operations work on the source, even if a destination was given. Resizing comes
  // first, so growing 5 elements to 6 and inserting at 2 in one command moves elements 2 to 4 up
  // and drops only the element just added.
  if (d.argument_given(t::resize) && resize(c, source) != 0) return -1;
  if (d.argument_given(t::insert)) {
    if (!one_dimension(source))
      return refuse(c, "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。");
    shift_elements(*source.slot, *d.number(t::insert), true);
  }
  if (d.argument_given(t::remove)) {
    if (!one_dimension(source))
      return refuse(c, "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。");
    shift_elements(*source.slot, *d.number(t::remove), false);
  }
  if (d.argument_given(t::reset) && reset_globals(c) != 0) return -1;
  return 0;
}

// --- variable information (103) ---------------------------------------------------------------

namespace v = parameter::variable_info;

// The last element that a search of the first dimension covers.
int64_t first_dimension_size(const VariableSlot& s) {
  // An array of 3 by 4 gives 3, not 12; the cap by the element count keeps the callers' indexes
  // within the stored elements.
  const int64_t n = s.dimension_count > 0 ? s.dimensions[0] : s.element_count;
  return std::min(n, s.element_count);
}

int64_t find_element(TextArrayContext& c, const Element& e) {
  Dispatcher& d = c.dispatch;
  const VariableSlot& s = *e.slot;
  const int64_t integer = d.number_or(v::find_int, 0);
  const std::string_view text = d.text(v::find_text).value_or(std::string_view());
  double real = 0.0;
  // The real is evaluated straight from its expression, and just for a real array. If that fails,
  // -1 is returned, which the handler stores like a search without a match.
  if (s.type == VariableType::real) {
    const ArgumentExpression& x = d.expression(v::find_real);
    real = c.evaluator.evaluate_real(x.code, x.type);
    if (c.evaluator.failed()) return -1;
  }
  const int64_t end = first_dimension_size(s);
  for (int64_t k = std::max<int64_t>(0, d.number_or(v::from, 0)); k < end; ++k) {
    const size_t i = size_t(k);
    // Reals are compared exactly, so an element computed as 0.1 + 0.2 does not match 0.3.
    const bool equal = s.type == VariableType::integer ? s.integers[i] == integer
                       : s.type == VariableType::real  ? s.reals[i] == real
                       : s.type == VariableType::text  ? s.texts[i] == text
                                                       : false;
    if (equal) return k;
  }
  return -1;
}

int64_t smallest_text(TextArrayContext& c, const VariableSlot& s) {
  Dispatcher& d = c.dispatch;
  const int64_t last = std::min(d.number_or(v::to, s.element_count - 1), s.element_count - 1);
  int64_t best = -1;
  // std::string compares bytes, so "B" comes before "a". The strict comparison keeps the first of
  // equal texts, and an empty range leaves best at -1.
  for (int64_t k = std::max<int64_t>(0, d.number_or(v::from, 0)); k <= last; ++k)
    if (best < 0 || s.texts[size_t(k)] < s.texts[size_t(best)]) best = k;
  return best;
}

// The questions are tested in a fixed order and the first one given is answered. If none was
// given, the out variable stays untouched, except that a variable without a slot is answered with
// 0 at once.
int variable_info_handler(TextArrayContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::variable_info) != 0) return -1;
  const Element e = element_at(c, v::variable);
  const Element out = element_at(c, v::out);
  auto answer = [&](int64_t value) {
    return c.script.variables.store_number(out.id, out.index, value) == 0 ? 0 : -1;
  };
  if (!e.slot) return answer(0);
  const VariableSlot& s = *e.slot;
  // A number is looked at as the text it reads as.
  auto text = [&] {
    if (s.type == VariableType::text) return text_of(c, e);
    char digits[400];
    return s.type == VariableType::real
               ? std::string(digits, format_real(real_of(c, e), digits))
               : std::string(digits, format_integer(integer_of(c, e), digits));
  };
  if (d.argument_given(v::type)) return answer(int64_t(s.type));
  if (d.argument_given(v::char_width)) {
    const std::string t = text();
    if (t.empty()) {
      const std::string_view command = c.script.commands.name(command::variable_info);
      const CommandDefinition* def = c.script.commands.definition(command::variable_info);
      const std::string parameter = def && def->parameters.size() > size_t(v::char_width)
                                        ? def->parameters[v::char_width].name
                                        : std::string();
      c.errors.report_error_at(kErrorEmptyText, true, {FormatArg(command), FormatArg(parameter)});
      return -1;
    }
    return answer(int64_t(sjis_char_size(t, 0)));
  }
  if (d.argument_given(v::dimensions)) return answer(s.dimension_count);
  static_assert(v::size8 == v::size1 + 7);
  // For an array of 3 by 4, the first two sizes answer 3 and 4 and the other six answer 0.
  for (int k = 0; k < 8; ++k)
    if (d.argument_given(v::size1 + k))
      return answer(k < s.dimension_count ? s.dimensions[size_t(k)] : 0);
  if (d.argument_given(v::length)) {
    if (s.type != VariableType::text) return report(c, kErrorNeedsText);
    return answer(int64_t(sjis_char_count(text_of(c, e))));
  }
  if (d.argument_given(v::find)) return answer(find_element(c, e));
  if (d.argument_given(v::smallest)) {
    if (s.type != VariableType::text) return report(c, kErrorNeedsText);
    return answer(smallest_text(c, s));
  }
  if (d.argument_given(v::char_code)) return answer(sjis_first_char_code(text()));
  return 0;
}

// --- text file to array (98) ------------------------------------------------------------------

namespace f = parameter::text_file_to_array;

int text_file_handler(TextArrayContext& c) {
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::text_file_to_array) != 0) return -1;
  const std::string name =
      replace_sjis_char(sjis_ascii_lower(d.text(f::file).value_or(std::string_view())), '/', '\\');
  std::optional<std::vector<uint8_t>> data = c.files.load(name, true);
  if (!data) return -1;
  // The added line end closes a last line that has none, so "a", LF, "b" still yields two lines. A
  // file that already ends its last line gets one more element holding a lone CR, if there is
  // room.
  data->push_back('\r');
  data->push_back('\n');
  const Element lines = element_at(c, f::lines);
  const int64_t rows = lines.slot ? first_dimension_size(*lines.slot) : 0;
  VariableStore& store = c.script.variables;
  int64_t row = 0;
  std::string line;
  const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
  for (size_t i = 0; i < bytes.size() && row < rows;) {
    const char b = bytes[i];
    if (b == '\r' || b == '\n') {
      i += b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
      // A line and its CR are kept within a text element; a longer line is cut.
      if (line.size() > kLongestLine) line.resize(kLongestLine);
      // The CR makes a blank line differ from the empty elements that mark the end.
      line += '\r';
      if (store.store_text(lines.id, row++, line) != 0) return -1;
      line.clear();
      continue;
    }
    const size_t n = sjis_char_size(bytes, i);  // a trail byte may look like CR or LF
    line.append(bytes.substr(i, n));
    i += n;
  }
  // Two empty elements mark the end (beyond the array they are not written).
  if (row < rows) store.store_text(lines.id, row, "");
  // With 5 rows, 3 stored lines get both marks, 4 get only the first and 5 get none.
  if (row + 1 < rows) store.store_text(lines.id, row + 1, "");
  if (d.number_or(f::clear_message, 0) == 1) {
    c.message.request_clear();
    c.message.clear_if_requested();
  }
  return 0;
}

// Selects the member of EngineCommandContext that bound hands to the handlers of this command
// group.
constexpr auto kTextArray = &EngineCommandContext::text_array;

}  // namespace

void bind_text_array_commands(CommandTable& table) {
  auto& h = table.handlers;
  h[command::text_op] = &bound<kTextArray, text_op_handler>;
  h[command::variable_info] = &bound<kTextArray, variable_info_handler>;
  h[command::text_file_to_array] = &bound<kTextArray, text_file_handler>;
}

}  // namespace kestro
