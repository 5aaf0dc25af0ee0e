#pragma once
// A single-thread cell with a borrow count: any number of readers or one writer at a time. A
// conflicting borrow is a broken invariant of the guards, so it throws the guard fault rather
// than letting a reader see a set change under it.
#include <cstddef>
#include <utility>

#include "2_tools/polish/helhet/guard_fault.hpp"

namespace kvisl::helhet {

template <class T>
class BorrowCell {
 public:
  BorrowCell() = default;
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(BorrowCell&& other) : value_(std::move(other.take_for_move())) {}
  BorrowCell& operator=(BorrowCell&& other) {
    if (this != &other) {
      require_free();
      value_ = std::move(other.take_for_move());
    }
    return *this;
  }
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;

  class Ref {
   public:
    explicit Ref(BorrowCell& cell) : cell_(&cell) { ++cell_->readers_; }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { --cell_->readers_; }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    BorrowCell* cell_;
  };

  class RefMut {
   public:
    explicit RefMut(BorrowCell& cell) : cell_(&cell) { cell_->writing_ = true; }
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    ~RefMut() { cell_->writing_ = false; }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    BorrowCell* cell_;
  };

  Ref borrow() {
    if (writing_) throw GuardFault("already borrowed for writing");
    return Ref(*this);
  }
  RefMut borrow_mut() {
    require_free();
    return RefMut(*this);
  }

 private:
  void require_free() const {
    if (writing_ || readers_ != 0) throw GuardFault("already borrowed");
  }
  T& take_for_move() {
    require_free();
    return value_;
  }

  T value_{};
  std::size_t readers_ = 0;
  bool writing_ = false;
};

}  // namespace kvisl::helhet
