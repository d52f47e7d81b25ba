// The program's own allocation counter: every global operator new and
// delete (plain, array, sized, aligned, nothrow) is replaced here so that the
// bytes currently allocated can be told at any moment (the memory line).
// Each block carries a small header with its size. The replacements live in
// the same translation unit as allocated_bytes(), so they are always linked.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"

namespace {

std::atomic<long long> g_live{0};

// The header before an ordinary block: large enough for the size and
// keeping the block aligned as malloc aligns it.
constexpr std::size_t kHeader =
    alignof(std::max_align_t) > 2 * sizeof(std::size_t) ? alignof(std::max_align_t) : 2 * sizeof(std::size_t);

void* plain_alloc(std::size_t n) noexcept {
  if (n > static_cast<std::size_t>(-1) - kHeader) return nullptr;
  void* raw = std::malloc(n + kHeader);
  if (!raw) return nullptr;
  std::memcpy(raw, &n, sizeof n);
  g_live.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
  return static_cast<unsigned char*>(raw) + kHeader;
}

void plain_free(void* p) noexcept {
  if (!p) return;
  unsigned char* raw = static_cast<unsigned char*>(p) - kHeader;
  std::size_t n;
  std::memcpy(&n, raw, sizeof n);
  g_live.fetch_sub(static_cast<long long>(n), std::memory_order_relaxed);
  std::free(raw);
}

// An aligned block: the malloc'ed pointer and the size are stored in the
// two words just before the aligned address.
void* aligned_alloc_counted(std::size_t n, std::size_t align) noexcept {
  if (align < alignof(std::max_align_t)) align = alignof(std::max_align_t);
  std::size_t extra = align + 2 * sizeof(void*);
  if (n > static_cast<std::size_t>(-1) - extra) return nullptr;
  void* raw = std::malloc(n + extra);
  if (!raw) return nullptr;
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + 2 * sizeof(void*);
  std::uintptr_t aligned = (start + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
  void** words = reinterpret_cast<void**>(aligned);
  words[-1] = raw;
  words[-2] = reinterpret_cast<void*>(n);
  g_live.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
  return words;
}

void aligned_free_counted(void* p) noexcept {
  if (!p) return;
  void** words = static_cast<void**>(p);
  std::size_t n = reinterpret_cast<std::size_t>(words[-2]);
  g_live.fetch_sub(static_cast<long long>(n), std::memory_order_relaxed);
  std::free(words[-1]);
}

// The throwing forms wait on the new-handler as the standard ones do.
template <typename F>
void* alloc_or_throw(F f) {
  for (;;) {
    if (void* p = f()) return p;
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

}  // namespace

namespace norvo::plat {
long long allocated_bytes() { return g_live.load(std::memory_order_relaxed); }
}  // namespace norvo::plat

// clang-format off
void* operator new(std::size_t n) { return alloc_or_throw([n] { return plain_alloc(n); }); }
void* operator new[](std::size_t n) { return alloc_or_throw([n] { return plain_alloc(n); }); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return plain_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return plain_alloc(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  return alloc_or_throw([n, a] { return aligned_alloc_counted(n, static_cast<std::size_t>(a)); });
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return alloc_or_throw([n, a] { return aligned_alloc_counted(n, static_cast<std::size_t>(a)); });
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return aligned_alloc_counted(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return aligned_alloc_counted(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { plain_free(p); }
void operator delete[](void* p) noexcept { plain_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { plain_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { plain_free(p); }
void operator delete(void* p, std::size_t) noexcept { plain_free(p); }
void operator delete[](void* p, std::size_t) noexcept { plain_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { aligned_free_counted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { aligned_free_counted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { aligned_free_counted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { aligned_free_counted(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { aligned_free_counted(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { aligned_free_counted(p); }
// clang-format on
