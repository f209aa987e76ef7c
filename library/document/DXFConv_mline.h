#pragma once
// Multilines: sets of parallel element lines drawn along a run of vertices.
//
// A multiline style (TqdMLineStyle, kept in the document's MLINESTYLES
// table) lists the elements: each has an offset from the multiline's centre,
// a colour and a line type; the style's own colour is the fill colour and
// Flags bit 1 switches the fill on.
//
// A multiline (TqdCADMLine) is stored as its vertices.  Each vertex
// (TqdMVertex) carries its position, the direction of the segment that
// leaves it, the miter direction along which the elements are offset at the
// joint, and per element a list of parameters: parameter 0 is the distance
// from the position to the element along the miter; the others, taken in
// pairs along the segment direction, give where the element's visible
// pieces start and end (a gap lies between parameter 2k and 2k + 1).
//
// The multiline is an insert of a private block that it owns.  Loaded fills
// that block with one 3-D polyline per visible run of each element and,
// when the style asks for it, a fill polygon first; drawing then treats the
// multiline as an insert of that block.  Justification, Scale and
// StartPoint are kept for the readers and writers: the geometry comes
// entirely from the vertex parameters.  GenerateVertices computes those
// parameters from a run of points, the style, the justification and the
// scale, for multilines built in code.
//
// Lifecycle
// - Style, Flags and the vertices define the multiline; the block content is
//   rebuilt by every Loaded and belongs to the multiline.  A multiline
//   without style loads nothing and keeps its former block content.
// - Vertex positions are world coordinates: the placement matrix of the
//   private block carries no extrusion (the extrusion is stored for the
//   writers and handed to the generated polylines).

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "document/DXFConv_insert.h"
#include "document/DXFConv_tables.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFLineType;

// ---------------------------------------------------------------- style element

// One element of a multiline style.
class TqdMLineEntry : public TqdDXFEntity {
  QD_CLASS(TqdMLineEntry)
  TqdMLineEntry();

  TqdColorCAD GetColorCAD() const override { return Color; }
  TqdDXFLineType* GetLineType() const override { return LineType; }
  void SetColorCAD(const TqdColorCAD& AColor) override { Color = AColor; }
  void SetLineType(TqdDXFLineType* ALineType) override { LineType = ALineType; }

  double GetOffset() const noexcept { return Offset; }
  void SetOffset(double Value) noexcept { Offset = Value; }
  // The line-type index a file reader stores until it resolves the index
  // into a line type; -1 for none.  Drawing never reads it.
  int32_t GetLineTypeIndex() const noexcept { return LineTypeIndex; }
  void SetLineTypeIndex(int32_t Value) noexcept { LineTypeIndex = Value; }

private:
  TqdColorCAD Color;
  TqdDXFLineType* LineType = nullptr;  // borrowed from LTYPE
  double Offset = 0.0;
  int32_t LineTypeIndex = -1;
};

// ---------------------------------------------------------------- style

class TqdMLineStyle : public TqdDXFPenTableItem {
  QD_CLASS(TqdMLineStyle)
  // Flags bits.
  static constexpr uint16_t FlagFill = 1;

  TqdMLineStyle();
  // Frees the entries.
  ~TqdMLineStyle() override;

  // The number of entries.  The entries are not handed out by GetEntity
  // (nullptr, as in the base): GetEntry reaches them.
  int32_t GetCount() const override { return static_cast<int32_t>(Entries.size()); }
  // Inherited (name, colour ...); from another style also Flags, and the own
  // entries are replaced by copies of the source's (through AddEntry).
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Accepts only TqdMLineEntry objects, at Index (0..GetCount).
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Removes and returns entry Index (not freed); nullptr when none.
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
  int32_t IndexOfEntity(const TqdDXFEntity* Entity) const override;

  // Entry Index; nullptr outside the entries.
  TqdMLineEntry* GetEntry(int32_t Index) const;
  // A new entry with Offset, Color and LineType, appended and returned.
  TqdMLineEntry* AddEntry(const TqdColorCAD& Color, TqdDXFLineType* LineType, double Offset);
  // The largest and smallest element offsets; (0, 0) without entries.
  double GetMaxOffset() const noexcept;
  double GetMinOffset() const noexcept;

