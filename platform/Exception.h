#pragma once
// The one base class of every exception the library raises.  It carries a
// message and nothing else; the library's own exception classes derive from
// it (QD_DECLARE_EXCEPTION makes one in a line).

#include <exception>
#include <string>

namespace qd {

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  const std::string& GetMessage() const noexcept { return Message; }

protected:
  std::string Message;
};

// Raised where a caller passes an argument the routine cannot work with.
class EArgumentError : public Exception {
public:
  using Exception::Exception;
};

// Raised by readers when their input is malformed, truncated or too large.
class EReadError : public Exception {
public:
  using Exception::Exception;
};

// Raised by writers when the target cannot take the bytes (full disk, closed
// stream): a save never reports success for a file it did not write whole.
class EWriteError : public Exception {
public:
  using Exception::Exception;
};

// Raised where an object of one class is given where another is needed (a
// table slot that takes only sections or tables, for example).
class EInvalidCast : public Exception {
public:
  using Exception::Exception;
};

// Raised when a value cannot be converted: a text that is not a number, or
// one object that cannot be assigned to another of another class.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

}  // namespace qd

#define QD_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {             \
  public:                                \
    using Base::Base;                    \
  }
