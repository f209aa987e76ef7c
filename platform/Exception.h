#pragma once
// The one base class of every exception the library raises.  It carries a
// message and nothing else; the library's own exception classes derive from
// it (QD_DECLARE_EXCEPTION makes one in a line).

#include <exception>
#include <string>

namespace qd {

// A class of exceptions as a value: its name (without the namespace) and
// the raising of a new exception of that class with a message.  Readers
// that record a failure and raise a summary later keep the class this way.
struct TExceptionClass {
  const char* Name;
  // Throws a new exception of the class; never returns.
  void (*Raise)(std::string Message);
};

// Inside the body of an exception class: its TExceptionClass.
#define QD_EXCEPTION_CLASS(Name)                                                         \
  const ::qd::TExceptionClass& GetExceptionClass() const noexcept override {            \
    static constexpr ::qd::TExceptionClass Class{#Name, [](std::string M) { throw Name(std::move(M)); }}; \
    return Class;                                                                        \
  }

class Exception : public std::exception {
public:
  explicit Exception(std::string message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  const std::string& GetMessage() const noexcept { return Message; }
  // The exception's own class (each class below and every class made by
  // QD_DECLARE_EXCEPTION gives its own).
  virtual const TExceptionClass& GetExceptionClass() const noexcept {
    static constexpr TExceptionClass Class{"Exception", [](std::string M) { throw Exception(std::move(M)); }};
    return Class;
  }
  const char* ClassName() const noexcept { return GetExceptionClass().Name; }

protected:
  std::string Message;
};

// Raised where a caller passes an argument the routine cannot work with.
class EArgumentError : public Exception {
public:
  using Exception::Exception;
  QD_EXCEPTION_CLASS(EArgumentError)
};

// Raised by readers when their input is malformed, truncated or too large.
class EReadError : public Exception {
public:
  using Exception::Exception;
  QD_EXCEPTION_CLASS(EReadError)
};

// Raised by writers when the target cannot take the bytes (full disk, closed
// stream): a save never reports success for a file it did not write whole.
class EWriteError : public Exception {
public:
  using Exception::Exception;
  QD_EXCEPTION_CLASS(EWriteError)
};

// Raised where an object of one class is given where another is needed (a
// table slot that takes only sections or tables, for example).
class EInvalidCast : public Exception {
public:
  using Exception::Exception;
  QD_EXCEPTION_CLASS(EInvalidCast)
};

// Raised when a value cannot be converted: a text that is not a number, or
// one object that cannot be assigned to another of another class.
class EConvertError : public Exception {
public:
  using Exception::Exception;
  QD_EXCEPTION_CLASS(EConvertError)
};

}  // namespace qd

#define QD_DECLARE_EXCEPTION(Name, Base) \
  class Name : public Base {             \
  public:                                \
    using Base::Base;                    \
    QD_EXCEPTION_CLASS(Name)             \
  }
