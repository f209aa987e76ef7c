#pragma once
// Single-line texts: the base of attribute definitions and attributes.
//
// This first version carries the text's definition (string, height,
// rotation, width factor, alignment, second alignment point, extrusion,
// line weight) with its accessors, copying, property objects and walk, which
// is what blocks and inserts need of their attributes.  Glyph layout (fonts,
// SHX and TrueType measurement, the glyph matrix and the box), special-code
// substitution and escapes come with the text work: until then Loaded
// leaves the box empty.

#include <cstdint>
#include <string>

#include "document/DXFConv_lines.h"

namespace qd {

class TqdDXFText : public TqdDXFCustomVertex {
  QD_CLASS(TqdDXFText)
  TqdDXFText();

  // Plus TqdHeight, TqdRotation, TqdObliquing and TqdTextValue.
  TqdListAutoDeleted* GetProperties() override;
  bool SetProperty(TqdObject* P) override;
  TFRect GetBox() const override { return Box; }
  TqdEntType GetEntType() const override { return ceText; }
  TFPoint GetExtrusion() const override { return Extrusion; }
  void SetExtrusion(const TFPoint& V) override { Extrusion = V; }
  double GetLineWeight() const override { return LineWeight; }
  void SetLineWeight(double Value) override { LineWeight = Value; }
  double GetStoredLineWeight() const override { return LineWeight; }
  // The entity callback for the text when it lies in the clip box; 0
  // otherwise.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // Inherited; layer "0" for a text without layer; the box is empty until
  // glyph layout exists.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited (Point); from another text its definition.  The box is not
  // copied: Loaded rebuilds it.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Text, a blank, then the base description.
  std::string GetDescription() const override;

  const std::string& GetText() const noexcept { return Text; }
  void SetText(const std::string& S) { Text = S; }
  double GetHeight() const noexcept { return Height; }
  void SetHeight(double Value) noexcept { Height = Value; }
  double GetRotation() const noexcept { return Rotation; }
  void SetRotation(double Value) noexcept { Rotation = static_cast<float>(Value); }
  // Rounded to single precision.
  double GetWidthFactor() const noexcept { return static_cast<float>(WidthFactor); }
  void SetWidthFactor(double Value) noexcept { WidthFactor = Value; }
  double GetObliqueAngle() const noexcept { return ObliqueAngle; }
  // Kept in [0, 180); an angle whose magnitude is exactly 90 becomes 0.
  void SetObliqueAngle(double Value) noexcept;
  const TFPoint& GetPoint2() const noexcept { return Point2; }
  void SetPoint2(const TFPoint& P) noexcept { Point2 = P; }
  // Both X and Y differ from the unset marker.
  bool HasPoint2() const noexcept;
  uint8_t GetHAlign() const noexcept { return HAlign; }
  void SetHAlign(uint8_t Value) noexcept { HAlign = Value; }
  uint8_t GetVAlign() const noexcept { return VAlign; }
  void SetVAlign(uint8_t Value) noexcept { VAlign = Value; }

protected:
  TFRect Box;
  uint8_t HAlign = 0;  // 0 left, 1 centre, 2 right, 3 aligned, 4 middle, 5 fit
  double Height = 0.0;
  float ObliqueAngle = 0.0f;  // degrees
  TFPoint Point2{0, 0, 0};
  float Rotation = 0.0f;  // degrees
  double WidthFactor = 1.0;
  TFPoint Extrusion{0, 0, 1};
  std::string Text;
  double LineWeight = LineWeightByLayer;
  uint8_t VAlign = 0;  // 0 baseline, 1 bottom, 2 middle, 3 top
};

}  // namespace qd
