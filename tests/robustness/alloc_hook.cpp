/*
 * Replaces the global operator new and delete, so that a test can fail a chosen allocation, run a
 * callback at one, and measure the memory in use. The forms of new pass through Allocate, which
 * runs a pending callback, decides on failure, then takes the block and counts it; the forms of
 * delete pass through Release, which undoes the count. The functions in alloc_hook set and read
 * the atomics that both sides share. Release finds the start of a block from its alignment, so a
 * block must be deleted with the alignment it was allocated with.
 */
#include "alloc_hook.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Atomic because a hostile-path test loads on a second thread, so that a
// load that hangs cannot hang the test.
std::atomic<bool> armed{false};
std::atomic<bool> fired{false};         // a throwing allocation failed
std::atomic<bool> firedNothrow{false};  // a nothrow one returned null
std::atomic<long> failAt{0};
std::atomic<long> counted{0};
std::atomic<alloc_hook::Mode> mode{alloc_hook::Mode::Once};
std::atomic<long> live{0};
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

// Each block carries its size in a header before it, as wide as its alignment.
std::size_t HeaderFor(std::size_t alignment) {
  return alignment < alignof(std::max_align_t) ? alignof(std::max_align_t) : alignment;
}

void Count(std::size_t size) {
  const std::size_t now = liveBytes += size;
  // When another thread changes the peak first, the exchange reloads it and the loop compares
  // again: with now 300, a peak raised from 200 to 250 is retried, one raised to 400 ends the
  // loop.
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

std::atomic<long> actionAt{0};
std::atomic<long> actionCounted{0};
std::atomic<void (*)(std::size_t)> action{nullptr};

void RunAction(std::size_t size) {
  void (*const run)(std::size_t) = action.load();
  // Allocations are counted only while an action is set, so after CallAt(1, run) the next one
  // brings the count from 0 to 1 and matches.
  if (run == nullptr || ++actionCounted != actionAt.load()) return;
  action = nullptr;  // once; the action may allocate itself
  run(size);
}

bool ShouldFail(bool throwing) {
  if (!armed.load()) return false;
  // Throwing and nothrow allocations share this count, which starts at 1 after Arm. With failAt 3,
  // Once fails the third only, FromThere the third, the fourth and so on.
  const long n = ++counted;
  const bool fail = mode.load() == alloc_hook::Mode::Once ? n == failAt.load() : n >= failAt.load();
  if (fail) (throwing ? fired : firedNothrow) = true;
  return fail;
}

void* Allocate(std::size_t size, std::size_t alignment, bool throwing = false) {
  // Runs before the failure check, so allocations made by the action take their numbers in the
  // armed count ahead of this one.
  RunAction(size);
  if (ShouldFail(throwing)) return nullptr;
  if (size == 0) size = 1;
  const std::size_t header = HeaderFor(alignment);
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(header + size);
  } else {
    // aligned_alloc wants a size that is a multiple of the alignment.
    block = std::aligned_alloc(alignment, (header + size + alignment - 1) / alignment * alignment);
  }
  // A failed allocation leaves before the counters change, so they cover only blocks handed out.
  if (block == nullptr) return nullptr;
  ++live;
  Count(size);
  char* const user = static_cast<char*>(block) + header;
  std::memcpy(user - sizeof(std::size_t), &size, sizeof size);
  return user;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* block = Allocate(size, alignment, true);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void Release(void* block, std::size_t alignment = alignof(std::max_align_t)) noexcept {
  if (block == nullptr) return;
  char* const user = static_cast<char*>(block);
  std::size_t size = 0;
  std::memcpy(&size, user - sizeof(std::size_t), sizeof size);
  --live;
  liveBytes -= size;
  // The header's width is not stored but worked out again from the alignment; a different one
  // would hand free a wrong address.
  std::free(user - HeaderFor(alignment));
}

}  // namespace

namespace alloc_hook {

void Arm(long n, Mode failMode) {
  counted = 0;
  failAt = n;
  mode = failMode;
  fired = false;
  firedNothrow = false;
  // Set last: starting disarmed, an allocation on another thread is not counted until the new
  // settings are in place.
  armed = true;
}

bool Disarm() {
  // Both failure flags stay as they are until the next Arm, so NothrowFailed can still be asked
  // afterwards.
  armed = false;
  return fired.load();
}

bool NothrowFailed() { return firedNothrow.load(); }

long Live() { return live.load(); }
std::size_t LiveBytes() { return liveBytes.load(); }
std::size_t PeakBytes() { return peakBytes.load(); }
// The peak restarts from the bytes alive now, not from zero, so PeakBytes less the LiveBytes read
// at this point is the growth since.
void ResetPeak() { peakBytes = liveBytes.load(); }

void CallAt(long n, void (*run)(std::size_t size)) {
  actionCounted = 0;
  actionAt = n;
  // Stored last, because a non-null action is what starts RunAction counting.
  action = run;
}

}  // namespace alloc_hook

constexpr std::size_t kPlain = alignof(std::max_align_t);

void* operator new(std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
// The size passed in is ignored, as Release reads it from the header.
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::size_t, std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
