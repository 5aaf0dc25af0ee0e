#pragma once
// The rest of the allocation family for a test file that replaces the global operator new and
// delete (to count a thread's allocations): the array and nothrow forms go through the file's plain
// ones. The standard library's own forms already do, but a sanitizer's runtime defines every form
// itself, and memory from its array new freed by the file's delete (or the file's new freed by its
// array delete) is a mismatch. Included by the one file of an executable that replaces the pair,
// after it (these are definitions, not declarations).
#include <cstddef>
#include <new>

void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return ::operator new(n, tag); }
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }
