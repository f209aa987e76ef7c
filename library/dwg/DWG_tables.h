#pragma once
// The readers of symbol-table records, dictionaries, layouts and the other
// non-entity objects of R13 and later drawings.
//
// Every record's stored layout is declared once, as a function template
// over a field visitor (DWG_fields.h), into a plain record; the reader runs
// it with TdwgFieldReader and moves the record into its document object,
// and the DWG writer runs the same declaration with its writing visitor.
// Handles are kept in the reader until Link turns them into objects.
//
// Besides the visitor's codes the declarations use CommonData (the common
// object data), ReactorHandles (reactors and extended dictionary),
// HandlesUntilCode (handles up to the first of a reference code),
// OwnedRange (a block's owned entities) and SkipBytes.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/DXFConv_entity.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_fields.h"
#include "dwg/DWG_reader.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFBlockRecord;
class TqdDXFConverter;
class TqdDXFGroup;
class TqdDXFLineType;
struct TqdPlotSettingsData;

// ---------------------------------------------------------------- colour-book colours

// A colour of a colour book: the colour with its name.  The drawing reader
// keeps them (ColorBookTable) for the entities that name one by handle.
class TqdDbColor : public TqdDXFObjectEntityColor {
  QD_CLASS(TqdDbColor)
  std::string GetName() const override { return ColorName; }
  void SetName(const std::string& S) override { ColorName = S; }

private:
  std::string ColorName;
};

// ---------------------------------------------------------------- record layouts

// Raises EReadError unless Count items of at least MinBits bits each can
// follow at C (a count read from the file, before a list is sized).
void CheckDWGCount(const TdwgCursor& C, int64_t Count, uint64_t MinBits);

// An RC count, then (reading) List sized to it once the bits left can
// hold that many items of at least MinBits.
template <class F, class T>
void RCCountedList(F& f, std::vector<T>& List, uint64_t MinBits) {
  uint8_t Count = uint8_t(List.size());
  f.RC(Count);
  if constexpr (F::Reading) {
    CheckDWGCount(f.Cursor(), Count, MinBits);
    List.assign(Count, T{});
  }
}

// The header of every symbol-table record: the common object data, the
// name and the flags (bit 64 referenced, bit 16 externally dependent).
struct TdwgTableEntryHeader {
  std::string Name;
  int32_t Flags = 0;
};

template <class F>
void TableEntryHeaderFields(F& f, TdwgTableEntryHeader& H) {
  f.CommonData();
  f.TV(H.Name);
  if (f.Version() >= acR2007) {
    uint16_t W = uint16_t(H.Flags);
    f.BS(W);
    H.Flags = W;
    return;
  }
  bool Referenced = (H.Flags & 64) != 0;
  int16_t XrefIndex = 0;
  bool Dependent = (H.Flags & 16) != 0;
  f.B(Referenced);
  f.BS(XrefIndex);
  f.B(Dependent);
  H.Flags = (Referenced ? 64 : 0) | (Dependent ? 16 : 0);
}

// Block header (type 49).
struct TdwgBlockHeaderRecord {
  TdwgTableEntryHeader Header;
  bool Anonymous = false;
  bool HasAttributes = false;
  bool IsXref = false;
  bool IsOverlay = false;
  bool Loaded = false;
  int32_t OwnedCount = 0;
  TFPoint BasePoint{0, 0, 0};
  std::string XrefPath;
  int32_t InsertCount = 0;
  std::string Description;
  uint32_t PreviewSize = 0;
  int16_t InsertUnits = 0;
  bool Explodable = true;
  uint8_t BlockScaling = 0;
  uint64_t OwnerHandle = 0;
  uint64_t XrefBlockHandle = 0;
  uint64_t BlockEntityHandle = 0;
  uint64_t EndBlockHandle = 0;
  uint64_t LayoutHandle = 0;

