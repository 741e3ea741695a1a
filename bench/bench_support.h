// What the benchmarks share: the module built beside the program, loaded into a
// fresh stand-in host, and configuration files of a given size.
#ifndef KIVCAM_BENCH_BENCH_SUPPORT_H
#define KIVCAM_BENCH_BENCH_SUPPORT_H

#include <string>

#include "host/module/hosted_module.h"

namespace kivbench {

// The name of entry i of a generated table. Names differ within their first
// bytes, as hand-written names ("Red Car", "Blue") do; with sharedPrefix they
// all start with the same 16 bytes, as generated names often do.
std::string entryName(int i, bool sharedPrefix = false);

// A configuration file of count entries named entryName(0..count-1).
std::string configOf(int count, bool sharedPrefix = false);

// $KIVCAM_MODULE, or the module built beside the program.
std::string modulePath();

// Loads $KIVCAM_MODULE or the module beside the program into hosted; aborts
// with a message when it cannot.
void loadModule(kivhost::HostedModule& hosted);

}  // namespace kivbench

#endif  // KIVCAM_BENCH_BENCH_SUPPORT_H
