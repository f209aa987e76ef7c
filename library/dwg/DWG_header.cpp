// The header-variables section of R13 to R2013 drawings.
//
// The variable list is declared once (DWG_headervars.h) and read with the
// field reader; the variables the document uses are kept (drawing
// defaults, current-entity settings, the header copy of the dimension
// variables, the UCS, the extents and a few handles).  Handles kept here
// are turned into names once the objects are loaded.

#include <array>
#include <cstring>

#include "document/DXFConv_converter.h"
#include "dwg/DWG_fields.h"
#include "dwg/DWG_headervars.h"
#include "dwg/DWG_object.h"
#include "dwg/DWG_reader.h"
#include "foundation/qdFunction_dwg.h"

namespace qd {

namespace {

// A DIMLWD or DIMLWE value: hundredths of a millimetre for positive
// values, the codes -1, -2 and -3 kept.
double DimLineWeight(int16_t V) noexcept { return V > 0 ? V * 0.01 : double(V); }

}  // namespace

void TdwgReader::ReadHeaderVariables(int64_t Address, int64_t Size) {
  ReadSection(Address, Size);
  if (Size < int64_t(DWGHeaderBeginSentinel.size()) ||
      std::memcmp(Buffer, DWGHeaderBeginSentinel.data(), DWGHeaderBeginSentinel.size()) != 0)
    return;
  TdwgHeaderVars V;
  ParseDWGSection("header variables", [&] {
    TdwgCursor C = SectionCursor();
    SkipBits(C, DWGHeaderBeginSentinel.size() * 8);
    ReadRL(C);  // the section's size
    if (Version >= acR2010 && MaintenanceVersion > 3) ReadRL(C);

    // The handle holder: from R2007 on, texts come from the section's
    // string stream and handles from its handle stream, both located from
    // the data size in bits that follows.
    TdwgObject Holder(this);
    if (Version >= acR2007) {
      TdwgCursor Start = C;
      const uint32_t DataBits = ReadRL(C);
      Holder.SetStreams(Start, DataBits);
    }
    TdwgFieldReader F(C, Holder);
    HeaderVariableFields(F, V);
  });
  ApplyHeaderVariables(V);
}

void TdwgReader::ApplyHeaderVariables(const TdwgHeaderVars& V) {
  TqdHeadVarStruct& H = *Converter->GetHeadVars();
  TqdDimStyle& D = H.DimStyle;
  const bool R13R14 = Version <= acR14;
  const bool R2000Up = Version >= acR2000;
  H.TILEMODE = V.TILEMODE ? 1 : 0;
  H.ATTMODE = V.ATTMODE == 0 ? 0 : V.ATTMODE == 1 ? 1 : 2;
  Converter->SetPointDisplayMode(V.PDMODE);
  H.PDMODE = Converter->GetPointDisplayMode();
  HeaderDisplayFlag = V.ISOLINES;
  Converter->SetLTScale(V.LTSCALE);
  H.LTSCALE = Converter->GetLTScale();
  H.TEXTSIZE = V.TEXTSIZE;
  H.FILLETRAD = V.FILLETRAD;
  H.PDSIZE = V.PDSIZE;
  H.CELTSCALE = V.CELTSCALE;
  H.CECOLOR = V.CECOLOR;
  HandSeed = V.HANDSEED;
  Converter->SetHandleSeed(HandSeed);
  CLayerHandle = V.CLAYER;
  TextStyleHandle = V.TEXTSTYLE;
  CELTypeHandle = V.CELTYPE;
  DimStyleHandle = V.DIMSTYLE;
  CMLStyleHandle = V.CMLSTYLE;
  PaperSpaceRecordHandle = V.PaperSpaceRecord;
  ModelSpaceRecordHandle = V.ModelSpaceRecord;
  // Paper space, then model space: the model's values are the document's.
  H.INSBASE = V.Model.InsBase;
  H.UCSORG = V.Model.UcsOrg;
  H.UCSXDIR = V.Model.UcsXDir;
  H.UCSYDIR = V.Model.UcsYDir;
  Converter->SetStoredExtents(V.Model.ExtMin, V.Model.ExtMax);
  H.HasLimits = true;
  H.LIMMIN = TF2DPoint{V.Model.LimMin.X, V.Model.LimMin.Y};
  H.LIMMAX = TF2DPoint{V.Model.LimMax.X, V.Model.LimMax.Y};
  H.HasPaperLimits = true;
  H.PLIMMIN = TF2DPoint{V.Paper.LimMin.X, V.Paper.LimMin.Y};
  H.PLIMMAX = TF2DPoint{V.Paper.LimMax.X, V.Paper.LimMax.Y};

  D.DIMPOST = V.DIMPOST;
  D.DIMAPOST = V.DIMAPOST;
  D.DIMTIH = V.DIMTIH ? 1 : 0;
  D.DIMTOH = V.DIMTOH ? 1 : 0;
  D.DIMSE1 = V.DIMSE1 ? 1 : 0;
  D.DIMSE2 = V.DIMSE2 ? 1 : 0;
  D.DIMALT = V.DIMALT ? 1 : 0;
  D.DIMSAH = V.DIMSAH ? 1 : 0;
  D.DIMTIX = V.DIMTIX ? 1 : 0;
  D.DIMSD1 = V.DIMSD1 ? 1 : 0;
  D.DIMSD2 = V.DIMSD2 ? 1 : 0;
  D.DIMTAD = R13R14 ? V.DIMTAD_RC : V.DIMTAD;
  D.DIMDEC = V.DIMDEC;
  D.DIMSCALE = V.DIMSCALE;
  D.DIMASZ = V.DIMASZ;
  D.DIMEXO = V.DIMEXO;
  D.DIMEXE = V.DIMEXE;
  D.DIMTXT = V.DIMTXT;
  D.DIMCEN = V.DIMCEN;
  D.DIMALTF = V.DIMALTF;
  D.DIMLFAC = V.DIMLFAC;
  D.DIMGAP = V.DIMGAP;
  D.DIMCLRD = V.DIMCLRD;
  D.DIMCLRE = V.DIMCLRE;
  D.DIMCLRT = V.DIMCLRT;
  if (R13R14) {
    // The arrow kinds of R13 and R14 come from the block names.
    int32_t Kind = GetArrowTypeByName(V.DIMBLK_T, 0);
    const int32_t Kind1 = GetArrowTypeByName(V.DIMBLK1_T, -1);
    const int32_t Kind2 = GetArrowTypeByName(V.DIMBLK2_T, -1);
    if (Kind == -1 && Kind1 != -1 && Kind1 == Kind2) Kind = Kind1;
    D.ArrowKinds[0] = TqdArrowKind(Kind);
    D.ArrowKinds[1] = TqdArrowKind(Kind1);
    D.ArrowKinds[2] = TqdArrowKind(Kind2);
  }
  if (!R2000Up) return;
  DimTxStyHandle = V.DIMTXSTY;
  DimLdrBlkHandle = V.DIMLDRBLK;
  DimBlkHandle = V.DIMBLK;
  DimBlk1Handle = V.DIMBLK1;
  DimBlk2Handle = V.DIMBLK2;
  D.DIMLWD = DimLineWeight(V.DIMLWD);
  D.DIMLWE = DimLineWeight(V.DIMLWE);
  H.CELWEIGHT = LineWeightByCode(int32_t(V.Flags & 0x1F));
  H.INSUNITS = V.INSUNITS;
}

}  // namespace qd