  // The block flags: anonymous 1, attributes 2, external reference 4,
  // overlay 8, with the header's bits.
  int32_t BlockFlags() const noexcept {
    return Header.Flags | (Anonymous ? 1 : 0) | (HasAttributes ? 2 : 0) | (IsXref ? 4 : 0) | (IsOverlay ? 8 : 0);
  }
};

template <class F>
void BlockHeaderFields(F& f, TdwgBlockHeaderRecord& R) {
  const TqdDWGVersion V = f.Version();
  TableEntryHeaderFields(f, R.Header);
  f.B(R.Anonymous);
  f.B(R.HasAttributes);
  f.B(R.IsXref);
  f.B(R.IsOverlay);
  if (V >= acR2000) f.B(R.Loaded);
  const int32_t Flags = R.BlockFlags();
  if (V >= acR2004 && (Flags & 12) == 0) {
    f.BL(R.OwnedCount);
    // The owned-entity list below reads this many handles.
    if constexpr (F::Reading) f.Object().OwnedCount = R.OwnedCount;
  }
  f.BD3(R.BasePoint);
  f.TV(R.XrefPath);
  if (V >= acR2000) {
    // The insert count: one non-zero byte per insert, then a zero byte.
    if constexpr (F::Reading) {
      uint8_t B = 0;
      R.InsertCount = 0;
      for (f.RC(B); B != 0; f.RC(B)) ++R.InsertCount;
    } else {
      const uint8_t One = 1, Zero = 0;
      for (int32_t I = 0; I < R.InsertCount; ++I) f.RC(One);
      f.RC(Zero);
    }
    f.TV(R.Description);
    f.BL(R.PreviewSize);
    f.SkipBytes(R.PreviewSize);
    if (V >= acR2007) {
      f.BS(R.InsertUnits);
      f.B(R.Explodable);
      f.RC(R.BlockScaling);
    }
  }
  f.HandlesBegin();
  f.H(R.OwnerHandle);
  f.ReactorHandles();
  f.H(R.XrefBlockHandle);
  f.H(R.BlockEntityHandle);
  f.OwnedRange(Flags);
  f.H(R.EndBlockHandle);
  if (V >= acR2000) {
    uint64_t Insert = 0;
    for (int32_t I = 0; I < R.InsertCount; ++I) f.H(Insert);
    f.H(R.LayoutHandle);
  }
}

// Layer (type 51).  Values: frozen 1, off 2, frozen in new viewports 4,
// locked 8, plotted 16 and the line-weight code in bits 5..9 (R2000 on; the
// four bits of R13 and R14 are stored as single bits in the same places).
struct TdwgLayerRecord {
  TdwgTableEntryHeader Header;
  uint16_t Values = 0;
  TqdColorCAD Color{};
  uint64_t PlotStyleHandle = 0;
  uint64_t MaterialHandle = 0;
  uint64_t LineTypeHandle = 0;
  uint8_t LineTypeCode = 5;
};

template <class F>
void LayerFields(F& f, TdwgLayerRecord& R) {
  const TqdDWGVersion V = f.Version();
  TableEntryHeaderFields(f, R.Header);
  if (V >= acR2000) {
    f.BS(R.Values);
  } else {
    uint16_t Bits = R.Values;
    for (int I = 0; I < 4; ++I) {
      bool B = (Bits & (1u << I)) != 0;
      f.B(B);
      Bits = uint16_t(B ? Bits | (1u << I) : Bits & ~(1u << I));
    }
    R.Values = Bits;
  }
  f.CMC(R.Color);
  f.HandlesBegin();
  f.HandlesUntilCode(5);
  if (V >= acR2000) f.H(R.PlotStyleHandle);
  if (V >= acR2007) f.H(R.MaterialHandle);
  f.H(R.LineTypeHandle, R.LineTypeCode);
}

