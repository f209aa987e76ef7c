// The entity records of drawings before R13 (see DWG_r12.h): the record
// walk with its jumps and nesting, the common entity data and every entity
// kind.

#include <algorithm>
#include <memory>

#include "document/DXFConv_attrib.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_entity.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/DXFConv_viewport.h"
#include "dwg/DWG_r12.h"
#include "foundation/qdFunction_colors.h"
#include "platform/Exception.h"

namespace qd {

namespace {

// Angles are stored in radians; for example, π/2 becomes 90 degrees.
constexpr double RadToDeg = 180.0 / 3.14159265358979323846;

// Record type codes.
enum : uint8_t {
  rtLine = 1,
  rtPoint = 2,
  rtCircle = 3,
  rtText = 7,
  rtArc = 8,
  rtTrace = 9,
  rtSolid = 11,
  // BLOCK, INSERT, POLYLINE and DIMENSION are the group records ReadRecord nests; ENDBLK and
  // SEQEND close them.
  rtBlock = 12,
  rtEndBlock = 13,
  rtInsert = 14,
  rtAttdef = 15,
  rtAttrib = 16,
  rtSeqEnd = 17,
  // A jump record holds only the header and an RL target, read by FollowJump from byte 4.
  rtJump = 18,
  rtPolyline = 19,
  rtVertex = 20,
  rtFace = 22,
  rtDimension = 23,
  rtViewport = 24,
};

// Entity flag bits.
constexpr uint8_t efColor = 0x01;
constexpr uint8_t efLineType = 0x02;
constexpr uint8_t efElevation = 0x04;
constexpr uint8_t efThickness = 0x08;
constexpr uint8_t efHandle = 0x20;
constexpr uint8_t efExtraFlags = 0x40;
// An insert or dimension with this flag is followed by child records up to SEQEND; a polyline
// always has children.
constexpr uint8_t efFollowers = 0x80;
// Extra flag bits.
constexpr uint8_t xfEED = 0x02;
// When set, the common data ends with an RS layout index.
constexpr uint8_t xfPaperSpace = 0x04;

// The smallest record: type, flags, length, layer index and options.
constexpr uint64_t MinRecordLength = 8;

// Cursor positions count bits.
void SkipBytes(TdwgCursor& C, uint64_t N) { SkipBits(C, N * 8); }

// Returns null on a class mismatch. ReadEntityData's cases use the result directly and rely on
// NewItem having chosen the class from the same record type.
template <class T>
T* As(TqdDXFEntity* E) noexcept {
  return dynamic_cast<T*>(E);
}

// The four points become the first to fourth corners in order.
void SetCorners(TqdDXFSolid& S, const TFPoint (&P)[4]) {
  S.SetPoint(P[0]);
  S.SetPoint1(P[1]);
  S.SetPoint2(P[2]);
  S.SetPoint3(P[3]);
}

// Pops the elevation a record pushed when its reading ends.
struct TElevationGuard {
  // Refers to the reader's ElevationDepth.
  int32_t& Depth;
  bool Pushed;
  // Pops only when the record pushed. It runs as ReadRecord returns, after a group's children, so
  // a group's elevation stays on the stack for all of its children. It also runs when an error
  // leaves the record.
  ~TElevationGuard() {
    if (Pushed && Depth > 0) --Depth;
  }
};

}  // namespace

// ---------------------------------------------------------------- helpers

TFPoint Tdwg11Reader::Read2D(TdwgCursor& C) const {
  const double X = ReadRD(C);
  const double Y = ReadRD(C);
  // Elevations[0] is never written, so Z is zero without a pushed elevation. Inside a block that
  // pushed 5.0, a 2D line gets Z 5.
  return TFPoint{X, Y, Elevations[ElevationDepth]};
}

TFPoint Tdwg11Reader::ReadExtrusion(TdwgCursor& C, bool Stored) {
  return Stored ? Read3RD(C) : TFPoint{0, 0, 1};
}

void Tdwg11Reader::PushElevation(Tdwg12Record& R) {
  const double Z = ReadRD(R.C);
  // The RD is consumed before the depth test. Slots 1 to 4 take pushes, and a fifth nested one is
  // a corrupt file.
  if (ElevationDepth >= MaxElevations) Corrupt("elevations nest more than four deep", R.Offset);
  Elevations[++ElevationDepth] = Z;
  R.Elevated = true;
}

TqdDXFBlock* Tdwg11Reader::BlockByIndex(int32_t Index) const noexcept {
  // Layout blocks made by the reader are no insert's block.
  if (Index < 0 || Index >= FileBlockRecords) return nullptr;
  TqdDXFBlock* B = Blocks[std::size_t(Index)];
  return B != nullptr && !B->IsLayoutBlock() &&
                 std::find(LayoutBlocks.begin(), LayoutBlocks.end(), B) == LayoutBlocks.end()
             ? B
             : nullptr;
}

TqdDXFBlock* Tdwg11Reader::BlockAt(uint64_t Offset) const noexcept {
  // The key counts from the start of the blocks section; ReadRecord subtracts BlocksStart before
  // calling.
  const auto It = BlockOffsets.find(Offset);
  return It != BlockOffsets.end() ? It->second : nullptr;
}

// ---------------------------------------------------------------- the record walk

Tdwg12Record Tdwg11Reader::ReadRecordHeader(const TPlace& P) {
  // The type, flags and length need 4 bytes inside the area.
  if (P.Pos > P.End || P.End - P.Pos < 4) Corrupt("a record reaches past its section", P.Pos);
  TdwgCursor C = MakeCursor(Bytes() + P.Pos, P.End - P.Pos);
  Tdwg12Record R;
  R.Offset = P.Pos;
  R.Type = ReadRC(C);
  R.EntityFlags = ReadRC(C);
  // The length is unsigned; 0 stands for the 8 bytes of the shortest record.
  R.Length = uint16_t(ReadRS(C));
  if (R.Length == 0) R.Length = MinRecordLength;
  if (R.Length < MinRecordLength) Corrupt("a record is shorter than its header", P.Pos);
  if (R.Length > P.End - P.Pos) Corrupt("a record reaches past its section", P.Pos);
  // This cursor spans exactly the record's Length bytes and stands at byte 4, where ReadCommon
  // begins.
  R.C = MakeCursor(Bytes() + P.Pos, R.Length, 4 * 8);
  return R;
}

void Tdwg11Reader::FollowJump(TPlace& P, const Tdwg12Record& R) {
  TdwgCursor C = R.C;
  const uint32_t Target = ReadRL(C);
  uint64_t To = Target;
  // For example, 0x40000100 with BlocksStart 0x2000 goes to 0x2100. With any other high byte, the
  // whole value is an absolute offset.
  if ((Target >> 24) == 0x80)
    To = ExtraStart + (Target & 0xFFFFFF);
  else if ((Target >> 24) == 0x40)
    To = BlocksStart + (Target & 0xFFFFFF);
  // Reading goes on to the end of the area the target lies in.
  uint64_t End = 0;
  // The areas are tried in this order, and the first one holding the target gives the end that
  // reading may not pass.
  if (To >= EntitiesStart && To < EntitiesEnd)
    End = EntitiesEnd;
  else if (To >= BlocksStart && To < BlocksEnd)
    End = BlocksEnd;
  else if (To >= ExtraStart && To < FileSize())
    End = FileSize();
  if (End == 0) Corrupt("a jump leads outside the drawing's sections", R.Offset);
  // Each target may be reached once, so jumps cannot form a loop.
  if (!JumpTargets.insert(To).second) Corrupt("a jump leads to a place reached before", R.Offset);
  // Reading continues at the target, up to the end of the area that holds it.
  P = TPlace{To, End};
}

void Tdwg11Reader::ReadEntities(uint64_t Start, uint64_t End) {
  TPlace P{Start, End};
  while (P.Pos < P.End && !Terminated()) {
    // Model space unless the record says otherwise.
    CurrentLayout = 0;
    CurrentOwner = LayoutBlocks[0];
    ReadRecord(P, nullptr, 0, false);
  }
}

void Tdwg11Reader::ReadBlocksSection() {
  TPlace P{BlocksStart, BlocksEnd};
  // The last 32 bytes of the section hold no block.
  while (P.Pos < P.End && P.End - P.Pos > 32 && !Terminated()) ReadRecord(P, nullptr, 0, true);
}

void Tdwg11Reader::ReadChildren(TPlace& P, TqdDXFEntity* Group, bool Block, bool InBlocks) {
  // Block children read at depth 1 and polyline, insert or dimension children at depth 2, which
  // bars deeper groups.
  const int32_t Depth = Block ? 1 : 2;
  while (P.Pos < P.End && !Terminated()) {
    const TRecordKind K = ReadRecord(P, Group, Depth, InBlocks);
    // Only the matching end record stops the loop; the other kind is passed over, and so is the
    // end of the area.
    if (Block && K == TRecordKind::EndBlock) return;
    if (!Block && K == TRecordKind::SeqEnd) return;
  }
}

Tdwg11Reader::TRecordKind Tdwg11Reader::ReadRecord(TPlace& P, TqdDXFEntity* Parent, int32_t Depth, bool InBlocks) {
  Tdwg12Record R = ReadRecordHeader(P);
  // Progress counts the whole record, jumps and skipped records included.
  Progress(R.Length);
  if (R.Type == rtJump) {
    FollowJump(P, R);
    return TRecordKind::Skipped;
  }
  // P moves past the record before its data is read, so any children start right after it.
  P.Pos = R.Offset + R.Length;
  if (R.Type == rtEndBlock) return TRecordKind::EndBlock;
  if (R.Type == rtSeqEnd) return TRecordKind::SeqEnd;
  const bool Group = R.Type == rtBlock || R.Type == rtInsert || R.Type == rtPolyline || R.Type == rtDimension;
  if (R.Type == rtBlock && Depth > 0) Corrupt("a BLOCK record inside a block", R.Offset);
  if (Group && Depth > 1) Corrupt("a group record among a polyline's or an insert's children", R.Offset);
  // Outside a block, the blocks section holds nothing but blocks.
  if (InBlocks && Depth == 0 && R.Type != rtBlock) return TRecordKind::Skipped;

  TElevationGuard Guard{ElevationDepth, false};
  try {
    if (R.Type == rtBlock) {
      // A block is found only in the blocks section, by its offset from BlocksStart. An unmapped
      // BLOCK is skipped; its children then come as top-level records that are skipped too, and
      // its ENDBLK is ignored.
      TqdDXFBlock* B = InBlocks ? BlockAt(R.Offset - BlocksStart) : nullptr;
      if (B == nullptr) return TRecordKind::Skipped;
      ReadCommon(R, false);
      Guard.Pushed = R.Elevated;
      TdwgCursor& C = R.C;
      B->SetBasePoint(Read2D(C));
      // With option bits 0x04 set and 0x02 clear, the string is read and dropped. With 0x02 set,
      // the string is the xref path and the block is marked as an xref.
      if ((R.Options & 6) == 4) {
        ReadRSString(C);
      } else if ((R.Options & 2) != 0) {
        B->SetXrefPath(ReadRSString(C));
        B->SetFlags(uint8_t(B->GetFlags() | TqdDXFBlock::FlagXref));
      }
      // The BLOCK's elevation is still on the stack while its children are read.
      ReadChildren(P, B, true, InBlocks);
      return TRecordKind::Item;
    }
    // Only top-level records of the entity section may select a paper layout.
    ReadCommon(R, Depth == 0 && !InBlocks);
    Guard.Pushed = R.Elevated;
    // The item is owned here until an owner takes it, so a skipped or failing record frees it.
    std::unique_ptr<TqdDXFEntity> Item(NewItem(R));
    if (Item == nullptr) return TRecordKind::Skipped;
    // DoNotify runs before any field is set.
    Converter->DoNotify(Item.get());
    ApplyCommon(R, Item.get());
    ReadEntityData(R, Item.get());
    if (R.Type == rtViewport) ReadViewportEED(R, Item.get());
    if (R.Type == rtPolyline || ((R.Type == rtInsert || R.Type == rtDimension) && (R.EntityFlags & efFollowers) != 0))
      ReadChildren(P, Item.get(), false, InBlocks);
    // Children go to their group, and top-level records go to the current layout's block.
    TqdDXFEntity* Owner = Parent != nullptr ? Parent : CurrentOwner;
    if (Owner != nullptr) Owner->AddEntity(std::move(Item));
  } catch (const EReadError&) {
    // A read past the record's end becomes a corrupt-file error naming the record's offset.
    Corrupt("a field passes the end of its record", R.Offset);
  }
  return TRecordKind::Item;
}

// ---------------------------------------------------------------- common entity data

void Tdwg11Reader::ReadCommon(Tdwg12Record& R, bool SelectSpace) {
  TdwgCursor& C = R.C;
  R.LayerIndex = uint16_t(ReadRS(C));
  R.Options = uint16_t(ReadRS(C));
  // The fields come in this fixed order, each present only when its flag is set: extra flags,
  // extended data, colour, line type, elevation, thickness, handle, then the layout index.
  R.ExtraFlags = (R.EntityFlags & efExtraFlags) != 0 ? ReadRC(C) : 0;
  if ((R.ExtraFlags & xfEED) != 0) {
    R.EEDSize = uint16_t(ReadRS(C));
    // Only the start bit and size of the extended data are kept; ReadViewportEED reads it later.
    R.EEDPos = C.Pos;
    SkipBytes(C, R.EEDSize);
  }
  if ((R.EntityFlags & efColor) != 0) R.Color = ReadRC(C);
  if ((R.EntityFlags & efLineType) != 0) R.LineTypeIndex = ReadLineTypeIndex(C);
  if ((R.EntityFlags & efElevation) != 0) {
    // Lines and points store one only in R9 files, faces never.
    const bool LineLike = R.Type == rtLine || R.Type == rtPoint;
    // For example, an R10 line with the flag set pushes nothing, so its 2D points take Z from an
    // enclosing BLOCK's elevation, or zero.
    if ((LineLike && Version == acR9) || (!LineLike && R.Type != rtFace)) PushElevation(R);
  }
  if ((R.EntityFlags & efThickness) != 0) {
    R.Thickness = ReadRD(C);
    R.HasThickness = true;
  }
  if ((R.EntityFlags & efHandle) != 0) {
    const uint8_t N = ReadRC(C);
    // A handle of up to eight bytes fits in 64 bits. The bytes are most significant first: 01 2A
    // gives 0x012A.
    if (N > 8) Corrupt("a handle of more than eight bytes", R.Offset);
    for (uint8_t I = 0; I < N; ++I) R.Handle = (R.Handle << 8) | ReadRC(C);
  }
  if ((R.ExtraFlags & xfPaperSpace) != 0) {
    const int16_t Layout = ReadRS(C);
    // The index is read in every case to keep the cursor in step, but only a selecting caller acts
    // on it.
    if (SelectSpace) SelectLayout(Layout);
  }
}

TqdDXFEntity* Tdwg11Reader::NewItem(const Tdwg12Record& R) const {
  switch (R.Type) {
    case rtLine: return new TqdDXFLine();
    case rtPoint: return new TqdDXFPoint();
    case rtCircle: return new TqdDXFCircle();
    case rtText: return new TqdDXFText();
    case rtArc: return new TqdDXFArc();
    case rtTrace: return new TqdDXFTrace();
    case rtSolid: return new TqdDXFSolid();
    // Any column or row field makes a multiple insert.
    case rtInsert: return (R.Options & 0xF0) != 0 ? new TqdCADMInsert() : new TqdDXFInsert();
    case rtAttdef: return new TqdDXFAttdef();
    case rtAttrib: return new TqdDXFAttrib();
    case rtPolyline: return new TqdDWGPolyline();
    case rtVertex: return new TqdDXFVertex();
    case rtFace: return new TqdDXF3dFace();
    case rtDimension: return new TqdDXFDimension();
    case rtViewport: return new TqdDXFViewport();
    // Any other type is skipped, after its common data has been read.
    default: return nullptr;
  }
}

void Tdwg11Reader::ApplyCommon(const Tdwg12Record& R, TqdDXFEntity* Item) {
  // LayerIndex is unsigned, so the size check alone bounds it.
  if (R.LayerIndex < Layers.size() && Layers[R.LayerIndex] != nullptr) Item->SetLayer(Layers[R.LayerIndex]);
  if (R.Color >= 0) {
    TqdColorCAD CAD{};
    MakeColorCAD(0, R.Color, CAD);
    Item->SetColorCAD(CAD);
  }
  if (R.LineTypeIndex >= 0 && R.LineTypeIndex < int32_t(LineTypes.size()) &&
      LineTypes[std::size_t(R.LineTypeIndex)] != nullptr)
    Item->SetLineTypeObject(LineTypes[std::size_t(R.LineTypeIndex)]);
  if (R.HasThickness) {
    // Thickness goes to pen lines as a double and to points as a float.
    if (auto* L = As<TqdDXFPenLine>(Item)) L->SetThickness(R.Thickness);
    if (auto* Pt = As<TqdDXFPoint>(Item)) Pt->SetThickness(float(R.Thickness));
  }
  // Zero stands for no stored handle.
  if (R.Handle != 0) Item->SetHandle(R.Handle);
}

// ---------------------------------------------------------------- entity records

void Tdwg11Reader::ReadEntityData(Tdwg12Record& R, TqdDXFEntity* Item) {
  TdwgCursor& C = R.C;
  const uint16_t O = R.Options;
  switch (R.Type) {
    case rtLine:
    case rtPoint: {
      // 2D in R9 files and when the elevation flag is set, else 3D.
      const bool Flat = Version == acR9 || (R.EntityFlags & efElevation) != 0;
      const TFPoint P0 = Flat ? Read2D(C) : Read3RD(C);
      if (auto* L = As<TqdDXFLine>(Item)) {
        L->SetPoint(P0);
        L->SetPoint1(Flat ? Read2D(C) : Read3RD(C));
      } else {
        As<TqdDXFPoint>(Item)->SetPoint(P0);
      }
      Item->SetExtrusion(ReadExtrusion(C, (O & 1) != 0));
      break;
    }
    case rtCircle:
    case rtArc: {
      auto* Circle = As<TqdDXFCircle>(Item);
      Circle->SetPoint(Read2D(C));
      Circle->SetRadius(ReadRD(C));
      // An arc is read as a circle first, then its two angles follow.
      if (auto* Arc = As<TqdDXFArc>(Item)) {
        Arc->SetStartAngle(ReadRD(C) * RadToDeg);
        Arc->SetEndAngle(ReadRD(C) * RadToDeg);
      }
      Circle->SetExtrusion(ReadExtrusion(C, (O & 1) != 0));
      break;
    }
    case rtSolid:
    case rtTrace: {
      TFPoint P[4];
      for (TFPoint& Pt : P) Pt = Read2D(C);
      SetCorners(*As<TqdDXFSolid>(Item), P);
      Item->SetExtrusion(ReadExtrusion(C, (O & 1) != 0));
      break;
    }
    case rtFace: {
      TFPoint P[4];
      for (int32_t I = 0; I < 4; ++I) {
        P[I] = Read2D(C);
        const bool HasZ = Version > acR9 ? (R.EntityFlags & efElevation) == 0 : (O & (1u << I)) != 0;
        if (HasZ) P[I].Z = ReadRD(C);
      }
      SetCorners(*As<TqdDXFSolid>(Item), P);
      break;
    }
    case rtText: ReadText(R, Item); break;
    case rtAttdef:
    case rtAttrib: ReadAttribute(R, Item); break;
    case rtInsert: ReadInsert(R, Item); break;
    case rtDimension: ReadDimension(R, Item); break;
    case rtPolyline: ReadPolyline(R, Item); break;
    case rtVertex: ReadVertex(R, Item); break;
    case rtViewport: ReadViewport(R, Item); break;
    default: break;
  }
}

void Tdwg11Reader::ReadText(Tdwg12Record& R, TqdDXFEntity* Item) {
  TdwgCursor& C = R.C;
  const uint16_t O = R.Options;
  auto* T = As<TqdDXFText>(Item);
  T->SetPoint(Read2D(C));
  T->SetHeight(ReadRD(C));
  T->SetText(ReadRSString(C));
  // Fields follow in option-bit order, and an absent one leaves the text's own value.
  if ((O & 0x01) != 0) T->SetRotation(ReadRD(C) * RadToDeg);
  if ((O & 0x02) != 0) T->SetWidthFactor(ReadRD(C));
  if ((O & 0x04) != 0) T->SetObliqueAngle(ReadRD(C) * RadToDeg);
  if ((O & 0x08) != 0) SkipBytes(C, 1);
  if ((O & 0x10) != 0) T->SetGenerationFlags(ReadRC(C));
  if ((O & 0x20) != 0) T->SetHAlign(ReadRC(C));
  if ((O & 0x40) != 0) T->SetPoint2(Read2D(C));
  // In R9 files this bit reads nothing.
  if ((O & 0x80) != 0 && Version > acR9) T->SetExtrusion(Read3RD(C));
  if ((O & 0x100) != 0) T->SetVAlign(ReadRC(C));
}

void Tdwg11Reader::ReadAttribute(Tdwg12Record& R, TqdDXFEntity* Item) {
  TdwgCursor& C = R.C;
  const uint16_t O = R.Options;
  auto* A = As<TqdDXFAttdef>(Item);
  A->SetPoint(Read2D(C));
  A->SetHeight(ReadRD(C));
  const std::string Value = ReadRSString(C);
  // Value, prompt (ATTDEF only), then tag. The value is also the displayed text.
  if (R.Type == rtAttdef) ReadRSString(C);  // the prompt
  const std::string Tag = ReadRSString(C);
  A->SetText(Value);
  A->SetValue(Value);
  A->SetTag(Tag);
  A->SetFlags(ReadRC(C));
  if ((O & 0x01) != 0) SkipBytes(C, 1);
  if ((O & 0x02) != 0) A->SetRotation(ReadRD(C) * RadToDeg);
  if ((O & 0x04) != 0) A->SetWidthFactor(ReadRD(C));
  if ((O & 0x08) != 0) SkipBytes(C, 8);
  if ((O & 0x10) != 0) SkipBytes(C, 1);
  if ((O & 0x20) != 0) SkipBytes(C, 1);
  if ((O & 0x40) != 0) A->SetHAlign(ReadRC(C));
  if ((O & 0x80) != 0) A->SetPoint2(Read2D(C));
  if ((O & 0x100) != 0 && Version > acR9) A->SetExtrusion(Read3RD(C));
}

void Tdwg11Reader::ReadInsert(Tdwg12Record& R, TqdDXFEntity* Item) {
  TdwgCursor& C = R.C;
  const uint16_t O = R.Options;
  auto* I = As<TqdDXFInsert>(Item);
  // An index naming no file block leaves the block unset while the insert's other fields are still
  // read.
  if (TqdDXFBlock* B = BlockByIndex(uint16_t(ReadRS(C)))) I->SetBlock(B);
  I->SetPoint(Read2D(C));
  TFPoint Scale{1, 1, 1};
  if ((O & 0x01) != 0) Scale.X = ReadRD(C);
  if ((O & 0x02) != 0) Scale.Y = ReadRD(C);
  if ((O & 0x04) != 0) I->SetAngle(ReadRD(C) * RadToDeg);
  if ((O & 0x08) != 0) Scale.Z = ReadRD(C);
  if ((O & 0x100) != 0) I->SetExtrusion(Read3RD(C));
  auto* M = As<TqdCADMInsert>(Item);
  const auto Count = [&C]() { return int32_t(uint16_t(ReadRS(C))); };
  // Each value is read even without a multiple insert, keeping the cursor in step; NewItem makes
  // one whenever any of these bits is set.
  if ((O & 0x10) != 0) {
    const int32_t N = Count();
    if (M != nullptr) M->SetColCount(N);
  }
  if ((O & 0x20) != 0) {
    const int32_t N = Count();
    if (M != nullptr) M->SetRowCount(N);
  }
  if ((O & 0x40) != 0) {
    const double S = ReadRD(C);
    if (M != nullptr) M->SetColSpacing(S);
  }
  if ((O & 0x80) != 0) {
    const double S = ReadRD(C);
    if (M != nullptr) M->SetRowSpacing(S);
  }
  I->SetScale(Scale);
}

void Tdwg11Reader::ReadDimension(Tdwg12Record& R, TqdDXFEntity* Item) {
  TdwgCursor& C = R.C;
  uint16_t O = R.Options;
  auto* D = As<TqdDXFDimension>(Item);
  if (TqdDXFBlock* B = BlockByIndex(uint16_t(ReadRS(C)))) D->SetBlock(B);
  // The definition point (3D after R9) and the text's middle point; the
  // points of the options are 2D in R9 files, 3D later.
  const bool Flat = Version == acR9;
  D->SetDefPoint(Flat ? Read2D(C) : Read3RD(C));
  D->SetMiddlePoint(Read2D(C));
  if ((O & 0x01) != 0) {
    D->SetPoint(Read2D(C));
    // Before R12, bit 0 is cleared once its point is read. So options 0x03 in R11 go on to read
    // the dimension type, while in R12 they do not.
    if (Version < acR12) O &= uint16_t(~1u);
  }
  if ((O & 3) == 2) D->SetDimType(ReadRC(C));
  if ((O & 0x04) != 0) ReadRSString(C);
  // Bits 3 to 6 each hold a point of 16 bytes in R9 and 24 bytes later.
  for (int32_t Bit = 3; Bit <= 6; ++Bit)
    if ((O & (1u << Bit)) != 0) SkipBytes(C, Flat ? 16 : 24);
  // These bits each hold an RD that is skipped; bit 12 holds nothing.
  for (const int32_t Bit : {7, 8, 9, 10, 11, 13})
    if ((O & (1u << Bit)) != 0) SkipBytes(C, 8);
  if ((O & 0x4000) != 0) D->SetExtrusion(Read3RD(C));
}

void Tdwg11Reader::ReadPolyline(Tdwg12Record& R, TqdDXFEntity* Item) {
  TdwgCursor& C = R.C;
  const uint16_t O = R.Options;
  auto* P = As<TqdDWGPolyline>(Item);
  if ((O & 0x01) != 0) {
    const uint8_t Flags = ReadRC(C);
    P->SetFlags(Flags);
    // Bit 0 of the polyline flags closes it.
    P->SetClosed((Flags & 1) != 0);
  }
  if ((O & 0x02) != 0) P->SetStartWidth(ReadRD(C));
  if ((O & 0x04) != 0) P->SetEndWidth(ReadRD(C));
  if ((O & 0x08) != 0) P->SetExtrusion(Read3RD(C));
  if ((O & 0x10) != 0) P->SetM(uint16_t(ReadRS(C)));
  if ((O & 0x20) != 0) P->SetN(uint16_t(ReadRS(C)));
  if ((O & 0x40) != 0) {
    // The smooth-surface densities: each one that is set replaces the
    // vertex count it belongs to, as in R13 and later drawings.
    const auto MDensity = uint16_t(ReadRS(C));
    const auto NDensity = uint16_t(ReadRS(C));
    if (MDensity != 0) P->SetM(MDensity);
    if (NDensity != 0) P->SetN(NDensity);
  }
}

void Tdwg11Reader::ReadVertex(Tdwg12Record& R, TqdDXFEntity* Item) {
  TdwgCursor& C = R.C;
  const uint16_t O = R.Options;
  auto* V = As<TqdDXFVertex>(Item);
  // With option 0x20 no coordinates are stored, and the vertex lies at the origin at the current
  // elevation.
  V->SetPoint((O & 0x20) == 0 ? Read2D(C) : TFPoint{0, 0, Elevations[ElevationDepth]});
  if ((O & 0x01) != 0) V->SetStartWidth(ReadRD(C));
  if ((O & 0x02) != 0) V->SetEndWidth(ReadRD(C));
  if ((O & 0x04) != 0) V->SetBulge(ReadRD(C));
  // Without option 0x08 there are no vertex flags or face indexes.
  if ((O & 0x08) == 0) return;
  const uint8_t Flags = ReadRC(C);
  V->SetFlags(Flags);
  if ((Flags & TqdDXFVertex::FlagFaceRecord) != 0) {
    V->SetFaceIndex1(ReadRS(C));
    V->SetFaceIndex2(ReadRS(C));
    V->SetFaceIndex3(ReadRS(C));
    // The fourth face index is present only with option 0x100.
    if ((O & 0x100) != 0) V->SetFaceIndex4(ReadRS(C));
  }
  // Any flag value of 64 or more (0x40 or 0x80 set) zeroes both widths, including ones read above.
  if (Flags >= 64) {
    V->SetStartWidth(0);
    V->SetEndWidth(0);
  }
}

void Tdwg11Reader::ReadViewport(Tdwg12Record& R, TqdDXFEntity* Item) {
  TdwgCursor& C = R.C;
  auto* V = As<TqdDXFViewport>(Item);
  V->SetCenter(Read3RD(C));
  V->SetWidth(ReadRD(C));
  V->SetHeight(ReadRD(C));
  ReadRS(C);  // the status
}

void Tdwg11Reader::ReadViewportEED(Tdwg12Record& R, TqdDXFEntity* Item) {
  // Without extended data the viewport keeps what ReadViewport set.
  if (R.EEDSize == 0) return;
  auto* V = As<TqdDXFViewport>(Item);
  // The items may use only the extended data's own bytes.
  TdwgCursor C{R.C.Data, R.EEDPos, R.EEDPos + R.EEDSize * 8};
  int32_t Doubles = 0, Points = 0;
  // The centre starts from the current view centre, so only the coordinates found here replace it.
  TFPoint Center = V->GetViewCenter();
  while (C.Pos < C.End) {
    // An item running past the data's end raises a read error, which ReadRecord turns into a
    // corrupt-file error.
    const uint8_t T = ReadRC(C);
    if (T == 0 || T == 4) {
      // Codes 0 and 4 carry a length byte followed by that many bytes.
      SkipBytes(C, ReadRC(C));
    } else if (T == 1) {
      // A bare marker when the byte after the next one is zero.
      CheckRoom(C, 16);
      // For example, with the next bytes 03 41 42 43 00, the byte after 03 is 41, which is not
      // zero. So 03 is a length: three bytes and the closing byte are skipped.
      if (C.Data[C.Pos / 8 + 1] == 0) {
        SkipBytes(C, 2);
      } else {
        SkipBytes(C, ReadRC(C));
        SkipBytes(C, 1);
      }
    } else if (T == 3 || T == 5) {
      uint64_t H = 0;
      // These handles are eight bytes, least significant first, unlike the entity handle of the
      // common data.
      for (int32_t I = 0; I < 8; ++I) H |= uint64_t(ReadRC(C)) << (8 * I);
      if (T == 3 && V->GetFrozenLayers() != nullptr) V->GetFrozenLayers()->Add(int64_t(H));
      if (T == 5) V->SetHandle(H);
    } else if (T >= 10 && T <= 13) {
      const TFPoint P = Read3RD(C);
      // Only the first two points are used, as target and direction; later ones are read and
      // dropped.
      ++Points;
      if (Points == 1) V->SetViewTarget(P);
      if (Points == 2) V->SetViewDirection(P);
    } else if (T >= 40 && T <= 42) {
      const double D = ReadRD(C);
      // Doubles are taken by their order, not their code: the fifth (index 4) and any after the
      // seventh are dropped.
      switch (Doubles++) {
        case 0: V->SetTwistAngle(D * RadToDeg); break;
        case 1: V->SetViewHeight(D); break;
        case 2: Center.X = D; break;
        case 3: Center.Y = D; break;
        case 5: V->SetFrontClip(D); break;
        case 6: V->SetBackClip(D); break;
        default: break;
      }
    } else if (T >= 60 && T <= 70) {
      // View settings (view mode, zoom, icon and grid settings): none of
      // them names a layout; the record's paper-space flag placed the
      // viewport with the other paper-space entities.
      ReadRS(C);
    } else if (T == 71) {
      // Code 71 carries a four-byte value.
      ReadRL(C);
    } else {
      // An unknown code is taken to carry one byte.
      SkipBytes(C, 1);
    }
  }
  // The centre is written once, after every item is read.
  V->SetViewCenter(Center);
}

}  // namespace qd
