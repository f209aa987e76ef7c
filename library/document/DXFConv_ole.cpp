// OLE frames.

#include "document/DXFConv_ole.h"

#include <algorithm>
#include <cmath>

#include "foundation/qdFunction.h"
#include "platform/Graphics.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFOle2Frame, TqdDXFCustomVertex)

namespace {

// The largest bitmap DrawToBitmap makes without scaling down, in pixels.
constexpr double MaxFramePixels = 16777216.0;
constexpr int32_t ReducedSide = 4096;
// The window colour the bitmap is filled with.
constexpr TColor WindowColor = RGBColor(255, 255, 255);

// The loaded object behind the renderer's extent interface.
class TOleExtentAdapter : public IqdOleObject {
public:
  explicit TOleExtentAdapter(const TOleObject& Object) : Object(Object) {}
  int32_t GetExtent(int32_t Aspect, int32_t& Width, int32_t& Height) override {
    return Object.GetExtent(static_cast<uint32_t>(Aspect), Width, Height);
  }

private:
  const TOleObject& Object;
};

}  // namespace

TqdDXFOle2Frame::TqdDXFOle2Frame() = default;

TqdDXFOle2Frame::~TqdDXFOle2Frame() { ReleaseOle(); }

TFRect TqdDXFOle2Frame::GetBox() const {
  TFRect Box = EmptyBox;
  ExpandBox(Box, Point);
  ExpandBox(Box, Point1);
  return Box;
}

void TqdDXFOle2Frame::ReleaseOle() noexcept {
  OleExtent.reset();
  OleObject.reset();
}

void TqdDXFOle2Frame::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFCustomVertex::Loaded(AConverter);
  ReleaseOle();
  if (OleData.empty()) return;
  try {
    OleObject = TOleObject::LoadFromBytes(OleData);
    if (OleObject) OleExtent = std::make_unique<TOleExtentAdapter>(*OleObject);
  } catch (const Exception&) {
    ReleaseOle();
  } catch (const std::bad_alloc&) {
    ReleaseOle();
  }
}

void TqdDXFOle2Frame::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFCustomVertex::AssignEntity(Source);
  if (Source == nullptr || Source == this || !Source->Is<TqdDXFOle2Frame>()) return;
  const auto* S = static_cast<const TqdDXFOle2Frame*>(Source);
  ReleaseOle();
  DrawAspect = S->DrawAspect;
  OleData = S->OleData;
  OleType = S->OleType;
  Point1 = S->Point1;
}

IqdOleObject* TqdDXFOle2Frame::GetOleObjectInterface() const noexcept { return OleExtent.get(); }

bool TqdDXFOle2Frame::DrawToBitmap(const TRect& Rect, TBitmap& Bitmap, double Width, double Height) const {
  int32_t W = 0;
  int32_t H = 0;
  if (GetOleExtentPixels(OleExtent.get(), DrawAspect, W, H) && W > 0 && H > 0 &&
      double(W) * double(H) < MaxFramePixels) {
    // The object's own size.
  } else {
    W = std::max(Rect.Width(), 0);
    H = std::max(Rect.Height(), 0);
    // The caller's size or the rectangle's, whichever is larger, decides
    // whether the bitmap is reduced: a rectangle never makes a bitmap of
    // more pixels than the cap.
    const double Area = std::max(Width * Height, double(W) * double(H));
    if (!(Area <= MaxFramePixels) && W > 0 && H > 0) {
      if (W >= H) {
        H = static_cast<int32_t>(std::floor(double(ReducedSide) * H / W));
        W = ReducedSide;
      } else {
        W = static_cast<int32_t>(std::floor(double(ReducedSide) * W / H));
        H = ReducedSide;
      }
    }
  }
  Bitmap.SetPixelFormat(pf24bit);
  Bitmap.SetSize(W, H);
  TDeviceContext& DC = Bitmap.GetCanvas();
  const TRect R = MakeRect(0, 0, W, H);
  DC.FillRect(R, MakeSolidBrush(WindowColor));
  if (!OleObject) return false;
  try {
    return OleObject->Draw(DC, R, DrawAspect);
  } catch (const EReadError&) {
    return false;
  }
}

}  // namespace qd
