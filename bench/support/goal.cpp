/*
 * Prints one verdict line per goal; both comparisons include the bound, so 0 against a bound of 0
 * passes.
 */
#include "support/goal.h"

#include <cstdio>

namespace kestro::bench {

void report_goal(const std::string& name, double ratio, double bound, bool higher_is_better) {
  const bool pass = higher_is_better ? ratio >= bound : ratio <= bound;
  std::printf("GOAL %s ratio=%.3f target=%s%.3f %s\n", name.c_str(), ratio,
              higher_is_better ? ">=" : "<=", bound, pass ? "PASS" : "FAIL");
  std::fflush(stdout);
}

}  // namespace kestro::bench
