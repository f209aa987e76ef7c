#pragma once
// The text family of R13 and later drawings: single-line texts, attribute
// definitions, attributes, shapes and multiline texts, each linked to its
// text style.  From R2000 a text record starts with a byte of flags that
// say which fields are left at their defaults and not stored.

#include <cstdint>
#include <string>

#include "dwg/DWG_entity.h"

namespace qd {

// ---------------------------------------------------------------- text

// Bits of a text's data flags: the field is not stored (R2000 on).
inline constexpr uint8_t dwgTextNoElevation = 0x01;
inline constexpr uint8_t dwgTextNoAlignment = 0x02;
inline constexpr uint8_t dwgTextNoOblique = 0x04;
inline constexpr uint8_t dwgTextNoRotation = 0x08;
inline constexpr uint8_t dwgTextNoWidthFactor = 0x10;
inline constexpr uint8_t dwgTextNoGeneration = 0x20;
inline constexpr uint8_t dwgTextNoHAlign = 0x40;
inline constexpr uint8_t dwgTextNoVAlign = 0x80;

// A text's fields; angles in radians.  Both points lie at the elevation,
// in the full layout of R13 and R14 as in the flagged one of R2000.
struct TdwgTextData {
  uint8_t DataFlags = 0;
  double Elevation = 0.0;
  TFPoint Insertion{0, 0, 0};
  TFPoint Alignment{0, 0, 0};
  TFPoint Extrusion{0, 0, 1};
  double Thickness = 0.0;
  double Oblique = 0.0;
  double Rotation = 0.0;
  double Height = 0.0;
  double WidthFactor = 1.0;
  std::string Text;
  int16_t Generation = 0;
  int16_t HAlign = 0;
  int16_t VAlign = 0;
};

// The data flags of D's values: a bit for every field at its default.
uint8_t DWGTextDataFlags(const TdwgTextData& D) noexcept;

template <class F>
void TextFields(F& f, TdwgTextData& D) {
  if (f.Version() < acR2000) {
    D.DataFlags = 0;
    f.BD(D.Elevation);
    f.RD2(D.Insertion);
    f.RD2(D.Alignment);
    f.BD3(D.Extrusion);
    f.BD(D.Thickness);
    f.BD(D.Oblique);
    f.BD(D.Rotation);
    f.BD(D.Height);
    f.BD(D.WidthFactor);
    f.TV(D.Text);
    f.BS(D.Generation);
    f.BS(D.HAlign);
    f.BS(D.VAlign);
  } else {
    if constexpr (!F::Reading) D.DataFlags = DWGTextDataFlags(D);
    const auto Stored = [&D](uint8_t Bit) { return (D.DataFlags & Bit) == 0; };
    f.RC(D.DataFlags);
    if (Stored(dwgTextNoElevation))
      f.RD(D.Elevation);
    else
      D.Elevation = 0.0;
    f.RD2(D.Insertion);
    if (Stored(dwgTextNoAlignment))
      f.DD2(D.Alignment, D.Insertion);
    else
      D.Alignment = D.Insertion;
    f.BE(D.Extrusion);
    f.BT(D.Thickness);
    if (Stored(dwgTextNoOblique)) f.RD(D.Oblique);
    if (Stored(dwgTextNoRotation)) f.RD(D.Rotation);
    f.RD(D.Height);
    if (Stored(dwgTextNoWidthFactor)) f.RD(D.WidthFactor);
    f.TV(D.Text);
    if (Stored(dwgTextNoGeneration)) f.BS(D.Generation);
    if (Stored(dwgTextNoHAlign)) f.BS(D.HAlign);
    if (Stored(dwgTextNoVAlign)) f.BS(D.VAlign);
  }
  D.Insertion.Z = D.Elevation;
  D.Alignment.Z = D.Elevation;
}

// Texts, attributes, definitions and shapes: the style handle after the
// common handles.
template <class F>
void TextHandleFields(F& f, uint64_t& StyleHandle) {
  f.H(StyleHandle);
}

class TdwgText : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  // The common data and the record, then the style handle.
  void ReadData(TdwgCursor& C) override;
  // The style (kept only when found), then the common link.
  void Link() override;
  void ReadEntityData(TdwgCursor& C) override;

  uint64_t StyleHandle = 0;

protected:
  // The fields of D onto the item; from R2000 only those stored.
  void ApplyText(const TdwgTextData& D);
};

