// A table of one entry per key in ascending key order, held in one sorted
// array: keys come in order almost always, and an append costs no node and no
// search. A key that comes out of order is kept aside until Settle puts every
// entry in its place, so that a file in reverse order still loads in
// O(n log n). Readers only ever see a settled table.
#ifndef SONVEX_SORTEDTABLE_H
#define SONVEX_SORTEDTABLE_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

// Less orders the keys; it may hold state (such as where the bytes of a key lie).
template <typename Key, typename Value, typename Less = std::less<Key>>
class SortedTable {
 public:
  using value_type = std::pair<Key, Value>;
  using const_iterator = typename std::vector<value_type>::const_iterator;
  using iterator = const_iterator;  // read-only, also for range-for and test printers

  SortedTable() = default;
  explicit SortedTable(Less less) : less_(std::move(less)) {}
  SortedTable(std::initializer_list<value_type> entries) {
    for (const value_type& entry : entries) Store(entry.first, entry.second);
    Settle();
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const value_type& front() const { return entries_.front(); }
  const value_type& back() const { return entries_.back(); }
  const value_type& operator[](std::size_t i) const { return entries_[i]; }
  std::size_t capacity() const { return entries_.capacity(); }

  // The entry of key, or end(). K is anything Less compares with a Key.
  template <typename K>
  const_iterator find(const K& key) const {
    const auto at = std::lower_bound(
        entries_.begin(), entries_.end(), key,
        [this](const value_type& entry, const K& k) { return less_(entry.first, k); });
    return at != entries_.end() && !less_(key, at->first) ? at : entries_.end();
  }
  bool contains(const Key& key) const { return find(key) != entries_.end(); }
  // The value of key; throws std::out_of_range when it is absent, as std::map::at does.
  const Value& at(const Key& key) const {
    const auto entry = find(key);
    if (entry == entries_.end()) throw std::out_of_range("SortedTable::at");
    return entry->second;
  }
  // The first entry whose key is greater than key, or end().
  const_iterator upper_bound(const Key& key) const {
    return std::upper_bound(
        entries_.begin(), entries_.end(), key,
        [this](const Key& k, const value_type& entry) { return less_(k, entry.first); });
  }

  // What a table tells of an entry whose value a later one replaced: nothing.
  struct ForgetReplaced {
    void operator()(const value_type&, const Value&) const noexcept {}
  };

  // Stores value under key: a key already present has its value replaced.
  // replaced(entry, value) hears of each entry replaced, with the value that
  // replaced it: at once, or for a key stored out of order, when the table
  // settles; the entries of one key in the order they were stored.
  template <typename V, typename Replaced = ForgetReplaced>
  void Store(const Key& key, V&& value, Replaced&& replaced = {}) {
    if (unsettled_ == 0) {
      if (entries_.empty() || less_(entries_.back().first, key)) {
        entries_.emplace_back(key, std::forward<V>(value));
        return;
      }
      if (!less_(key, entries_.back().first)) {
        replaced(entries_.back(), value);
        entries_.back().second = std::forward<V>(value);
        return;
      }
    }
    entries_.emplace_back(key, std::forward<V>(value));
    ++unsettled_;
  }

  // Stores an entry whose key comes after every key stored, while nothing
  // waits to settle and the array has room: the usual entry, a plain append.
  // False, storing nothing, for any other; Store takes those. Always
  // inline: a call costs about as much as the append.
  [[gnu::always_inline]] bool TryAppend(const Key& key, const Value& value) {
    if (unsettled_ != 0 || entries_.size() == entries_.capacity()) return false;
    if (!entries_.empty() && !less_(entries_.back().first, key)) return false;
    entries_.emplace_back(key, value);
    return true;
  }

  // The entries stored out of order, which Settle puts in their places.
  std::size_t unsettled() const { return unsettled_; }

  // Puts the entries stored out of order in their places; of several entries
  // under one key the one stored last stays, and replaced (which must not
  // throw) hears of the others. True when any entry moved.
  template <typename Replaced = ForgetReplaced>
  bool Settle(Replaced&& replaced = {}) noexcept {
    if (unsettled_ == 0) return false;
    const auto byKey = [this](const value_type& a, const value_type& b) {
      return less_(a.first, b.first);
    };
    if (unsettled() <= kMovesInPlace / entries_.size()) {
      SortInPlace(byKey);
    } else if constexpr (requires(const Less& less, const Key& key) { less.Prefix(key); }) {
      if (SortByPrefix(replaced)) return true;
      std::stable_sort(entries_.begin(), entries_.end(), byKey);
    } else if constexpr (std::is_same_v<Key, std::int32_t> &&
                         std::is_same_v<Less, std::less<Key>>) {
      if (!SortByDigits()) std::stable_sort(entries_.begin(), entries_.end(), byKey);
    } else {
      // Stable, so that entries of one key keep the order in which they came.
      // Without memory for a buffer the sort works in place; it does not throw.
      std::stable_sort(entries_.begin(), entries_.end(), byKey);
    }
    KeepLastOfEachKey([&](std::size_t i) { return !byKey(entries_[i], entries_[i + 1]); },
                      replaced);
    return true;
  }

  // Few entries out of order, as a file's ID tags or the times of a song's
  // repeated lines, are sorted in place: each is moved back past the greater
  // keys before it, so that entries of one key keep their order. At most
  // kMovesInPlace moves, with no buffer to allocate and no pass over every
  // digit or byte of every key.
  static constexpr std::size_t kMovesInPlace = 4096;
  template <typename ByKey>
  void SortInPlace(ByKey byKey) noexcept {
    for (std::size_t i = entries_.size() - unsettled_; i < entries_.size(); ++i) {
      value_type entry = std::move(entries_[i]);
      std::size_t at = i;
      for (; at > 0 && byKey(entry, entries_[at - 1]); --at) {
        entries_[at] = std::move(entries_[at - 1]);
      }
      entries_[at] = std::move(entry);
    }
  }

  // Of the sorted entries, the last of each key stays: sameKey(i) says
  // whether entry i has the key of entry i + 1; replaced hears of the others.
  template <typename SameKey, typename Replaced>
  void KeepLastOfEachKey(SameKey sameKey, Replaced& replaced) noexcept {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (i + 1 < entries_.size() && sameKey(i)) {
        replaced(entries_[i], entries_[i + 1].second);  // a later one wins
        continue;
      }
      if (kept != i) entries_[kept] = std::move(entries_[i]);
      ++kept;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
    unsettled_ = 0;
  }

  // Sorts the entries by key, and entries of one key in the order in which
  // they came, through the 8 bytes of each key that order it first (Less's
  // Prefix): slots of (prefix, index) are sorted in place by the prefix's
  // bytes, highest first, and the keys themselves are compared only where
  // those are equal; then each entry is fetched once into its place, and the
  // last of each key stays. 12 bytes an entry while it sorts, and a buffer of
  // 192 KiB if there is room for it; false, leaving the entries as they were,
  // without the 12 bytes.
  template <typename Replaced>
  bool SortByPrefix(Replaced& replaced) noexcept {
    const std::size_t count = entries_.size();
    if (count > kSamePrefixAsNext) return false;
    const std::unique_ptr<PrefixSlot[]> slots(new (std::nothrow) PrefixSlot[count]);
    if (!slots) return false;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t prefix = less_.Prefix(entries_[i].first);
      slots[i] =
          PrefixSlot{{static_cast<std::uint32_t>(prefix >> 32), static_cast<std::uint32_t>(prefix)},
                     static_cast<std::uint32_t>(i)};
    }
    // A small buffer sorts the buckets that fit it by the rest of their bytes,
    // lowest first; without it they are sorted in place to the end.
    const std::size_t bufferSlots = std::min(count, kBufferSlots);
    const std::unique_ptr<PrefixSlot[]> buffer(new (std::nothrow) PrefixSlot[bufferSlots]);
    SortSlots(slots.get(), slots.get() + count, 0, {buffer.get(), buffer ? bufferSlots : 0});
    // Which entries share their prefix with the next one is kept in the index,
    // for the prefixes' room then holds the keys.
    for (std::size_t i = 0; i + 1 < count; ++i) {
      if (PrefixOf(slots[i]) == PrefixOf(slots[i + 1])) slots[i].index |= kSamePrefixAsNext;
    }
    GatherBySlots(slots.get());
    KeepLastOfEachKey(
        [&](std::size_t i) {
          return (slots[i].index & kSamePrefixAsNext) != 0 &&
                 !less_(entries_[i].first, entries_[i + 1].first);
        },
        replaced);
    return true;
  }

