#pragma once
// The OLE frame: an embedded object shown in a rectangle of the drawing.
//
// The drawing keeps the object as the bytes of a compound file (OleData).
// Loaded opens them and finds a picture of the object it can show
// (platform/Ole.h); broken or unusable bytes leave the frame without an
// object, which then draws nothing.  The corners are the inherited Point
// and Point1.

#include <cstdint>
#include <memory>
#include <string>

#include "document/DXFConv_lines.h"
#include "document/DXFConv_pictures.h"
#include "platform/Ole.h"

namespace qd {

class TBitmap;

class TqdDXFOle2Frame : public TqdDXFCustomVertex {
  QD_CLASS(TqdDXFOle2Frame)
  // OleType 2, DrawAspect 1 (the content), no data, no object.
  TqdDXFOle2Frame();
  ~TqdDXFOle2Frame() override;

  TqdEntType GetEntType() const override { return ceOle2Frame; }
  // The box of Point and Point1.
  TFRect GetBox() const override;
  // The inherited loading, then the object is loaded again from OleData.
  // No error reaches the caller: bytes that do not hold a usable object
  // leave the frame without one.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another frame also DrawAspect, OleData, OleType and
  // Point1.  The own object is released first; Loaded loads it again.
  void AssignEntity(const TqdDXFEntity* Source) override;

  // Lets the loaded object go.
  void ReleaseOle() noexcept;

  // Draws the object into Bitmap, which becomes a 24-bit bitmap filled
  // with the window colour (white):
  // - of the object's extent in screen pixels for DrawAspect when that is
  //   known and covers fewer than 16,777,216 pixels;
  // - else of Rect's size (negative sizes count as 0); when Width * Height
  //   or Rect's area exceeds 16,777,216 pixels, the longer side becomes
  //   4096 and the other is scaled by the same factor (rounded down).
  // The object is stretched over the whole bitmap.  False when there is
  // no object or it could not be drawn (the bitmap is then only filled).
  bool DrawToBitmap(const TRect& Rect, TBitmap& Bitmap, double Width, double Height) const;

  TFPoint GetPoint1() const noexcept { return Point1; }
  void SetPoint1(const TFPoint& P) noexcept { Point1 = P; }
  // The compound-file bytes of the object.
  const std::string& GetOleData() const noexcept { return OleData; }
  void SetOleData(std::string Value) { OleData = std::move(Value); }
  uint8_t GetOleType() const noexcept { return OleType; }
  void SetOleType(uint8_t Value) noexcept { OleType = Value; }
  uint8_t GetDrawAspect() const noexcept { return DrawAspect; }
  void SetDrawAspect(uint8_t Value) noexcept { DrawAspect = Value; }
  // A value kept for the file formats; nothing here reads it.
  int32_t GetReserved() const noexcept { return Reserved; }
  void SetReserved(int32_t Value) noexcept { Reserved = Value; }

  // The loaded object, or nullptr.
  const TOleObject* GetOleObject() const noexcept { return OleObject.get(); }
  // The same behind the extent interface of the renderer (nullptr when
  // there is no object).
  IqdOleObject* GetOleObjectInterface() const noexcept;

private:
  std::string OleData;
  std::unique_ptr<TOleObject> OleObject;
  std::unique_ptr<IqdOleObject> OleExtent;
  TFPoint Point1{0, 0, 0};
  uint8_t OleType = 2;
  uint8_t DrawAspect = DVASPECT_CONTENT;
  int32_t Reserved = 0;
};

}  // namespace qd