// Control object of a symbol table (the even types 48 to 70).  The entry
// count is a BL (counts up to 255 take the same bits as a BS; above they
// differ); the dimension-style control has an RC after it from R2000.
// Handles: the owner (0), reactors and extended dictionary, every entry
// (soft owner, code 2), then the special entries (hard owner, code 3): the
// block control's *MODEL_SPACE and *PAPER_SPACE, the line-type control's
// BYBLOCK and BYLAYER.  Reading keeps the entries, the code-2 handles among
// what follows up to the count, and passes over the others.
struct TdwgControlRecord {
  uint32_t Count = 0;
  bool DimStyleControl = false;
  uint8_t DimStyleByte = 0;
  uint64_t OwnerHandle = 0;
  std::vector<uint64_t> Entries;
  std::vector<uint64_t> Special;
};

template <class F>
void ControlFields(F& f, TdwgControlRecord& R) {
  f.CommonData();
  f.BL(R.Count);
  if (R.DimStyleControl && f.Version() >= acR2000) f.RC(R.DimStyleByte);
  f.HandlesBegin();
  f.H(R.OwnerHandle);
  f.ReactorHandles();
  if constexpr (F::Reading) {
    // A handle takes at least a byte (in the handle stream from R2007 on).
    TdwgObject& O = f.Object();
    CheckDWGCount(O.HasStreams() && f.Version() >= acR2007 ? O.HandleCursor : f.Cursor(), R.Count, 8);
    R.Entries.clear();
    R.Entries.reserve(R.Count);
    while (R.Entries.size() < R.Count) {
      uint64_t V = 0;
      uint8_t Code = 0;
      f.H(V, Code);
      if (Code == 2) R.Entries.push_back(V);
    }
  } else {
    for (const uint64_t& E : R.Entries) f.H(E, uint8_t(2));
    for (const uint64_t& S : R.Special) f.H(S, uint8_t(3));
  }
}

// One element of a line type.
struct TdwgLTypeDash {
  double Length = 0.0;
  int16_t ShapeNumber = 0;
  double OffsetX = 0.0;
  double OffsetY = 0.0;
  double Scale = 0.0;
  double Rotation = 0.0;  // radians
  int16_t ShapeFlags = 0;
  uint64_t StyleHandle = 0;
};

// Line type (type 57).  The strings area holds the texts of the text
// elements one after another, each ended by a zero (a zero byte up to
// R2004, a zero UTF-16 unit from R2007); it is 256 bytes up to R2004 and
// 512 bytes from R2007, where it is stored only when an element has text.
struct TdwgLTypeRecord {
  TdwgTableEntryHeader Header;
  std::string Description;
  double PatternLength = 0.0;
  uint8_t Alignment = 'A';
  std::vector<TdwgLTypeDash> Dashes;
  std::string Strings;

  bool HasText() const noexcept {
    for (const TdwgLTypeDash& D : Dashes)
      if ((D.ShapeFlags & 2) != 0) return true;
    return false;
  }
};

inline constexpr uint64_t dwgLTypeStringsR2004 = 256;
inline constexpr uint64_t dwgLTypeStringsR2007 = 512;
// The fewest bits of one dash: five BD and two BS (2 bits each), two RD.
inline constexpr uint64_t dwgLTypeDashMinBits = 7 * 2 + 2 * 64;

template <class F>
void LTypeFields(F& f, TdwgLTypeRecord& R) {
  const TqdDWGVersion V = f.Version();
  TableEntryHeaderFields(f, R.Header);
  f.TV(R.Description);
  f.BD(R.PatternLength);
  f.RC(R.Alignment);
  RCCountedList(f, R.Dashes, dwgLTypeDashMinBits);
  for (TdwgLTypeDash& D : R.Dashes) {
    f.BD(D.Length);
    f.BS(D.ShapeNumber);
    f.RD(D.OffsetX);
    f.RD(D.OffsetY);
    f.BD(D.Scale);
    f.BD(D.Rotation);
    f.BS(D.ShapeFlags);
  }
  if (V < acR2007)
    f.Bytes(R.Strings, dwgLTypeStringsR2004);
  else if (R.HasText())
    f.Bytes(R.Strings, dwgLTypeStringsR2007);
  f.HandlesBegin();
  f.HandlesUntilCode(5);
  for (TdwgLTypeDash& D : R.Dashes) f.H(D.StyleHandle);
}

