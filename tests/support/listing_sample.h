#pragma once
// The small program that the disassembler's damage test and its fuzz target both damage.
#include <map>
#include <string>

namespace kestro::test {

// A small program with something of every kind the listing writes: declarations of each scope and
// type, labels in both files, blocks, loops, calls, a literal and a text parameter.
inline const std::map<std::string, std::string> kListingSample = {
    {"main.kts",
     "global int n = -3\n"
     "global real r[2, 2] = 0.25 attribute=2\n"
     "system text t = \"a\" + \"b\"\n"
     "*SYSTEM_START\n"
     "  if n > 0\n"
     "    r[1, n % 2] *= 1.5\n"
     "  elseif !n\n"
     "    t = t + str(n)\n"
     "  else\n"
     "    goto (t + \"y\")\n"
     "  endif\n"
     "  loop 3\n"
     "    call SUB int(n, , 2) text(t)\n"
     "  endloop\n"
     "  message_literal text=\"lit\"\n"
     "  layer path=t opacity=`n\n"},
    {"sub.kts",
     "file int k[3] = 7\n"
     "file text u = \"\xE6\x97\xA5\"\n"
     "*SUB\n"
     "  while k[0] < 10\n"
     "    k[0] += 1\n"
     "  endwhile\n"
     "  return int(k[1] * 2) text(\"\")\n"
     "*END\n"
     "*\xE6\x97\xA5\xE6\x9C\xAC\n"},
};

}  // namespace kestro::test
