#pragma once
// Multiline texts and tolerances.
//
// A multiline text is a block reference to a private block of its own: its
// formatted string (the inline codes of DXFConv_mtextparser.h) is laid out
// into single-line text runs in that block, and the text places the block
// like an insert, at its insertion point with its rotation (or direction
// vector), extrusion and scale, the block's base point at the attachment
// point.  Drawing and export therefore see an insert of ordinary texts.
//
// A tolerance is a multiline text whose string describes a geometric
// tolerance: its fields are separated by "%%v", and the layout draws a
// frame around every line and a separator between fields.  It adds a
// dimension style, a frame colour and an overall scale, and writes itself as
// "ACAD" "DSTYLE" extended data.
//
// Lifecycle
// - Loaded lays the text out again from its definition: the block's
//   children are freed and rebuilt, the box and matrix follow.  Changing a
//   field needs Loaded again.
// - The private block is made with the text and freed with it; it is never
//   listed in the document's BLOCKS.  Assigning another text keeps it.
// - A tolerance's stored height and insertion point stay the unscaled
//   values; the layout, box and matrix reflect the overall scale.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/DXFConv_insert.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFDimensionStyle;
class TqdDXFStyle;

// The frame lines of a tolerance layout: made, loaded and handed over by
// the layout, owned by the list.
using TqdMTextFrames = std::vector<std::unique_ptr<TqdDXFEntity>>;

class TqdDXFMText : public TqdDXFInsert {
  QD_CLASS(TqdDXFMText)
  // Attachment 10: the text's baseline, used by the decoration texts of
  // single-line texts.
  static constexpr uint8_t AttachBaseline = 10;

  // Attachment 1 (top left), no direction, line spacing 1 at least, and the
  // private block.
  TqdDXFMText();
  // Leaves and frees the private block.
  ~TqdDXFMText() override;

  // The insert's properties without its scale, then TqdHeight, the style,
  // TqdWidth (the reference width) and TqdTextValue.
  TqdListAutoDeleted* GetProperties() override;
  // The insert's, then TqdHeight, TqdWidth and TqdTextValue.
  bool SetProperty(TqdObject* P) override;
  TqdEntType GetEntType() const override { return ceMText; }
  // Lays the text out (see the file comment).  A text that lays out to
  // nothing keeps an empty block and the empty box.
  void Loaded(TqdDXFConverter* AConverter) override;
  // The insert's copy keeping the own block (emptied), then the text's
  // definition; the cell-text flag is not copied.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Text, a blank, then the insert's description.
  std::string GetDescription() const override;
  double GetStoredLineWeight() const override { return LineWeight; }
  // LineWeight := Hundredths / 100 while it is 0.
  void SetDefaultLineWeight(int32_t Hundredths) override;
  // The insert's rotation change; a rotation set later wins over a
  // direction, which is cleared.
  void SetAngle(double Value) override;

  // Lays the text out into the private block (a parser for one call).
  // Frames, when given, receives the frame lines of a tolerance layout of
  // FrameHeight in FrameColor.  True when something visible came out.
  virtual bool Format(TqdDXFConverter* AConverter, TqdMTextFrames* Frames, double FrameHeight,
                      const TqdColorCAD& FrameColor);

