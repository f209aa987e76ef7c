#pragma once
// The entity writer of TqdCADtoDWG (DWG_writer_entities.cpp): one object
// per walk over a block's list or per entity written on its own, with the
// reused buffers of the records it encodes.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dwg/DWG_entity.h"
#include "dwg/DWG_fields.h"
#include "foundation/ExtData.h"

namespace qd {

class TqdCADtoDWG;
class TqdDXFEntity;
class TqdDXFOle2Frame;
class TqdDXFText;
class Tqd2DBoundaryList;

// The writer's own record codes besides the DWG object types: class-based
// records (their class numbers are looked up when written) and the ways an
// entity is written without a record of its own.
inline constexpr uint16_t dwgWriteMPolygon = 3001;
inline constexpr uint16_t dwgWriteWipeout = 3002;
inline constexpr uint16_t dwgWriteImage = 3003;
inline constexpr uint16_t dwgWriteGroupParts = 3005;
inline constexpr uint16_t dwgWriteFlatRuns = 3006;
inline constexpr uint16_t dwgWritePicture = 3007;
inline constexpr uint16_t dwgWriteFlatHatch = 3008;
inline constexpr uint16_t dwgWritePlaceholder = 3010;
inline constexpr uint16_t dwgWriteFill = 3011;

// The record type an entity is written as (a DWG object type, or one of
// the writer's codes above); the placeholder for nullptr and for kinds
// without a record.
uint16_t DWGRecordTypeOf(const TqdDXFEntity* Entity);

class TdwgEntityWriter {
public:
  // Where a record stands: its owner (written when Mode is 0), its mode
  // (2 model space, 1 paper space, 0 owned) and its neighbours in the
  // owner's list.
  struct TLink {
    uint64_t Owner;
    uint8_t Mode;
    uint64_t Prev;
    uint64_t Next;
  };

  explicit TdwgEntityWriter(TqdCADtoDWG& AWriter);

  // The entities of a list in order, chained; First and Last: the handles
  // of the first and last record written (0 when none).
  void WriteList(const std::vector<TqdDXFEntity*>& Entities, uint64_t Owner, uint8_t Mode, uint64_t& First,
                 uint64_t& Last);
  // Entity E with its first record under handle H between L.Prev and
  // L.Next; Parent: the entity it is written for (its layer stands in for
  // a missing one).  Returns the handle of its last top-level record.
  uint64_t Write(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent);

private:
  // A writer of one record of type Type for E.
  using TRecordWriter = void (TdwgEntityWriter::*)(TqdDXFEntity* E, const TLink& L, uint64_t H,
                                                   const TqdDXFEntity* Parent, uint16_t Type);
  // The writer of a single-record type; nullptr for the others.
  static TRecordWriter RecordWriterOf(uint16_t Type) noexcept;

  // Starts record Type of handle H in the writer's object buffer: the
  // extended data of Props, no graphics, the common entity data (Props'
  // colour, line type, scale, visibility, weight; defaults for nullptr).
  TdwgFieldEncoder& Begin(uint16_t Type, uint64_t H, TqdDXFEntity* Props, uint8_t Mode, bool Invisible = false);
  // The data size, then the common handles: owner, extended dictionary,
  // neighbours, layer and line type.
  void EndCommon(const TLink& L, uint64_t Layer);
  void Finish(uint64_t H);
  // One record: Begin, Fields(f), the common handles, Handles(f), Finish.
  template <class TFields, class THandles>
  void WriteRecord(uint16_t Type, uint64_t H, TqdDXFEntity* E, const TLink& L, const TqdDXFEntity* Parent,
                   TFields Fields, THandles Handles) {
    TdwgFieldEncoder& f = Begin(Type, H, E, L.Mode);
    Fields(f);
    EndCommon(L, LayerOf(E, Parent));
    Handles(f);
    Finish(H);
  }
  static void NoHandles(TdwgFieldEncoder& /*f*/) {}
  uint8_t LineTypeFlagsOf(const TqdDXFEntity* E);
  uint64_t LayerOf(const TqdDXFEntity* E, const TqdDXFEntity* Parent);
  uint64_t StyleHandleOf(const TqdDXFEntity* Style, bool IsDim);

  void WritePlaceholder(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent);
  uint64_t WriteChildren(TqdDXFEntity* E, const TLink& L, uint64_t H);
  uint64_t WriteFlatRuns(TqdDXFEntity* E, const TLink& L, uint64_t H);
  // A flattened hatch: one solid HATCH per group of closed point lists.
  uint64_t WriteFlatHatch(TqdDXFEntity* E, const TLink& L, uint64_t H);
  void WritePoint(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteLine(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteCircle(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteEllipse(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteSolid(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteSpline(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteLWPolyline(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WritePolyline(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteSeqend(TqdDXFEntity* Owner, uint64_t OwnerHandle, uint64_t Seqend, const TqdDXFEntity* Parent);
  void FillText(const TqdDXFText* T, TdwgTextData& D);
  void WriteText(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteShape(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteMText(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteInsert(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteDimension(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  // DWG_writer_entities_records.cpp.
  void FillHatch(TqdDXFEntity* E, TdwgHatchData& D, bool MPolygon);
  void AddHatchPath(TdwgHatchData& D, const Tqd2DBoundaryList& Path);
  void WriteHatch(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteImage(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteOleFrame(const TqdDXFOle2Frame& Frame, const TLink& L, uint64_t H, TqdDXFEntity* Props,
                     const TqdDXFEntity* Parent);
  uint64_t WritePicture(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent);
  // A pattern fill: the picture of its pattern, as OLE frames.
  uint64_t WriteFill(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent);
  void WriteViewport(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteMLine(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteLeader(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);
  void WriteTolerance(TqdDXFEntity* E, const TLink& L, uint64_t H, const TqdDXFEntity* Parent, uint16_t Type);

  TqdCADtoDWG& W;
  std::optional<TdwgFieldEncoder> Enc;
  TdwgEntityCommon Common;
  // The handle of the record Begin started.
  uint64_t RecordHandle = 0;
  uint64_t LineTypeHandle = 0;
  TqdCADExtendedData Ext;
  // Reused lists.
  TdwgLWPlineData LWData;
  TdwgHatchData HatchData;
  std::vector<std::pair<int32_t, int32_t>> FlatRuns;
};

}  // namespace qd
