// A table of one entry per key in ascending key order, held in one sorted
// array: keys come in order almost always, and an append costs no node and no
// search. A key that comes out of order is kept aside until Settle puts every
// entry in its place, so that a file in reverse order still loads in
// O(n log n). Readers only ever see a settled table.
#ifndef SONVEX_SORTEDTABLE_H
#define SONVEX_SORTEDTABLE_H

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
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
    if (settled_ == entries_.size()) {
      if (entries_.empty() || less_(entries_.back().first, key)) {
        entries_.emplace_back(key, std::forward<V>(value));
        ++settled_;
        return;
      }
      if (!less_(key, entries_.back().first)) {
        replaced(entries_.back(), value);
        entries_.back().second = std::forward<V>(value);
        return;
      }
    }
    entries_.emplace_back(key, std::forward<V>(value));
  }

  // The entries stored out of order, which Settle puts in their places.
  std::size_t unsettled() const { return entries_.size() - settled_; }

  // Puts the entries stored out of order in their places; of several entries
  // under one key the one stored last stays, and replaced (which must not
  // throw) hears of the others.
  template <typename Replaced = ForgetReplaced>
  void Settle(Replaced&& replaced = {}) noexcept {
    if (settled_ == entries_.size()) return;
    const auto byKey = [this](const value_type& a, const value_type& b) {
      return less_(a.first, b.first);
    };
    // Stable, so that entries of one key keep the order in which they came.
    // Without memory for a buffer the sort works in place; it does not throw.
    std::stable_sort(entries_.begin(), entries_.end(), byKey);
    auto kept = entries_.begin();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      const auto next = std::next(entry);
      if (next != entries_.end() && !byKey(*entry, *next)) {
        replaced(*entry, next->second);  // a later one wins
        continue;
      }
      if (kept != entry) *kept = std::move(*entry);
      ++kept;
    }
    entries_.erase(kept, entries_.end());
    settled_ = entries_.size();
  }

  // Empties the table and gives its memory back.
  void Release() noexcept {
    std::vector<value_type>().swap(entries_);
    settled_ = 0;
  }
  void reserve(std::size_t count) { entries_.reserve(count); }
  void shrink_to_fit() { entries_.shrink_to_fit(); }

  friend bool operator==(const SortedTable& a, const SortedTable& b) {
    return a.entries_ == b.entries_;
  }

 private:
  std::vector<value_type> entries_;
  std::size_t settled_ = 0;  // entries_[0, settled_) are sorted, one per key
  [[no_unique_address]] Less less_{};
};

#endif
