// The expression evaluator against Lua 5.4 on the same statements, in the same run. Each
// statement runs as the engine runs it, an assignment command (target, operator, value), 1000
// times per benchmark iteration; Lua runs the same statement 1000 times in a numeric for loop
// over global variables (a script's variables are global to it, as Lua's globals are).
// The GOAL lines give our time over Lua's per statement (goal: within 2x). A counting operator
// new shows that evaluations allocate nothing once the text slots exist.
// GCC 12 sees the counting operator new below and then misjudges the standard containers' use
// of it (false -Wmismatched-new-delete and -Wstringop-overflow reports).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "base/errors.h"
#include "support/allocation_counter.h"
#include "support/goal.h"
#include "tests/support/bytecode.h"
#include "vm/evaluator.h"
#include "vm/variable_commands.h"
#include "vm/variable_store.h"

namespace {

using kestro::test::Code;
constexpr int kRepeat = 1000;

enum Var : uint16_t { R = 1000, A, B, C, X, Y, Z, S, T, ARR, I };

struct Statement {
  const char* name;
  Code target;
  uint8_t op;
  Code value;
  int type;
  const char* lua;
};

std::vector<Statement> statements() {
  return {
      {"integer", Code().var(R), 0,
       Code().var(A).var(B).num(3).op('*').op('+').var(C).num(2).op('/').op('-'), 1,
       "r = a + b * 3 - c // 2"},
      {"real", Code().var(X), 0, Code().var(Y).real(1.5).op('*').var(Z).real(2.0).op('/').op('+'),
       2, "x = y * 1.5 + z / 2.0"},
      {"text", Code().var(S), 0, Code().var(T).text("abc").op('+'), 3, "s = t .. \"abc\""},
      {"indexed", Code().var(R), 0,
       Code().open(ARR).var(I).close().open(ARR).var(I).num(1).op('+').close().op('+'), 1,
       "r = arr[i] + arr[i + 1]"},
      {"compound", Code().var(R), 1, Code().num(1), 1, "r = r + 1"},
      {"condition", Code().var(R), 0, Code().var(A).var(B).op('<').var(C).num(0).op('!').op('&'), 1,
       "r = (a < b and c ~= 0) and 1 or 0"},
  };
}

struct Machine {
  std::atomic<uint8_t> stop{0};
  kestro::ErrorReporter errors{stop};
  kestro::VariableStore store{errors};
  kestro::Evaluator ev{errors, store, stop};
  Machine() {
    store.create_slots(1100);
    for (uint16_t id : {R, A, B, C, I}) store.set_integer_variable(id, 0);
    store.store_number(A, 0, 12);
    store.store_number(B, 0, 34);
    store.store_number(C, 0, 56);
    store.store_number(I, 0, 3);
    for (uint16_t id : {X, Y, Z}) store.set_real_variable(id, 1.25);
    store.set_text_variable(S, "");
    store.set_text_variable(T, "some text");
    auto* arr = store.slot(ARR);
    arr->dimension_count = 1;
    arr->dimensions[0] = 16;
    store.set_integer_variable(ARR, 5);
  }
};

lua_State* make_lua() {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L,
                "r = 0 a = 12 b = 34 c = 56 i = 3 x = 1.25 y = 1.25 z = 1.25 s = '' "
                "t = 'some text' arr = {} for k = 0, 16 do arr[k] = 5 end");
  return L;
}

void BM_Kestro(benchmark::State& state, const Statement& st) {
  Machine m;
  const kestro::ArgumentExpression target{st.target.bytes(), 1};
  const kestro::ArgumentExpression value{st.value.bytes(), st.type};
  for (auto _ : state) {
    for (int k = 0; k < kRepeat; ++k) kestro::assign(m.ev, target, st.op, value);
    benchmark::ClobberMemory();
  }
  if (m.stop.load()) state.SkipWithError("the statement reported an error");
  state.SetItemsProcessed(state.iterations() * kRepeat);
}

void BM_Lua(benchmark::State& state, const Statement& st) {
  lua_State* L = make_lua();
  const std::string chunk =
      "return function() for _ = 1, " + std::to_string(kRepeat) + " do " + st.lua + " end end";
  if (luaL_dostring(L, chunk.c_str()) != LUA_OK) {
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    lua_call(L, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * kRepeat);
  lua_close(L);
}

// Allocations per statement once every text slot the statements use exists.
double allocations_per_statement() {
  Machine m;
  const auto list = statements();
  const auto run = [&](int times) {
    for (const Statement& st : list)
      for (int k = 0; k < times; ++k)
        kestro::assign(m.ev, {st.target.bytes(), 1}, st.op, {st.value.bytes(), st.type});
  };
  run(1);  // first use of the text slots
  const uint64_t before = kestro::bench::allocations_so_far();
  constexpr int kTimes = 10000;
  run(kTimes);
  return double(kestro::bench::allocations_so_far() - before) / double(kTimes * list.size());
}

class TimeCollector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;  // per statement
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        ns[r.benchmark_name()] = r.GetAdjustedCPUTime() / kRepeat;
  }
};

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<Statement> list = statements();
  for (const Statement& st : list) {
    benchmark::RegisterBenchmark((std::string("kestro/") + st.name).c_str(), BM_Kestro, st);
    benchmark::RegisterBenchmark((std::string("lua/") + st.name).c_str(), BM_Lua, st);
  }
  benchmark::Initialize(&argc, argv);
  TimeCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  const double allocations = allocations_per_statement();
  std::printf("allocations per statement after the first: %.4f\n", allocations);
  for (const Statement& st : list) {
    const auto ours = collector.ns.find(std::string("kestro/") + st.name);
    const auto lua = collector.ns.find(std::string("lua/") + st.name);
    if (ours == collector.ns.end() || lua == collector.ns.end()) continue;
    std::printf("%-10s kestro %.1f ns  lua %.1f ns per statement\n", st.name, ours->second,
                lua->second);
    kestro::bench::report_goal(std::string("evaluator_vs_lua_") + st.name,
                               ours->second / lua->second, 2.0);
  }
  kestro::bench::report_goal("evaluator_allocations_per_statement", allocations, 0.0);
  benchmark::Shutdown();
  return 0;
}