  // ---- definition
  uint8_t GetAttachmentPoint() const noexcept { return AttachmentPoint; }
  void SetAttachmentPoint(uint8_t Value) noexcept { AttachmentPoint = Value; }
  double GetHeight() const noexcept { return Height; }
  void SetHeight(double Value) noexcept { Height = Value; }
  uint8_t GetLineSpacingStyle() const noexcept { return LineSpacingStyle; }
  void SetLineSpacingStyle(uint8_t Value) noexcept { LineSpacingStyle = Value; }
  double GetLineSpacingFactor() const noexcept { return LineSpacingFactor; }
  void SetLineSpacingFactor(double Value) noexcept { LineSpacingFactor = static_cast<float>(Value); }
  // 0: no wrapping.
  double GetRefWidth() const noexcept { return RefWidth; }
  void SetRefWidth(double Value) noexcept { RefWidth = static_cast<float>(Value); }
  TqdDXFStyle* GetStyle() const noexcept { return Style; }
  void SetStyle(TqdDXFStyle* Value) noexcept { Style = Value; }
  const std::string& GetText() const noexcept { return Text; }
  void SetText(const std::string& Value) { Text = Value; }
  bool GetCellTextFlag() const noexcept { return CellTextFlag != 0; }
  void SetCellTextFlag(bool Value) noexcept { CellTextFlag = Value ? 1 : 0; }
  // The direction of the text's X axis in world coordinates; unset (the
  // UnsetPoint marker in X or Y) means the rotation angle applies.
  const TFPoint& GetDirection() const noexcept { return Direction; }
  void SetDirection(const TFPoint& Value) noexcept { Direction = Value; }
  bool HasDirection() const noexcept;
  // The block the runs live in (owned).
  TqdDXFBlock* GetPrivateBlock() const noexcept { return PrivateBlock.get(); }

protected:
  uint8_t AttachmentPoint = 1;
  double Height = 0.0;
  uint8_t CellTextFlag = 0;
  float LineSpacingFactor = 1.0f;
  uint8_t LineSpacingStyle = 1;
  TFPoint Direction = UnsetPoint;
  float RefWidth = 0.0f;
  TqdDXFStyle* Style = nullptr;  // borrowed from STYLE
  std::string Text;
  std::unique_ptr<TqdDXFBlock> PrivateBlock;
};

class TqdDXFTolerance : public TqdDXFMText {
  QD_CLASS(TqdDXFTolerance)
  // Overall scale 1, frame colour BYLAYER.
  TqdDXFTolerance();
  ~TqdDXFTolerance() override;

  // The multiline text's properties without TqdAngle and TqdWidth, plus
  // TqdDimScaleOverall.
  TqdListAutoDeleted* GetProperties() override;
  bool SetProperty(TqdObject* P) override;
  // 1001 "ACAD", 1000 "DSTYLE", 1002 "{"; True.
  bool BeginExtData(TqdCADExtendedData* Data) override;
  // 1002 "}".
  void EndExtData(TqdCADExtendedData* Data) override;
  TqdEntType GetEntType() const override { return ceTolerance; }
  // Dimension style, text style and height defaults, then the multiline
  // text's layout at the overall scale (the stored height and point stay).
  void Loaded(TqdDXFConverter* AConverter) override;
  // The multiline text's copy, then frame colour, scale, dimension style
  // and a copy of the text-gap override.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The dimension variables DIMCLRD (176), the text style (340, only with
  // a handle), DIMSCALE (40) and DIMTXT (140), between BeginExtData and
  // EndExtData.  True when Data holds any item.
  bool GetExtData(TqdCADExtendedData* Data) override;
  // Without Frames: the frames of its own layout (FrameHeight twice the
  // height) go into the block after the runs.  A release-14 document is
  // framed with the rules of later releases.
  bool Format(TqdDXFConverter* AConverter, TqdMTextFrames* Frames, double FrameHeight,
              const TqdColorCAD& FrameColor) override;

  TqdColorCAD GetDimLineColor() const { return FrameColor; }
  void SetDimLineColor(const TqdColorCAD& Value) { FrameColor = Value; }
  // The overall scale (DIMSCALE); the insert's scale of the private block
  // stays reachable as TqdDXFInsert::GetScale and SetScale(TFPoint).
  using TqdDXFInsert::SetScale;
  double GetScale() const noexcept { return ScaleOverall; }
  void SetScale(double Value) noexcept { ScaleOverall = static_cast<float>(Value); }
  TqdDXFDimensionStyle* GetDimStyle() const noexcept { return DimStyle; }
  void SetDimStyle(TqdDXFDimensionStyle* Value) noexcept { DimStyle = Value; }
  // A value within 1e-6 of 0 removes the override.
  void SetTextGap(double Value);
  const std::optional<double>& GetTextGap() const noexcept { return TextGapOverride; }

private:
  TqdColorCAD FrameColor = ColorCADDimDefault;
  float ScaleOverall = 1.0f;
  TqdDXFDimensionStyle* DimStyle = nullptr;  // borrowed from DIMSTYLE
  std::optional<double> TextGapOverride;
};

}  // namespace qd
