#pragma once
#include <string>

namespace kestro::bench {

// Prints "GOAL <name> ratio=<measured> target=<bound> PASS|FAIL". A goal passes when the
// measured ratio is at most the bound (ratios are "ours / baseline": lower is better); use
// `higher_is_better` for throughput ratios that must reach the bound.
void report_goal(const std::string& name, double ratio, double bound,
                 bool higher_is_better = false);

}  // namespace kestro::bench