// Text i of a line type's strings area (UTF-8; empty when the area holds
// fewer texts), Wide for the UTF-16 area of R2007 and later.
std::string LTypeStringAt(const std::string& Area, int32_t Index, bool Wide, int32_t CodePage);

// Text style (type 53).
struct TdwgStyleRecord {
  TdwgTableEntryHeader Header;
  bool ShapeFile = false;
  bool Vertical = false;
  double FixedHeight = 0.0;
  double WidthFactor = 1.0;
  double ObliqueAngle = 0.0;  // radians
  uint8_t GenerationFlags = 0;
  double LastHeight = 2.5;
  std::string FontFile;
  std::string BigFontFile;
  uint64_t OwnerHandle = 0;
};

template <class F>
void StyleFields(F& f, TdwgStyleRecord& R) {
  TableEntryHeaderFields(f, R.Header);
  f.B(R.ShapeFile);
  f.B(R.Vertical);
  f.BD(R.FixedHeight);
  f.BD(R.WidthFactor);
  f.BD(R.ObliqueAngle);
  f.RC(R.GenerationFlags);
  f.BD(R.LastHeight);
  f.TV(R.FontFile);
  f.TV(R.BigFontFile);
  f.HandlesBegin();
  f.H(R.OwnerHandle);
  if (f.Version() >= acR2004) {
    uint64_t Next = 0;
    f.H(Next);
  } else {
    f.HandlesUntilCode(3);
    // The external-reference block handle, which the reader leaves.
    if constexpr (!F::Reading) {
      const uint64_t Xref = 0;
      f.H(Xref);
    }
  }
}

// Viewport table record (type 65).
struct TdwgVPortRecord {
  TdwgTableEntryHeader Header;
  double ViewHeight = 0.0;
  double ViewWidth = 0.0;
  TFPoint ViewCenter{0, 0, 0};
  TFPoint ViewTarget{0, 0, 0};
  TFPoint ViewDirection{0, 0, 1};
  double TwistAngle = 0.0;  // radians
  double LensLength = 50.0;
  double FrontClip = 0.0;
  double BackClip = 0.0;
  uint8_t ViewMode = 0;
  uint8_t RenderMode = 0;
  TFPoint LowerLeft{0, 0, 0};
  TFPoint UpperRight{1, 1, 0};
  bool UCSFollow = false;
  int16_t CircleZoom = 100;
  uint8_t ZoomIconGrid = 0;
  TFPoint GridSpacing{0, 0, 0};
  uint8_t SnapOnStyle = 0;
  int16_t SnapIsoPair = 0;
  double SnapRotation = 0.0;
  TFPoint SnapBase{0, 0, 0};
  TFPoint SnapSpacing{0, 0, 0};
  bool UnknownBit = false;
  bool UCSPerViewport = false;
  TFPoint UCSOrigin{0, 0, 0};
  TFPoint UCSXAxis{1, 0, 0};
  TFPoint UCSYAxis{0, 1, 0};
};