  // An entry's place in the sort: the prefix of its key (high word first),
  // then, once sorted, the key itself; and where the entry lies.
  struct PrefixSlot {
    std::array<std::uint32_t, 2> words;
    std::uint32_t index;
  };
  static constexpr std::uint32_t kSamePrefixAsNext = std::uint32_t{1} << 31;
  // 192 KiB: the buckets sorted through it stay in the cache.
  static constexpr std::size_t kBufferSlots = std::size_t{1} << 14;

  static std::uint64_t PrefixOf(const PrefixSlot& slot) {
    return std::uint64_t{slot.words[0]} << 32 | slot.words[1];
  }
  static std::uint32_t PrefixByte(const PrefixSlot& slot, std::size_t byte) {
    return (slot.words[byte / 4] >> (8 * (3 - byte % 4))) & 0xFFu;
  }

  // Slots in the order of their prefixes, then of their keys, then of their
  // indexes (so that entries of one key keep the order in which they came):
  // by the byte of the prefix at depth, each in its bucket in place, then by
  // the next; a few slots, or slots of one prefix, by comparison.
  void SortSlots(PrefixSlot* begin, PrefixSlot* end, std::size_t depth,
                 std::span<PrefixSlot> buffer) const noexcept {
    constexpr std::ptrdiff_t kFewSlots = 16;
    while (depth < 8 && end - begin > kFewSlots) {
      if (static_cast<std::size_t>(end - begin) <= buffer.size()) {
        SortSlotsThroughBuffer(begin, end, depth, buffer.data());
        return;
      }
      std::array<std::size_t, 256> sizes{};
      for (const PrefixSlot* slot = begin; slot != end; ++slot) ++sizes[PrefixByte(*slot, depth)];
      if (sizes[PrefixByte(*begin, depth)] == static_cast<std::size_t>(end - begin)) {
        ++depth;  // one byte for all: the next one orders them
        continue;
      }
      std::array<PrefixSlot*, 256> next{};
      std::array<PrefixSlot*, 256> stop{};
      PrefixSlot* at = begin;
      for (std::size_t b = 0; b < 256; ++b) {
        next[b] = at;
        at += sizes[b];
        stop[b] = at;
      }
      // Each slot is swapped straight into its bucket.
      for (std::size_t b = 0; b < 256; ++b) {
        while (next[b] != stop[b]) {
          const std::uint32_t byte = PrefixByte(*next[b], depth);
          if (byte == b) {
            ++next[b];
          } else {
            std::swap(*next[b], *next[byte]++);
          }
        }
      }
      PrefixSlot* bucket = begin;
      for (std::size_t b = 0; b < 256; ++b) {
        if (sizes[b] > 1) SortSlots(bucket, bucket + sizes[b], depth + 1, buffer);
        bucket += sizes[b];
      }
      return;
    }
    std::sort(begin, end,
              [this](const PrefixSlot& a, const PrefixSlot& b) { return SlotLess(a, b); });
  }

