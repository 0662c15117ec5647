// The scheduler: one pass over 100 waiting and 10 running tasks, and calls and returns of a
// recursive routine against Lua 5.4 in the same run. The GOAL line gives our time per call and
// return over Lua's (goal: within 3x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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
#include "support/goal.h"
#include "support/script_game.h"
#include "tools/sdk/ktbin_writer.h"
#include "tools/sdk/script_compiler.h"
#include "tools/sdk/script_writer.h"

namespace {

// The limit of 20 is also written out in kRecursion and in the Lua source. The three must change
// together, or the time per call comes out wrong.
constexpr int kDepth = 20;  // calls (and returns) per pass of the recursive routine

// A started headless engine over one compiled script, in a fresh temporary folder.
class Machine {
 public:
  Machine(const std::string& name, const std::string& source) {
    // The name keeps the two machines of this program apart, the process id keeps simultaneous
    // runs apart.
    path_ = std::filesystem::temp_directory_path() /
            ("kestro-" + name + "-bench-" + std::to_string(::getpid()));
    kestro::bench::write_script_game(path_, source);
    kestro::EngineOptions o;
    o.game_dir = path_.string();
    o.args = {"kestro", path_.string()};
    kestro::platform::HeadlessOptions h;
    h.quiet_boxes = true;
    engine =
        std::make_unique<kestro::Engine>(std::move(o), kestro::platform::make_headless_platform(h));
    // startup() is tried only once the instance has been acquired.
    if (!engine->acquire_instance() || !engine->startup())
      throw std::runtime_error("the benchmark game did not start");
  }
  ~Machine() {
    // The engine shuts down before its game folder goes. The error_code overload keeps a failed
    // removal from throwing out of the destructor.
    engine->shutdown();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // One scheduler pass, as the frame makes it.
  bool pass() {
    ++engine->state.pass_counter;
    engine->tasks.run_tasks(engine->tasks.root());
    // False once a stop has been requested, which the benchmarks report as an error.
    return !engine->state.stop.load();
  }
  std::unique_ptr<kestro::Engine> engine;

 private:
  std::filesystem::path path_;
};

// The ten RUNNING tasks wait one frame and loop, so they have script to run pass after pass, while
// the WAITING ones sit in a wait far longer than the benchmark. Two billion still fits a signed
// 32-bit integer.
std::string tasks_source() {
  std::string s = "*SYSTEM_START\n";
  for (int i = 0; i < 100; ++i)
    s += "  task_start task=\"W" + std::to_string(i) +
         "\" label=\"WAITING\" z=" + std::to_string(i + 1) + "\n";
  for (int i = 0; i < 10; ++i)
    s += "  task_start task=\"R" + std::to_string(i) +
         "\" label=\"RUNNING\" z=" + std::to_string(i + 1) + "\n";
  s += "  wait frames=2000000000\n*WAITING\n  wait frames=2000000000\n"
       "*RUNNING\n  wait frames=1\n  goto RUNNING\n";
  return s;
}

void BM_Pass(benchmark::State& state, Machine* m) {
  for (auto _ : state)
    if (!m->pass()) {
      state.SkipWithError("a task reported an error");
      return;
    }
  state.SetItemsProcessed(state.iterations());
}

// One pass sets n to 0 and calls DOWN, which raises n to 1 and calls itself until n is 20: 20
// calls deep, then 20 returns. The one-frame wait ends the pass, and the goto starts the next
// round.
const char* kRecursion =
    "global int n = 0\n"
    "*SYSTEM_START\n"
    "  n = 0\n"
    "  call DOWN\n"
    "  wait frames=1\n"
    "  goto SYSTEM_START\n"
    "*DOWN\n"
    "  n += 1\n"
    "  if n < 20\n"
    "    call DOWN\n"
    "  endif\n"
    "  return\n";

void BM_KestroCalls(benchmark::State& state, Machine* m) {
  for (auto _ : state)
    if (!m->pass()) {
      state.SkipWithError("the routine reported an error");
      return;
    }
  // An item is one call with its return, 20 to a pass.
  state.SetItemsProcessed(state.iterations() * kDepth);
}

void BM_LuaCalls(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // down() is called as a statement and not as "return down()", which Lua would turn into a tail
  // call that reuses the frame. The recursion therefore really goes 20 frames deep, like the
  // script's.
  luaL_dostring(L,
                "n = 0\n"
                "function down() n = n + 1 if n < 20 then down() end return end\n"
                "function pass() n = 0 down() end\n");
  lua_getglobal(L, "pass");
  // luaL_ref pops the function and returns an integer key, so the loop fetches it without looking
  // up a global by name.
  const int fn = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, fn);
    // Takes no arguments and leaves no results, so the Lua stack is as high after an iteration as
    // before it.
    lua_call(L, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * kDepth);
  lua_close(L);
}

class TimeCollector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        ns[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks keep plain pointers to both machines, which therefore live in main until the
  // runs are over.
  Machine tasks("scheduler", tasks_source());
  tasks.pass();  // the SYSTEM task starts the others
  Machine calls("calls", kRecursion);
  benchmark::RegisterBenchmark("kestro/pass_100_waiting_10_running", BM_Pass, &tasks);
  benchmark::RegisterBenchmark("kestro/recursive_calls", BM_KestroCalls, &calls);
  benchmark::RegisterBenchmark("lua/recursive_calls", BM_LuaCalls);
  benchmark::Initialize(&argc, argv);
  TimeCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const auto k = collector.ns.find("kestro/recursive_calls");
  const auto l = collector.ns.find("lua/recursive_calls");
  if (k != collector.ns.end() && l != collector.ns.end() && l->second > 0) {
    // A pass of 2000 ns prints as 100 ns. The ratio below can use whole passes, since both sides
    // make 20 calls. Our figure includes the scheduler pass around them.
    std::printf("call and return: %.1f ns, Lua %.1f ns\n", k->second / kDepth, l->second / kDepth);
    kestro::bench::report_goal("scheduler.calls_vs_lua", k->second / l->second, 3.0);
  }
  return 0;
}
