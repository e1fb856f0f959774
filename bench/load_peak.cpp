// The heap one load takes at its peak, counted by a replaced operator new:
// what the load allocated beyond what was alive when it began, at the most.
// heaptrack's peak counts the whole process, its start-up too; this counts
// the load alone. scripts/bench.sh prints both.
//
//   sonvex_load_peak FILE    prints the load's own peak in bytes
#include <cstdio>

#include "Lrcmanager.h"
#include "alloc_hook.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sonvex_load_peak FILE\n");
    return 2;
  }
  LrcManager store;
  const std::size_t before = alloc_hook::LiveBytes();
  alloc_hook::ResetPeak();
  if (store.LoadFile(argv[1]) != 1) return 1;
  std::printf("%zu\n", alloc_hook::PeakBytes() - before);
  return 0;
}