  uint16_t GetFlags() const noexcept { return Flags; }
  void SetFlags(uint16_t Value) noexcept { Flags = Value; }
  bool IsFilled() const noexcept { return (Flags & FlagFill) != 0; }

private:
  void FreeEntries();

  std::vector<TqdMLineEntry*> Entries;  // owned
  uint16_t Flags = 0;
};

// ---------------------------------------------------------------- vertex

class TqdMVertex : public TqdDXFEntity {
  QD_CLASS(TqdMVertex)
  TqdMVertex();

  // Position, Direction, Miter and copies of the parameter lists of another
  // vertex (the own lists go first).
  void AssignEntity(const TqdDXFEntity* Source) override;

  // The number of parameter lists (one per element).
  int32_t GetElementCount() const noexcept { return static_cast<int32_t>(Params.size()); }
  // The number of parameters of element Element; 0 outside the elements.
  int32_t GetParamCount(int32_t Element) const noexcept;
  // Parameter Index of element Element; 0 outside the lists.
  double GetParam(int32_t Element, int32_t Index) const noexcept;
  // The parameters of element Element; empty outside the elements.
  std::span<const float> GetParams(int32_t Element) const noexcept;
  // PadLastElement, then a new empty parameter list.
  void NewElement();
  // Appends Value to the last list; a vertex without lists starts one
  // first.
  void AddParam(float Value);
  // The last list is filled with zeros up to two parameters.
  void PadLastElement();
  // Removes every parameter list.
  void ClearParams() noexcept { Params.clear(); }

  const TFPoint& GetPosition() const noexcept { return Position; }
  void SetPosition(const TFPoint& P) noexcept { Position = P; }
  const TFPoint& GetDirection() const noexcept { return Direction; }
  void SetDirection(const TFPoint& P) noexcept { Direction = P; }
  const TFPoint& GetMiter() const noexcept { return Miter; }
  void SetMiter(const TFPoint& P) noexcept { Miter = P; }

private:
  TFPoint Position{0, 0, 0};
  TFPoint Direction{0, 0, 0};
  TFPoint Miter{0, 0, 0};
  std::vector<std::vector<float>> Params;
};

// ---------------------------------------------------------------- multiline

class TqdCADMLine : public TqdDXFInsert {
  QD_CLASS(TqdCADMLine)
  // Flags bits.
  static constexpr uint8_t FlagClosed = 2;
  // Justification values.
  static constexpr uint8_t JustTop = 0;
  static constexpr uint8_t JustZero = 1;
  static constexpr uint8_t JustBottom = 2;

  // Makes the private block.
  TqdCADMLine();
  // Frees the vertices and the private block.
  ~TqdCADMLine() override;

  // The insert's list without TqdBlockName, TqdAngle and TqdScale, plus
  // TqdJustification.
  TqdListAutoDeleted* GetProperties() override;
  // TqdJustification sets the justification; the insert's block name,
  // angle and scale are refused (the block is the multiline's own); the
  // rest as the insert.
  bool SetProperty(TqdObject* P) override;
  // The vertices are the children.
  int32_t GetCount() const override { return static_cast<int32_t>(Vertices.size()); }
  TqdDXFEntity* GetEntity(int32_t Index) const override { return GetVertex(Index); }
  TqdEntType GetEntType() const override { return ceMLine; }
  // Without style nothing.  Else the private block is rebuilt from the
  // style and the vertices (BuildBlockContent in DXFConv_mline.cpp: per
  // style element 3-D polylines along the vertices' miters, a new one at
  // each break of the element's parameter list; a filled style's outline
  // first, below them), then the insert's loading (block, matrix, box).
  void Loaded(TqdDXFConverter* AConverter) override;
  // Replaces vertex Index without freeing the old one; only vertices.
  void SetEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // The insert's copy with the own private block kept; from another
  // multiline its style, flags, justification, scale, start point and
  // copies of its vertices.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Accepts only TqdMVertex objects, at Index (0..GetCount).
  bool InsertEntity(int32_t Index, TqdDXFEntity* Entity) override;
  // Removes and returns vertex Index (not freed); nullptr when none.
  TqdDXFEntity* DeleteEntity(int32_t Index) override;
  int32_t IndexOfEntity(const TqdDXFEntity* Entity) const override;
  // "MLINE" (the private block has no name to add).
  std::string GetDescription() const override;
  // A multiline is placed by its vertices: nothing.
  void SetPoint(const TFPoint&) override {}

