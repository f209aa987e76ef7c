#pragma once
// The header-variables section of R13 to R2013 drawings, declared once.
//
// TdwgHeaderVars holds every variable of the section in stored form (the
// raw codes: line weights as hundredths or codes, dates as day and
// milliseconds, handles as values); HeaderVariableFields runs over it with
// a field visitor (DWG_fields.h): the reader's visitor fills it, the
// writer's writes it.  The member initialisers are the values the writer
// puts where the document keeps nothing.  Releases insert variables of
// their own; the conditions name the releases that hold a row.
//
// The reader stops after INSUNITS from R2004 on (the tail of those releases
// is not needed); R13 to R2000 drawings are declared to the end.

#include <array>
#include <cstdint>
#include <string>

#include "foundation/qdConsts.h"

namespace qd {

// The UCS and extents block, once for paper space and once for model space.
struct TdwgHeaderSpace {
  TFPoint InsBase{0, 0, 0};
  TFPoint ExtMin{0, 0, 0};
  TFPoint ExtMax{0, 0, 0};
  TFPoint LimMin{0, 0, 0};
  TFPoint LimMax{12, 9, 0};
  double Elevation = 0.0;
  TFPoint UcsOrg{0, 0, 0};
  TFPoint UcsXDir{1, 0, 0};
  TFPoint UcsYDir{0, 1, 0};
  uint64_t UcsName = 0;
  uint64_t UcsOrthoRef = 0;  // R2000 on
  int16_t UcsOrthoView = 0;
  uint64_t UcsBase = 0;
  std::array<TFPoint, 6> OrthoOrigins{};  // TOP, BOTTOM, LEFT, RIGHT, FRONT, BACK
};

struct TdwgHeaderVars {
  uint64_t RequiredVersions = 0;  // R2013
  std::array<double, 4> UnknownDoubles{412148564080.0, 1.0, 1.0, 1.0};
  std::array<std::string, 4> UnknownTexts{"m", "", "", ""};
  std::array<uint32_t, 2> UnknownLongs{0, 0};
  int16_t UnknownShortR13 = 0;     // R13, R14
  uint64_t CurrentViewportEntHeader = 0;  // before R2004
  bool DIMASO = true, DIMSHO = true, DIMSAV = false, PLINEGEN = false, ORTHOMODE = false, REGENMODE = true,
       FILLMODE = true, QTEXTMODE = false, PSLTSCALE = true, LIMCHECK = false, BLIPMODE = false,
       UnknownBitR2004 = false, USRTIMER = true, SKPOLY = false, ANGDIR = false, SPLFRAME = false,
       ATTREQ = false, ATTDIA = false, MIRRTEXT = false, WORLDVIEW = true, WIREFRAME = false;
  bool TILEMODE = true;
  bool PLIMCHECK = false, VISRETAIN = true, DELOBJ = false, DISPSILH = false, PELLIPSE = false;
  int16_t PROXYGRAPHICS = 1, DRAGMODE = 0, TREEDEPTH = 3020, LUNITS = 2, LUPREC = 4, AUNITS = 0, AUPREC = 0,
          OSMODE = 0, ATTMODE = 1, COORDS = 0, PDMODE = 0, PICKSTYLE = 0;
  std::array<uint32_t, 3> UnknownLongsR2004{0, 0, 0};
  std::array<int16_t, 5> USERI{0, 0, 0, 0, 0};
  int16_t SPLINESEGS = 8, SURFU = 6, SURFV = 6, SURFTYPE = 6, SURFTAB1 = 6, SURFTAB2 = 6, SPLINETYPE = 6,
          SHADEDGE = 3, SHADEDIF = 70, UNITMODE = 0, MAXACTVP = 64, ISOLINES = 4, CMLJUST = 0, TEXTQLTY = 50;
  double LTSCALE = 1.0, TEXTSIZE = 0.18, TRACEWID = 1.0, SKETCHINC = 1.0, FILLETRAD = 0.5, THICKNESS = 0.0,
         ANGBASE = 0.0, PDSIZE = 0.0, PLINEWID = 0.0;
  std::array<double, 5> USERR{0, 0, 0, 0, 0};
  double CHAMFERA = 0, CHAMFERB = 0, CHAMFERC = 0, CHAMFERD = 0, FACETRES = 0.5, CMLSCALE = 20.0,
         CELTSCALE = 1.0;
  std::string MENUNAME = ".";
  std::array<uint32_t, 2> TDCREATE{0, 0}, TDUPDATE{0, 0};
  std::array<uint32_t, 3> UnknownDatesR2004{0, 0, 0};
  std::array<uint32_t, 2> TDINDWG{0, 0}, TDUSRTIMER{0, 0};
  TqdColorCAD CECOLOR = DefaultColorCAD;
  uint64_t HANDSEED = 0;
  uint64_t CLAYER = 0, TEXTSTYLE = 0, CELTYPE = 0, CMATERIAL = 0, DIMSTYLE = 0, CMLSTYLE = 0;
  double PSVPSCALE = 0.0;  // R2000 on
  TdwgHeaderSpace Paper, Model;
  // Dimension variables.
  std::string DIMPOST, DIMAPOST;
  bool DIMTOL = false, DIMLIM = false, DIMTIH = true, DIMTOH = true, DIMSE1 = false, DIMSE2 = false,
       DIMALT = false, DIMTOFL = true, DIMSAH = false, DIMTIX = false, DIMSOXD = false, DIMSD1 = false,
       DIMSD2 = false, DIMUPT = false, DIMFXLON = false, DIMTXTDIRECTION = false;
  uint8_t DIMALTD_RC = 3, DIMZIN_RC = 8, DIMTOLJ_RC = 0, DIMJUST_RC = 0, DIMFIT = 3, DIMTZIN_RC = 8,
          DIMALTZ_RC = 0, DIMALTTZ_RC = 0, DIMTAD_RC = 0;  // R13, R14
  int16_t DIMUNIT = 2;                                        // R13, R14
  double DIMSCALE = 1.0, DIMASZ = 0.18, DIMEXO = 0.0625, DIMDLI = 3.75, DIMEXE = 0.18, DIMRND = 0, DIMDLE = 0,
         DIMTP = 0, DIMTM = 0, DIMFXL = 0, DIMJOGANG = 0;
  int16_t DIMTFILL = 0;
  TqdColorCAD DIMTFILLCLR = DefaultColorCAD;
  int16_t DIMTAD = 0, DIMZIN = 8, DIMAZIN = 0, DIMARCSYM = 0;
  double DIMTXT = 0.18, DIMCEN = 0.09, DIMTSZ = 0, DIMALTF = 25.4, DIMLFAC = 1.0, DIMTVP = 0, DIMTFAC = 1.0,
         DIMGAP = 0.09;
  std::string DIMBLK_T, DIMBLK1_T, DIMBLK2_T;  // R13, R14: arrow block names
  double DIMALTRND = 0;
  int16_t DIMALTD = 3;
  TqdColorCAD DIMCLRD = ColorCADByBlock, DIMCLRE = ColorCADByBlock, DIMCLRT = ColorCADByBlock;
  int16_t DIMADEC = 0, DIMDEC = 4, DIMTDEC = 2, DIMALTU = 2, DIMALTTD = 3, DIMAUNIT = 0, DIMFRAC = 0,
          DIMLUNIT = 2, DIMDSEP = 44, DIMTMOVE = 0, DIMJUST = 0, DIMTOLJ = 0, DIMTZIN = 8, DIMALTZ = 0,
          DIMALTTZ = 0, DIMATFIT = 3;
  double DIMALTMZF = 0, DIMMZF = 0;  // R2010 on
  uint64_t DIMTXSTY = 0, DIMLDRBLK = 0, DIMBLK = 0, DIMBLK1 = 0, DIMBLK2 = 0, DIMLTYPE = 0, DIMLTEX1 = 0,
           DIMLTEX2 = 0;
  int16_t DIMLWD = -2, DIMLWE = -2;
  // Table controls and dictionaries.
  uint64_t BlockControl = 0, LayerControl = 0, StyleControl = 0, LTypeControl = 0, ViewControl = 0,
           UcsControl = 0, VPortControl = 0, AppIdControl = 0, DimStyleControl = 0, VPEntHdrControl = 0,
           GroupDict = 0, MLineStyleDict = 0, NamedObjectsDict = 0;
  // R2000 on.
  int16_t TSTACKALIGN = 1, TSTACKSIZE = 70;
  std::string HYPERLINKBASE, STYLESHEET;
  uint64_t LayoutsDict = 0, PlotSettingsDict = 0, PlotStylesDict = 0, MaterialsDict = 0, ColorsDict = 0,
           VisualStyleDict = 0, UnknownDictR2013 = 0;
  uint32_t Flags = 0x2A1D;  // CELWEIGHT code in bits 0..4, LWDISPLAY, EXTNAMES, PSTYLEMODE ...
  int16_t INSUNITS = 1;
  // R2000 only (the reader of later releases stops before).
  int16_t CEPSNTYPE = 0;
  uint64_t CPSNID = 0;
  std::string FINGERPRINTGUID = "{E44D33DF-D2B9-48AE-8431-27F629E25DDD}";
  std::string VERSIONGUID = "{FAEB1C32-E019-11D5-929B-00C0DF256EC4}";
  // R13 to R2000.
  uint64_t PaperSpaceRecord = 0, ModelSpaceRecord = 0, ByLayerLType = 0, ByBlockLType = 0,
           ContinuousLType = 0;
  std::array<int16_t, 4> UnknownShorts{-1, -1, -1, -1};
};

template <class F>
void HeaderSpaceFields(F& f, TdwgHeaderSpace& S) {
  f.BD3(S.InsBase);
  f.BD3(S.ExtMin);
  f.BD3(S.ExtMax);
  f.RD2(S.LimMin);
  f.RD2(S.LimMax);
  f.BD(S.Elevation);
  f.BD3(S.UcsOrg);
  f.BD3(S.UcsXDir);
  f.BD3(S.UcsYDir);
  f.H(S.UcsName);
  if (f.Version() >= acR2000) {
    f.H(S.UcsOrthoRef);
    f.BS(S.UcsOrthoView);
    f.H(S.UcsBase);
    for (TFPoint& P : S.OrthoOrigins) f.BD3(P);
  }
}

// The block records of paper and model space and the line types BYLAYER,
// BYBLOCK and CONTINUOUS: the last handles of R13 to R2000 (R13 and R14
// end with them).
template <class F>
void SpaceRecordFields(F& f, TdwgHeaderVars& V) {
  for (uint64_t* H : {&V.PaperSpaceRecord, &V.ModelSpaceRecord, &V.ByLayerLType, &V.ByBlockLType,
                      &V.ContinuousLType})
    f.H(*H);
}

// Every variable from REQUIREDVERSIONS (R2013) or the unknown doubles on,
// in stored order; the section's size, sentinels and CRC are the caller's.
template <class F>
void HeaderVariableFields(F& f, TdwgHeaderVars& V) {
  const TqdDWGVersion Ver = f.Version();
  const bool R13R14 = Ver <= acR14;
  const bool R2000Up = Ver >= acR2000;
  const bool R2004Up = Ver >= acR2004;
  const bool R2007Up = Ver >= acR2007;
  const bool R2010Up = Ver >= acR2010;
  if (Ver >= acR2013) f.BLL(V.RequiredVersions);
  for (double& D : V.UnknownDoubles) f.BD(D);
  for (std::string& S : V.UnknownTexts) f.TV(S);
  for (uint32_t& L : V.UnknownLongs) f.BL(L);
  if (R13R14) f.BS(V.UnknownShortR13);
  if (!R2004Up) f.H(V.CurrentViewportEntHeader);

  f.B(V.DIMASO);
  f.B(V.DIMSHO);
  if (R13R14) f.B(V.DIMSAV);
  f.B(V.PLINEGEN);
  f.B(V.ORTHOMODE);
  f.B(V.REGENMODE);
  f.B(V.FILLMODE);
  f.B(V.QTEXTMODE);
  f.B(V.PSLTSCALE);
  f.B(V.LIMCHECK);
  if (R13R14) f.B(V.BLIPMODE);
  if (R2004Up) f.B(V.UnknownBitR2004);
  f.B(V.USRTIMER);
  f.B(V.SKPOLY);
  f.B(V.ANGDIR);
  f.B(V.SPLFRAME);
  if (R13R14) {
    f.B(V.ATTREQ);
    f.B(V.ATTDIA);
  }
  f.B(V.MIRRTEXT);
  f.B(V.WORLDVIEW);
  if (R13R14) f.B(V.WIREFRAME);
  f.B(V.TILEMODE);
  f.B(V.PLIMCHECK);
  f.B(V.VISRETAIN);
  if (R13R14) f.B(V.DELOBJ);
  f.B(V.DISPSILH);
  f.B(V.PELLIPSE);
  f.BS(V.PROXYGRAPHICS);
  if (R13R14) f.BS(V.DRAGMODE);
  f.BS(V.TREEDEPTH);
  f.BS(V.LUNITS);
  f.BS(V.LUPREC);
  f.BS(V.AUNITS);
  f.BS(V.AUPREC);
  if (R13R14) f.BS(V.OSMODE);
  f.BS(V.ATTMODE);
  if (R13R14) f.BS(V.COORDS);
  f.BS(V.PDMODE);
  if (R13R14) f.BS(V.PICKSTYLE);
  if (R2004Up)
    for (uint32_t& L : V.UnknownLongsR2004) f.BL(L);
  for (int16_t& S : V.USERI) f.BS(S);
  for (int16_t* S : {&V.SPLINESEGS, &V.SURFU, &V.SURFV, &V.SURFTYPE, &V.SURFTAB1, &V.SURFTAB2, &V.SPLINETYPE,
                     &V.SHADEDGE, &V.SHADEDIF, &V.UNITMODE, &V.MAXACTVP, &V.ISOLINES, &V.CMLJUST, &V.TEXTQLTY})
    f.BS(*S);
  for (double* D : {&V.LTSCALE, &V.TEXTSIZE, &V.TRACEWID, &V.SKETCHINC, &V.FILLETRAD, &V.THICKNESS, &V.ANGBASE,
                    &V.PDSIZE, &V.PLINEWID})
    f.BD(*D);
  for (double& D : V.USERR) f.BD(D);
  for (double* D : {&V.CHAMFERA, &V.CHAMFERB, &V.CHAMFERC, &V.CHAMFERD, &V.FACETRES, &V.CMLSCALE, &V.CELTSCALE})
    f.BD(*D);
  f.TV(V.MENUNAME);
  for (uint32_t& L : V.TDCREATE) f.BL(L);
  for (uint32_t& L : V.TDUPDATE) f.BL(L);
  if (R2004Up)
    for (uint32_t& L : V.UnknownDatesR2004) f.BL(L);
  for (uint32_t& L : V.TDINDWG) f.BL(L);
  for (uint32_t& L : V.TDUSRTIMER) f.BL(L);
  f.CMC(V.CECOLOR);
  f.HData(V.HANDSEED);  // in the data stream in every release
  f.H(V.CLAYER);
  f.H(V.TEXTSTYLE);
  f.H(V.CELTYPE);
  if (R2007Up) f.H(V.CMATERIAL);
  f.H(V.DIMSTYLE);
  f.H(V.CMLSTYLE);
  if (R2000Up) f.BD(V.PSVPSCALE);
  HeaderSpaceFields(f, V.Paper);
  HeaderSpaceFields(f, V.Model);

  if (R2000Up) {
    f.TV(V.DIMPOST);
    f.TV(V.DIMAPOST);
  }
  // DIMTOL, DIMLIM, DIMTIH, DIMTOH, DIMSE1 and DIMSE2, in every release in
  // this order.
  const auto ToleranceAndTextFlags = [&] {
    for (bool* B : {&V.DIMTOL, &V.DIMLIM, &V.DIMTIH, &V.DIMTOH, &V.DIMSE1, &V.DIMSE2}) f.B(*B);
  };
  if (R13R14) {
    ToleranceAndTextFlags();
    f.B(V.DIMALT);
    f.B(V.DIMTOFL);
    f.B(V.DIMSAH);
    f.B(V.DIMTIX);
    f.B(V.DIMSOXD);
    f.RC(V.DIMALTD_RC);
    f.RC(V.DIMZIN_RC);
    f.B(V.DIMSD1);
    f.B(V.DIMSD2);
    f.RC(V.DIMTOLJ_RC);
    f.RC(V.DIMJUST_RC);
    f.RC(V.DIMFIT);
    f.B(V.DIMUPT);
    f.RC(V.DIMTZIN_RC);
    f.RC(V.DIMALTZ_RC);
    f.RC(V.DIMALTTZ_RC);
    f.RC(V.DIMTAD_RC);
    f.BS(V.DIMUNIT);
    f.BS(V.DIMAUNIT);
    f.BS(V.DIMDEC);
    f.BS(V.DIMTDEC);
    f.BS(V.DIMALTU);
    f.BS(V.DIMALTTD);
    f.H(V.DIMTXSTY);
  }
  for (double* D : {&V.DIMSCALE, &V.DIMASZ, &V.DIMEXO, &V.DIMDLI, &V.DIMEXE, &V.DIMRND, &V.DIMDLE, &V.DIMTP,
                    &V.DIMTM})
    f.BD(*D);
  if (R2007Up) {
    f.BD(V.DIMFXL);
    f.BD(V.DIMJOGANG);
    f.BS(V.DIMTFILL);
    f.CMC(V.DIMTFILLCLR);
  }
  if (R2000Up) {
    ToleranceAndTextFlags();
    f.BS(V.DIMTAD);
    f.BS(V.DIMZIN);
    f.BS(V.DIMAZIN);
  }
  if (R2007Up) f.BS(V.DIMARCSYM);
  for (double* D : {&V.DIMTXT, &V.DIMCEN, &V.DIMTSZ, &V.DIMALTF, &V.DIMLFAC, &V.DIMTVP, &V.DIMTFAC, &V.DIMGAP})
    f.BD(*D);
  if (R13R14) {
    f.TV(V.DIMPOST);
    f.TV(V.DIMAPOST);
    f.TV(V.DIMBLK_T);
    f.TV(V.DIMBLK1_T);
    f.TV(V.DIMBLK2_T);
  }
  if (R2000Up) {
    f.BD(V.DIMALTRND);
    f.B(V.DIMALT);
    f.BS(V.DIMALTD);
    f.B(V.DIMTOFL);
    f.B(V.DIMSAH);
    f.B(V.DIMTIX);
    f.B(V.DIMSOXD);
  }
  f.CMC(V.DIMCLRD);
  f.CMC(V.DIMCLRE);
  f.CMC(V.DIMCLRT);
  if (R2000Up) {
    f.BS(V.DIMADEC);
    for (int16_t* S : {&V.DIMDEC, &V.DIMTDEC, &V.DIMALTU, &V.DIMALTTD, &V.DIMAUNIT, &V.DIMFRAC, &V.DIMLUNIT,
                       &V.DIMDSEP, &V.DIMTMOVE, &V.DIMJUST})
      f.BS(*S);
    f.B(V.DIMSD1);
    f.B(V.DIMSD2);
    for (int16_t* S : {&V.DIMTOLJ, &V.DIMTZIN, &V.DIMALTZ, &V.DIMALTTZ}) f.BS(*S);
    f.B(V.DIMUPT);
    f.BS(V.DIMATFIT);
    if (R2007Up) f.B(V.DIMFXLON);
    if (R2010Up) {
      f.B(V.DIMTXTDIRECTION);
      f.BD(V.DIMALTMZF);
      f.BD(V.DIMMZF);
    }
    for (uint64_t* H : {&V.DIMTXSTY, &V.DIMLDRBLK, &V.DIMBLK, &V.DIMBLK1, &V.DIMBLK2}) f.H(*H);
    if (R2007Up)
      for (uint64_t* H : {&V.DIMLTYPE, &V.DIMLTEX1, &V.DIMLTEX2}) f.H(*H);
    f.BS(V.DIMLWD);
    f.BS(V.DIMLWE);
  }
  // The controls and the named-object dictionary are owned (code 3).
  uint8_t Owned = 3;
  for (uint64_t* H : {&V.BlockControl, &V.LayerControl, &V.StyleControl, &V.LTypeControl, &V.ViewControl,
                      &V.UcsControl, &V.VPortControl, &V.AppIdControl, &V.DimStyleControl}) {
    Owned = 3;
    f.H(*H, Owned);
  }
  Owned = 3;
  if (Ver <= acR2000) f.H(V.VPEntHdrControl, Owned);
  f.H(V.GroupDict);
  f.H(V.MLineStyleDict);
  Owned = 3;
  f.H(V.NamedObjectsDict, Owned);
  if (!R2000Up) {
    SpaceRecordFields(f, V);
    return;
  }
  f.BS(V.TSTACKALIGN);
  f.BS(V.TSTACKSIZE);
  f.TV(V.HYPERLINKBASE);
  f.TV(V.STYLESHEET);
  f.H(V.LayoutsDict);
  f.H(V.PlotSettingsDict);
  f.H(V.PlotStylesDict);
  if (R2004Up) {
    f.H(V.MaterialsDict);
    f.H(V.ColorsDict);
  }
  if (R2007Up) f.H(V.VisualStyleDict);
  if (Ver >= acR2013) f.H(V.UnknownDictR2013);
  f.BL(V.Flags);
  f.BS(V.INSUNITS);
  if (R2004Up) return;
  f.BS(V.CEPSNTYPE);
  if (V.CEPSNTYPE == 3) f.H(V.CPSNID);
  f.TV(V.FINGERPRINTGUID);
  f.TV(V.VERSIONGUID);
  SpaceRecordFields(f, V);
  for (int16_t& S : V.UnknownShorts) f.BS(S);
}

}  // namespace qd