// ---------------------------------------------------------------- attributes

struct TdwgAttribData {
  TdwgTextData Text;
  // R2010 on.
  uint8_t Version = 0;
  std::string Tag;
  int16_t FieldLength = 0;
  // 1 invisible, 2 constant, 4 verify, 8 preset.
  uint8_t Flags = 0;
  // Definitions only.
  std::string Prompt;
};

template <class F>
void AttribFields(F& f, TdwgAttribData& D) {
  TextFields(f, D.Text);
  if (f.Version() >= acR2010) f.RC(D.Version);
  f.TV(D.Tag);
  f.BS(D.FieldLength);
  f.RC(D.Flags);
}

template <class F>
void AttdefFields(F& f, TdwgAttribData& D) {
  AttribFields(f, D);
  f.TV(D.Prompt);
}

// An attribute: the text read becomes its value.
class TdwgAttrib : public TdwgText {
public:
  using TdwgText::TdwgText;
  void ReadEntityData(TdwgCursor& C) override;

protected:
  void ApplyAttrib(const TdwgAttribData& D);
};

// A definition: as an attribute, then the prompt (dropped); its tag is what
// it shows.
class TdwgAttdef : public TdwgAttrib {
public:
  using TdwgAttrib::TdwgAttrib;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- shape

struct TdwgShapeData {
  TFPoint Insertion{0, 0, 0};
  double Scale = 1.0;
  double Rotation = 0.0;
  double WidthFactor = 1.0;
  double Oblique = 0.0;
  double Thickness = 0.0;
  int16_t ShapeNumber = 0;
  TFPoint Extrusion{0, 0, 1};
};

template <class F>
void ShapeFields(F& f, TdwgShapeData& D) {
  f.BD3(D.Insertion);
  f.BD(D.Scale);
  f.BD(D.Rotation);
  f.BD(D.WidthFactor);
  f.BD(D.Oblique);
  f.BD(D.Thickness);
  f.BS(D.ShapeNumber);
  f.BD3(D.Extrusion);
}

// A shape; its style (the shape file) comes through the text's link.
class TdwgShape : public TdwgText {
public:
  using TdwgText::TdwgText;
  void ReadEntityData(TdwgCursor& C) override;
};

// ---------------------------------------------------------------- multiline text

struct TdwgMTextData {
  TFPoint Insertion{0, 0, 0};
  TFPoint Extrusion{0, 0, 1};
  TFPoint Direction{1, 0, 0};
  double RefWidth = 0.0;
  // R2007 on.
  double RectHeight = 0.0;
  double Height = 0.0;
  int16_t Attachment = 1;
  int16_t DrawingDirection = 1;
  double ExtentsHeight = 0.0;
  double ExtentsWidth = 0.0;
  // Tabs and line feeds as "^I" and "^J".
  std::string Text;
  // R2000 on.
  int16_t LineSpacingStyle = 1;
  double LineSpacingFactor = 1.0;
  bool Unknown = false;
  // R2004 on.
  uint32_t BackgroundFlags = 0;
  double BackgroundScale = 1.5;
  TqdColorCAD BackgroundColor{};
  uint32_t BackgroundTransparency = 0;
};

template <class F>
void MTextFields(F& f, TdwgMTextData& D) {
  const TqdDWGVersion V = f.Version();
  f.BD3(D.Insertion);
  f.BD3(D.Extrusion);
  f.BD3(D.Direction);
  f.BD(D.RefWidth);
  if (V >= acR2007) f.BD(D.RectHeight);
  f.BD(D.Height);
  f.BS(D.Attachment);
  f.BS(D.DrawingDirection);
  f.BD(D.ExtentsHeight);
  f.BD(D.ExtentsWidth);
  f.TVEscaped(D.Text);
  if (V >= acR2000) {
    f.BS(D.LineSpacingStyle);
    f.BD(D.LineSpacingFactor);
    f.B(D.Unknown);
  }
  if (V >= acR2004) {
    f.BL(D.BackgroundFlags);
    if ((D.BackgroundFlags & 1) != 0) {
      f.BD(D.BackgroundScale);
      f.CMC(D.BackgroundColor);
      f.BL(D.BackgroundTransparency);
    }
  }
}

class TdwgMText : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  void ReadEntityData(TdwgCursor& C) override;

  uint64_t StyleHandle = 0;
};

}  // namespace qd