template <class F>
void VPortFields(F& f, TdwgVPortRecord& R) {
  const TqdDWGVersion V = f.Version();
  TableEntryHeaderFields(f, R.Header);
  f.BD(R.ViewHeight);
  f.BD(R.ViewWidth);
  f.RD2(R.ViewCenter);
  f.BD3(R.ViewTarget);
  f.BD3(R.ViewDirection);
  f.BD(R.TwistAngle);
  f.BD(R.LensLength);
  f.BD(R.FrontClip);
  f.BD(R.BackClip);
  for (int I = 3; I >= 0; --I) {
    bool B = (R.ViewMode & (1u << I)) != 0;
    f.B(B);
    R.ViewMode = uint8_t(B ? R.ViewMode | (1u << I) : R.ViewMode & ~(1u << I));
  }
  if (V >= acR2000) f.RC(R.RenderMode);
  if (V >= acR2007) {
    uint64_t Background = 0, VisualStyle = 0, Sun = 0;
    bool DefaultLighting = true;
    uint8_t LightingType = 0;
    double Brightness = 0.0, Contrast = 0.0;
    int16_t AmbientIndex = 0;
    uint32_t AmbientRGB = 0;
    uint8_t AmbientFlags = 0;
    f.H(Background);
    f.H(VisualStyle);
    f.B(DefaultLighting);
    f.RC(LightingType);
    f.BD(Brightness);
    f.BD(Contrast);
    f.BS(AmbientIndex);
    f.BL(AmbientRGB);
    f.RC(AmbientFlags);
    f.H(Sun);
  }
  f.RD2(R.LowerLeft);
  f.RD2(R.UpperRight);
  f.B(R.UCSFollow);
  f.BS(R.CircleZoom);
  if (V < acR2000) return;
  for (int I = 3; I >= 0; --I) {
    bool B = (R.ZoomIconGrid & (1u << I)) != 0;
    f.B(B);
    R.ZoomIconGrid = uint8_t(B ? R.ZoomIconGrid | (1u << I) : R.ZoomIconGrid & ~(1u << I));
  }
  f.RD2(R.GridSpacing);
  for (int I = 1; I >= 0; --I) {
    bool B = (R.SnapOnStyle & (1u << I)) != 0;
    f.B(B);
    R.SnapOnStyle = uint8_t(B ? R.SnapOnStyle | (1u << I) : R.SnapOnStyle & ~(1u << I));
  }
  f.BS(R.SnapIsoPair);
  f.BD(R.SnapRotation);
  f.RD2(R.SnapBase);
  f.RD2(R.SnapSpacing);
  f.B(R.UnknownBit);
  f.B(R.UCSPerViewport);
  f.BD3(R.UCSOrigin);
  f.BD3(R.UCSXAxis);
  f.BD3(R.UCSYAxis);
}

// Dimension style (type 69): the variables the document's style keeps, the
// others read into locals of the declaration.
struct TdwgDimStyleRecord {
  TdwgTableEntryHeader Header;
  bool DIMTIH = false, DIMTOH = false, DIMSE1 = false, DIMSE2 = false;
  bool DIMALT = false, DIMSAH = false, DIMTIX = false;
  bool DIMSD1 = false, DIMSD2 = false;
  int16_t DIMTAD = 0;
  int16_t DIMDEC = 4;
  double DIMSCALE = 1.0, DIMASZ = 0.18, DIMEXO = 0.0625, DIMEXE = 0.18;
  double DIMTXT = 0.18, DIMCEN = 0.09, DIMLFAC = 1.0, DIMGAP = 0.09;
  std::string DIMPOST, DIMAPOST;
  std::string DIMBLK, DIMBLK1, DIMBLK2;  // R13 and R14
  TqdColorCAD DIMCLRD{}, DIMCLRE{}, DIMCLRT{};
  int16_t DIMLWD = -2, DIMLWE = -2;
  // Values the document's style does not keep (DIMALTF aside), with the
  // defaults a writer gives them.
  double DIMDLI = 0.38, DIMRND = 0.0, DIMDLE = 0.0, DIMTP = 0.0, DIMTM = 0.0;
  double DIMTSZ = 0.0, DIMALTF = 25.4, DIMTVP = 0.0, DIMTFAC = 1.0, DIMALTRND = 0.0;
  bool DIMTOL = false, DIMLIM = false, DIMTOFL = false, DIMSOXD = false, DIMUPT = false;
  int16_t DIMALTD = 2, DIMZIN = 0, DIMAZIN = 0, DIMADEC = 0;
  // DIMTDEC, DIMALTU, DIMALTTD, DIMAUNIT, DIMFRAC, DIMLUNIT, DIMDSEP,
  // DIMTMOVE, DIMJUST.
  std::array<int16_t, 9> DIMTDECToJUST{4, 2, 2, 0, 0, 2, 46, 0, 0};
  int16_t DIMTOLJ = 1, DIMTZIN = 0, DIMALTZ = 0, DIMALTTZ = 0, DIMATFIT = 3;
  bool Flag0 = false;
  uint64_t OwnerHandle = 0;
  uint64_t TextStyleHandle = 0;
  uint64_t LeaderArrowBlockHandle = 0;
  uint64_t ArrowBlockHandle = 0;
  uint64_t ArrowBlock1Handle = 0;
  uint64_t ArrowBlock2Handle = 0;
};

