#pragma once
// The root class of the library's class trees, with class-info records.
//
// A class-info record (TClassInfo) stands for a class at run time: its name,
// its parent's record and, for classes that can be made from their record,
// a factory.  It answers "is exactly" (pointer equality of the records) and
// "inherits from" (walk of the parent chain).  Registries by name map a name
// to a record.  Families whose constructors take arguments keep their own
// factory type next to the record (see docs/ARCHITECTURE.md).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>

namespace qd {

class TObject;

struct TClassInfo {
  const char* Name;
  const TClassInfo* Parent;
  TObject* (*Factory)();  // nullptr for abstract classes or argument-taking ones

  bool InheritsFrom(const TClassInfo& Other) const noexcept {
    for (const TClassInfo* c = this; c != nullptr; c = c->Parent)
      if (c == &Other) return true;
    return false;
  }
  TObject* Create() const { return Factory ? Factory() : nullptr; }
};

class TObject {
public:
  virtual ~TObject() = default;

  static const TClassInfo& StaticClassInfo() noexcept;
  virtual const TClassInfo& GetClassInfo() const noexcept { return StaticClassInfo(); }
  const char* ClassName() const noexcept { return GetClassInfo().Name; }
  // True when this object's class is Info or derives from it.
  bool InheritsFrom(const TClassInfo& Info) const noexcept { return GetClassInfo().InheritsFrom(Info); }
  // True when this object's class is exactly Info.
  bool IsClass(const TClassInfo& Info) const noexcept { return &GetClassInfo() == &Info; }
  template <class T>
  bool Is() const noexcept { return InheritsFrom(T::StaticClassInfo()); }
};

// O as a T (const or not) when its class is T or derives from it, else
// nullptr.  The class-info walk compares record addresses, where
// dynamic_cast compares type names on every miss; for loops over many
// objects.  T must declare its own record (QD_CLASS).
template <class T, class U>
T* ObjectAs(U* O) noexcept {
  static_assert(std::is_base_of_v<U, std::remove_const_t<T>>, "a cast down the class tree");
  return O != nullptr && O->template Is<std::remove_const_t<T>>() ? static_cast<T*>(O) : nullptr;
}

inline const TClassInfo& TObject::StaticClassInfo() noexcept {
  static const TClassInfo info{"TObject", nullptr, nullptr};
  return info;
}

// A registry of class-info records by name; names compare without regard to
// ASCII case.  Later registrations of a name replace earlier ones.
class TClassRegistry {
public:
  void Register(const TClassInfo& Info) { Map[Key(Info.Name)] = &Info; }
  void Unregister(const TClassInfo& Info) {
    auto it = Map.find(Key(Info.Name));
    if (it != Map.end() && it->second == &Info) Map.erase(it);
  }
  const TClassInfo* Find(std::string_view Name) const {
    auto it = Map.find(Key(Name));
    return it == Map.end() ? nullptr : it->second;
  }
  std::size_t Count() const noexcept { return Map.size(); }

private:
  static std::string Key(std::string_view s) {
    std::string k(s);
    for (char& ch : k)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return k;
  }
  std::map<std::string, const TClassInfo*> Map;
};

}  // namespace qd

// Inside a class body: declares the class-info accessors.
#define QD_CLASS(Name)                                    \
public:                                                   \
  static const ::qd::TClassInfo& StaticClassInfo() noexcept; \
  const ::qd::TClassInfo& GetClassInfo() const noexcept override { return StaticClassInfo(); }

// In a .cpp (or header, inline): defines the record of an abstract class or
// of one made by a family factory.
#define QD_CLASS_INFO(Name, ParentName)                                   \
  const ::qd::TClassInfo& Name::StaticClassInfo() noexcept {              \
    static const ::qd::TClassInfo info{#Name, &ParentName::StaticClassInfo(), nullptr}; \
    return info;                                                          \
  }

// The same for a class with a default constructor: the record can make one.
#define QD_CLASS_INFO_CREATABLE(Name, ParentName)                         \
  const ::qd::TClassInfo& Name::StaticClassInfo() noexcept {              \
    static const ::qd::TClassInfo info{#Name, &ParentName::StaticClassInfo(), \
                                       []() -> ::qd::TObject* { return new Name(); }}; \
    return info;                                                          \
  }
