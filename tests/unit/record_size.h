// The check that a record codec takes a buffer of exactly its record's size,
// so that a buffer of any other size (or a bare pointer) does not compile.
// For a record of N bytes, with `b` standing for the buffer in both calls:
//
//   RECORD_SIZE_EXACT(kStatRecSize, stat_decode(b), stat_encode(STATREC{}, b));
//
// Each call is wrapped in a generic lambda whose return type names it, so a
// buffer the codec does not take makes the lambda not callable with it.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace record_size {

template <class Call, class Buffer>
constexpr bool takes = std::is_invocable_v<Call, Buffer>;

// A decoder: the N bytes read only; nothing shorter, longer or unsized.
template <std::size_t N, class Call>
constexpr bool reads_exactly(Call) {
  return takes<Call, const unsigned char (&)[N]> && !takes<Call, const unsigned char (&)[N - 1]> &&
         !takes<Call, const unsigned char (&)[N + 1]> && !takes<Call, const unsigned char*>;
}

// An encoder: the N bytes writable; nothing shorter, longer, unsized or
// read-only.
template <std::size_t N, class Call>
constexpr bool writes_exactly(Call) {
  return takes<Call, unsigned char (&)[N]> && !takes<Call, unsigned char (&)[N - 1]> &&
         !takes<Call, unsigned char (&)[N + 1]> && !takes<Call, unsigned char*> &&
         !takes<Call, const unsigned char (&)[N]>;
}

}  // namespace record_size

#define RECORD_SIZE_EXACT(N, read_call, write_call)                                                 \
  static_assert(record_size::reads_exactly<N>([](auto&& b) -> decltype(read_call) { return read_call; })); \
  static_assert(record_size::writes_exactly<N>([](auto&& b) -> decltype(write_call) { return write_call; }))