// The groups both layouts of a dimension style share.
template <class F>
void DimSizeFields(F& f, TdwgDimStyleRecord& R) {
  f.BD(R.DIMSCALE);
  f.BD(R.DIMASZ);
  f.BD(R.DIMEXO);
  f.BD(R.DIMDLI);
  f.BD(R.DIMEXE);
  f.BD(R.DIMRND);
  f.BD(R.DIMDLE);
  f.BD(R.DIMTP);
  f.BD(R.DIMTM);
}

template <class F>
void DimTextFields(F& f, TdwgDimStyleRecord& R) {
  f.BD(R.DIMTXT);
  f.BD(R.DIMCEN);
  f.BD(R.DIMTSZ);
  f.BD(R.DIMALTF);
  f.BD(R.DIMLFAC);
  f.BD(R.DIMTVP);
  f.BD(R.DIMTFAC);
  f.BD(R.DIMGAP);
}

// DIMTOL, DIMLIM, DIMTIH, DIMTOH, DIMSE1, DIMSE2.
template <class F>
void DimSwitchFields(F& f, TdwgDimStyleRecord& R) {
  f.B(R.DIMTOL);
  f.B(R.DIMLIM);
  f.B(R.DIMTIH);
  f.B(R.DIMTOH);
  f.B(R.DIMSE1);
  f.B(R.DIMSE2);
}

template <class F>
void DimColorFields(F& f, TdwgDimStyleRecord& R) {
  f.CMC(R.DIMCLRD);
  f.CMC(R.DIMCLRE);
  f.CMC(R.DIMCLRT);
}

