// A replaced global operator new for the robustness tests: counts the
// allocations that are alive and, when armed, makes one of them (or every one
// from there on) throw std::bad_alloc (the nothrow forms return null).
#ifndef SONVEX_ALLOC_HOOK_H
#define SONVEX_ALLOC_HOOK_H

#include <cstddef>

namespace alloc_hook {

enum class Mode {
  Once,       // only the nth allocation fails
  FromThere,  // the nth and every later one fail: memory has run out
};

// Counts allocations from now on; the nth (1 = the next one) fails.
void Arm(long n, Mode mode = Mode::Once);
// Stops failing. Returns true when an allocation that throws failed since Arm.
bool Disarm();
// True when, since Arm, a nothrow allocation returned null: its caller copes
// without the memory (std::stable_sort sorts in place without its buffer).
bool NothrowFailed();
// Allocations made through operator new and not yet deleted.
long Live();
// Their bytes, and the most they came to since ResetPeak (or the start).
std::size_t LiveBytes();
std::size_t PeakBytes();
void ResetPeak();

// Calls action(size) once, at the nth allocation from now on (1 = the next
// one), before that allocation is served; it fails nothing. A test uses it to
// act at a known step of a load: the first allocation of LoadFile is its file
// buffer, which comes after the status query and before the read.
void CallAt(long n, void (*action)(std::size_t size));

}  // namespace alloc_hook

#endif
