// The readers of images, wipeouts, OLE frames and viewports (see
// DWG_entity_raster.h).

#include "document/DXFConv_images.h"
#include "document/DXFConv_ole.h"
#include "document/DXFConv_viewport.h"
#include "document/DXFConv_wipeout.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_reader.h"
#include "foundation/ExtData.h"

namespace qd {

namespace {

// Converts the stored radian twist angles to degrees.
constexpr double RadToDeg = 180.0 / 3.14159265358979323846;
// The internal type code of images.
constexpr int32_t dwgTypeImage = 54;

}  // namespace

// ---------------------------------------------------------------- wipeout and image

void TdwgWipeOut::ReadEntityData(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  TdwgWipeOutData D;
  // Only the version field is read first; it decides which of the two layouts follows.
  WipeOutVersionField(f, D);
  // A ClassVersion of 500 or more that the reader maps to the image type code sends the record to
  // the group-coded reader instead of the fixed body.
  if (D.ClassVersion >= 500 && Reader != nullptr && Reader->ClassTypeToInternal(int32_t(D.ClassVersion)) == dwgTypeImage) {
    ReadGroupCoded(C);
    return;
  }
  WipeOutBodyFields(f, D);
  auto* W = ItemAs<TqdCADWipeout>();
  if (W == nullptr) return;
  W->SetPoint(D.Point);
  W->SetUVector(D.UVector);
  W->SetVVector(D.VVector);
  W->SetImageSize(D.ImageSize);
  W->SetFlags(D.DisplayFlags);
  // The boolean clipping field becomes state 1 or 0.
  W->SetClippingState(D.Clipping ? 1 : 0);
  W->SetClipBoundaryType(uint8_t(D.ClipType));
  // Clip points are added in stored order as 2-D coordinates.
  for (const TF2DPoint& P : D.ClipPoints) W->AddClipPoint(P.X, P.Y);
}

void TdwgWipeOut::ReadGroupCoded(TdwgCursor& C) {
  TdwgFieldReader f(C, *this);
  auto* W = ItemAs<TqdCADWipeout>();
  const TqdDWGVersion V = GetVersion();
  // A fixed 103 bits are skipped before the first group code.
  SkipBits(C, 103);
  // The record's end is known from R2007 on only.
  if (V < acR2007) return;
  int32_t Counter = 1;
  int16_t Code = -1;
  // The loop ends at the record's end, at code 0, or when Counter reaches 0. Counter starts at 1,
  // code 91 replaces it, and each code 14 lowers it. For example, 91 with 4 stops after the fourth
  // clip point, while a code 14 before any 91 stops after one.
  while (C.Pos < C.End && Counter != 0 && Code != 0) {
    f.BS(Code);
    // P and S are reset for every code so that values do not carry over.
    TFPoint P{0, 0, 0};
    int16_t S = 0;
    switch (Code) {
      case 10:
      case 11:
      case 12:
      case 13:
      case 14:
        f.BD3(P);
        // The point is read even without a wipeout item, so the cursor stays in step.
        if (W == nullptr) break;
        if (Code == 10) W->SetPoint(P);
        if (Code == 11) W->SetUVector(P);
        if (Code == 12) W->SetVVector(P);
        if (Code == 13) W->SetImageSize(P);
        if (Code == 14) W->AddClipPoint(P.X, P.Y);
        break;
      case 70:
        f.BS(S);
        if (W != nullptr) W->SetFlags(S);
        break;
      case 71:
        f.BS(S);
        if (W != nullptr) W->SetClipBoundaryType(uint8_t(S));
        break;
      case 91: {
        uint32_t N = 0;
        f.BL(N);
        Counter = int32_t(N);
        break;
      }
      case 100: {
        // Code 100 carries two strings, which are read and dropped.
        std::string Dropped;
        f.TV(Dropped);
        f.TV(Dropped);
        break;
      }
      case 280:
        f.BS(S);
        // Only the value 1 turns clipping on; any other value turns it off.
        if (W != nullptr) W->SetClippingState(S == 1 ? 1 : 0);
        break;
      case 281:
      case 282:
      case 283:
        // These values are read only to advance past them.
        f.BS(S);
        break;
      case 290:
        // The boolean for code 290 exists only from R2010 on.
        if (V >= acR2010) {
          bool Bit = false;
          f.B(Bit);
        }
        break;
      default:
        // Unknown codes read no value, so the next BS is taken as the next code.
        break;
    }
    if (Code == 14) --Counter;
  }
}

void TdwgImageEnt::ReadData(TdwgCursor& C) {
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  // The image definition handle follows the common handles.
  ImageHandleFields(f, ImageDefHandle);
}

void TdwgImageEnt::Link() {
  // Unlike the insert and the multiline, the common link runs before the image definition is
  // resolved.
  TdwgEntity::Link();
  auto* Image = ItemAs<TqdDXFImageEnt>();
  if (Image != nullptr && Reader != nullptr && ImageDefHandle != 0)
    if (auto* Def = Reader->ObjectByHandleAs<TqdDXFImageDef>(this, ImageDefHandle)) Image->SetImageDef(Def);
}

// ---------------------------------------------------------------- OLE frame

void TdwgOLE2Frame::ReadEntityData(TdwgCursor& C) {
  // D is not const so that Data can be moved into the item.
  TdwgOLE2FrameData D = ReadRecord(C, OLE2FrameFields<TdwgFieldReader>);
  auto* O = ItemAs<TqdDXFOle2Frame>();
  if (O == nullptr) return;
  // The OLE type is set even when the data turns out to be too short.
  O->SetOleType(uint8_t(D.Flags));
  // Data shorter than the OLE header leaves the corners, draw aspect and data unset.
  if (D.Length < dwgOleHeaderSize) return;
  // Corners 0 and 2 serve as the frame's two points.
  O->SetPoint(D.Corners[0]);
  O->SetPoint1(D.Corners[2]);
  O->SetDrawAspect(D.DrawAspect);
  O->SetOleData(std::move(D.Data));
}

// ---------------------------------------------------------------- viewport

void TdwgViewport::ReadData(TdwgCursor& C) {
  TdwgEntity::ReadData(C);
  TdwgFieldReader f(C, *this);
  std::vector<uint64_t> Frozen;
  // FrozenLayerCount, stored from the record by ReadEntityData, tells the handle reader how many
  // frozen-layer handles to read.
  ViewportHandleFields(f, FrozenLayerCount, Frozen, ClipHandle, EntityHeaderHandle);
  // Without a viewport item, the handles are read and then dropped.
  if (auto* V = ItemAs<TqdDXFViewport>())
    for (const uint64_t H : Frozen) V->GetFrozenLayers()->Add(int64_t(H));
}

void TdwgViewport::ReadEntityData(TdwgCursor& C) {
  const TdwgViewportData D = ReadRecord(C, ViewportFields<TdwgFieldReader>);
  // The count is kept on the reader object before the item check, because the handle part needs it
  // even when there is no item.
  FrozenLayerCount = D.FrozenLayerCount;
  auto* V = ItemAs<TqdDXFViewport>();
  if (V == nullptr) return;
  V->SetCenter(D.Center);
  V->SetWidth(D.Width);
  V->SetHeight(D.Height);
  // Before R2000 only the center, width and height are taken.
  if (GetVersion() < acR2000) return;
  V->SetViewTarget(D.ViewTarget);
  V->SetViewDirection(D.ViewDirection);
  V->SetTwistAngle(D.Twist * RadToDeg);
  V->SetViewHeight(D.ViewHeight);
  V->SetFrontClip(D.FrontClip);
  V->SetBackClip(D.BackClip);
  // The view center is stored in 2-D and gets Z 0.
  V->SetViewCenter(TFPoint{D.ViewCenter.X, D.ViewCenter.Y, 0.0});
  V->SetStatusFlags(int32_t(D.StatusFlags));
}

void TdwgViewport::Link() {
  auto* V = ItemAs<TqdDXFViewport>();
  if (V != nullptr && Reader != nullptr && ClipHandle != 0)
    if (TqdDXFEntity* Clip = Reader->ObjectByHandle(this, ClipHandle)) V->SetClipEntity(Clip);
  TdwgEntity::Link();
}

// Only extended data whose application handle the reader identifies as the ACAD application is
// applied.
bool TdwgViewport::AcceptsEEDApp(uint64_t AppHandle) { return Reader != nullptr && Reader->IsAcadApp(AppHandle); }

void TdwgViewport::ApplyEEDApp(TqdCADExtendedData& Data, uint64_t /*AppHandle*/) {
  auto* V = ItemAs<TqdDXFViewport>();
  if (V == nullptr) return;
  for (int32_t I = 0; I < Data.GetCount(); ++I) {
    const int16_t Code = Data.GetCode(I);
    // Each 1003 item adds one more frozen layer after those from the handle part.
    if (Code == 1003) {
      V->GetFrozenLayers()->Add(Data.GetInt64(I));
    } else if (Code >= 1010 && Code <= 1013) {
      // PointItemCount is a member, so the count runs across calls. The first point sets the view
      // target, the second the view direction, and later points are ignored.
      ++PointItemCount;
      if (PointItemCount == 1) V->SetViewTarget(Data.GetFPoint(I));
      if (PointItemCount == 2) V->SetViewDirection(Data.GetFPoint(I));
    } else if (Code >= 1040 && Code <= 1042) {
      const double Value = Data.GetDouble(I);
      // RealItemCount is also a member. The first real sets the twist, the second the view height,
      // the third and fourth offset the center in X and then Y, the sixth sets the front clip and
      // the seventh the back clip; the fifth and any after the seventh are ignored.
      switch (++RealItemCount) {
        case 1: V->SetTwistAngle(Value * RadToDeg); break;
        case 2: V->SetViewHeight(Value); break;
        case 3: V->OffsetViewCenter(TFPoint{Value, 0, 0}); break;
        case 4: V->OffsetViewCenter(TFPoint{0, Value, 0}); break;
        case 6: V->SetFrontClip(Value); break;
        case 7: V->SetBackClip(Value); break;
        default: break;
      }
    }
  }
}

}  // namespace qd
