// The header-variables section of R13 to R2013 drawings.
//
// The whole variable list is read in file order; the variables the
// document uses are kept (drawing defaults, current-entity settings, the
// header copy of the dimension variables, the UCS, the extents and a few
// handles) and the others are passed over by their codes.  Releases insert
// variables of their own; the comments name the releases that hold a row.
// Handles kept here are turned into names once the objects are loaded.

#include <array>
#include <cstring>

#include "document/DXFConv_converter.h"
#include "dwg/DWG_object.h"
#include "dwg/DWG_reader.h"
#include "foundation/qdFunction_dwg.h"

namespace qd {

namespace {

// Runs of dropped variables of one code.
void SkipN(TdwgCursor& C, uint8_t Code, int32_t Count) {
  std::array<uint8_t, 16> Codes{};
  Codes.fill(Code);
  while (Count > 0) {
    const int32_t N = Count < int32_t(Codes.size()) ? Count : int32_t(Codes.size());
    SkipFields(C, Codes.data(), N);
    Count -= N;
  }
}

void SkipTexts(TdwgCursor& C, TdwgObject& Holder, int32_t Count) {
  std::string Dropped;
  for (int32_t I = 0; I < Count; ++I) Holder.ReadText(C, Dropped);
}

void SkipHandles(TdwgCursor& C, TdwgObject& Holder, int32_t Count) {
  for (int32_t I = 0; I < Count; ++I) Holder.ReadHandle(C);
}

uint8_t ReadFlag(TdwgCursor& C) { return ReadB(C) != 0 ? 1 : 0; }

// DIMTIH, DIMTOH, DIMSE1 and DIMSE2, in every release in this order.
void ReadTextAndExtensionFlags(TdwgCursor& C, TqdDimStyle& D) {
  D.DIMTIH = ReadFlag(C);
  D.DIMTOH = ReadFlag(C);
  D.DIMSE1 = ReadFlag(C);
  D.DIMSE2 = ReadFlag(C);
}

// A DIMLWD or DIMLWE value: hundredths of a millimetre for positive
// values, the codes -1, -2 and -3 kept.
double DimLineWeight(int16_t V) noexcept { return V > 0 ? V * 0.01 : double(V); }

}  // namespace

void TdwgReader::ReadHeaderPointBlock(TdwgCursor& C, TdwgObject& Holder, TFPoint& ExtMin, TFPoint& ExtMax) {
  TqdHeadVarStruct& H = *Converter->GetHeadVars();
  H.INSBASE = Read3BD(C);
  ExtMin = Read3BD(C);
  ExtMax = Read3BD(C);
  static constexpr uint8_t LimitsAndElevation[] = {df2RD, df2RD, dfBD};
  SkipFields(C, LimitsAndElevation, 3);
  H.UCSORG = Read3BD(C);
  H.UCSXDIR = Read3BD(C);
  H.UCSYDIR = Read3BD(C);
  Holder.ReadHandle(C);  // UCSNAME
  if (Version >= acR2000) {
    Holder.ReadHandle(C);  // UCSORTHOREF
    ReadBS(C);             // UCSORTHOVIEW
    Holder.ReadHandle(C);  // UCSBASE
    SkipN(C, df3BD, 6);    // the origins of the six orthographic UCS
  }
}

void TdwgReader::ReadHeaderDimBlockR13(TdwgCursor& C, TdwgObject& Holder) {
  TqdDimStyle& D = Converter->GetHeadVars()->DimStyle;
  SkipBits(C, 2);  // DIMTOL, DIMLIM
  ReadTextAndExtensionFlags(C, D);
  D.DIMALT = ReadFlag(C);
  SkipBits(C, 1);  // DIMTOFL
  D.DIMSAH = ReadFlag(C);
  D.DIMTIX = ReadB(C);
  SkipBits(C, 17);  // DIMSOXD B, DIMALTD RC, DIMZIN RC
  D.DIMSD1 = ReadFlag(C);
  D.DIMSD2 = ReadFlag(C);
  SkipBits(C, 49);  // DIMTOLJ, DIMJUST, DIMFIT RC, DIMUPT B, DIMTZIN, DIMALTZ, DIMALTTZ RC
  D.DIMTAD = ReadRC(C);
  SkipN(C, dfBS, 2);  // DIMUNIT, DIMAUNIT
  D.DIMDEC = ReadBS(C);
  SkipN(C, dfBS, 3);     // DIMTDEC, DIMALTU, DIMALTTD
  Holder.ReadHandle(C);  // DIMTXSTY
}

void TdwgReader::ReadHeaderVariables(int64_t Address, int64_t Size) {
  ReadSection(Address, Size);
  if (Size < int64_t(DWGHeaderBeginSentinel.size()) ||
      std::memcmp(Buffer, DWGHeaderBeginSentinel.data(), DWGHeaderBeginSentinel.size()) != 0)
    return;
  TqdHeadVarStruct& H = *Converter->GetHeadVars();
  TqdDimStyle& D = H.DimStyle;
  const bool R13R14 = Version <= acR14;
  const bool R2000Up = Version >= acR2000;
  const bool R2004Up = Version >= acR2004;
  const bool R2007Up = Version >= acR2007;
  const bool R2010Up = Version >= acR2010;

  TdwgCursor C = SectionCursor();
  SkipBits(C, DWGHeaderBeginSentinel.size() * 8);
  ReadRL(C);  // the section's size
  if (R2010Up && MaintenanceVersion > 3) ReadRL(C);

  // The handle holder: from R2007 on, texts come from the section's string
  // stream and handles from its handle stream, both located from the data
  // size in bits that follows.
  TdwgObject Holder(this);
  if (R2007Up) {
    TdwgCursor Start = C;
    const uint32_t DataBits = ReadRL(C);
    Holder.SetStreams(Start, DataBits);
  }
  if (Version >= acR2013) ReadBLL(C);  // REQUIREDVERSIONS

  SkipN(C, dfBD, 4);
  SkipTexts(C, Holder, 4);
  SkipN(C, dfBL, 2);
  if (R13R14) ReadBS(C);
  if (!R2004Up) Holder.ReadHandle(C);  // the current viewport's entity header

  // DIMASO to WORLDVIEW; R13 and R14 also DIMSAV, BLIPMODE, ATTREQ, ATTDIA
  // and WIREFRAME; R2004 and later one more.
  SkipBits(C, 15 + (R13R14 ? 5 : 0) + (R2004Up ? 1 : 0));
  H.TILEMODE = ReadFlag(C);
  SkipBits(C, 4 + (R13R14 ? 1 : 0));  // PLIMCHECK, VISRETAIN, DISPSILH, PELLIPSE (DELOBJ)
  SkipN(C, dfBS, 1 + (R13R14 ? 1 : 0));  // PROXYGRAPHICS (DRAGMODE)
  SkipN(C, dfBS, 5 + (R13R14 ? 1 : 0));  // TREEDEPTH, LUNITS, LUPREC, AUNITS, AUPREC (OSMODE)
  const int16_t AttMode = ReadBS(C);
  H.ATTMODE = AttMode == 0 ? 0 : AttMode == 1 ? 1 : 2;
  if (R13R14) ReadBS(C);  // COORDS
  Converter->SetPointDisplayMode(ReadBS(C));
  H.PDMODE = Converter->GetPointDisplayMode();
  if (R13R14) ReadBS(C);  // PICKSTYLE
  if (R2004Up) SkipN(C, dfBL, 3);
  SkipN(C, dfBS, 16);  // USERI1..5, SPLINESEGS, SURFU, SURFV, SURFTYPE, SURFTAB1/2, SPLINETYPE, SHADEDGE/DIF, UNITMODE, MAXACTVP
  HeaderDisplayFlag = ReadBS(C);  // ISOLINES
  SkipN(C, dfBS, 2);              // CMLJUST, TEXTQLTY
  Converter->SetLTScale(ReadBD(C));
  H.LTSCALE = Converter->GetLTScale();
  H.TEXTSIZE = ReadBD(C);
  SkipN(C, dfBD, 2);  // TRACEWID, SKETCHINC
  H.FILLETRAD = ReadBD(C);
  SkipN(C, dfBD, 2);  // THICKNESS, ANGBASE
  H.PDSIZE = ReadBD(C);
  SkipN(C, dfBD, 12);  // PLINEWID, USERR1..5, CHAMFERA..D, FACETRES, CMLSCALE
  H.CELTSCALE = ReadBD(C);
  SkipTexts(C, Holder, 1);  // MENUNAME
  // TDCREATE, TDUPDATE, (R2004: three more,) TDINDWG, TDUSRTIMER.
  SkipN(C, dfBL, 8 + (R2004Up ? 3 : 0));
  Holder.ReadColor(C, H.CECOLOR);

  // HANDSEED lies in the data stream in every release.
  HandSeed = ReadHandleRef(C, 0);
  Converter->SetHandleSeed(HandSeed);
  CLayerHandle = Holder.ReadHandle(C);
  TextStyleHandle = Holder.ReadHandle(C);
  CELTypeHandle = Holder.ReadHandle(C);
  if (R2007Up) Holder.ReadHandle(C);  // CMATERIAL
  DimStyleHandle = Holder.ReadHandle(C);
  CMLStyleHandle = Holder.ReadHandle(C);
  if (R2000Up) ReadBD(C);  // PSVPSCALE

  // Paper space, then model space: the model's values remain.
  TFPoint ExtMin{}, ExtMax{};
  ReadHeaderPointBlock(C, Holder, ExtMin, ExtMax);
  ReadHeaderPointBlock(C, Holder, ExtMin, ExtMax);
  Converter->SetStoredExtents(ExtMin, ExtMax);

  if (R2000Up) {
    Holder.ReadText(C, D.DIMPOST);
    Holder.ReadText(C, D.DIMAPOST);
  }
  if (R13R14) ReadHeaderDimBlockR13(C, Holder);
  D.DIMSCALE = ReadBD(C);
  D.DIMASZ = ReadBD(C);
  D.DIMEXO = ReadBD(C);
  ReadBD(C);  // DIMDLI
  D.DIMEXE = ReadBD(C);
  SkipN(C, dfBD, 4);  // DIMRND, DIMDLE, DIMTP, DIMTM
  if (R2007Up) {
    SkipN(C, dfBD, 2);  // DIMFXL, DIMJOGANG
    ReadBS(C);          // DIMTFILL
    TqdColorCAD Dropped{};
    Holder.ReadColor(C, Dropped);  // DIMTFILLCLR
  }
  if (R2000Up) {
    SkipBits(C, 2);  // DIMTOL, DIMLIM
    ReadTextAndExtensionFlags(C, D);
    D.DIMTAD = ReadBS(C);
    SkipN(C, dfBS, 2);  // DIMZIN, DIMAZIN
  }
  if (R2007Up) ReadBS(C);  // DIMARCSYM
  D.DIMTXT = ReadBD(C);
  D.DIMCEN = ReadBD(C);
  ReadBD(C);  // DIMTSZ
  D.DIMALTF = ReadBD(C);
  D.DIMLFAC = ReadBD(C);
  SkipN(C, dfBD, 2);  // DIMTVP, DIMTFAC
  D.DIMGAP = ReadBD(C);
  if (R13R14) {
    // The 8-bit texts of R13 and R14; the arrow kinds come from the names.
    D.DIMPOST = DWGTextToUTF8(ReadTV8(C), Converter->GetCodePage());
    D.DIMAPOST = DWGTextToUTF8(ReadTV8(C), Converter->GetCodePage());
    const std::string Blk = ReadTV8(C);
    const std::string Blk1 = ReadTV8(C);
    const std::string Blk2 = ReadTV8(C);
    int32_t Kind = GetArrowTypeByName(Blk, 0);
    const int32_t Kind1 = GetArrowTypeByName(Blk1, -1);
    const int32_t Kind2 = GetArrowTypeByName(Blk2, -1);
    if (Kind == -1 && Kind1 != -1 && Kind1 == Kind2) Kind = Kind1;
    D.ArrowKinds[0] = TqdArrowKind(Kind);
    D.ArrowKinds[1] = TqdArrowKind(Kind1);
    D.ArrowKinds[2] = TqdArrowKind(Kind2);
  }
  if (R2000Up) {
    ReadBD(C);  // DIMALTRND
    D.DIMALT = ReadFlag(C);
    ReadBS(C);  // DIMALTD
    SkipBits(C, 1);  // DIMTOFL
    D.DIMSAH = ReadFlag(C);
    D.DIMTIX = ReadB(C);
    SkipBits(C, 1);  // DIMSOXD
  }
  Holder.ReadColor(C, D.DIMCLRD);
  Holder.ReadColor(C, D.DIMCLRE);
  Holder.ReadColor(C, D.DIMCLRT);
  if (R2000Up) {
    ReadBS(C);  // DIMADEC
    D.DIMDEC = ReadBS(C);
    SkipN(C, dfBS, 9);  // DIMTDEC, DIMALTU, DIMALTTD, DIMAUNIT, DIMFRAC, DIMLUNIT, DIMDSEP, DIMTMOVE, DIMJUST
    D.DIMSD1 = ReadFlag(C);
    D.DIMSD2 = ReadFlag(C);
    SkipN(C, dfBS, 4);  // DIMTOLJ, DIMTZIN, DIMALTZ, DIMALTTZ
    SkipBits(C, 1);     // DIMUPT
    ReadBS(C);          // DIMATFIT
    if (R2007Up) SkipBits(C, 1);  // DIMFXLON
    if (R2010Up) {
      // DIMTXTDIRECTION, DIMALTMZF and DIMMZF lie before the handles.
      static constexpr uint8_t Later[] = {dfB, dfBD, dfBD};
      SkipFields(C, Later, 3);
    }
    DimTxStyHandle = Holder.ReadHandle(C);
    DimLdrBlkHandle = Holder.ReadHandle(C);
    DimBlkHandle = Holder.ReadHandle(C);
    DimBlk1Handle = Holder.ReadHandle(C);
    DimBlk2Handle = Holder.ReadHandle(C);
    if (R2007Up) SkipHandles(C, Holder, 3);  // DIMLTYPE, DIMLTEX1, DIMLTEX2
    D.DIMLWD = DimLineWeight(ReadBS(C));
    D.DIMLWE = DimLineWeight(ReadBS(C));
  }
  // The table controls and the group, multiline-style and named-object
  // dictionaries; up to R2000 the viewport entity header control.
  SkipHandles(C, Holder, 12 + (Version <= acR2000 ? 1 : 0));
  if (!R2000Up) return;
  SkipN(C, dfBS, 2);        // TSTACKALIGN, TSTACKSIZE
  SkipTexts(C, Holder, 2);  // HYPERLINKBASE, STYLESHEET
  // LAYOUTS, PLOTSETTINGS, PLOTSTYLES; MATERIALS, COLORS; VISUALSTYLE; one
  // more in R2013.
  SkipHandles(C, Holder, 3 + (R2004Up ? 2 : 0) + (R2007Up ? 1 : 0) + (Version >= acR2013 ? 1 : 0));
  const uint32_t Flags = ReadBL(C);
  H.CELWEIGHT = LineWeightByCode(int32_t(Flags & 0x1F));
  H.INSUNITS = ReadBS(C);
}

}  // namespace qd
