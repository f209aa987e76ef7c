#pragma once
// Hatches and multi-polygons.
//
//   TqdCADHatch     a curve polygon filled with families of parallel lines
//                   taken from its pattern (PatternLines).  Loaded turns the
//                   families into FillLines, the flat list of segments inside
//                   the boundary polygons (DXFConv_hatchlines.h), or leaves
//                   it empty when the pattern is far too dense for the area.
//                   The fill style (bits 8-14 of Style) says how the region
//                   is drawn: 8 by the pattern's lines, 1 not filled, the
//                   others by a solid or brush fill.
//   TqdCADMPolygon  a hatch with its own fill colour, a planar offset and a
//                   solid-fill switch (bit 0 of the object flags).
//
// The pattern (lines, angle, scale, style) is the definition; FillLines is
// derived and rebuilt by Loaded only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_fills.h"
#include "document/DXFConv_hatchlines.h"
#include "foundation/qdLists.h"
#include "foundation/qdTypes.h"

namespace qd {

class TqdCADHatch : public TqdCADCurvePolygon {
  QD_CLASS(TqdCADHatch)
  // The fill style that draws the pattern's own lines.
  static constexpr uint8_t FillStylePattern = 8;

  // Fill style 8, no line type, empty pattern and fill lines, pattern angle
  // and scale 0, line weight by layer.
  TqdCADHatch();
  ~TqdCADHatch() override;

  // After the inherited ones: TqdAngle (pattern angle) and TqdPatternScale.
  TqdListAutoDeleted* GetProperties() override;
  // After the inherited handling: TqdName sets the pattern name, TqdAngle
  // SetPatternAngle, TqdPatternScale SetPatternScale.
  bool SetProperty(TqdObject* P) override;

  TqdEntType GetEntType() const override { return ceHatch; }
  double GetLineWeight() const override { return LineWeight; }
  double GetStoredLineWeight() const override { return LineWeight; }
  void SetLineWeight(double Value) override { LineWeight = Value; }
  // The fill lines are emptied first, so that a hatch whose boundaries
  // came out empty keeps no lines of an earlier run; then the inherited
  // loading, which generates them again.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another hatch also its line type, then the fill lines
  // are emptied and the pattern replaced by a copy of the source's
  // (AssignPatternData).
  void AssignEntity(const TqdDXFEntity* Source) override;

  // The pattern name; the inherited name ("GRADIENT" or "SOLID") when empty.
  std::string GetPatternName() const override;
  void SetPatternName(const std::string& Name) override { PatternName = Name; }
  bool IsSolidFill() const override { return false; }
  // Every family turned by Delta degrees about the origin (angle, base point
  // and offset); False, changing nothing, when |Delta| <= 1e-6.
  bool RotatePattern(double Delta) override;
  // Base points, offsets and (when the family uses them) dashes scaled by
  // Factor, their Z set to 0; False when |Factor - 1| <= 1e-6.
  bool ScalePattern(double Factor) override;
  // GeneratePatternLines.
  void GenerateFill() override { GeneratePatternLines(); }

  // ---- pattern
  // Appends a family at Angle degrees through BasePoint with the offset
  // (1, Sign, 0) and no dashes; returns it (owned by the hatch).
  TqdHatchPatternLine* AddPatternLine(const TFPoint& BasePoint, int32_t Sign, double Angle);
  // Appends Line (nullptr is ignored) and returns it.
  TqdHatchPatternLine* AddPatternLine(std::unique_ptr<TqdHatchPatternLine> Line);
  void ClearPatternLines() noexcept { PatternLines.clear(); }
  int32_t GetPatternLineCount() const noexcept { return static_cast<int32_t>(PatternLines.size()); }
  // Family Index; nullptr outside.
  TqdHatchPatternLine* GetPatternLine(int32_t Index) const noexcept;
  const std::vector<std::unique_ptr<TqdHatchPatternLine>>& GetPatternLines() const noexcept { return PatternLines; }
  std::vector<std::unique_ptr<TqdHatchPatternLine>>& GetPatternLines() noexcept { return PatternLines; }
  // Appends copies of Source's families and takes its pattern name, style,
  // pattern angle and scale.
  void AssignPatternData(const TqdCADHatch& Source);

