/*
 * Turns a struct of machine facts into the text lines of a report, and fills the part of that
 * struct that Linux itself can answer. A caller runs gather_machine_facts first, since
 * environment_report only formats what the struct holds and looks nothing up. Facts that cannot be
 * read keep the values they had before.
 */
#include "host/environment_report.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace kestro::host {

namespace {
template <typename... A>
std::string line(const char* format, A... a) {
  // snprintf stops at the buffer's end, so a line with long device names is cut to 511 bytes.
  char buf[512];
  std::snprintf(buf, sizeof buf, format, a...);
  return buf;
}
}  // namespace

std::vector<std::string> environment_report(const EnvironmentFacts& f) {
  std::vector<std::string> out;
  out.push_back(line("OS_VER = %d", f.os_code));
  out.push_back(line("CPU_NAME = %s", f.cpu_name.c_str()));
  out.push_back(line("CPU_MMX = %d", int(f.mmx)));
  out.push_back(line("CPU_SSE = %d", int(f.sse)));
  out.push_back(line("CPU_SSE2 = %d", int(f.sse2)));
  out.push_back(line("CPU_CORENUM = %d", f.cores));
  out.push_back(line("CPU_COREUSE = %d", f.cores_used));
  out.push_back(line("DirectX_VER = %d", f.directx_version));
  out.push_back(line("MEM_TOTAL = %u MB", f.memory_total_mb));
  out.push_back(line("MEM_AVAIL = %u MB", f.memory_available_mb));
  out.push_back(line("SCREEN = %d x %d x %d bit (%dHz)", f.screen_width, f.screen_height,
                     f.screen_bits, f.screen_hz));
  out.push_back(line("ADMIN = %d", int(f.admin)));
  out.push_back("VIDEO");
  for (const auto& d : f.displays)
    out.push_back(line("▼ Name: %s [%s] %s%s", d.name.c_str(), d.detail.c_str(), d.state.c_str(),
                       d.extra.c_str()));
  auto sounds = [&](const char* title, const std::vector<EnvironmentFacts::Sound>& list) {
    out.push_back(title);
    for (const auto& s : list)
      out.push_back(line("▼ Name: %s, %d, %s, %s", s.name.c_str(), s.channels,
                         s.channels == 1 ? "Mono" : "Stereo", s.formats.c_str()));
  };
  sounds("SOUND[OUTPUT]", f.sound_outputs);
  sounds("SOUND[INPUT]", f.sound_inputs);
  out.push_back("DISPLAYMODE");
  // Counts printed modes only, so the bracketed numbers stay consecutive when a mode is skipped.
  int n = 0;
  for (const auto& m : f.display_modes) {
    if (m.bits <= 8 || n >= 10000) continue;
    out.push_back(line("[%3d]%4dx%4d %2d bit (%d Hz)", n++, m.width, m.height, m.bits, m.hz));
  }
  return out;
}

void gather_machine_facts(EnvironmentFacts& f) {
  std::ifstream cpu("/proc/cpuinfo");
  std::string l;
  while (std::getline(cpu, l)) {
    // The field repeats for each logical processor; the empty check keeps the first, or a name the
    // caller already set.
    if (l.rfind("model name", 0) == 0 && f.cpu_name.empty()) {
      const size_t colon = l.find(':');
      if (colon != std::string::npos) f.cpu_name = l.substr(colon + 2);
    }
  }
  struct sysinfo si {};
  if (sysinfo(&si) == 0) {
    // Sizes come in units of mem_unit bytes, multiplied in 64 bits before the shift: 2097152 units
    // of 4096 bytes give 8192 MB.
    f.memory_total_mb = unsigned(uint64_t(si.totalram) * si.mem_unit >> 20);
    f.memory_available_mb = unsigned(uint64_t(si.freeram + si.bufferram) * si.mem_unit >> 20);
  }
  f.admin = geteuid() == 0;
}

}  // namespace kestro::host
