#pragma once
// The builder of a dimension's block: one method per step of the
// construction, sharing the construction's state as fields.
//
// TqdDXFDimension::BuildBlock finds or makes the block and empties it, then
// runs Build, which calls the steps in the order they are declared below.
// The steps that place the measurement text and choose the fit belong to
// linear dimensions (rotated and aligned); the others (the line block, the
// definition points, the text entity, the lines, the arrows) are what every
// dimension kind's block holds.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "document/DXFConv_dimension.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFConverter;
class TqdDXFGroup;
class TqdDXFText;

class TqdDimensionBlockBuilder {
public:
  // Dim's block Own is filled; Blocks is the document's BLOCKS table, where
  // the shared line block and the arrow blocks are found or made.
  TqdDimensionBlockBuilder(TqdDXFDimension& Dim, TqdDXFConverter& Doc, TqdDXFGroup& Blocks, TqdDXFBlock& Own);
  ~TqdDimensionBlockBuilder();

  // Every step below, in order.
  void Build();

  // ---- the steps
  // The document's line block ("qdCLOSEDFILEDLINE"), made once per
  // document: the short line that line inserts show.
  void AddLineBlock();
  // The two definition points on DEFPOINTS (made not plottable), built with
  // PDMODE 0, which is restored afterwards.
  void AddDefinitionPoints();
  // The measurement text (override or measured distance) with the style's
  // colour, height and text style, placed once at the origin for its size.
  void MakeText();
  // Extension lines 2 and 1 and the two halves of the dimension line, from
  // where the definition point lies.
  void ConstructLines();
  // The text's first position (the middle of the halves, or the user's text
  // point) and the fit mode: 1 text and arrows inside, 2 arrows inside and
  // text outside, 3 text inside and arrows outside, 4 both outside.
  void PlaceTextAndChooseFit();
  // The halves cut around the text or turned outwards; a text that goes
  // outside gets its leader and horizontal line.
  void ApplyFit();
  // DIMTAD 1 or 2 with the text inside: the text moves off the dimension
  // line, which then runs through.
  void PlaceTextAboveDimensionLine();
  // DIMTAD 1 or 2 with the text outside: the text moves off its leader,
  // which then reaches under the whole text.
  void PlaceTextAboveLeader();
  // Leader and horizontal line, extension lines 2 and 1, halves 2 and 1.
  void AddLines();
  // The text at its final place; the block takes it.
  void AddText();
  // Arrow inserts at both ends of the dimension line and, unless the text
  // was placed by the user, the two line inserts.
  void AddArrowsAndLineInserts();

  // Where the measurement text placement leaves the text.
  struct TTextFrame {
    double W = 0, H = 0;
    std::array<TFPoint, 4> Corners{};  // top left, top right, bottom right, bottom left
  };
  struct TLinePair {
    TFPoint P, P1;
  };

private:
  // Hands a new entity to the block, which keeps it (false when refused:
  // the entity is freed).
  bool AddToBlock(std::unique_ptr<TqdDXFEntity> Entity);
  // Distance as the style formats it: its decimals, "," as separator,
  // times the linear scale.
  std::string MeasuredText(double Distance) const;
  // Loads the text at Pos, turned about its centre when it is rotated or
  // aligned with the dimension line; its frame grown by the text gap (not
  // for TrueType text).
  TTextFrame PlaceMeasurementText(const TFPoint& Pos);
  // The leader (and horizontal line) of a text placed outside, next to the
  // half nearer the reference point, and the text position after it.
  void PlaceTextOutside();
  void MakeLine(const TLinePair& P, const TqdColorCAD& Color, double Weight, bool Visible);
  // The arrow block of that kind, made when missing.  A user arrow (19) is
  // the block of arrow slot Slot (2 first, 3 second) with separate arrows,
  // else of DIMBLK; without such a block, and for unknown kinds, the closed
  // filled arrow.
  TqdDXFBlock* ArrowBlock(TqdArrowKind Kind, int32_t Slot);
  void MakeInsert(TqdDXFBlock* B, const TFPoint& P, double Angle, double Scale, bool Visible);

  // ---- what the construction reads
  TqdDXFConverter& Doc;
  TqdDXFGroup& Blocks;
  TqdDXFBlock& Own;
  TqdDXFDimensionProperties* Vars;
  const TFPoint DefPoint, MiddlePoint, LinDefPoint1, LinDefPoint2;
  const uint8_t DimType;
  const std::string TextOverride;
  const double TextRotation;
  const double G, A, O, E;  // text gap (absolute), arrow size, extension offset and extension
  const bool UserText;      // the user placed the text

  // ---- what it builds up
  std::unique_ptr<TqdDXFText> TextOwned;  // until the block takes it
  TqdDXFText* Text = nullptr;
  double LineAngle = 0.0;  // degrees, set by the fit
  TTextFrame Frame;
  TLinePair Ext2, Ext1, Half2, Half1;
  // FixedHalves: the construction has set the far ends of the halves, the
  // fit only decides about the arrows.  Half1First: half 1 was made first.
  bool FixedHalves = false, Half1First = false;
  TFPoint TextPos{};
  double L = 0.0;                 // length of the dimension line
  TFPoint C1{}, C2{};             // where the dimension line crosses the text frame
  int Crossings = 0;
  double Wl = 0.0;                // width of the text along the dimension line
  int Mode = 0;                   // the fit mode
  bool HasLeader = false, HasHorizontal = false;
  TLinePair Leader, Horizontal;
  bool NearIsHalf2 = true;        // the leader starts at half 2
};

}  // namespace qd