  // ---- fill style
  // Bits 8-15 of Style.
  uint8_t GetFillStyle() const noexcept { return static_cast<uint8_t>(Style >> 8); }
  // The low seven bits of Value into bits 8-14; bits 0-7 kept, the bits
  // above 14 cleared.
  void SetFillStyle(uint8_t Value) noexcept { Style = (Style & 0xFF) | (int32_t(Value & 0x7F) << 8); }
  // A different style is stored and its built-in families replace the
  // pattern (SetBrushPattern with the origin); the same style changes
  // nothing.
  void ChangeFillStyle(uint8_t Value);
  // Style 8 keeps the pattern; any other style replaces it by its built-in
  // families through BasePoint: 2 one at 0 degrees, 3 one at 90, 4 one at
  // -45, 5 one at 45 with offset (1, -1, 0), 6 at 0 and 90, 7 at 45 (offset
  // (1, -1, 0)) and -45; 0, 1 and 9 or more none.  Offsets are (1, 1, 0)
  // unless stated.
  void SetBrushPattern(uint8_t AStyle, const TFPoint& BasePoint);
  int32_t GetStyle() const noexcept { return Style; }
  void SetStyle(int32_t Value) noexcept { Style = Value; }

  // ---- overall angle and scale
  double GetPatternAngle() const noexcept { return PatternAngle; }
  double GetPatternScale() const noexcept { return PatternScale; }
  // Switches to fill style 8 (keeping the present families), turns the
  // pattern by A - GetPatternAngle and stores A.
  void SetPatternAngle(double A);
  // Ignored when S < 1e-6; else switches to fill style 8, scales the
  // pattern by S / GetPatternScale (by S when the scale is not above 1e-6)
  // and stores S.
  void SetPatternScale(double S);

  // ---- fill lines
  // Rebuilds FillLines from the pattern, the polygons and the box: empty
  // unless the fill style is 8 and the fill is not solid; empty also when
  // the pattern is too dense for the area (see GenerateHatchLines).
  void GeneratePatternLines();
  // The generated segments as consecutive end-point pairs (Z 0) in object
  // coordinates.
  const TFPointList& GetFillLines() const noexcept { return FillLines; }

protected:
  std::string PatternName;
  std::vector<std::unique_ptr<TqdHatchPatternLine>> PatternLines;
  int32_t Style = int32_t(FillStylePattern) << 8;
  TFPointList FillLines;
  double LineWeight = LineWeightByLayer;
  double PatternAngle = 0.0;
  double PatternScale = 0.0;
};

class TqdCADMPolygon : public TqdCADHatch {
  QD_CLASS(TqdCADMPolygon)
  // The solid-fill switch in the object flags.
  static constexpr uint8_t FlagSolidFill = 0x01;

  // Solid; the fill colour is the entity colour at construction.
  TqdCADMPolygon();

  TqdEntType GetEntType() const override { return ceMPolygon; }
  // Inherited; from another multi-polygon also its offset and fill colour.
  void AssignEntity(const TqdDXFEntity* Source) override;

  bool IsSolidFill() const override { return (ObjectFlags & FlagSolidFill) != 0; }
  void SetSolidFill(bool Value) override;
  void GetFillColor(TqdColorCAD& Color) const override { Color = FillColor; }
  void SetFillColor(const TqdColorCAD& Color) override { FillColor = Color; }
  // (X, Y, 0).
  void GetOffset(TFPoint& V) const override { V = TFPoint{OffsetX, OffsetY, 0.0}; }
  // X and Y are stored.
  void SetOffset(const TFPoint& V) override {
    OffsetX = V.X;
    OffsetY = V.Y;
  }
  // Always True: the offset takes part in the matrix.
  bool HasTransform() const override { return true; }
  // The curve polygon's matrix, preceded by the translation by the offset.
  void BuildOCSMatrix() override;

protected:
  double OffsetX = 0.0;
  double OffsetY = 0.0;
  TqdColorCAD FillColor;
};

}  // namespace qd