  bool SlotLess(const PrefixSlot& a, const PrefixSlot& b) const {
    if (PrefixOf(a) != PrefixOf(b)) return PrefixOf(a) < PrefixOf(b);
    const Key& keyA = entries_[a.index].first;
    const Key& keyB = entries_[b.index].first;
    if (less_(keyA, keyB)) return true;
    if (less_(keyB, keyA)) return false;
    return a.index < b.index;
  }

  // Slots that fit the buffer, alike in the bytes before depth: sorted by each
  // byte from the last to depth, a byte all share skipped, each pass keeping
  // the order of the one before; then slots of one prefix by comparison.
  void SortSlotsThroughBuffer(PrefixSlot* begin, PrefixSlot* end, std::size_t depth,
                              PrefixSlot* buffer) const noexcept {
    const auto count = static_cast<std::size_t>(end - begin);
    std::array<std::array<std::uint32_t, 256>, 8> sizes{};
    for (const PrefixSlot* slot = begin; slot != end; ++slot) {
      for (std::size_t byte = depth; byte < 8; ++byte) ++sizes[byte][PrefixByte(*slot, byte)];
    }
    PrefixSlot* from = begin;
    PrefixSlot* to = buffer;
    for (std::size_t byte = 8; byte-- > depth;) {
      std::array<std::uint32_t, 256>& next = sizes[byte];
      if (next[PrefixByte(*begin, byte)] == count) continue;
      std::uint32_t at = 0;
      for (std::uint32_t& slot : next) at += std::exchange(slot, at);
      for (const PrefixSlot* slot = from; slot != from + count; ++slot) {
        to[next[PrefixByte(*slot, byte)]++] = *slot;
      }
      std::swap(from, to);
    }
    if (from != begin) std::copy(from, from + count, begin);
    for (PrefixSlot* run = begin; run != end;) {
      PrefixSlot* runEnd = run + 1;
      while (runEnd != end && PrefixOf(*runEnd) == PrefixOf(*run)) ++runEnd;
      if (runEnd - run > 1) {
        std::sort(run, runEnd,
                  [this](const PrefixSlot& a, const PrefixSlot& b) { return SlotLess(a, b); });
      }
      run = runEnd;
    }
  }

