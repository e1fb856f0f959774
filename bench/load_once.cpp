// A host that loads one file and does nothing else, for heaptrack: its peak
// is the load's, with no more of a process's start-up than a host of its own
// would have (the C++ runtime's), where the benchmark's binary also starts
// libavformat and Google Benchmark.
//
//   sonvex_load_once FILE    exits 0 when the load succeeds
#include <cstdio>

#include "Lrcmanager.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sonvex_load_once FILE\n");
    return 2;
  }
  LrcManager store;
  return store.LoadFile(argv[1]) == 1 ? 0 : 1;
}
