// Fixed-point money with four decimals.
#pragma once

#include <compare>
#include <cstdint>

namespace kestrom {

// A count of ten-thousandths held in 64 bits. Sums and differences are exact; conversion from
// double rounds to the nearest ten-thousandth, ties to even; a double beyond the range (about
// 9.2e14 either way, infinities included) gives the nearest bound, and NaN gives zero.
class Currency {
 public:
  static constexpr int64_t kScale = 10000;

  constexpr Currency() = default;
  static constexpr Currency FromRaw(int64_t ten_thousandths) { return Currency(ten_thousandths); }
  static constexpr Currency FromCents(int64_t cents) { return Currency(cents * 100); }
  static Currency FromDouble(double value);

  constexpr int64_t Raw() const { return raw_; }
  double ToDouble() const { return static_cast<double>(raw_) / kScale; }
  // Whole cents, rounded to nearest with ties to even.
  int64_t ToCentsRounded() const;

  constexpr Currency operator+(Currency o) const { return Currency(raw_ + o.raw_); }
  constexpr Currency operator-(Currency o) const { return Currency(raw_ - o.raw_); }
  constexpr Currency operator-() const { return Currency(-raw_); }
  constexpr Currency& operator+=(Currency o) {
    raw_ += o.raw_;
    return *this;
  }
  constexpr Currency& operator-=(Currency o) {
    raw_ -= o.raw_;
    return *this;
  }
  constexpr auto operator<=>(const Currency&) const = default;

 private:
  constexpr explicit Currency(int64_t raw) : raw_(raw) {}
  int64_t raw_ = 0;
};

}  // namespace kestrom
