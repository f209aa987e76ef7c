#pragma once
// The persistent base: objects that can copy themselves from one another
// (Assign/AssignTo), and the stream-persistence interface through which an
// object loads itself from a stream and saves itself to one.
//
//   TPersistent            Assign asks the source to assign itself to this
//                          object (AssignTo); the base AssignTo refuses with
//                          EConvertError.
//   IStreamPersist         LoadFromStream / SaveToStream.
//   TInterfacedPersistent  a persistent object that answers interfaces
//                          itself; no interface reference owns it (whoever
//                          creates it frees it).

#include "platform/Exception.h"
#include "platform/Object.h"

namespace qd {

class TStream;

class TPersistent : public TObject {
  QD_CLASS(TPersistent)
public:
  TPersistent() = default;
  ~TPersistent() override = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;

  // Copies Source into this object: Source->AssignTo(*this); nullptr raises
  // EConvertError.
  virtual void Assign(const TPersistent* Source);
  // Copies this object into Dest; the base raises EConvertError
  // ("Cannot assign a X to a Y").
  virtual void AssignTo(TPersistent& Dest) const;
};

class IStreamPersist {
public:
  virtual ~IStreamPersist() = default;
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
};

class TInterfacedPersistent : public TPersistent {
  QD_CLASS(TInterfacedPersistent)
public:
  TInterfacedPersistent() = default;
  ~TInterfacedPersistent() override = default;
};

}  // namespace qd
