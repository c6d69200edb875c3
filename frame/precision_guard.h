// The x87 precision guard. The modules do their arithmetic on the x87 unit,
// which rounds each sum, product and quotient to the precision its control
// word selects; the host may leave extended (0x037F) or single (0x007F)
// precision set. With extended precision 25 m would give a needle of 98
// degrees instead of 99; with single precision 1000 m a drum value of
// -18.000179290771484 instead of -18.000180001800018.
//
// InDoublePrecision(compute, inputs...) runs `compute(inputs...)` with the
// control word 0x027F (53-bit precision, round to nearest, every exception
// masked), so each step is rounded to double exactly once, then puts the
// caller's word back and returns what `compute` returned (a double or an
// integer). Loading the control word is slow on real CPUs (a function that
// switches it a few times costs ten times one that does not), so the guard
// loads it only when the caller's word differs (0x027F is what Windows gives
// every thread): reading it is cheap. Comparisons and copies are exact under
// any word, so a function may choose its path first and guard only the
// arithmetic of that path.
//
// Rules for `compute`: take every input either as an argument (a value
// already loaded, say to choose the path) or by a read through memory inside
// it (a record, a module variable). Each argument passes through a statement
// after the one that may set the word, and the guard's statements clobber
// memory, so no arithmetic on an input can move before the word is set. The
// result passes through the closing statement, so it is complete before the
// caller's word is back.
//
// Inside the guard, TruncateTo<int32_t> and TruncateTo<int64_t> truncate
// toward zero without switching the rounding mode: one store rounded to
// nearest, then one step back toward zero when that went past x (an exact
// comparison). Fewer and faster steps than the compiler's casts, which read,
// modify and restore the current word around each conversion.
//
// Two cases the x87 could still round differently from double arithmetic:
// a result below the normal range (the register keeps a wider exponent, so
// the value is rounded twice when stored) and one above it (no overflow in
// the register). Every guarded function keeps its intermediates inside the
// normal range or sends tiny ones only into steps whose result they cannot
// change (a sum with 146.25, a truncation to 0); the module tests drive
// those inputs under every control word.
#pragma once

#include <cstdint>
#include <type_traits>

namespace precision_detail {
inline constexpr uint16_t kDoubleNearest = 0x027F;
}  // namespace precision_detail

// x truncated toward zero to Int (int32_t or int64_t), for use inside
// InDoublePrecision. A NaN or a value outside Int's range gives its lowest
// value (the x87's integer indefinite, the invalid operation being masked);
// so does a value within half of one above Int's highest, which rounds to
// nearest out of range.
template <typename Int>
inline Int TruncateTo(double x) {
  static_assert(std::is_same_v<Int, int32_t> || std::is_same_v<Int, int64_t>);
  Int nearest;
  asm volatile("fistp%z0 %0" : "=m"(nearest) : "t"(x) : "st");
  // Under round to nearest, nearest is floor(x) or ceil(x); a step away from
  // zero past x goes back. The comparisons are exact: an Int that nearest
  // holds converts exactly on the x87.
  if (x >= 0 ? static_cast<double>(nearest) > x : static_cast<double>(nearest) < x) nearest += x >= 0 ? -1 : 1;
  return nearest;
}

// A whole number (a result of Truncated, say) as Int: one store, exact
// under any rounding mode.
template <typename Int>
inline Int WholeTo(double whole) {
  static_assert(std::is_same_v<Int, int32_t> || std::is_same_v<Int, int64_t>);
  Int value;
  asm volatile("fistp%z0 %0" : "=m"(value) : "t"(whole) : "st");
  return value;
}

// x truncated toward zero as a double, for |x| < 2^51, inside
// InDoublePrecision: |x| rounded to a whole number by adding and taking away
// 1.5 x 2^52 (each sum rounded to double, to nearest), one less when that
// went past |x|, and x's sign put back (a zero comes back +0.0). No store, no
// integer, no branch: shorter than TruncateTo where the result goes on as a
// double.
inline double Truncated(double x) {
  constexpr double kRounder = 6755399441055744.0;  // 1.5 x 2^52
  const double magnitude = __builtin_fabs(x);
  double nearest = magnitude + kRounder;
  asm volatile("" : "+t"(nearest));  // the sum is rounded before the difference
  nearest -= kRounder;
  const double whole = nearest > magnitude ? nearest - 1.0 : nearest;
  return (x < 0 ? -whole : whole) + 0.0;
}

namespace precision_detail {
// An empty statement that the compiler must assume produces `value`: every
// use of it comes after this point.
template <typename T>
inline void Pin(T& value) {
  if constexpr (std::is_floating_point_v<T>) {
    asm volatile("" : "+t"(value));
  } else {
    asm volatile("" : "+r"(value));
  }
}
}  // namespace precision_detail

template <typename Compute, typename... Inputs>
inline auto InDoublePrecision(Compute compute, Inputs... inputs) {
  uint16_t caller;
  asm volatile("fnstcw %0" : "=m"(caller) : : "memory");
  const bool switched = caller != precision_detail::kDoubleNearest;
  if (switched) asm volatile("fldcw %0" : : "m"(precision_detail::kDoubleNearest) : "memory");
  (precision_detail::Pin(inputs), ...);
  auto result = compute(inputs...);
  // The result is an operand of the closing statement: it is complete, on
  // the x87 stack or in a register, before the caller's word is back.
  if constexpr (std::is_floating_point_v<decltype(result)>) {
    asm volatile("" : "+t"(result) : : "memory");
    if (switched) asm volatile("fldcw %1" : "+t"(result) : "m"(caller) : "memory");
  } else {
    asm volatile("" : "+r"(result) : : "memory");
    if (switched) asm volatile("fldcw %1" : "+r"(result) : "m"(caller) : "memory");
  }
  return result;
}
