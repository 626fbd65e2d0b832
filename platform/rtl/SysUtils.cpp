/*
 * Implements the exception base, formatting, trimming and strict integer parsing. StrToInt picks
 * hexadecimal or decimal by the prefix and refuses bad input through NotAnInteger, which builds
 * its text with Format and does not return.
 */
#include "platform/rtl/SysUtils.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

#if defined(_MSC_VER)
#include <intrin.h>
#define CALLER_ADDRESS() _ReturnAddress()
#else
#define CALLER_ADDRESS() __builtin_return_address(0)
#endif

Exception::Exception(std::string message)
    : message_(std::move(message)), addr_(CALLER_ADDRESS()) {}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The text is formatted twice, first to measure and then to write. vsnprintf uses up its
  // va_list, so measuring works on a copy.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), fmt, args);
    out.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[noreturn]] void NotAnInteger(const std::string& s) {
  throw EConvertError(Format("'%s' is not a valid integer value", s.c_str()));
}

}  // namespace

int StrToInt(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] == ' ') ++i;
  if (i == n) NotAnInteger(s);

  bool hex = false;
  if (s[i] == '$' || s[i] == 'x' || s[i] == 'X') {
    hex = true;
    ++i;
  } else if (s[i] == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }

  if (hex) {
    if (i == n) NotAnInteger(s);
    uint64_t v = 0;
    for (; i < n; ++i) {
      int d = HexValue(s[i]);
      if (d < 0) NotAnInteger(s);
      v = v * 16 + static_cast<unsigned>(d);
      // Testing after each digit keeps v far below 64-bit overflow, and leading zeros cost
      // nothing: "$000000001" gives 1, while "$100000000" is refused.
      if (v > 0xFFFFFFFFull) NotAnInteger(s);
    }
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  }

  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  if (i == n) NotAnInteger(s);
  // The negative side reaches one further. "-2147483648" is negated in 64 bits below, because
  // 2147483648 does not fit an int.
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  uint64_t v = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') NotAnInteger(s);
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
    if (v > limit) NotAnInteger(s);
  }
  return negative ? static_cast<int>(-static_cast<int64_t>(v)) : static_cast<int>(v);
}

std::string WithFullStop(const std::string& message) {
  // The cast makes bytes from 0x80 up sort after the stop; as signed chars they would be negative,
  // and a GBK text would get no full stop.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}
