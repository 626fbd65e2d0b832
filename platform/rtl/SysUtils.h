// Run-time helpers shared by every module: the exception hierarchy, text
// trimming and the text-to-integer conversion. Texts are byte strings in the
// ANSI code page (GBK on the operators' machines).
#pragma once

#include <string>

class Exception {
 public:
  explicit Exception(std::string message);
  virtual ~Exception() = default;

  virtual const char* ClassName() const { return "Exception"; }
  const std::string& Message() const { return message_; }
  // Where the exception object was made; the last-resort box names it.
  const void* ExceptAddr() const { return addr_; }

 private:
  std::string message_;
  const void* addr_;
};

#define DECLARE_EXCEPTION(Name, Base)                          \
  class Name : public Base {                                   \
   public:                                                     \
    using Base::Base;                                          \
    const char* ClassName() const override { return #Name; }   \
  }

DECLARE_EXCEPTION(EConvertError, Exception);
DECLARE_EXCEPTION(EReadError, Exception);
DECLARE_EXCEPTION(EOSError, Exception);

// printf-style formatting into a std::string.
#if defined(__GNUC__)
#define PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define PRINTF_LIKE(f, a)
#endif
std::string Format(const char* fmt, ...) PRINTF_LIKE(1, 2);

// Removes every byte of value 0x20 or below from both ends. Both bytes of a
// GBK double-byte character lie above 0x20, so no such character is cut.
std::string Trim(const std::string& s);

// Blanks (code 32 only) in front are skipped; then an optional sign and
// decimal digits within 32-bit range, or, without sign, hexadecimal digits
// behind "$", "x" or "0x" (x in either case), at most 32 bits, a set top bit
// giving the negative number. Anything else raises EConvertError.
int StrToInt(const std::string& s);

// The message as the standard error box shows it: a full stop is added when
// the last character sorts after ".".
std::string WithFullStop(const std::string& message);