template <class F>
void DimStyleFields(F& f, TdwgDimStyleRecord& R) {
  const TqdDWGVersion V = f.Version();
  bool Bit = false;
  uint8_t Byte = 0;
  int16_t Short = 0;
  double Real = 0.0;
  std::string Text;
  TableEntryHeaderFields(f, R.Header);
  if (V < acR2000) {
    DimSwitchFields(f, R);
    f.B(R.DIMALT);
    f.B(Bit);  // DIMTOFL
    f.B(R.DIMSAH);
    f.B(R.DIMTIX);
    f.B(Bit);   // DIMSOXD
    f.RC(Byte);  // DIMALTD
    f.RC(Byte);  // DIMZIN
    f.B(R.DIMSD1);
    f.B(R.DIMSD2);
    f.RC(Byte);  // DIMTOLJ
    f.RC(Byte);  // DIMJUST
    f.RC(Byte);  // DIMFIT
    f.B(Bit);    // DIMUPT
    f.RC(Byte);  // DIMTZIN
    f.RC(Byte);  // DIMALTZ
    f.RC(Byte);  // DIMALTTZ
    f.RC(R.DIMTAD);
    f.BS(Short);  // DIMUNIT
    f.BS(Short);  // DIMAUNIT
    f.BS(R.DIMDEC);
    f.BS(Short);  // DIMTDEC
    f.BS(Short);  // DIMALTU
    f.BS(Short);  // DIMALTTD
    DimSizeFields(f, R);
    DimTextFields(f, R);
    f.TV(Text);  // DIMPOST
    f.TV(Text);  // DIMAPOST
    f.TV(R.DIMBLK);
    f.TV(R.DIMBLK1);
    f.TV(R.DIMBLK2);
    DimColorFields(f, R);
  } else {
    f.TV(R.DIMPOST);
    f.TV(R.DIMAPOST);
    DimSizeFields(f, R);
    if (V >= acR2007) {
      uint32_t RGB = 0;
      f.BD(Real);   // DIMFXL
      f.BD(Real);   // DIMJOGANG
      f.BS(Short);  // DIMTFILL
      f.BS(Short);  // DIMTFILLCLR: index, RGB value, flags
      f.BL(RGB);
      f.RC(Byte);
    }
    DimSwitchFields(f, R);
    f.BS(R.DIMTAD);
    f.BS(R.DIMZIN);
    f.BS(R.DIMAZIN);
    if (V >= acR2007) f.BS(Short);  // DIMARCSYM
    DimTextFields(f, R);
    f.BD(R.DIMALTRND);
    f.B(R.DIMALT);
    f.BS(R.DIMALTD);
    f.B(R.DIMTOFL);
    f.B(R.DIMSAH);
    f.B(R.DIMTIX);
    f.B(R.DIMSOXD);
    DimColorFields(f, R);
    f.BS(R.DIMADEC);
    f.BS(R.DIMDEC);
    for (int16_t& S : R.DIMTDECToJUST) f.BS(S);
    f.B(R.DIMSD1);
    f.B(R.DIMSD2);
    f.BS(R.DIMTOLJ);
    f.BS(R.DIMTZIN);
    f.BS(R.DIMALTZ);
    f.BS(R.DIMALTTZ);
    f.B(R.DIMUPT);
    f.BS(R.DIMATFIT);
    if (V >= acR2007) f.B(Bit);  // DIMFXLON
    if (V >= acR2010) {
      f.B(Bit);     // DIMTXTDIRECTION
      f.BD(Real);   // DIMALTMZF
      f.TV(Text);   // DIMALTMZS
      f.BD(Real);   // DIMMZF
      f.TV(Text);   // DIMMZS
    }
    f.BS(R.DIMLWD);
    f.BS(R.DIMLWE);
  }
  f.B(R.Flag0);
  f.HandlesBegin();
  f.H(R.OwnerHandle);
  f.HandlesUntilCode(5);
  f.H(R.TextStyleHandle);
  if (V >= acR2000) {
    f.H(R.LeaderArrowBlockHandle);
    f.H(R.ArrowBlockHandle);
    f.H(R.ArrowBlock1Handle);
    f.H(R.ArrowBlock2Handle);
  }
}

// ---------------------------------------------------------------- readers

// Block records whose block header has not claimed them yet, by the handle
// of their BLOCK entity; the blocks they belong to are owned here (freed
// with the list unless a block header took them).
struct TdwgPendingBlockRecords {
  TdwgPendingBlockRecords() = default;
  TdwgPendingBlockRecords(const TdwgPendingBlockRecords&) = delete;
  TdwgPendingBlockRecords& operator=(const TdwgPendingBlockRecords&) = delete;
  ~TdwgPendingBlockRecords();
  // The block of Handle's record, taken out of the list (the caller owns
  // it); nullptr when none waits.
  TqdDXFBlock* Take(uint64_t Handle);
  void Add(uint64_t Handle, TqdDXFBlock* Block);

  std::vector<std::pair<uint64_t, TqdDXFBlock*>> Blocks;
};

// The base of the readers here: it keeps the data position and size the
// loader gives (so the field declarations find the handles of R2000 and
// R2004 records), and reaches the document's tables.
class TdwgTableObject : public TdwgObject {
public:
  using TdwgObject::TdwgObject;
  void SetDataSize(int64_t Bits) override { DataSize = Bits; }
  int64_t GetDataSize() const override { return DataSize; }
  void SetDataPosition(uint64_t Pos) override { DataPosition = Pos; }
  uint64_t GetDataPosition() const override { return DataPosition; }

protected:
  // The reader's document (nullptr without reader).
  TqdDXFConverter* Converter() const noexcept;
  // Table Index of the reader's document.
  TqdDXFGroup* Table(uint8_t Index) const;
  // The item merges into an entry of its name in table Index when there is
  // one (Merged and Item follow).
  void MergeInto(uint8_t Index);

private:
  int64_t DataSize = 0;
  uint64_t DataPosition = 0;
};

