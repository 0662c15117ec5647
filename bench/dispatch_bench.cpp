// Instruction dispatch against Lua 5.4 on the same straight-line statements, in the same run.
// A compiled script of assignments (integer, real and text arithmetic) runs through the whole
// road of an instruction: dispatch, the argument reader and the evaluator; the benchmark puts
// the instruction index back at the start and runs it again. Lua runs the same statements as one
// straight-line function over global variables. The GOAL line gives our time over Lua's per
// statement (goal: within 2x); a counting operator new shows that an instruction allocates
// nothing once the workspace and the evaluator's text slots exist.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "platform/platform.h"
#include "shell/engine.h"
#include "support/allocation_counter.h"
#include "support/goal.h"
#include "support/script_game.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/script_compiler.h"
#include "tools/sdk/script_writer.h"

namespace {

constexpr int kRounds = 50;  // the statement list is written this many times, straight-line

struct Statement {
  const char* kestro;
  const char* lua;
};

const Statement kStatements[] = {
    {"r = a + b * 3 - c / 2", "r = a + b * 3 - c // 2"},
    {"x = y * 1.5 + z / 2.0", "x = y * 1.5 + z / 2.0"},
    {"s = t + \"abc\"", "s = t .. \"abc\""},
    {"n += 1", "n = n + 1"},
    {"x += 0.25", "x = x + 0.25"},
    {"r = (a < b) && (c != 0)", "r = (a < b and c ~= 0) and 1 or 0"},
};
constexpr int kPerRound = int(std::size(kStatements));
constexpr int kInstructions = kRounds * kPerRound;

// A game folder with the compiled statements, made in a fresh temporary folder.
class GameFolder {
 public:
  GameFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("kestro-dispatch-bench-" + std::to_string(::getpid()));
    std::string source =
        "global int r = 0\nglobal int a = 12\nglobal int b = 34\nglobal int c = 56\n"
        "global int n = 0\nglobal real x = 1.25\nglobal real y = 1.25\nglobal real z = 1.25\n"
        "global text s = \"\"\nglobal text t = \"some text\"\n*SYSTEM_START\n";
    for (int k = 0; k < kRounds; ++k)
      for (const Statement& st : kStatements) source += std::string("  ") + st.kestro + "\n";
    kestro::bench::write_script_game(path_, source);
  }
  ~GameFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

struct Machine {
  GameFolder game;
  std::unique_ptr<kestro::Engine> engine;
  kestro::CurrentTask task;
  int32_t start = 0;

  Machine() {
    kestro::EngineOptions o;
    o.game_dir = game.path();
    o.args = {"kestro", game.path()};
    kestro::platform::HeadlessOptions h;
    h.quiet_boxes = true;
    engine =
        std::make_unique<kestro::Engine>(std::move(o), kestro::platform::make_headless_platform(h));
    if (!engine->acquire_instance() || !engine->startup() ||
        engine->script.load_script_file(0) != 1)
      throw std::runtime_error("the benchmark game did not start");
    const int32_t label = engine->script.find_label("SYSTEM_START");
    task.file = engine->script.labels[size_t(label)].file;
    start = engine->script.labels[size_t(label)].instruction;
  }
  ~Machine() { engine->shutdown(); }

  // One pass over the straight-line statements; false after an error.
  bool run() {
    task.instruction = start;
    for (int k = 0; k < kInstructions; ++k)
      if (engine->dispatch.dispatch_one(task) != 0) return false;
    return !engine->state.stop.load();
  }
};

void BM_Kestro(benchmark::State& state, Machine* m) {
  for (auto _ : state) {
    if (!m->run()) {
      state.SkipWithError("a statement reported an error");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kInstructions);
}

// The same assignments evaluated directly, without dispatch or the argument reader: the floor
// that the dispatch overhead is measured against.
void BM_EvaluationOnly(benchmark::State& state, Machine* m) {
  struct Assignment {
    kestro::ArgumentExpression target, value;
    uint8_t op;
  };
  std::vector<Assignment> list;
  const kestro::ScriptFile& f = *m->engine->script.script_file(m->task.file);
  for (int k = 0; k < kInstructions; ++k) {
    const uint32_t i = uint32_t(m->start + k);
    const kestro::ArgumentRecord t = f.argument(i, 0), v = f.argument(i, 1);
    list.push_back({{f.expression(t), t.type_word & 0xff},
                    {f.expression(v), v.type_word & 0xff},
                    t.operator_byte});
  }
  for (auto _ : state) {
    for (const Assignment& a : list) kestro::assign(m->engine->evaluator, a.target, a.op, a.value);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kInstructions);
}

void BM_Lua(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_dostring(L,
                "r = 0 a = 12 b = 34 c = 56 n = 0 x = 1.25 y = 1.25 z = 1.25 s = '' "
                "t = 'some text'");
  std::string chunk = "return function()\n";
  for (int k = 0; k < kRounds; ++k)
    for (const Statement& st : kStatements) chunk += std::string(st.lua) + "\n";
  chunk += "end";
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
  state.SetItemsProcessed(state.iterations() * kInstructions);
  lua_close(L);
}

class TimeCollector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;  // per statement
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        ns[r.benchmark_name()] = r.GetAdjustedCPUTime() / kInstructions;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Machine machine;
  benchmark::RegisterBenchmark("kestro/straight_line", BM_Kestro, &machine);
  benchmark::RegisterBenchmark("evaluation_only/straight_line", BM_EvaluationOnly, &machine);
  benchmark::RegisterBenchmark("lua/straight_line", BM_Lua);
  benchmark::Initialize(&argc, argv);
  TimeCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  // Allocations per instruction once the workspace and text slots have been used.
  machine.run();
  const uint64_t before = kestro::bench::allocations_so_far();
  constexpr int kPasses = 200;
  for (int k = 0; k < kPasses; ++k) machine.run();
  const double allocations = double(kestro::bench::allocations_so_far() - before) /
                             double(kPasses) / double(kInstructions);
  std::printf("allocations per instruction after the first pass: %.4f\n", allocations);

  const auto ours = collector.ns.find("kestro/straight_line");
  const auto lua = collector.ns.find("lua/straight_line");
  if (ours != collector.ns.end() && lua != collector.ns.end()) {
    const auto floor = collector.ns.find("evaluation_only/straight_line");
    std::printf("kestro %.1f ns  lua %.1f ns per statement\n", ours->second, lua->second);
    if (floor != collector.ns.end())
      std::printf("of which evaluation alone %.1f ns (%.2fx lua); dispatch and reading %.1f ns\n",
                  floor->second, floor->second / lua->second, ours->second - floor->second);
    kestro::bench::report_goal("dispatch_vs_lua", ours->second / lua->second, 2.0);
  }
  kestro::bench::report_goal("dispatch_allocations_per_instruction", allocations, 0.0);
  benchmark::Shutdown();
  return 0;
}