  // Vertex Index; nullptr outside the vertices.
  TqdMVertex* GetVertex(int32_t Index) const;
  TqdMLineStyle* GetStyle() const noexcept { return Style; }
  void SetStyle(TqdMLineStyle* Value) noexcept { Style = Value; }
  // The multiline's scale (of the style's offsets), not the insert's.
  double GetScale() const noexcept { return MLineScale; }
  void SetScale(double Value) noexcept { MLineScale = Value; }
  using TqdDXFInsert::SetScale;
  uint8_t GetJustification() const noexcept { return Justification; }
  void SetJustification(uint8_t Value) noexcept { Justification = Value; }
  uint8_t GetFlags() const noexcept { return Flags; }
  void SetFlags(uint8_t Value) noexcept { Flags = Value; }
  bool IsClosed() const noexcept { return (Flags & FlagClosed) != 0; }
  void SetClosed(bool Value) noexcept;
  const TFPoint& GetStartPoint() const noexcept { return StartPoint; }
  void SetStartPoint(const TFPoint& P) noexcept { StartPoint = P; }
  // The private block that Loaded fills.
  TqdDXFBlock* GetPrivateBlock() const noexcept { return PrivateBlock.get(); }
  // Frees every vertex.
  void ClearVertices();

  // Replaces the vertices by those of a run through Points (world
  // coordinates): consecutive points whose squared distance is at most 1e-9
  // count once (so does the last point of a closed run that repeats the
  // first).  Each vertex
  // gets the direction of the segment that leaves it (the last vertex of an
  // open run that of the segment reaching it), the miter halving the joint
  // (ends of an open run: square to their segment) in the plane of the
  // extrusion, and per style element the parameters
  // ((offset - justification line) * scale / cosine of the half turn, 0),
  // the justification line being the largest offset (top), 0 (zero) or the
  // smallest offset (bottom).  A joint that turns back on itself takes the
  // square miter of its leaving segment.  StartPoint := the first point.
  // Without style the vertices get no parameters.  Loaded must follow.
  void GenerateVertices(std::span<const TFPoint> Points);
  // The outline of the fill in X and Y: for every vertex with parameters,
  // the point on the outermost element (largest parameter 0 over the
  // style's elements) along the run, then the points on the innermost one
  // (smallest parameter 0) back to the start.
  void GetFillOutline(std::vector<TF2DPoint>& Outline) const;

private:
  // Builds the element polylines and the fill polygon of Loaded.
  void BuildBlockContent(TqdDXFConverter* AConverter);
  // The miter of vertex V as Loaded uses it: its own when it has a length,
  // else the square miter of its direction (or of the segment to the next
  // vertex when the direction has no length either).
  TFPoint EffectiveMiter(std::size_t Index) const;
  // The direction of vertex Index as Loaded uses it: its own when it has a
  // length, else that of the segment to the next (or from the previous)
  // vertex position.
  TFPoint EffectiveDirection(std::size_t Index) const;

  uint8_t Flags = 0;
  uint8_t Justification = JustTop;
  std::vector<TqdMVertex*> Vertices;  // owned
  TqdMLineStyle* Style = nullptr;     // borrowed from MLINESTYLES
  double MLineScale = 1.0;
  TFPoint StartPoint{0, 0, 0};
  std::unique_ptr<TqdDXFBlock> PrivateBlock;
};

}  // namespace qd
