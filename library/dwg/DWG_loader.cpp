// Object loading of R13 and later drawings: the map walk, the loading of
// one object, owners and the services object readers call (see
// DWG_reader.h).

#include "document/DXFConv_entity.h"
#include "dwg/DWG_reader.h"

namespace qd {

TqdDXFEntity* TdwgReader::ObjectByHandle(TdwgObject* /*Requester*/, uint64_t Handle) {
  int32_t Index = -1;
  FindObject(Index, Handle);
  if (Index < 0) return nullptr;
  TqdObjectsMapItem Entry{};
  ObjectsMap.GetItem(Index, Entry);
  return static_cast<TqdDXFEntity*>(Entry.Obj);
}

}  // namespace qd