  // Position k takes the entry at slots[k].index. Each entry is fetched once,
  // in the order of the slots, so the fetches do not wait on one another:
  // the keys into the slots (whose prefixes are done with), the values into
  // the keys' places, then each entry's two halves put right.
  void GatherBySlots(PrefixSlot* slots) noexcept {
    static_assert(std::is_same_v<Key, Value> && std::is_trivially_copyable_v<Key> &&
                  sizeof(Key) == sizeof(PrefixSlot::words));
    const std::size_t count = entries_.size();
    const auto from = [&](std::size_t k) { return slots[k].index & ~kSamePrefixAsNext; };
    // The entries some slots ahead are asked for now.
    constexpr std::size_t kAhead = 16;
    const auto fetchAhead = [&](std::size_t k) {
#if defined(__GNUC__)
      if (k + kAhead < count) __builtin_prefetch(&entries_[from(k + kAhead)]);
#else
      static_cast<void>(k);
#endif
    };
    for (std::size_t k = 0; k < count; ++k) {
      fetchAhead(k);
      slots[k].words = std::bit_cast<decltype(PrefixSlot::words)>(entries_[from(k)].first);
    }
    for (std::size_t k = 0; k < count; ++k) {
      fetchAhead(k);
      entries_[k].first = entries_[from(k)].second;
    }
    for (std::size_t k = 0; k < count; ++k) {
      entries_[k].second = entries_[k].first;
      entries_[k].first = std::bit_cast<Key>(slots[k].words);
    }
  }

  // Sorts 32-bit keys by their digits in base 2^11, lowest first: each pass
  // keeps the order of equal digits, so entries of one key stay in the order
  // in which they came. A second array of entries while it sorts; false,
  // leaving the entries as they were, without it.
  bool SortByDigits() noexcept {
    const std::size_t count = entries_.size();
    const std::unique_ptr<value_type[]> buffer(new (std::nothrow) value_type[count]);
    if (!buffer) return false;
    value_type* from = entries_.data();
    value_type* to = buffer.get();
    constexpr int kDigitBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    const auto unsignedKey = [](std::int32_t key) {
      return static_cast<std::uint32_t>(key) ^ 0x80000000u;  // orders as the signed keys do
    };
    for (int shift = 0; shift < 32; shift += kDigitBits) {
      std::array<std::size_t, kDigits> next{};
      for (std::size_t i = 0; i < count; ++i)
        ++next[(unsignedKey(from[i].first) >> shift) % kDigits];
      std::size_t at = 0;
      for (std::size_t& slot : next) at += std::exchange(slot, at);
      for (std::size_t i = 0; i < count; ++i) {
        to[next[(unsignedKey(from[i].first) >> shift) % kDigits]++] = std::move(from[i]);
      }
      std::swap(from, to);
    }
    // Three passes leave the entries in the buffer.
    if (from != entries_.data()) std::move(from, from + count, entries_.data());
    return true;
  }

  // Gives every value the one f makes of it; the keys and their order stay.
  template <typename Renumber>
  void RenumberValues(Renumber f) {
    for (value_type& entry : entries_) entry.second = f(entry.second);
  }

  // Empties the table; its memory stays for the entries to come.
  void clear() noexcept {
    entries_.clear();
    unsettled_ = 0;
  }
  // Empties the table and gives its memory back.
  void Release() noexcept {
    std::vector<value_type>().swap(entries_);
    unsettled_ = 0;
  }
  void reserve(std::size_t count) { entries_.reserve(count); }
  void shrink_to_fit() { entries_.shrink_to_fit(); }

  friend bool operator==(const SortedTable& a, const SortedTable& b) {
    return a.entries_ == b.entries_;
  }

 private:
  std::vector<value_type> entries_;
  // The entries at the end that came out of order; those before them are
  // sorted, one per key. A count of them, not of the others, so that the
  // usual append leaves it as it is.
  std::size_t unsettled_ = 0;
  [[no_unique_address]] Less less_{};
};

#endif
