#pragma once
#include <string>
#include <vector>

namespace kestro::host {

// The machine's facts for the environment report, gathered by the shell.
struct EnvironmentFacts {
  int os_code = 0;
  std::string cpu_name;
  bool mmx = false, sse = false, sse2 = false;
  int cores = 1, cores_used = 1;
  int directx_version = 0;  // none on this system
  unsigned memory_total_mb = 0, memory_available_mb = 0;
  int screen_width = 0, screen_height = 0, screen_bits = 32, screen_hz = 60;
  bool admin = false;
  struct Device {
    std::string name, detail, state, extra;
  };
  std::vector<Device> displays;
  struct Sound {
    std::string name;
    int channels = 2;
    std::string formats;
  };
  std::vector<Sound> sound_outputs, sound_inputs;
  struct Mode {
    int width, height, bits, hz;
  };
  std::vector<Mode> display_modes;
};

// The report's lines (UTF-8), in the engine's order and wording.
std::vector<std::string> environment_report(const EnvironmentFacts& facts);

// What this machine says about itself: the processor's name from /proc/cpuinfo, the memory from
// sysinfo, administrator as "runs as root". The display and sound facts come from the caller.
void gather_machine_facts(EnvironmentFacts& facts);

}  // namespace kestro::host