class TdwgBlock : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;
  void AddToConverter() override;
  // A block asked for by a block record takes that record's block.
  static TqdDXFEntity* NewItem(TdwgReader* Reader, TdwgObject* Owner);

  uint64_t BlockEntityHandle = 0;
  int32_t BlockFlags = 0;
  TFPoint BasePoint{0, 0, 0};
  std::string XrefPath;
  // The record's own name: the block's where its BLOCK entity, which
  // names it otherwise, is not read (the map lacks it, or it is no BLOCK
  // entity of this block), with a LoadNotes message "DWG block record $2D:
  // its BLOCK entity $39 is not read; the block takes the record's name
  // QDDIM01".
  std::string RecordName;
};

// Names the block of Record Name as the file's BLOCK entity or block record
// gives it (Handle: the object it came from): an empty name becomes
// "*U$<handle>", a name another block of the document holds takes
// "$<handle>" after it, and an arrow block the library built under that
// name gives way to the file's block.
void NameDWGBlock(const TdwgReader* Reader, TqdDXFBlockRecord& Record, std::string Name, uint64_t Handle);

// The BLOCK entity of a block: its name, after the common entity data.
template <class F>
void BlockEntityFields(F& f, std::string& Name) {
  f.TV(Name);
}

// The reader of the BLOCK entity: it names the block record (the item) and
// so the block.  A record asked for by its block header is that block's
// record; any other is the record of a new block, which waits in the
// reader's PendingBlockRecords when no block header claims it at once.
class TdwgBlockRecord : public TdwgEntity {
public:
  using TdwgEntity::TdwgEntity;
  void ReadEntityData(TdwgCursor& C) override;
  void Link() override;
  // The BLOCK_RECORD table (the loader only registers block records).
  TqdDXFEntity* GetOwner() override;
  // The block, unless BLOCKS or the pending list holds it.
  void FreeItem() override;
  static TqdDXFEntity* NewItem(TdwgReader* Reader, TdwgObject* Owner);
};

class TdwgLayer : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;

  uint64_t LineTypeHandle = 0;
};

// The layer's state from the stored values: frozen 1, frozen in new
// viewports 2, locked 4 in the item flags (with the header's bits 16 and
// 64), off as invisibility, bit 16 as the plot flag (R2000 on), bits 5..9
// as the line weight (R2000 on).
void ApplyLayerValues(TdwgObject& Reader, const TdwgLayerRecord& R);

class TdwgLTControl : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;

  std::vector<uint64_t> LineTypeHandles;
};

class TdwgLType : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;
};

class TdwgStyle : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;
  bool WantsEED() const override { return true; }
  bool AcceptsEEDApp(uint64_t AppHandle) override;
  void ApplyEEDApp(TqdCADExtendedData& Data, uint64_t AppHandle) override;
};

class TdwgAppID : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;
};

class TdwgVPort : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;
};

class TdwgDimStyle : public TdwgTableObject {
public:
  using TdwgTableObject::TdwgTableObject;
  void ReadData(TdwgCursor& C) override;
  void Link() override;
  TqdDXFEntity* GetOwner() override;

  uint64_t ArrowBlockHandle = 0;
  uint64_t LeaderArrowBlockHandle = 0;
  uint64_t ArrowBlock1Handle = 0;
  uint64_t ArrowBlock2Handle = 0;
  uint64_t TextStyleHandle = 0;
};

}  // namespace qd

#include "dwg/DWG_tables_objects.h"
