// A list of texts the multi-file runs work through: the first entry is the
// next one taken and is removed when taken. The windows' hidden list boxes
// (the explorer's List1, the classic window's MultiSelectlist) show these
// lists and write what they are given back into them. Qt-free.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vor::pemblow {

class WorkList {
 public:
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::string& at(std::size_t index) const { return entries_.at(index); }
  const std::vector<std::string>& entries() const { return entries_; }

  void append(std::string entry) {
    entries_.push_back(std::move(entry));
    changed();
  }
  void removeAt(std::size_t index) {
    if (index >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    changed();
  }
  void Clear() {
    if (entries_.empty()) return;
    entries_.clear();
    changed();
  }
  void Assign(std::vector<std::string> entries) {
    entries_ = std::move(entries);
    changed();
  }
  // Entry 0, removed from the list.
  std::string TakeFirst() {
    std::string first = entries_.at(0);
    removeAt(0);
    return first;
  }

  // Called after every change (a bound list box refills itself).
  std::function<void()> onChange;

 private:
  void changed() {
    if (onChange) onChange();
  }
  std::vector<std::string> entries_;
};

}  // namespace vor::pemblow
