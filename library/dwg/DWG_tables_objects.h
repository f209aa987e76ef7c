#pragma once
// The record layouts and readers of the non-graphical objects that are not
// symbol-table records: dictionaries, layouts and plot settings, image
// definitions, raster variables, draw-order tables, colour-book colours,
// table styles, multiline styles and wipeout variables (DWG_tables.h
// includes it after its own readers, whose base these share).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/DXFConv_plot.h"
#include "dwg/DWG_fields.h"
#include "dwg/DWG_tables.h"

namespace qd {

// ---------------------------------------------------------------- record layouts

// Dictionary (type 42).
struct TdwgDictionaryRecord {
  uint32_t Count = 0;
  uint8_t R14Byte = 0;
  int16_t Cloning = 0;
  uint8_t HardOwner = 0;
  uint8_t CloningExtra = 0;
  std::vector<std::string> Names;
  uint64_t OwnerHandle = 0;
  std::vector<uint64_t> Handles;
};

template <class F>
void DictionaryFields(F& f, TdwgDictionaryRecord& R) {
  const TqdDWGVersion V = f.Version();
  f.CommonData();
  f.BL(R.Count);
  if (V == acR14) f.RC(R.R14Byte);
  if (V >= acR2000) {
    f.BS(R.Cloning);
    f.RC(R.HardOwner);
    if (R.Cloning == 256) f.RC(R.CloningExtra);
  }
  if constexpr (F::Reading) {
    // A name takes at least 2 bits, a handle 8 (in the handle stream from
    // R2007 on).
    TdwgObject& O = f.Object();
    CheckDWGCount(O.HasStreams() && V >= acR2007 ? O.HandleCursor : f.Cursor(), R.Count, 8);
    R.Names.assign(R.Count, std::string());
    R.Handles.assign(R.Count, 0);
  }
  for (std::string& N : R.Names) f.TV(N);
  f.HandlesBegin();
  f.H(R.OwnerHandle);
  f.ReactorHandles();
  for (uint64_t& H : R.Handles) f.H(H);
}

// The plot-settings data shared by layouts and plot settings.
template <class F>
void PlotSettingsFields(F& f, TqdPlotSettingsData& D) {
  const TqdDWGVersion V = f.Version();
  uint16_t Word = 0;
  f.TV(D.PageSetupName);
  f.TV(D.PlotConfigName);
  Word = D.PlotLayoutFlags;
  f.BS(Word);
  D.PlotLayoutFlags = uint16_t(Word & 0x7FFF);
  f.BD(D.MarginLeft);
  f.BD(D.MarginBottom);
  f.BD(D.MarginRight);
  f.BD(D.MarginTop);
  f.BD(D.PaperWidth);
  f.BD(D.PaperHeight);
  f.TV(D.PaperSizeName);
  f.BD(D.PlotOrigin.X);
  f.BD(D.PlotOrigin.Y);
  Word = D.PaperUnits;
  f.BS(Word);
  D.PaperUnits = uint8_t(Word);
  Word = D.PlotRotation;
  f.BS(Word);
  D.PlotRotation = Word > 3 ? 0 : uint8_t(Word);
  Word = D.PlotType;
  f.BS(Word);
  D.PlotType = uint8_t(Word);
  f.BD(D.WindowMin.X);
  f.BD(D.WindowMin.Y);
  f.BD(D.WindowMax.X);
  f.BD(D.WindowMax.Y);
  if (V < acR2004) f.TV(D.PlotViewName);
  f.BD(D.ScaleNumerator);
  f.BD(D.ScaleDenominator);
  f.TV(D.StyleSheet);
  Word = D.StdScaleType;
  f.BS(Word);
  D.StdScaleType = uint8_t(Word);
  f.BD(D.StdScaleFactor);
  f.BD(D.PaperImageOrigin.X);
  f.BD(D.PaperImageOrigin.Y);
  if (V >= acR2004) {
    f.BS(D.ShadePlotMode);
    f.BS(D.ShadePlotResLevel);
    f.BS(D.ShadePlotCustomDPI);
  }
}

// Layout (class LAYOUT): the plot settings go to the layout's own.
struct TdwgLayoutRecord {
  std::string Name;
  int16_t TabOrder = 0;
  int16_t Flags = 0;
  TFPoint UCSOrigin{0, 0, 0};
  TFPoint LimitsMin{0, 0, 0};
  TFPoint LimitsMax{0, 0, 0};
  TFPoint InsertionBase{0, 0, 0};
  TFPoint UCSXAxis{1, 0, 0};
  TFPoint UCSYAxis{0, 1, 0};
  double Elevation = 0.0;
  int16_t OrthoViewType = 0;
  TFPoint ExtentsMin{0, 0, 0};
  TFPoint ExtentsMax{0, 0, 0};
  int32_t ViewportCount = 0;
  uint64_t OwnerHandle = 0;
  uint64_t PlotViewHandle = 0;
  uint64_t VisualStyleHandle = 0;
  uint64_t BlockHandle = 0;
  uint64_t LastViewportHandle = 0;
  uint64_t BaseUCSHandle = 0;
  uint64_t NamedUCSHandle = 0;
};

template <class F>
void LayoutFields(F& f, TqdPlotSettingsData& Plot, TdwgLayoutRecord& R) {
  const TqdDWGVersion V = f.Version();
  f.CommonData();
  PlotSettingsFields(f, Plot);
  f.TV(R.Name);
  f.BS(R.TabOrder);
  f.BS(R.Flags);
  f.BD3(R.UCSOrigin);
  f.RD2(R.LimitsMin);
  f.RD2(R.LimitsMax);
  f.BD3(R.InsertionBase);
  f.BD3(R.UCSXAxis);
  f.BD3(R.UCSYAxis);
  f.BD(R.Elevation);
  f.BS(R.OrthoViewType);
  f.BD3(R.ExtentsMin);
  f.BD3(R.ExtentsMax);
  if (V >= acR2004) {
    uint16_t Count = uint16_t(R.ViewportCount);
    f.BS(Count);
    R.ViewportCount = Count;
  }
  f.HandlesBegin();
  f.H(R.OwnerHandle);
  f.ReactorHandles();
  if (V >= acR2004) f.H(R.PlotViewHandle);
  if (V >= acR2007) f.H(R.VisualStyleHandle);
  f.H(R.BlockHandle);
  f.H(R.LastViewportHandle);
  f.H(R.BaseUCSHandle);
  f.H(R.NamedUCSHandle);
  if (V >= acR2004) {
    uint64_t Viewport = 0;
    for (int32_t I = 0; I < R.ViewportCount; ++I) f.H(Viewport);
  }
}

// Raster variables (class RASTERVARIABLES).
struct TdwgRasterVariablesRecord {
  uint32_t ClassVersion = 0;
  int16_t DisplayFrame = 0;
};

template <class F>
void RasterVariablesFields(F& f, TdwgRasterVariablesRecord& R) {
  f.CommonData();
  f.BL(R.ClassVersion);
  f.BS(R.DisplayFrame);
}

// Wipeout variables (class WIPEOUTVARIABLES).
struct TdwgWipeoutVarRecord {
  uint32_t DisplayFrame = 0;
};

template <class F>
void WipeoutVarFields(F& f, TdwgWipeoutVarRecord& R) {
  f.CommonData();
  f.BL(R.DisplayFrame);
}

// Multiline style (type 73).
struct TdwgMLStyleElement {
  double Offset = 0.0;
  TqdColorCAD Color{};
  int16_t LineTypeIndex = 0;
};

struct TdwgMLStyleRecord {
  std::string Name;
  std::string Description;
  uint16_t Flags = 0;  // the file's bit order
  TqdColorCAD FillColor{};
  double StartAngle = 0.0;
  double EndAngle = 0.0;
  std::vector<TdwgMLStyleElement> Elements;
};

// The fewest bits of a multiline style element: a BD, a colour's BS, a BS.
inline constexpr uint64_t dwgMLStyleElementMinBits = 6;

template <class F>
void MLStyleFields(F& f, TdwgMLStyleRecord& R) {
  f.CommonData();
  f.TV(R.Name);
  f.TV(R.Description);
  f.BS(R.Flags);
  f.CMC(R.FillColor);
  f.BD(R.StartAngle);
  f.BD(R.EndAngle);
  RCCountedList(f, R.Elements, dwgMLStyleElementMinBits);
  for (TdwgMLStyleElement& E : R.Elements) {
    f.BD(E.Offset);
    f.CMC(E.Color);
    f.BS(E.LineTypeIndex);
  }
}

// The multiline style flags of the document from the file's: bits 0 and
// 1, 5 and 6, 9 and 10 exchanged (the same exchange turns them back).
uint16_t SwapMLStyleFlags(uint16_t Flags) noexcept;

// Colour-book colour (class DBCOLOR).
struct TdwgDbColorRecord {
  TqdColorCAD Color{};
};

template <class F>
void DbColorFields(F& f, TdwgDbColorRecord& R) {
  f.CommonData();
  f.CMC(R.Color);
  f.HandlesBegin();
  f.ReactorHandles();
}

// Draw-order table (class SORTENTSTABLE).
struct TdwgSortEntsRecord {
  uint32_t Count = 0;
  std::vector<uint64_t> SortHandles;
  uint64_t OwnerHandle = 0;
  uint64_t BlockHandle = 0;
  std::vector<uint64_t> EntityHandles;
};

// The fewest bits of a handle reference.
inline constexpr uint64_t dwgHandleMinBits = 8;

template <class F>
void SortEntsFields(F& f, TdwgSortEntsRecord& R) {
  const TqdDWGVersion V = f.Version();
  f.CommonData();
  uint32_t Count = uint32_t(R.EntityHandles.size());
  f.BL(Count);
  if constexpr (F::Reading) {
    // Before R2007 both lists follow in the data (two handles an entry);
    // from R2007 the entity handles fill the handle stream.
    TdwgObject& O = f.Object();
    if (V < acR2007)
      CheckDWGCount(f.Cursor(), Count, 2 * dwgHandleMinBits);
    else
      CheckDWGCount(O.HasStreams() ? O.HandleCursor : f.Cursor(), Count, dwgHandleMinBits);
    R.SortHandles.reserve(Count);
    R.EntityHandles.reserve(Count);
  }
  if (V < acR2007) {
    if constexpr (F::Reading) R.SortHandles.assign(Count, 0);
    for (uint64_t& H : R.SortHandles) f.HData(H);
    f.HandlesBegin();
    f.H(R.OwnerHandle);
    f.ReactorHandles();
    f.H(R.BlockHandle);
    if constexpr (F::Reading) R.EntityHandles.assign(Count, 0);
    for (uint64_t& H : R.EntityHandles) f.H(H);
    return;
  }
  f.H(R.OwnerHandle);
  f.ReactorHandles();
  f.H(R.BlockHandle);
  if constexpr (F::Reading) {
    // Pairs while the handle stream holds more than its last 4 bits.
    TdwgObject& O = f.Object();
    for (uint32_t I = 0; I < Count; ++I) {
      if (!O.HasStreams() || !CursorHasMore(O.HandleCursor, O.ObjectEnd, 4)) break;
      uint64_t Sort = 0, Entity = 0;
      f.HData(Sort);
      f.H(Entity);
      R.SortHandles.push_back(Sort);
      R.EntityHandles.push_back(Entity);
    }
  } else {
    for (std::size_t I = 0; I < R.EntityHandles.size(); ++I) {
      f.HData(R.SortHandles[I]);
      f.H(R.EntityHandles[I]);
    }
  }
}

// Image definition (class IMAGEDEF): the plain form, or from a class number
// on the tagged form, of which the file name is kept.
struct TdwgImageDefRecord {
  uint32_t ClassVersion = 0;
  TFPoint Size{0, 0, 0};
  std::string FileName;
};

// ImageDefTagged: the class version is a class number whose internal type
// is the image definition (the tagged form).
template <class F>
void ImageDefFields(F& f, TdwgImageDefRecord& R, bool Tagged) {
  f.CommonData();
  f.BL(R.ClassVersion);
  if (!Tagged) {
    f.RD2(R.Size);
    f.TV(R.FileName);
    return;
  }
  if constexpr (F::Reading) {
    // 103 bits, then tag and value pairs up to a tag 0 or the object's end
    // (ObjectEnd is 0 before R2007: one pair).
    TdwgObject& O = f.Object();
    SkipBits(f.Cursor(), 103);
    std::string Text;
    TFPoint Point{};
    uint32_t Long = 0;
    int16_t Short = 0;
    do {
      int16_t Tag = 0;
      f.BS(Tag);
      if (Tag == 0) break;
      switch (Tag) {
        case 1: f.TV(R.FileName); break;
        case 10:
        case 11: f.BD3(Point); break;
        case 90: f.BL(Long); break;
        case 100: f.TV(Text); f.TV(Text); break;
        case 280:
        case 281: f.BS(Short); break;
        default: break;
      }
    } while (f.Cursor().Pos < O.ObjectEnd);
  } else {
    const bool Zeros[103] = {};
    for (const bool& B : Zeros) f.B(B);
    const int16_t TagFile = 1, TagEnd = 0;
    f.BS(TagFile);
    f.TV(R.FileName);
    f.BS(TagEnd);
  }
}

// Table style (class TABLESTYLE) before R2010.
struct TdwgCellStyleBorder {
  int16_t LineWeight = -2;
  bool Visible = true;
  TqdColorCAD Color{};
};

struct TdwgCellStyleRecord {
  double TextHeight = 0.18;
  int16_t Alignment = 0;
  TqdColorCAD TextColor{};
  TqdColorCAD FillColor{};
  bool FillEnabled = false;
  std::array<TdwgCellStyleBorder, 6> Borders{};
};

struct TdwgTableStyleRecord {
  std::string Description;
  int16_t FlowDirection = 0;
  int16_t Flags = 0;
  double HorzCellMargin = 0.06;
  double VertCellMargin = 0.06;
  bool SuppressTitle = false;
  bool SuppressHeader = false;
  std::array<TdwgCellStyleRecord, 3> Cells{};
  uint64_t OwnerHandle = 0;
  std::array<uint64_t, 3> TextStyleHandles{};  // data, title, header
};

// A colour of a table style: CMC from R2004; before, a BS index I, where
// R2000 follows I = 0 with the colour-book form, and I above 4095 (as an
// unsigned 16-bit value) introduces the flag form.
void ReadTableStyleColor(TdwgObject& O, TdwgCursor& C, TqdColorCAD& Color);

template <class F>
void TableStyleColorField(F& f, TqdColorCAD& Color) {
  if constexpr (F::Reading) {
    if (f.Version() < acR2004) {
      ReadTableStyleColor(f.Object(), f.Cursor(), Color);
      return;
    }
  }
  f.CMC(Color);
}

template <class F>
void TableStyleFields(F& f, TdwgTableStyleRecord& R) {
  const TqdDWGVersion V = f.Version();
  f.CommonData();
  f.TV(R.Description);
  f.BS(R.FlowDirection);
  f.BS(R.Flags);
  f.BD(R.HorzCellMargin);
  f.BD(R.VertCellMargin);
  f.B(R.SuppressTitle);
  f.B(R.SuppressHeader);
  for (TdwgCellStyleRecord& Cell : R.Cells) {
    f.BD(Cell.TextHeight);
    f.BS(Cell.Alignment);
    TableStyleColorField(f, Cell.TextColor);
    TableStyleColorField(f, Cell.FillColor);
    f.B(Cell.FillEnabled);
    for (TdwgCellStyleBorder& B : Cell.Borders) {
      f.BS(B.LineWeight);
      f.B(B.Visible);
      TableStyleColorField(f, B.Color);
    }
    if (V >= acR2007) {
      int16_t Short = 0;
      f.BS(Short);
      f.BS(Short);
    }
  }
  f.HandlesBegin();
  f.H(R.OwnerHandle);
  if constexpr (F::Reading) {
    // Handles up to the first hard pointer, which is the data text style.
    uint8_t Code = 0;
    do {
      f.H(R.TextStyleHandles[0], Code);
    } while (Code != 5);
  } else {
    const uint8_t Hard = 5;
    f.H(R.TextStyleHandles[0], Hard);
  }
  f.H(R.TextStyleHandles[1]);
  f.H(R.TextStyleHandles[2]);
}

// ---------------------------------------------------------------- readers

class TdwgDictionary : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
};

class TdwgLayout : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;

  uint64_t BlockHandle = 0;
};

class TdwgPlotSettings : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;
};

class TdwgImageDef : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;
};

class TdwgRasterVariables : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  TqdDXFEntity* GetOwner() override;
};

class TdwgSortEntsTable : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
};

class TdwgDbColor : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  TqdDXFEntity* GetOwner() override;
};

class TdwgAcadTableStyle : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;

  std::array<uint64_t, 3> CellTextStyleHandles{};
};

class TdwgMLStyle : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;
};

class TdwgWipeoutVar : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;

  bool HideFrames = false;
};

}  // namespace qd
