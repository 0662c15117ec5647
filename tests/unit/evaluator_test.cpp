/*
 * Runs small expressions in postfix bytecode through the evaluator and checks the value, the
 * variable reference it recorded and the error number it left. A Code builder appends operands and
 * then their operator, so 7 / 2 is written as 7, 2, '/'. The tests share the fixture's evaluator
 * ev and its variable store, and a variable must be declared with int_var, real_var or text_var
 * before code can read it. The type argument picks the arithmetic, while the entry called picks
 * the form of the result. Tables read the error number back after each row, so that an error is
 * tied to the row that raised it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/bytecode.h"
#include "tests/support/vm_fixture.h"
#include "vm/system_value_source.h"

namespace kestro {
namespace {

using test::Code;

class Evaluate : public test::VmFixture {
 protected:
  // Keeps exactly the n bytes that evaluate_text reports, so the result does not depend on a
  // terminating zero. When nothing is written n is 0 and the uninitialised buffer is not read.
  // Type 3 computes with integers and type 4 with reals before a number becomes text: 7 / 2 gives
  // "3" or "3.500000".
  std::string text_of(const Code& c, int type = 3) {
    char out[Evaluator::kTextSize];
    const size_t n = ev.evaluate_text(c, type, out);
    return std::string(out, n);
  }
};

// Every row runs in both numeric modes: integer (type 1) and real (type 2).
TEST_F(Evaluate, ArithmeticInBothModes) {
  struct Row {
    const char* what;
    Code code;
    int64_t integer;
    // Compared with EXPECT_EQ, without a tolerance, so the expected number must be the very double
    // that the evaluator produces.
    double real;
  };
  // Integer mode truncates a constant as it is pushed, which is why 1.5 = 1.2 holds there, and its
  // division rounds toward zero. In real mode '%', 'A', 'O' and '^' drop the right operand and
  // leave the left one: 6 ^ 3 is 6. A separator leaves the stack alone, so in 4 , 1 + the '+'
  // still finds both numbers and gives 5.
  const Row rows[] = {
      {"7 / 2", Code().num(7).num(2).op('/'), 3, 3.5},
      {"-7 / 2", Code().num(7).op('R').num(2).op('/'), -3, -3.5},
      {"-7 % 2", Code().num(-7).num(2).op('%'), -1, -7},
      {"7 % -2", Code().num(7).num(-2).op('%'), 1, 7},
      {"5 / 0", Code().num(5).num(0).op('/'), 0, 0},
      {"5 % 0", Code().num(5).num(0).op('%'), 0, 5},
      {"5 % 3 (real mode drops the divisor)", Code().num(5).num(3).op('%'), 2, 5},
      {"2.9 constant", Code().real(2.9), 2, 2.9},
      {"-2.9 constant", Code().real(-2.9), -2, -2.9},
      {"1 + 2 * 3", Code().num(1).num(2).num(3).op('*').op('+'), 7, 7},
      {"10 - 4 - 3", Code().num(10).num(4).op('-').num(3).op('-'), 3, 3},
      {"6 A 3", Code().num(6).num(3).op('A'), 2, 6},
      {"6 O 3", Code().num(6).num(3).op('O'), 7, 6},
      {"6 ^ 3", Code().num(6).num(3).op('^'), 5, 6},
      {"3 < 5", Code().num(3).num(5).op('<'), 1, 1},
      {"5 > 5", Code().num(5).num(5).op('>'), 0, 0},
      {"5 S 5", Code().num(5).num(5).op('S'), 1, 1},
      {"4 Z 5", Code().num(4).num(5).op('Z'), 0, 0},
      {"1.5 = 1.2 (1 = 1 in integer mode)", Code().real(1.5).real(1.2).op('='), 1, 0},
      {"3 ! 3", Code().num(3).num(3).op('!'), 0, 0},
      {"2 & 0", Code().num(2).num(0).op('&'), 0, 0},
      {"0.5 & 2 (0 & 2 in integer mode)", Code().real(0.5).num(2).op('&'), 0, 1},
      {"0 | -3", Code().num(0).num(-3).op('|'), 1, 1},
      {"separator", Code().num(4).op(',').num(1).op('+'), 5, 5},
      {"W, I and L constants", Code().i16(-300).i32(100000).op('+').i64(int64_t(1) << 40).op('+'),
       (int64_t(1) << 40) + 99700, double((int64_t(1) << 40) + 99700)},
      {"INT64_MAX + 1 wraps", Code().i64(INT64_MAX).num(1).op('+'), INT64_MIN,
       9.2233720368547758e18},
      {"INT64_MIN / -1 wraps", Code().i64(INT64_MIN).num(-1).op('/'), INT64_MIN,
       9.2233720368547758e18},
      {"INT64_MIN % -1", Code().i64(INT64_MIN).num(-1).op('%'), 0, -9.2233720368547758e18},
      {"empty expression", Code(), 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ev.evaluate_integer(r.code, 1), r.integer);
    EXPECT_EQ(ev.evaluate_real(r.code, 2), r.real);
    // Division by zero and integer overflow count as results, not failures: 5 / 0 is 0 with no
    // error number.
    EXPECT_FALSE(ev.failed());
    EXPECT_EQ(take_error(), 0);
  }
}

TEST_F(Evaluate, EntriesConvertTheBottomSlot) {
  // Numeric entries of a real type truncate toward zero; real entries of an integer type convert.
  EXPECT_EQ(ev.evaluate_integer(Code().real(2.9), 2), 2);
  EXPECT_EQ(ev.evaluate_integer(Code().real(-2.9), 4), -2);
  // A C++ cast of 1e300 to a 64-bit integer is undefined, so the conversion has to clamp to the
  // nearest limit.
  EXPECT_EQ(ev.evaluate_integer(Code().real(1e300), 2), INT64_MAX);
  // Type 3 divides as integers and the entry then converts the 3 to 3.0; type 4 divides as reals
  // and keeps 3.5.
  EXPECT_EQ(ev.evaluate_real(Code().num(7).num(2).op('/'), 3), 3.0);
  EXPECT_EQ(ev.evaluate_real(Code().num(7).num(2).op('/'), 4), 3.5);
}

TEST_F(Evaluate, Texts) {
  // The row below puts an 'n' after this character: a scan that went byte by byte would take the
  // second byte and the 'n' for an escaped line break.
  const std::string sjis_hyou = "\x95\x5c";  // a two-byte character whose second byte is '\'
  struct Row {
    const char* what;
    Code code;
    int type;
    std::string expected;
  };
  // The raw string literals hand the backslashes to the evaluator untouched, so it is the
  // evaluator that resolves the escapes here and not the C++ compiler.
  const Row rows[] = {
      {"concatenation", Code().text("abc").text("def").op('+'), 3, "abcdef"},
      {"escapes", Code().text(R"(a\\b\nc\td)"), 3, "a\\b\nc\td"},
      {"unknown escape drops the backslash", Code().text(R"(\q\x)"), 3, "qx"},
      {"\\\" ends the text", Code().text(R"(ab\"cd)"), 3, "ab"},
      {"other delimiter", Code().text("a\"b", '\''), 3, "a\"b"},
      {"two-byte character copied whole", Code().text(sjis_hyou + "n"), 3, sjis_hyou + "n"},
      {"integer to text", Code().num(-42).op('s'), 3, "-42"},
      {"real to text (type 4)", Code().real(2.5).op('s'), 4, "2.500000"},
      {"integer arithmetic under type 3", Code().num(7).num(2).op('/').op('s'), 3, "3"},
      {"real arithmetic under type 4", Code().num(7).num(2).op('/').op('s'), 4, "3.500000"},
      {"text to number and back", Code().text("0x1F").op('i').num(1).op('+').op('s'), 3, "32"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(text_of(r.code, r.type), r.expected);
    EXPECT_EQ(take_error(), 0);
  }

  // A number in the bottom slot: the text entry writes nothing and returns 0.
  char out[Evaluator::kTextSize] = "untouched";
  EXPECT_EQ(ev.evaluate_text(Code().num(5), 3, out), 0u);
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(ev.evaluate_text_view(Code(), 3), "");
}

// Comparing two texts leaves a number, so the numeric entries read the result. The length counts
// as well: "abc" and "ab" differ although one begins the other.
TEST_F(Evaluate, TextComparisons) {
  EXPECT_EQ(ev.evaluate_integer(Code().text("abc").text("abc").op('='), 1), 1);
  EXPECT_EQ(ev.evaluate_integer(Code().text("abc").text("abd").op('='), 1), 0);
  EXPECT_EQ(ev.evaluate_integer(Code().text("abc").text("ab").op('='), 1), 0);
  EXPECT_EQ(ev.evaluate_integer(Code().text("abc").text("ab").op('!'), 1), 1);
  EXPECT_EQ(ev.evaluate_real(Code().text("").text("").op('='), 2), 1.0);
  EXPECT_EQ(take_error(), 0);
}

TEST_F(Evaluate, ConcatenationStopsBelow4096Bytes) {
  const std::string a(4000, 'a');
  // 4000 + 95 is 4095 bytes, the longest text that fits.
  EXPECT_EQ(text_of(Code().text(a).text(std::string(95, 'b')).op('+')).size(), 4095u);
  // One byte more would reach 4096: the left text stays as it was, and so does a later append.
  EXPECT_EQ(text_of(Code().text(a).text(std::string(96, 'b')).op('+')), a);
  // The refused append does not end the evaluation: the 96 bytes are dropped, and the following
  // "c" still fits, giving 4001 bytes.
  EXPECT_EQ(text_of(Code().text(a).text(std::string(96, 'b')).op('+').text("c").op('+')), a + "c");
  // A constant longer than a text can be is cut at 4095 bytes.
  EXPECT_EQ(text_of(Code().text(std::string(5000, 'x'))).size(), 4095u);
}

TEST_F(Evaluate, TextToNumber) {
  struct Row {
    std::string text;
    int64_t integer;  // integer mode
    double real;      // real mode
  };
  // Sixteen hexadecimal digits are taken as the bits of a signed number, so sixteen f's are -1 in
  // real mode too. Decimal texts beyond the 64-bit range clamp in integer mode instead of
  // wrapping. Reading stops at a second point, and an empty text or a lone minus is 0 without an
  // error.
  const Row rows[] = {
      {"0x1F", 31, 31},
      {"0xffffffffffffffff", -1, -1},
      {"0x7FFFFFFFFFFFFFFF", INT64_MAX, 9.2233720368547758e18},
      {"12", 12, 12},
      {"-3.7", -3, -3.7},
      {"", 0, 0},
      {"-", 0, 0},
      {"1.5.2", 1, 1.5},
      {"99999999999999999999", INT64_MAX, 9.2233720368547758e18},
      {"-99999999999999999999", INT64_MIN, -9.2233720368547758e18},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(ev.evaluate_integer(Code().text(r.text).op('i'), 1), r.integer);
    EXPECT_EQ(ev.evaluate_real(Code().text(r.text).op('i'), 2), r.real);
    EXPECT_EQ(take_error(), 0);
  }
  // Not a number: error 108210. A bad hexadecimal text fails without a report.
  for (const std::string bad : {"12a", " 1", "1e5", "\x95\x5c"}) {
    SCOPED_TRACE(bad);
    // evaluate returns a status, not the value: -1 for a failure and 0 for success.
    EXPECT_EQ(ev.evaluate(Code().text(bad).op('i'), ResultKind::integer), -1);
    EXPECT_EQ(take_error(), 108210);
  }
  // No digits, a digit that is not hexadecimal, and seventeen digits where 64 bits hold sixteen.
  // As no error number is left, a caller learns of these failures from the returned -1.
  for (const std::string bad : {"0x", "0x1G", "0x12345678901234567"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ev.evaluate(Code().text(bad).op('i'), ResultKind::integer), -1);
    EXPECT_EQ(take_error(), 0);
  }
}

TEST_F(Evaluate, Errors) {
  // The text index row needs a declared array, or it would fail for want of a slot before the type
  // of the index mattered.
  int_var(1000, 1, {4});
  struct Row {
    const char* what;
    Code code;
    int error;
  };
  // Three families of errors: 160010 for operands of the wrong type, 900030 for bytecode that is
  // malformed or unbalanced, and 108010 for a variable id that has no slot. Id 1020 is left
  // undeclared for the last group.
  const Row rows[] = {
      {"text = number", Code().text("abc").num(1).op('='), 160010},
      {"text + number", Code().num(1).text("abc").op('+'), 160010},
      {"text - text", Code().text("a").text("b").op('-'), 160010},
      {"text < text", Code().text("a").text("b").op('<'), 160010},
      {"negated text", Code().text("a").op('R'), 160010},
      {"number to number", Code().num(1).op('i'), 160010},
      {"text to text", Code().text("1").op('s'), 160010},
      {"text index", Code().open(1000).text("1").close(), 160010},
      {"unknown opcode", Code().token(0x00), 900030},
      {"opcode 'C'", Code().num(1).token('C'), 900030},
      {"token cut short", Code().token('B', {}), 900030},
      {"operand missing", Code().num(1).op('+'), 900030},
      {"close without open", Code().num(1).close(), 900030},
      {"list consumed its placeholder", Code().num(1).open(1000).op('+').close(), 900030},
      {"script id without slot", Code().var(1020), 108010},
      {"indexed id without slot", Code().open(1020).num(0).close(), 108010},
      {"whole id without slot", Code().whole(1020), 108010},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ev.evaluate(r.code, ResultKind::integer), -1);
    EXPECT_TRUE(ev.failed());
    EXPECT_EQ(take_error(), r.error);
  }
  // Bytes after the last whole token are refused too.
  std::vector<uint8_t> cut = Code().num(1).bytes();
  // The expression before this byte is complete and already has the value 1, yet the whole
  // evaluation must fail, because an opcode without its operand follows.
  cut.push_back('B');
  EXPECT_EQ(ev.evaluate(cut, ResultKind::integer), -1);
  EXPECT_EQ(take_error(), 900030);
}

TEST_F(Evaluate, CapacitiesAreRefusedNotOverrun) {
  Code deep;
  // No operator joins these numbers, so they pile up to one value more than the stack holds.
  for (int k = 0; k < Evaluator::kStackSlots + 1; ++k) deep.num(1);
  EXPECT_EQ(ev.evaluate(deep, ResultKind::integer), -1);
  EXPECT_EQ(take_error(), 900030);
  Code texts;
  for (int k = 0; k < Evaluator::kTextSlots + 1; ++k) texts.text("t").op(',');
  EXPECT_EQ(ev.evaluate(texts, ResultKind::text_integer), -1);
  EXPECT_EQ(take_error(), 900030);
  // Exactly the capacities work, and the slots are reused by the next evaluation.
  Code full;
  // The first text has nothing to join and gets a separator; later ones are added to it at once.
  // The stack therefore stays at two values or fewer while kTextSlots constants pass through one
  // evaluation, which tests the text limit apart from the stack limit.
  for (int k = 0; k < Evaluator::kTextSlots; ++k) full.text("t").op(k ? '+' : ',');
  EXPECT_EQ(text_of(full), std::string(Evaluator::kTextSlots, 't'));
  // Would fail if the text slots filled by the previous evaluation were not given back.
  EXPECT_EQ(text_of(Code().text("again")), "again");
}

TEST_F(Evaluate, VariablesAndTheRecordedReference) {
  int_var(1000, 42);
  real_var(1001, 2.7);
  text_var(1002, "hello");
  EXPECT_EQ(ev.evaluate_integer(Code().var(1000), 1), 42);
  EXPECT_EQ(ev.evaluate_real(Code().var(1000), 2), 42.0);
  EXPECT_EQ(ev.evaluate_integer(Code().var(1001), 1), 2);
  EXPECT_EQ(ev.evaluate_real(Code().var(1001), 2), 2.7);
  EXPECT_EQ(text_of(Code().var(1002).text("!").op('+')), "hello!");
  EXPECT_EQ(*store.text_element(1002, 0), "hello");  // the variable's text was copied

  // Both variables are read, 1000 first, so the record left behind shows that a later reference
  // replaces an earlier one.
  ev.evaluate_integer(Code().var(1000).var(1001).op('+'), 1);
  EXPECT_EQ(ev.reference().id, 1001);  // the last variable referenced
  EXPECT_EQ(ev.reference().element, 0);
  ev.evaluate_integer(Code().whole(1002), 1);
  EXPECT_EQ(ev.reference().id, 1002);
  EXPECT_EQ(ev.reference().whole, 1);
  ev.evaluate_integer(Code().num(3), 1);
  EXPECT_EQ(ev.reference().id, -1);  // cleared by every evaluation

  // Redirected, the references go to the caller's record and the evaluator's own stays.
  VariableReference into;
  ev.evaluate_integer(Code().var(1001), 1);
  // The evaluator keeps this pointer and writes through it in later evaluations, so the record
  // must outlive them or be detached first.
  ev.record_references_into(&into);
  ev.evaluate_integer(Code().var(1000).num(1).op('+'), 1);
  EXPECT_EQ(into.id, 1000);
  EXPECT_EQ(ev.reference().id, 1001);
  // Null returns recording to the evaluator's own record and also lets go of the local variable
  // before it leaves scope.
  ev.record_references_into(nullptr);
  // "hello" is not a number, so the conversion fails, but the variable was referenced before that
  // and stays recorded.
  ev.evaluate_integer(Code().var(1002).op('i'), 1);
  EXPECT_EQ(ev.reference().id, 1002);
  EXPECT_EQ(into.id, 1000);
}

TEST_F(Evaluate, IndexedReferences) {
  int_var(1000, 0, {3, 4});
  // Elements are stored row by row, so a[i][j] is element i * 4 + j. Storing 100 + e in element e
  // makes the value read show which element was reached: a[1][2] is element 6 and reads 106.
  for (int64_t e = 0; e < 12; ++e) store.store_number(1000, e, 100 + e);
  int_var(1001, 1);
  struct Row {
    const char* what;
    Code code;
    int64_t value;  // 0 with an error
    int error;
  };
  // Missing trailing indices count as 0, so a[2] is element 2 * 4 = 8. Indices are checked one by
  // one against their own dimension: a[0][4] is refused although element 4 exists as a[1][0].
  const Row rows[] = {
      {"a[1][2]", Code().open(1000).num(1).num(2).close(), 106, 0},
      {"a[i][i+1]", Code().open(1000).var(1001).var(1001).num(1).op('+').close(), 106, 0},
      {"a[2] (first element of the row)", Code().open(1000).num(2).close(), 108, 0},
      {"a[2][3]", Code().open(1000).num(2).num(3).close(), 111, 0},
      {"a[3][0]: index equal to the size", Code().open(1000).num(3).num(0).close(), 0, 107010},
      {"a[0][4]", Code().open(1000).num(0).num(4).close(), 0, 107010},
      {"a[-1][0]", Code().open(1000).num(-1).num(0).close(), 0, 107010},
      {"a[0][0][0]: more indices than dimensions", Code().open(1000).num(0).num(0).num(0).close(),
       0, 107010},
      {"i[0] on a scalar", Code().open(1001).num(0).close(), 0, 107010},
      {"nine indices",
       [] {
         Code c;
         c.open(1000);
         for (int k = 0; k < 9; ++k) c.num(0);
         return c.close();
       }(),
       0, 107010},
      {"2^32 + 1 is index 1 (low 32 bits)",
       Code().open(1000).i64((int64_t(1) << 32) + 1).num(0).close(), 104, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ev.evaluate_integer(r.code, 1), r.value);
    EXPECT_EQ(take_error(), r.error);
  }
  // Adding 1 after the list is closed changes the value but not the record, which keeps element 2
  // * 4 + 1 = 9.
  ev.evaluate_integer(Code().open(1000).num(2).num(1).close().num(1).op('+'), 1);
  EXPECT_EQ(ev.reference().id, 1000);
  EXPECT_EQ(ev.reference().element, 9);
  // Index lists compute in integer mode whatever the kind: 3 / 2 is 1 and 1.9 is 1.
  EXPECT_EQ(ev.evaluate_real(Code().open(1000).num(3).num(2).op('/').real(1.9).close(), 2), 105.0);
  // Nested references.
  EXPECT_EQ(
      ev.evaluate_integer(
          Code().open(1000).num(0).open(1000).num(0).num(1).close().num(100).op('-').close(), 1),
      101);
}

TEST_F(Evaluate, Handles) {
  int_var(1000, 5);
  real_var(1001, 0.0, {2, 3});
  // A handle packs the variable id into the high 32 bits and the element into the low 32, so this
  // one names element 0 of variable 1000.
  const int64_t h1000 = int64_t(1000) << 32;
  // Both prefixes yield the same handle; the record tells them apart, with 2 for '#' and 1 for the
  // backquote.
  EXPECT_EQ(ev.evaluate_integer(Code().var(1000, '#'), 1), h1000);
  EXPECT_EQ(ev.reference().prefix, 2);
  EXPECT_EQ(ev.evaluate_integer(Code().var(1000, '`'), 1), h1000);
  EXPECT_EQ(ev.reference().prefix, 1);
  // Row 1, column 2 of a 2 by 3 array is element 1 * 3 + 2 = 5, which fills the low half.
  EXPECT_EQ(ev.evaluate_integer(Code().open(1001, '#').num(1).num(2).close(), 1),
            (int64_t(1001) << 32) | 5);
  EXPECT_EQ(ev.evaluate_real(Code().var(1000, '#'), 2), double(h1000));
  EXPECT_EQ(ev.evaluate_integer(Code().var(5, '#'), 1), 0);  // a system id has no handle
  // The element is added to the shifted id, so its bits above the low 32 carry over: 1001 + 2
  // gives id 1003.
  EXPECT_EQ(make_handle(1001, (int64_t(2) << 32) | 7), (int64_t(1003) << 32) | 7);
}

TEST_F(Evaluate, IndirectSystemIds) {
  real_var(1000, 2.7, {4});
  store.store_real(1000, 2, -8.5);
  int_var(1001, 0, {2, 3});
  // Element 5 of the 2 by 3 array is the one at [1][2], which the rows below reach through
  // indices.
  store.store_number(1001, 5, 77);
  text_var(1002, "named");
  const auto h = [](int32_t id, int64_t e) { return make_handle(id, e); };
  struct Row {
    const char* what;
    Code code;
    double value;
    int error;
  };
  // The first index is a handle and the others apply to the variable it names. With one dimension
  // the index is added to the handle's element, so element 1 with index 1 reads element 2, and a
  // position past the end reads 0 without an error. With two dimensions they are checked
  // separately: index 2 in a dimension of size 2 raises 107010.
  const Row rows[] = {
      {"50 truncates a real", Code().open(50).i64(h(1000, 0)).close(), 2, 0},
      {"51 reads a real", Code().open(51).i64(h(1000, 0)).close(), 2.7, 0},
      {"second index adds to the element", Code().open(51).i64(h(1000, 1)).num(1).close(), -8.5, 0},
      {"51 converts an integer", Code().open(51).i64(h(1001, 0)).num(1).num(2).close(), 77, 0},
      {"element beyond the variable reads 0", Code().open(51).i64(h(1000, 0)).num(9).close(), 0, 0},
      {"70: type of the named variable", Code().open(70).i64(h(1002, 0)).close(), 3, 0},
      {"named id below 1000 reads 0", Code().open(50).num(5).close(), 0, 0},
      {"no handle", Code().open(50).close(), 0, 107020},
      {"index count not dimensions + 1",
       Code().open(50).i64(h(1001, 0)).num(0).num(0).num(0).close(), 0, 107020},
      {"index out of range", Code().open(50).i64(h(1001, 0)).num(2).num(0).close(), 0, 107010},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(ev.evaluate_real(r.code, 2), r.value);
    EXPECT_EQ(take_error(), r.error);
  }
  EXPECT_EQ(text_of(Code().open(52).i64(h(1002, 0)).close().text("!").op('+')), "named!");
  EXPECT_EQ(text_of(Code().open(52).i64(h(1000, 0)).close()), "");  // not a text variable

  // An indirect read records both sides: the system id as written and the variable reached through
  // it. The element field then holds the full handle of the element reached, not its bare
  // position.
  ev.evaluate_integer(Code().open(50).i64(h(1001, 0)).num(1).num(2).close(), 1);
  const VariableReference& ref = ev.reference();
  EXPECT_EQ(ref.id, 50);
  EXPECT_EQ(ref.indirect, 1);
  EXPECT_EQ(ref.target_id, 1001);
  EXPECT_EQ(ref.target_element, 5);
  EXPECT_EQ(ref.element, h(1001, 5));
}

// Builds its answers from the id, and for integers from the element too, so a result shows what
// was asked for: id 1 with element 3 gives 103.
class FakeSystemValues : public SystemValueSource {
 public:
  int64_t system_integer(int32_t id, int64_t element) override { return id * 100 + element; }
  double system_real(int32_t id, int64_t) override { return id + 0.5; }
  size_t system_text(int32_t id, int64_t, char* buffer) override {
    // snprintf returns the length without the terminating zero, which is the size that the
    // evaluator uses for the text.
    return size_t(std::snprintf(buffer, 4096, "sys%d", id));
  }
  // The test that uses this source does nothing but read, so assignments report success and store
  // nothing.
  int assign_integer(int32_t, int64_t, uint8_t, int64_t) override { return 0; }
  int assign_real(int32_t, int64_t, uint8_t, double) override { return 0; }
  int assign_text(int32_t, int64_t, uint8_t, std::string_view) override { return 0; }
};

TEST_F(Evaluate, SystemIdsReadThroughTheSourceByDeclaredType) {
  // The declarations decide which method of the source is asked: integer for id 1, real for id 10
  // and text for id 12.
  int_var(1, 0, {8});
  real_var(10, 0.0);
  text_var(12, "", {9});
  // Without a source: 0 and the empty text.
  EXPECT_EQ(ev.evaluate_integer(Code().open(1).num(3).close(), 1), 0);
  EXPECT_EQ(text_of(Code().open(12).num(0).close()), "");
  FakeSystemValues source;
  ev.set_system_values(&source);
  EXPECT_EQ(ev.evaluate_integer(Code().open(1).num(3).close(), 1), 103);
  EXPECT_EQ(ev.evaluate_real(Code().var(10), 2), 10.5);
  EXPECT_EQ(text_of(Code().open(12).num(2).close()), "sys12");
  // The source would have answered 108; the 0 shows that the declared size of 8 is enforced for
  // system ids as well.
  EXPECT_EQ(ev.evaluate_integer(Code().open(1).num(8).close(), 1), 0);  // bounds as declared
  EXPECT_EQ(take_error(), 107010);
}

TEST_F(Evaluate, DeclarationModeCollectsDimensions) {
  int_var(1001, 3);
  // The index list now gives sizes instead of a position. Variables inside it are still read, so
  // 20 and 3 + 1 become the dimensions 20 and 4.
  ev.set_declaration_mode(true);
  // The declared variable is recorded, not read: it need not have a type yet.
  EXPECT_EQ(
      ev.evaluate(Code().open(1000).num(20).var(1001).num(1).op('+').close(), ResultKind::integer),
      0);
  EXPECT_EQ(ev.reference().id, 1000);
  EXPECT_EQ(std::vector<int64_t>(ev.declared_dimensions().begin(), ev.declared_dimensions().end()),
            (std::vector<int64_t>{20, 4}));
  EXPECT_EQ(ev.evaluate(Code().var(1002), ResultKind::integer), 0);
  EXPECT_EQ(ev.reference().id, 1002);
  // A declaration without an index list has no dimensions, and the 20 and 4 of the previous one
  // must not linger.
  EXPECT_TRUE(ev.declared_dimensions().empty());
  ev.set_declaration_mode(false);
  EXPECT_EQ(take_error(), 0);
}

TEST_F(Evaluate, LoadTimeModeRefusesVariables) {
  int_var(1000, 1);
  // Through this interface evaluate_text fills a std::string and returns a status of 0 or -1,
  // unlike the buffer form, which returns a length.
  ExpressionServices& services = ev;
  std::string out;
  services.set_load_time_mode(true);
  EXPECT_EQ(services.evaluate_text(Code().text("LABEL").text("_1").op('+'), 3, out), 0);
  EXPECT_EQ(out, "LABEL_1");
  EXPECT_FALSE(ev.load_time_error());
  // The three ways to name a variable: plain, with an index list, and as a whole. They must be
  // refused alike, although variable 1000 exists and has a value.
  for (const Code& c : {Code().var(1000), Code().open(1000).num(0).close(), Code().whole(1000)}) {
    // op appends to the code it is called on, so the constant row is copied first.
    EXPECT_EQ(services.evaluate_text(Code(c).op('s'), 3, out), -1);
    EXPECT_TRUE(ev.load_time_error());
    services.set_load_time_mode(true);  // switching on clears the flag
    EXPECT_FALSE(ev.load_time_error());
  }
  services.set_load_time_mode(false);
  // The expression refused above works once the mode is off, so the refusal came from the mode and
  // not from the code.
  EXPECT_EQ(services.evaluate_text(Code().var(1000).op('s'), 1, out), 0);
  EXPECT_EQ(out, "1");
  EXPECT_EQ(take_error(), 0);
}

}  // namespace
}  // namespace kestro
