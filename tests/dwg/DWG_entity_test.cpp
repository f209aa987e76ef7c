// The entity readers: the common entity data of every release, linking and
// owners, built bit by bit with the test bit writer from the same field
// declarations the readers run; the plain geometric records of real R2000
// drawings against their ground-truth listings, against the DXF copy read
// by ezdxf and against GDAL's reading of the same files; whole loads of the
// example drawing in three releases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/support/DocumentTestSupport.h"
#include "export/CADtoDXF.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_types.h"
#include "dwg/DWG_writer.h"
#include "dwg/support/DwgBitWriter.h"
#include "dwg/support/DwgEntityBuild.h"
#include "dwg/support/DwgTestFiles.h"
#include "foundation/ExtData.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

namespace qd {
namespace {

using test::BuildDWGObject;
using test::BuildEntity;
using test::ReadFramed;
using test::RoundTrip;
using test::TDocReader;
using test::TEntitySpec;
using test::TFramedDrawing;
using test::DWGTestPath;
using test::ReadDWGTestFile;
using test::LoadBuiltObject;
using test::TdwgBitWriter;
using test::TdwgBuiltObject;
using test::TdwgFieldWriter;

using test::ExpectNear;
using test::LoadDrawing;
using test::Pi;

// ---------------------------------------------------------------- built entities

// A line record's fields.
TdwgLineData SampleLine() {
  TdwgLineData D;
  D.Start = {1.5, -2, 3};
  D.End = {4, 5.25, -6};
  D.Thickness = 0.5;
  D.Extrusion = {0, 0, 1};
  return D;
}

// Reads a line built from S; Item receives it.
struct TLineRead {
  // Builds the reader over a fresh document, gives it a new line to fill, writes an entity record
  // from S whose type-specific part is SampleLine's fields, and loads that record under S.Handle.
  // All the work happens here, so each test only inspects the members afterwards. Defaults goes
  // straight to the document reader; OwnerByModeWhenNoOwnerHandle passes false and then finds
  // layouts without blocks.
  explicit TLineRead(const TEntitySpec& S, bool Defaults = true)
      : Doc(S.Version, Defaults), Reader(&Doc.Reader, nullptr) {
    // The line is created before loading because the reader writes into whatever Item points at;
    // Owned deletes it with the fixture, while Line keeps the derived type for the getters.
    Line = new TqdDXFLine();
    Owned.reset(Line);
    Reader.Item = Line;
    TdwgLineData D = SampleLine();
    // D is captured by reference and only used during this call, so the local copy is enough.
    Built = BuildEntity(S, [&](TdwgFieldWriter& f) { LineFields(f, D); });
    LoadBuiltObject(Reader, Built, S.Handle);
  }
  // Doc must stay declared before Reader: members start in declaration order, and Reader is given
  // the address of Doc.Reader in the initialiser list.
  TDocReader Doc;
  TdwgLine Reader;
  TqdDXFLine* Line;
  std::unique_ptr<TqdDXFEntity> Owned;
  TdwgBuiltObject Built;
};

TEST(DWGEntityCommon, EveryReleaseReadsTheCommonDataAndFindsItsHandles) {
  // All seven releases run the same record through the same expectations, apart from the two
  // fields that only exist from R2000.
  for (const TqdDWGVersion V : {acR13, acR14, acR2000, acR2004, acR2007, acR2010, acR2013}) {
    SCOPED_TRACE(int(V));
    TEntitySpec S;
    S.Version = V;
    S.Common.EntityMode = 0;
    S.Common.ReactorCount = 2;
    S.Common.LineTypeByLayer = false;
    S.Common.NoLinks = false;
    S.Common.ColorWord = 3;
    S.Common.LineTypeScale = 2.5;
    S.Common.LineTypeFlags = 3;
    S.Common.PlotStyleFlags = 3;
    S.Common.MaterialFlags = 3;
    S.Common.HasVisualStyle[0] = S.Common.HasVisualStyle[2] = true;
    S.Common.VisualStyle[0] = 0x91;
    S.Common.VisualStyle[2] = 0x92;
    S.Common.LineWeight = 7;
    // Nine handles in the order the builder writes them; among them 0x1F is the owner, 0x10 the
    // layer, 0x14 the line type and 0x41 the next one.
    S.Handles = {0x1F, 0x10, 5, 0x14, 0x3F, 0x41, 0, 0x0E, 0x33};
    // The handles begin where the object says, whatever the record left
    // unread.
    S.Padding = 5;
    // Three graphics bytes sit in front of the common data, so the reader must skip them by their
    // stored size to reach the fields that follow.
    S.GraphicsBytes = 3;
    TLineRead R(S);
    EXPECT_EQ(R.Reader.EntityMode, 0);
    EXPECT_EQ(R.Reader.ReactorCount, 2);
    EXPECT_EQ(R.Reader.OwnerHandle, 0x1Fu);
    EXPECT_EQ(R.Reader.LayerHandle, 0x10u);
    EXPECT_EQ(R.Reader.LineTypeHandle, 0x14u);
    // Up to R2000 the next entity; from R2004 the extension dictionary.
    EXPECT_EQ(R.Reader.NextHandle, 0x41u);
    EXPECT_EQ(R.Reader.ColorBookHandle, 0u);
    // Before R2000 there are no line-type flags in the record, so the 3 written into the spec
    // never reaches the reader there and it keeps 0.
    EXPECT_EQ(R.Reader.LineTypeFlags, V >= acR2000 ? 3 : 0);
    EXPECT_EQ(R.Reader.Color.Active, 0);
    EXPECT_EQ(R.Reader.Color.Color, 3);
    EXPECT_DOUBLE_EQ(R.Line->GetLineTypeScale(), 2.5);
    // A stored line weight of 7 comes out as 0.25 from R2000 on; earlier releases keep the
    // by-layer value.
    EXPECT_DOUBLE_EQ(R.Line->GetLineWeight(), V >= acR2000 ? 0.25 : LineWeightByLayer);
    EXPECT_TRUE(R.Line->GetVisible());
    const TdwgLineData D = SampleLine();
    ExpectNear(R.Line->GetPoint(), D.Start);
    ExpectNear(R.Line->GetPoint1(), D.End);
    EXPECT_DOUBLE_EQ(R.Line->GetThickness(), 0.5);
  }
}

TEST(DWGEntityCommon, LinkBitAndLineTypeChoices) {
  struct TCase {
    const char* Name;
    TqdDWGVersion Version;
    bool NoLinks;
    bool LineTypeByLayer;
    uint8_t LineTypeFlags;
    uint64_t WantNext;       // the reader's NextHandle (own handle 0x40)
    const char* WantLineType;  // after Link; nullptr: none
  };
  // With NoLinks the next handle is not stored and comes out as the own handle plus one (0x40 + 1
  // = 0x41); with links the stored 0x44 is read. Line-type flags 1 and 2 name BYBLOCK and
  // CONTINUOUS with no handle at all.
  const TCase Cases[] = {
      {"R2000 no links", acR2000, true, true, 0, 0x41, nullptr},
      {"R2000 links", acR2000, false, true, 0, 0x44, nullptr},
      {"R14 by layer", acR14, true, true, 0, 0x41, nullptr},
      {"R2000 continuous", acR2000, true, true, 2, 0x41, "CONTINUOUS"},
      {"R2004 by block", acR2004, true, true, 1, 0x41, "BYBLOCK"},
      {"R2004 extension dictionary", acR2004, false, true, 0, 0x44, nullptr},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TEntitySpec S;
    S.Version = T.Version;
    S.Common.NoLinks = T.NoLinks;
    S.Common.LineTypeByLayer = T.LineTypeByLayer;
    S.Common.LineTypeFlags = T.LineTypeFlags;
    S.Handles.Previous = 0x3F;
    S.Handles.Next = 0x44;
    // None of the cases writes a flag value that stores the line-type handle, so the reader's
    // LineTypeHandle stays 0 in every case.
    S.Handles.LineType = 0x99;  // written only when the record says so
    TLineRead R(S);
    EXPECT_EQ(R.Reader.NextHandle, T.WantNext);
    EXPECT_EQ(R.Reader.LineTypeHandle, 0u);
    // The line type is only resolved by Link: before it the line has none, and flags 1 or 2 then
    // select the named line type of the document.
    R.Reader.Link();
    const TqdDXFLineType* LT = R.Line->GetLineType();
    if (T.WantLineType == nullptr) {
      EXPECT_EQ(LT, nullptr);
    } else {
      ASSERT_NE(LT, nullptr);
      EXPECT_EQ(LT->GetName(), T.WantLineType);
    }
  }
}

TEST(DWGEntityCommon, LayerHandleOnlyFromAHardPointer) {
  // Each code is tried in both R14 and R2000. Only code 5 yields the layer handle 0x10; codes 4
  // and 3 leave LayerHandle at 0.
  for (const uint8_t Code : {uint8_t(5), uint8_t(4), uint8_t(3)}) {
    for (const TqdDWGVersion V : {acR14, acR2000}) {
      TEntitySpec S;
      S.Version = V;
      S.Handles.Layer = 0x10;
      S.Handles.LayerCode = Code;
      TLineRead R(S);
      EXPECT_EQ(R.Reader.LayerHandle, Code == 5 ? 0x10u : 0u) << int(Code) << " " << int(V);
    }
  }
}

TEST(DWGEntityCommon, InvisibilityOneHides) {
  // Only the value 1 hides the entity; 0 and the out-of-range 2 both leave it visible.
  for (const int16_t Value : {int16_t(0), int16_t(1), int16_t(2)}) {
    TEntitySpec S;
    S.Common.Invisibility = Value;
    TLineRead R(S);
    EXPECT_EQ(R.Line->GetVisible(), Value != 1) << Value;
  }
}

TEST(DWGEntityCommon, EncodedColours) {
  struct TCase {
    const char* Name;
    TqdDWGVersion Version;
    uint16_t Word;
    uint32_t RGB;
    uint64_t Book;
    TqdColorCAD Want;
  };
  // In the RGB cases the reader keeps the three low bytes of the stored value in reverse order
  // (0xC2102030 gives 0x302010), and the top byte does not appear in the result. Flag bits beside
  // an index are masked off, so 0x2000 | 7 reads as index 7.
  const TCase Cases[] = {
      {"index of R2000", acR2000, 5, 0, 0, {0, 5, {}}},
      {"word 0 of R2004: by block, nothing more", acR2004, 0, 0, 0, {0, 0, {}}},
      {"RGB", acR2004, 0x8000, 0xC2102030, 0, {1, 0x302010, {}}},
      {"RGB with transparency", acR2007, 0x8000 | 0x2000, 0xC2405060, 0, {1, 0x605040, {}}},
      {"colour book: no RGB stored", acR2010, 0x8000 | 0x4000 | 7, 0, 0x2A, {0, 7, {}}},
      {"index with flag bits", acR2004, 0x2000 | 7, 0, 0, {0, 7, {}}},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TEntitySpec S;
    S.Version = T.Version;
    S.Common.ColorWord = T.Word;
    S.Common.ColorRGB = T.RGB;
    // The transparency is written for every case. The cases whose word carries 0x2000 must consume
    // it, and the checks of the layer handle and end point below catch a misaligned read.
    S.Common.Transparency = 0x02000080;
    S.Handles.ColorBook = T.Book;
    // Three bytes of padding after the record: the handles must still be found at their stored
    // position.
    S.Padding = 3;
    TLineRead R(S);
    EXPECT_EQ(R.Reader.Color.Active, T.Want.Active);
    EXPECT_EQ(R.Reader.Color.Color, T.Want.Color);
    EXPECT_EQ(R.Reader.ColorBookHandle, T.Book);
    // The fields after the colour read right.
    EXPECT_EQ(R.Reader.LayerHandle, S.Handles.Layer);
    ExpectNear(R.Line->GetPoint1(), SampleLine().End);
  }
}

// A circle whose colour comes from a colour book, laid out bit by bit as
// the format stores it (not through the field declarations).  The colour
// word has 0x8000 and 0x4000 set: no RGB value follows it, the colour is
// the colour object's named in the handles.  Reading an RGB value there
// shifted every later field (the centre came out as (0, 1.39e54, 0)).
TEST(DWGEntityCommon, AColourBookColourStoresNoRGB) {
  const TFPoint Centre{30.2036, -119.9669, 0};
  const double Radius = 2.38284;
  for (const TqdDWGVersion V : {acR2004, acR2007, acR2010, acR2013}) {
    SCOPED_TRACE(int(V));
    // Every bit is written here by hand in the order the reader takes them, so a reader that
    // follows its own field declarations cannot hide a wrong assumption about the colour layout.
    const TdwgBuiltObject B = BuildDWGObject(V, 0x99F, [&](TdwgFieldWriter& f) {
      TdwgBitWriter& D = f.Cursor();
      D.B(false);        // no graphics
      D.BB(2);           // entity mode: model space
      D.BL(0);           // reactor count
      D.B(true);         // no extension dictionary
      // The binary-data bit exists only from R2013, and the material and shadow flags only from
      // R2007; the visual-style bits only from R2010.
      if (V >= acR2013) D.B(false);  // no binary data
      D.BS(int16_t(uint16_t(0xC000 | 0x2000)));  // colour book and transparency
      D.BL(0x02000033);  // transparency (no RGB before it)
      D.BD(1.0);         // line-type scale
      D.BB(0);           // line type by layer
      if (V >= acR2007) D.BB(0).RC(0);  // material, shadow flags
      D.BB(0);           // plot style by layer
      if (V >= acR2010) D.B(false).B(false).B(false);  // no visual styles
      D.BS(0);           // visible
      D.RC(29);          // line weight by layer
      D.BD3(Centre).BD(Radius);
      D.B(true);         // BT: thickness 0
      D.B(true);         // BE: extrusion (0, 0, 1)
      // The colour-book handle comes first in the handle stream and the layer second, which is why
      // 0x2A and 0x10 are expected in those two members.
      f.H(0x2A, 5);      // the colour object
      f.H(0x10, 5);      // layer
    });
    TDocReader Doc(V);
    TdwgCircle Reader(&Doc.Reader, nullptr);
    auto Circle = std::make_unique<TqdDXFCircle>();
    Reader.Item = Circle.get();
    LoadBuiltObject(Reader, B, 0x99F);
    ExpectNear(Circle->GetPoint(), Centre);
    EXPECT_DOUBLE_EQ(Circle->GetRadius(), Radius);
    EXPECT_EQ(Reader.ColorBookHandle, 0x2Au);
    EXPECT_EQ(Reader.LayerHandle, 0x10u);
    // Until linking finds the colour object, the word's index stands.
    EXPECT_EQ(Reader.Color.Active, 0);
    EXPECT_EQ(Reader.Color.Color, 0);
  }
}

TEST(DWGEntityCommon, LinkSetsTheColourUnlessItIsTheGradientMarker) {
  TEntitySpec S;
  S.Common.ColorWord = 4;
  TLineRead R(S);
  // Link copies the colour the reader decoded (index 4, not RGB) onto the line.
  R.Reader.Link();
  EXPECT_EQ(R.Line->GetColorCAD().Active, 0);
  EXPECT_EQ(R.Line->GetColorCAD().Color, 4);

  TLineRead G(S);
  const TqdColorCAD Before = G.Line->GetColorCAD();
  // Marking the reader's colour as RGB with dwgColorUnset makes Link leave the line's colour as it
  // was before, which is compared field by field below.
  MakeColorCAD(1, dwgColorUnset, G.Reader.Color);
  G.Reader.Link();
  EXPECT_EQ(G.Line->GetColorCAD().Active, Before.Active);
  EXPECT_EQ(G.Line->GetColorCAD().Color, Before.Color);
}

TEST(DWGEntityCommon, ATrueColourOfTheExtendedDataStands) {
  // What the line keeps of an "ACAD" block with group 1071 (ReadEED calls
  // ApplyEEDApp with it before ReadData).
  TEntitySpec S;
  S.Common.ColorWord = 1;
  TDocReader Doc(S.Version);
  TdwgLine Reader(&Doc.Reader, nullptr);
  auto Line = std::make_unique<TqdDXFLine>();
  Reader.Item = Line.get();
  TqdCADExtendedData Data;
  // Group 1001 holds the application handle 0x12 and group 1071 the true colour; ApplyEEDApp is
  // called with the same handle before loading.
  Data.AddInt64(1001, 0x12, 1005);
  Data.AddInteger(1071, 0x00FF0000, 1071);
  Reader.ApplyEEDApp(Data, 0x12);
  TdwgLineData D = SampleLine();
  // Loading runs after the extended data, and the colour word 1 it reads does not replace the true
  // colour: 0x00FF0000 stays as RGB 0x0000FF, its bytes reversed.
  LoadBuiltObject(Reader, BuildEntity(S, [&](TdwgFieldWriter& f) { LineFields(f, D); }), S.Handle);
  EXPECT_EQ(Reader.Color.Active, 1);
  EXPECT_EQ(Reader.Color.Color, 0x0000FF);
  Reader.Link();
  EXPECT_EQ(Line->GetColorCAD().Active, 1);
  EXPECT_EQ(Line->GetColorCAD().Color, 0x0000FF);
  // A line wants extended data; without its application in the drawing the
  // block is not accepted.
  EXPECT_TRUE(Reader.WantsEED());
  EXPECT_FALSE(Reader.AcceptsEEDApp(0x12));
}

TEST(DWGEntityCommon, OwnerByModeWhenNoOwnerHandle) {
  // Mode 1 is expected in layout 1 and mode 2 in layout 0, and both layouts start without a block
  // since the document is built without defaults.
  for (const uint8_t Mode : {uint8_t(1), uint8_t(2)}) {
    TEntitySpec S;
    S.Common.EntityMode = Mode;
    TLineRead R(S, false);
    TqdDXFLayout* Layout = R.Doc.Doc->GetLayout(Mode == 1 ? 1 : 0);
    ASSERT_NE(Layout, nullptr);
    EXPECT_EQ(Layout->GetBlockIfAny(), nullptr);
    // NextEntityHandle is reset to 0 so the check after GetOwner shows that it moved to one past
    // the entity's handle.
    R.Doc.Reader.NextEntityHandle = 0;
    // With no owner handle GetOwner falls back on the entity mode and hands back the layout's
    // block, which did not exist before the call.
    TqdDXFEntity* Owner = R.Reader.GetOwner();
    ASSERT_NE(Owner, nullptr);
    EXPECT_EQ(Owner, Layout->GetBlockIfAny());
    EXPECT_EQ(R.Doc.Reader.NextEntityHandle, S.Handle + 1);
  }
}

TEST(DWGEntityCommon, AnR14DataSizePastTheObjectFails) {
  TEntitySpec S;
  S.Version = acR14;
  // A stored data size of 100000 reaches far past the bytes of the built object; loading must
  // throw EReadError instead of reading on.
  S.Common.DataSizeR13 = 100000;
  TDocReader Doc(S.Version);
  TdwgLine Reader(&Doc.Reader, nullptr);
  TdwgLineData D = SampleLine();
  EXPECT_THROW(LoadBuiltObject(Reader, BuildEntityOnce(S, [&](TdwgFieldWriter& f) { LineFields(f, D); }), S.Handle),
               EReadError);
}

TEST(DWGEntityCommon, GraphicsLargerThanTheObjectFail) {
  TEntitySpec S;
  S.GraphicsBytes = 4;
  TDocReader Doc(S.Version);
  TdwgLine Reader(&Doc.Reader, nullptr);
  TdwgLineData D = SampleLine();
  TdwgBuiltObject B = BuildEntity(S, [&](TdwgFieldWriter& f) { LineFields(f, D); });
  // The stored size claims far more than the object holds.
  const uint64_t SizeAt = 16 + 2 + 1;  // own handle, EED end, graphics bit
  // Sets bits 24 to 31 of the size field. For I = 24 the position is 43, so byte 5 gets the mask
  // 0x80 >> 3 = 0x10; the high byte becomes 0xFF and the size far exceeds the object.
  for (int I = 0; I < 32; ++I) {
    const uint64_t Pos = SizeAt + uint64_t(I);
    if (I >= 24) B.Bytes[Pos / 8] |= uint8_t(0x80u >> (Pos % 8));  // high byte 0xFF
  }
  try {
    LoadBuiltObject(Reader, B, S.Handle);
    ADD_FAILURE() << "no exception";
  } catch (const EReadError& E) {
    // The message must name the graphics, so the failure is the size check and not some later
    // field that ran off the end.
    EXPECT_NE(std::string(E.what()).find("graphics"), std::string::npos) << E.what();
  }
}

// ---------------------------------------------------------------- records

TEST(DWGEntityRecords, LineWithZeroZAndDefaultEnd) {
  // Start and end are the same point with Z = 0, the case in which the end can be stored with its
  // default values.
  TdwgLineData D;
  D.Start = {7, 8, 0};
  D.End = D.Start;
  auto L = RoundTrip<TdwgLine, TqdDXFLine>(acR2000, D, [](auto& f, auto& R) { LineFields(f, R); });
  ExpectNear(L->GetPoint(), {7, 8, 0});
  ExpectNear(L->GetPoint1(), {7, 8, 0});
  // R13 stores both points in full; R2000 the end coordinates relative to
  // the start.
  for (const TqdDWGVersion V : {acR13, acR2000, acR2010}) {
    // R13, R2000 and R2010 are read back, so both the full storage of the end point and the
    // relative one are exercised.
    auto L2 = RoundTrip<TdwgLine, TqdDXFLine>(V, SampleLine(), [](auto& f, auto& R) { LineFields(f, R); });
    ExpectNear(L2->GetPoint1(), SampleLine().End);
  }
}

TEST(DWGEntityRecords, PointCircleArcEllipse) {
  // The extrusion (0, 1, 0) differs from the default, so the reader must take it from the record
  // rather than assume (0, 0, 1).
  TdwgPointData P;
  P.Position = {1, 2, 3};
  P.Thickness = 2;
  P.Extrusion = {0, 1, 0};
  P.XAxisAngle = 0.3;
  auto Pt = RoundTrip<TdwgPoint, TqdDXFPoint>(acR2000, P, [](auto& f, auto& R) { PointFields(f, R); });
  ExpectNear(Pt->GetPoint(), {1, 2, 3});
  EXPECT_FLOAT_EQ(Pt->GetThickness(), 2.0f);
  ExpectNear(Pt->GetExtrusion(), {0, 1, 0});

  TdwgCircleData C;
  C.Center = {5, 6, 7};
  // A radius of 0 leaves the circle's own default radius in place, compared with that of a freshly
  // made circle.
  C.Radius = 0;  // the circle keeps its default radius
  auto Ci = RoundTrip<TdwgCircle, TqdDXFCircle>(acR14, C, [](auto& f, auto& R) { CircleFields(f, R); });
  ExpectNear(Ci->GetPoint(), {5, 6, 7});
  EXPECT_EQ(Ci->GetRadius(), TqdDXFCircle().GetRadius());

  C.Radius = 2.5;
  C.StartAngle = 0;
  C.EndAngle = Pi / 2;
  // The arc stores its angles in radians and the entity holds degrees: Pi / 2 reads back as 90.
  auto A = RoundTrip<TdwgArc, TqdDXFArc>(acR2000, C, [](auto& f, auto& R) { ArcFields(f, R); });
  EXPECT_DOUBLE_EQ(A->GetRadius(), 2.5);
  EXPECT_DOUBLE_EQ(A->GetStartAngle(), 0.0);
  EXPECT_DOUBLE_EQ(A->GetEndAngle(), 90.0);

  TdwgEllipseData E;
  E.Center = {1, 1, 0};
  E.MajorAxis = {3, 4, 0};
  E.Ratio = 0.5;
  E.StartParam = Pi;
  E.EndParam = 2 * Pi;
  // The ellipse parameters are converted the same way: Pi gives 180 and 2 Pi gives 360, while the
  // major axis end stays the stored vector.
  auto El = RoundTrip<TdwgEllipse, TqdDXFEllipse>(acR2007, E, [](auto& f, auto& R) { EllipseFields(f, R); });
  ExpectNear(El->GetPoint(), {1, 1, 0});
  ExpectNear(El->GetRadPt(), {3, 4, 0});
  EXPECT_DOUBLE_EQ(El->GetRatio(), 0.5);
  EXPECT_DOUBLE_EQ(El->GetStartAngle(), 180.0);
  EXPECT_DOUBLE_EQ(El->GetEndAngle(), 360.0);
}

TEST(DWGEntityRecords, SolidCornersAtTheElevation) {
  TdwgSolidData D;
  // The corners are stored as 2D points plus one elevation, so every corner comes back with Z = 5,
  // whatever Z the corner had here.
  D.Elevation = 5;
  D.Corners[0] = {0, 0, 0};
  D.Corners[1] = {1, 0, 0};
  D.Corners[2] = {0, 1, 0};
  D.Corners[3] = {1, 1, 0};
  D.Thickness = 1.5;
  auto S = RoundTrip<TdwgSolid, TqdDXFSolid>(acR2000, D, [](auto& f, auto& R) { SolidFields(f, R); });
  ExpectNear(S->GetPoint(), {0, 0, 5});
  ExpectNear(S->GetPoint1(), {1, 0, 5});
  ExpectNear(S->GetPoint2(), {0, 1, 5});
  ExpectNear(S->GetPoint3(), {1, 1, 5});
  EXPECT_DOUBLE_EQ(S->GetThickness(), 1.5);
  // A trace is read with the solid's fields, here in R13, and gets the same corners at the same
  // elevation.
  auto T = RoundTrip<TdwgTrace, TqdDXFTrace>(acR13, D, [](auto& f, auto& R) { SolidFields(f, R); });
  ExpectNear(T->GetPoint3(), {1, 1, 5});
}

TEST(DWGEntityRecords, FaceCornersDefaultToThePreviousCorner) {
  Tdwg3DFaceData D;
  // All four corners equal and no flags stored: the fourth corner still reads as (2, 3, 4) and the
  // edge flags as 0.
  for (TFPoint& P : D.Corners) P = {2, 3, 4};
  D.HasFlags = false;
  auto F = RoundTrip<Tdwg3DFace, TqdDXF3dFace>(acR2000, D, [](auto& f, auto& R) { Face3DFields(f, R); });
  ExpectNear(F->GetPoint3(), {2, 3, 4});
  EXPECT_EQ(F->GetEdgeFlags(), 0);

  D.Corners[1] = {5, 3, 4};
  D.Corners[3] = {5, 9, 0};
  D.HasFlags = true;
  D.Flags = 5;
  // Corners 1 and 3 now differ from corner 0, and corner 3 has Z = 0 against 4 elsewhere, so each
  // corner's coordinates must be read for itself; flags 5 must come through in R13 and R2000.
  for (const TqdDWGVersion V : {acR13, acR2000}) {
    auto G = RoundTrip<Tdwg3DFace, TqdDXF3dFace>(V, D, [](auto& f, auto& R) { Face3DFields(f, R); });
    ExpectNear(G->GetPoint(), {2, 3, 4});
    ExpectNear(G->GetPoint1(), {5, 3, 4});
    ExpectNear(G->GetPoint2(), {2, 3, 4});
    ExpectNear(G->GetPoint3(), {5, 9, 0});
    EXPECT_EQ(G->GetEdgeFlags(), 5);
  }
}

TEST(DWGEntityRecords, SplineScenariosAndWeights) {
  // The lists a spline writes from.
  TqdSingleList Knots, Weights;
  TFPointList Control, Fit;
  // Degree 1 with two control points takes four knots (0, 0, 1, 1), matching KnotCount below; the
  // weights are 0.5 and 1.5.
  for (float K : {0.f, 0.f, 1.f, 1.f}) Knots.Add(K);
  for (int I = 0; I < 2; ++I) {
    Control.Add(TFPoint{double(I), 2.0 * I, 0});
    Weights.Add(0.5f + float(I));
  }
  Fit.Add(TFPoint{9, 9, 9});
  // Every case shares the same lists through pointers; only the scenario, the knot
  // parameterisation and whether weights are written vary. Rational follows Weighted.
  const auto Make = [&](int16_t Scenario, uint32_t KnotParam, bool Weighted) {
    TdwgSplineData D;
    D.Scenario = Scenario;
    D.KnotParam = KnotParam;
    D.Degree = 1;
    D.Weighted = Weighted;
    D.Rational = Weighted;
    D.KnotCount = 4;
    D.ControlCount = 2;
    D.FitCount = 1;
    D.StartTangent = {1, 0, 0};
    D.Knots = &Knots;
    D.Control = &Control;
    D.Weights = &Weights;
    D.Fit = &Fit;
    return D;
  };
  struct TCase {
    const char* Name;
    TqdDWGVersion Version;
    int16_t Scenario;  // as the record means it
    uint32_t KnotParam;
    bool Weighted;
    int32_t WantControl, WantFit;
  };
  // Scenario 1 gives only control points (with knots), scenario 2 only fit points, and the R2013
  // scenario 3 both. Knots are expected only where control points are, weights only when weighted.
  const TCase Cases[] = {
      {"control points", acR2000, 1, 15, true, 2, 0},
      {"fit points", acR2000, 2, 15, false, 0, 1},
      {"R2013 control, parameterisation 15", acR2013, 1, 15, false, 2, 0},
      {"R2013 fit points, parameterisation 2", acR2013, 2, 2, false, 0, 1},
      {"R2013 both", acR2013, 3, 2, true, 2, 1},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    auto S = RoundTrip<TdwgSpline, TqdDXFSpline>(T.Version, Make(T.Scenario, T.KnotParam, T.Weighted),
                                                 [](auto& f, auto& R) { SplineFields(f, R); });
    EXPECT_EQ(S->GetDegree(), 1);
    EXPECT_EQ(S->GetControlCount(), T.WantControl);
    EXPECT_EQ(S->GetFitCount(), T.WantFit);
    EXPECT_EQ(S->GetKnotCount(), T.WantControl > 0 ? 4 : 0);
    EXPECT_EQ(S->GetWeightCount(), T.Weighted ? 2 : 0);
    EXPECT_EQ(S->IsRational(), T.Weighted);
    if (T.Weighted) {
      EXPECT_FLOAT_EQ(float(S->GetWeight(0)), 0.5f);
      EXPECT_FLOAT_EQ(float(S->GetWeight(1)), 1.5f);
    }
    if (T.WantControl > 0) ExpectNear(S->GetControlPoint(1), {1, 2, 0});
    if (T.WantFit > 0) {
      ExpectNear(S->GetFitPoints().GetPoint(0), {9, 9, 9});
      // The start tangent is expected only when fit points are read, since it belongs to the fit
      // data.
      ExpectNear(S->GetStartTangent(), {1, 0, 0});
    }
  }
}

TEST(DWGEntityRecords, SplineCountsBeyondTheObjectFailBeforeAnyList) {
  struct TCase {
    uint32_t Knots, Control, Fit;
  };
  // Each case has one count far too large for any object: knots, control points or fit points. The
  // check must fail before anything is allocated from it.
  for (const TCase& T : {TCase{0x7FFFFFFF, 0, 0}, TCase{0, 0x40000000, 0}, TCase{4, 2, 0xFFFFFFFF}}) {
    TEntitySpec S;
    TDocReader Doc(S.Version);
    TdwgSpline Reader(&Doc.Reader, nullptr);
    auto Item = std::make_unique<TqdDXFSpline>();
    Reader.Item = Item.get();
    // Only the counts are written: the lists would not fit any object.
    const TdwgBuiltObject B = BuildEntity(S, [&](TdwgFieldWriter& f) {
      TdwgBitWriter& W = f.Cursor();
      // Scenario 3 when a fit count is given, so the fit fields (tolerance, two tangents, count)
      // are read; otherwise scenario 1. Degree 3 in both.
      W.BS(T.Fit != 0 ? 3 : 1).BS(3);
      if (T.Fit != 0) W.BD(0).BD3({0, 0, 0}).BD3({0, 0, 0}).BL(T.Fit);
      W.B(false).B(false).B(false).BD(0).BD(0).BL(T.Knots).BL(T.Control).B(false);
    });
    EXPECT_THROW(LoadBuiltObject(Reader, B, S.Handle), EReadError);
    // Zero capacity afterwards shows no list was sized from the damaged count before the reader
    // threw.
    EXPECT_EQ(Item->GetKnots().GetCapacity(), 0);
    EXPECT_EQ(Item->GetControlPoints().GetCapacity(), 0);
  }
}

TEST(DWGEntityRecords, EveryEntityTypeHasItsReader) {
  const TdwgTypeTable& Table = DWGTypeTable();
  // Each code must both have a reader and create an entity; 17 is then checked to create an arc
  // and 32 a trace.
  for (const int Code : {17, 18, 19, 27, 28, 31, 32, 35, 36}) {
    ASSERT_TRUE(Table[std::size_t(Code)].HasReader()) << Code;
    std::unique_ptr<TqdDXFEntity> Item(Table[std::size_t(Code)].NewItem(nullptr, nullptr));
    ASSERT_NE(Item, nullptr);
  }
  std::unique_ptr<TqdDXFEntity> Arc(Table[17].NewItem(nullptr, nullptr));
  EXPECT_TRUE(Arc->IsClass(TqdDXFArc::StaticClassInfo()));
  std::unique_ptr<TqdDXFEntity> Trace(Table[32].NewItem(nullptr, nullptr));
  EXPECT_TRUE(Trace->IsClass(TqdDXFTrace::StaticClassInfo()));
}

// ---------------------------------------------------------------- real drawings, framed

TEST(DWGEntityFiles, GroundTruthOfTheR2000Samples) {
  TFramedDrawing LineDwg("2000/Line.dwg", acR2000);
  uint64_t Layer = 0;
  // Layer receives the layer handle the framed read found for the entity.
  auto L = ReadFramed<TdwgLine, TqdDXFLine>(LineDwg, 0x1CA, &Layer);
  ExpectNear(L->GetPoint(), {21.6078, 2.81192, 0}, 1e-4);
  ExpectNear(L->GetPoint1(), {11.0307, 16.6375, 0}, 1e-4);
  // Layer "0" is the header's current layer, handle 0x10.
  EXPECT_EQ(Layer, 0x10u);

  TFramedDrawing ArcDwg("2000/Arc.dwg", acR2000);
  auto A = ReadFramed<TdwgArc, TqdDXFArc>(ArcDwg, 0x1BD);
  ExpectNear(A->GetPoint(), {-18.1933, 6.68652, 0}, 1e-4);
  EXPECT_NEAR(A->GetRadius(), 8.2931, 1e-4);
  // The record stores the angles in radians: 2.00242 rad is 114.73 degrees and 1.51876 rad 87.02,
  // both checked in each form.
  EXPECT_NEAR(A->GetStartAngle(), 2.00242 * 180 / Pi, 1e-3);
  EXPECT_NEAR(A->GetEndAngle(), 1.51876 * 180 / Pi, 1e-3);
  EXPECT_NEAR(A->GetStartAngle(), 114.73, 1e-2);
  EXPECT_NEAR(A->GetEndAngle(), 87.02, 1e-2);

  TFramedDrawing CircleDwg("2000/circle.dwg", acR2000);
  auto C = ReadFramed<TdwgCircle, TqdDXFCircle>(CircleDwg, 0x1BD);
  ExpectNear(C->GetPoint(), {23.4493, -1.09239, 0}, 1e-4);
  EXPECT_NEAR(C->GetRadius(), 13.5304, 1e-4);

  TFramedDrawing EllipseDwg("2000/Ellipse.dwg", acR2000);
  auto E = ReadFramed<TdwgEllipse, TqdDXFEllipse>(EllipseDwg, 0x1BE);
  ExpectNear(E->GetPoint(), {11.1433, 9.5374, 0}, 1e-4);
  ExpectNear(E->GetRadPt(), {-8.7508, -8.03465, 0}, 1e-4);
  EXPECT_NEAR(E->GetRatio(), 0.336109, 1e-6);
  // Start 0 and end 360 degrees: a full ellipse.
  EXPECT_NEAR(E->GetStartAngle(), 0, 1e-9);
  EXPECT_NEAR(E->GetEndAngle(), 360, 1e-3);

  TFramedDrawing PointDwg("2000/Point.dwg", acR2000);
  auto P = ReadFramed<TdwgPoint, TqdDXFPoint>(PointDwg, 0x1C0);
  ExpectNear(P->GetPoint(), {27.928, 8.65308, 0}, 1e-4);

  TFramedDrawing SplineDwg("2000/Spline.dwg", acR2000);
  auto S = ReadFramed<TdwgSpline, TqdDXFSpline>(SplineDwg, 0x1BE, &Layer);
  EXPECT_EQ(S->GetDegree(), 3);
  ASSERT_EQ(S->GetFitCount(), 3);
  ExpectNear(S->GetFitPoints().GetPoint(0), {28.059, 8.80677, 0}, 1e-4);
  ExpectNear(S->GetFitPoints().GetPoint(1), {40.0613, 6.22149, 0}, 1e-4);
  EXPECT_EQ(Layer, 0x10u);
}

// ezdxf's values of the DXF copy of entities-2d, by handle.
std::map<std::string, std::vector<double>> EzdxfValues() {
  const std::string Script = test::EzdxfScript(
      "d = ezdxf.readfile('" + DWGTestPath("2000/entities-2d.dxf") +
      "')\n"
      "for h in ['2B', '2C', '2D', '2E', '3A', '30']:\n"
      "    e = d.entitydb[h]\n"
      "    t = e.dxftype()\n"
      "    if t == 'POINT': v = list(e.dxf.location)\n"
      "    elif t == 'LINE': v = list(e.dxf.start) + list(e.dxf.end)\n"
      "    elif t == 'ARC': v = list(e.dxf.center) + [e.dxf.radius, e.dxf.start_angle, e.dxf.end_angle]\n"
      "    elif t == 'CIRCLE': v = list(e.dxf.center) + [e.dxf.radius]\n"
      "    else: v = [c for k in ('vtx0', 'vtx1', 'vtx2', 'vtx3') for c in e.dxf.get(k)]\n"
      "    print(h, ' '.join(repr(float(x)) for x in v))\n");
  int Status = 0;
  const std::optional<std::string> Out = test::RunPython(Script, &Status);
  std::map<std::string, std::vector<double>> Values;
  // Without Python, without ezdxf or on a failing script the map stays empty, which the test reads
  // as a reason to skip.
  if (!Out || Status != 0) return Values;
  std::istringstream In(*Out);
  std::string Line;
  while (std::getline(In, Line)) {
    std::istringstream L(Line);
    std::string H;
    L >> H;
    double V;
    while (L >> V) Values[H].push_back(V);
  }
  return Values;
}

TEST(DWGEntityFiles, DamagedEntitiesFailCleanly) {
  // Every entity of the example drawing, with bytes of its data changed:
  // each reads or raises a library exception, within the object's bytes
  // (the sanitizers see any read outside) and without a list sized from a
  // damaged count.
  const std::vector<uint8_t> Clean = ReadDWGTestFile("example_2000.dwg");
  struct TObject {
    uint64_t Handle;
    int32_t Type;
    uint64_t FirstByte, LastByte;  // the data after the own handle
  };
  std::vector<TObject> Entities;
  TdwgTypeTable EntityReaders{};
  // A separate table with only the entity readers registered decides which objects are entities;
  // the readers used later come from DWGTypeTable.
  RegisterDWGEntityReaders(EntityReaders);
  {
    TFramedDrawing D(Clean, acR2000);
    for (int32_t I = 0; I < D.Reader.ObjectsMap.GetCount(); ++I) {
      TqdObjectsMapItem Item{};
      D.Reader.ObjectsMap.GetItem(I, Item);
      TdwgObjectFrame F;
      D.Reader.FrameObject(Item.Offset, F);
      const int32_t Type = D.Reader.ClassTypeToInternal(F.Type);
      if (Type >= 0 && Type < dwgTypeCount && EntityReaders[std::size_t(Type)].HasReader())
        Entities.push_back({Item.Handle, Type, F.Data.Pos / 8 + 4, F.End / 8});
    }
  }
  // Every kind of entity the drawing holds: lines to splines, polylines
  // and their vertices, texts, inserts, dimensions, hatches, wipeouts,
  // multilines, viewports.
  ASSERT_GE(Entities.size(), 100u);
  uint32_t Seed = 12345;
  // A fixed linear congruential sequence: every run damages exactly the same bits, so a failure
  // repeats.
  const auto Next = [&Seed] { return Seed = Seed * 1103515245u + 12345u; };
  int32_t Failed = 0, Read = 0;
  for (int Round = 0; Round < 20; ++Round) {
    // Each round starts again from the clean bytes, so damage does not pile up across rounds.
    std::vector<uint8_t> Bytes = Clean;
    for (const TObject& O : Entities) {
      if (O.LastByte <= O.FirstByte) continue;
      // Three single-bit flips per entity, each at a random byte in the range from FirstByte up to
      // but not including LastByte.
      for (int K = 0; K < 3; ++K) Bytes[O.FirstByte + Next() % (O.LastByte - O.FirstByte)] ^= uint8_t(1u << (Next() % 8));
    }
    TFramedDrawing D(Bytes, acR2000);
    for (const TObject& O : Entities) {
      const TdwgTypeEntry& E = DWGTypeTable()[std::size_t(O.Type)];
      // The readers differ in size and type, so each is built in place in this aligned buffer; the
      // assertion guards a reader larger than it.
      alignas(std::max_align_t) unsigned char Storage[512];
      ASSERT_LE(E.ReaderSize, sizeof Storage);
      TdwgObject* R = E.Construct(Storage, &D.Reader, nullptr);
      std::unique_ptr<TqdDXFEntity> Item(E.NewItem(&D.Reader, nullptr));
      R->Item = Item.get();
      try {
        int32_t Index = -1;
        TdwgObjectFrame F;
        // The object is found again in the damaged drawing by its handle, then the same steps a
        // load takes run in order: own handle, extended data, record data.
        D.Reader.FrameObject(D.Reader.FindObject(Index, O.Handle), F);
        R->Handle = O.Handle;
        R->SetDataPosition(F.Start);
        R->SetDataSize(int64_t(F.HandleStart - F.Start));
        TdwgCursor C = F.Data;
        ReadHandleRef(C, O.Handle);
        R->ReadEED(C);
        R->ReadData(C);
        ++Read;
      } catch (const Exception&) {
        ++Failed;
      }
      // A hatch whose damaged solid bit is set was replaced while it read.
      if (R->Item != Item.get()) {
        (void)Item.release();
        Item.reset(R->Item);
      }
      // Built with placement in Storage, so the destructor must be called by hand; the buffer
      // itself is reused next time.
      R->~TdwgObject();
    }
  }
  // Most damage lands in coordinates; some breaks the structure.
  EXPECT_GT(Read, 0);
  EXPECT_GT(Failed, 0);
}

TEST(DWGEntityFiles, Entities2DAgreeWithEzdxf) {
  const auto Want = EzdxfValues();
  if (Want.empty()) GTEST_SKIP() << "python3 with ezdxf is not installed";
  // Six handles: the point, line, arc, circle, solid and trace.
  ASSERT_EQ(Want.size(), 6u);
  TFramedDrawing D("2000/entities-2d.dwg", acR2000);
  const auto At = [&](const char* H, std::size_t I) { return Want.at(H).at(I); };
  auto P = ReadFramed<TdwgPoint, TqdDXFPoint>(D, 0x2B);
  ExpectNear(P->GetPoint(), {At("2B", 0), At("2B", 1), At("2B", 2)});
  auto L = ReadFramed<TdwgLine, TqdDXFLine>(D, 0x2C);
  ExpectNear(L->GetPoint(), {At("2C", 0), At("2C", 1), At("2C", 2)});
  ExpectNear(L->GetPoint1(), {At("2C", 3), At("2C", 4), At("2C", 5)});
  auto A = ReadFramed<TdwgArc, TqdDXFArc>(D, 0x2D);
  ExpectNear(A->GetPoint(), {At("2D", 0), At("2D", 1), At("2D", 2)});
  EXPECT_NEAR(A->GetRadius(), At("2D", 3), 1e-9);
  // Angles are compared in [0, 360): adding 360 before fmod turns, for example, -90 into 270.
  EXPECT_NEAR(std::fmod(A->GetStartAngle() + 360, 360), At("2D", 4), 1e-9);
  EXPECT_NEAR(std::fmod(A->GetEndAngle() + 360, 360), At("2D", 5), 1e-9);
  auto C = ReadFramed<TdwgCircle, TqdDXFCircle>(D, 0x2E);
  ExpectNear(C->GetPoint(), {At("2E", 0), At("2E", 1), At("2E", 2)});
  EXPECT_NEAR(C->GetRadius(), At("2E", 3), 1e-9);
  auto S = ReadFramed<TdwgSolid, TqdDXFSolid>(D, 0x3A);
  auto T = ReadFramed<TdwgTrace, TqdDXFTrace>(D, 0x30);
  // The trace is compared through a solid pointer, so the same four corner checks run for both,
  // reading 12 values per handle.
  for (const auto& [H, Solid] : {std::pair<const char*, TqdDXFSolid*>{"3A", S.get()}, {"30", T.get()}}) {
    SCOPED_TRACE(H);
    ExpectNear(Solid->GetPoint(), {At(H, 0), At(H, 1), At(H, 2)});
    ExpectNear(Solid->GetPoint1(), {At(H, 3), At(H, 4), At(H, 5)});
    ExpectNear(Solid->GetPoint2(), {At(H, 6), At(H, 7), At(H, 8)});
    ExpectNear(Solid->GetPoint3(), {At(H, 9), At(H, 10), At(H, 11)});
  }
}

// The entity of Handle in any block of Doc (layouts' blocks included).
TqdDXFEntity* EntityOfHandle(TqdDXFConverter* Doc, uint64_t Handle) {
  // Scans every block of the blocks table, layouts' blocks among them, in order; the first entity
  // with the handle wins and nullptr means none.
  const TqdDXFGroup* Blocks = Doc->GetTable(tiBlocks);
  for (int32_t B = 0; B < Blocks->GetCount(); ++B)
    for (int32_t I = 0; I < Blocks->GetEntity(B)->GetCount(); ++I)
      if (TqdDXFEntity* E = Blocks->GetEntity(B)->GetEntity(I); E->GetHandle() == Handle) return E;
  return nullptr;
}

// The value of Code in the entity of Handle of a DXF file ("" when none).
std::string DXFValue(const std::string& Path, const std::string& Handle, int Code) {
  std::ifstream In(Path);
  std::vector<std::pair<int, std::string>> Pairs;
  std::string C, V;
  // A DXF file alternates a code line and a value line; reading stops at the first incomplete
  // pair.
  while (std::getline(In, C) && std::getline(In, V)) {
    const std::size_t First = V.find_first_not_of(' ');
    const std::size_t Last = V.find_last_not_of(" \r");
    // The value loses leading spaces and trailing spaces and carriage returns, so "  0.75\r" is
    // kept as "0.75"; an all-space value becomes "".
    Pairs.emplace_back(std::atoi(C.c_str()), First == std::string::npos ? "" : V.substr(First, Last - First + 1));
  }
  for (std::size_t I = 0; I < Pairs.size(); ++I) {
    // An entity is found by group 5 holding its handle; its groups run until the next group 0,
    // where the search for Code stops.
    if (Pairs[I].first != 5 || Pairs[I].second != Handle) continue;
    for (std::size_t J = I + 1; J < Pairs.size() && Pairs[J].first != 0; ++J)
      if (Pairs[J].first == Code) return Pairs[J].second;
  }
  return "";
}

// Text 2F of entities-2d is aligned: loading fits its height between its
// two points for drawing (0.635 with our fonts), and it keeps the height it
// was given, which saves as DXF and as DWG write (its DXF copy shows 0.75;
// saves once wrote the fitted height).  Angles keep double precision
// through a save (they were once kept as floats: 18.4254570 written for
// 18.42545651).
TEST(DWGEntityFiles, AnAlignedTextKeepsItsGivenHeightThroughSaves) {
  auto Image = LoadDrawing("2000/entities-2d.dwg");
  TqdDXFConverter* Doc = Image->GetConverter();
  auto* Text = dynamic_cast<TqdDXFText*>(EntityOfHandle(Doc, 0x2F));
  ASSERT_NE(Text, nullptr);
  // Horizontal alignment 3 is what the test treats as aligned; the fitted height must then differ
  // from the given 0.75 by more than 0.01.
  ASSERT_EQ(Text->GetHAlign(), 3);
  EXPECT_DOUBLE_EQ(Text->GetHeight(), 0.75);
  EXPECT_GT(std::fabs(Text->GetFittedHeight() - 0.75), 0.01);
  auto* Definition = dynamic_cast<TqdDXFText*>(EntityOfHandle(Doc, 0x3F));
  ASSERT_NE(Definition, nullptr);
  // The definition's rotation is set with more digits than a float keeps, and Loads reprocesses
  // the entity after the change.
  Definition->SetRotation(18.42545651);
  Doc->Loads(Definition);

  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_text";
  std::filesystem::create_directories(Dir);
  const std::string DXFPath = (Dir / "entities-2d.dxf").string();
  TqdCADtoDXF DXF(Image.get());
  DXF.SaveToFile(DXFPath);
  // atof of the empty string gives 0, so a missing group fails these checks instead of being
  // skipped.
  EXPECT_DOUBLE_EQ(std::atof(DXFValue(DXFPath, "2F", 40).c_str()), 0.75);
  EXPECT_NEAR(std::atof(DXFValue(DXFPath, "3F", 50).c_str()), 18.42545651, 1e-12);

  const std::string DWGPath = (Dir / "entities-2d.dwg").string();
  TqdCADtoDWG DWG(Image.get());
  DWG.SaveToFile(DWGPath);
  TqdDWGImage Again;
  // The saved DWG is read back by a second image, so the height and rotation must survive both
  // writing and reading.
  Again.LoadFromFile(DWGPath);
  auto* Saved = dynamic_cast<TqdDXFText*>(EntityOfHandle(Again.GetConverter(), 0x2F));
  ASSERT_NE(Saved, nullptr);
  EXPECT_DOUBLE_EQ(Saved->GetHeight(), 0.75);
  auto* SavedDefinition = dynamic_cast<TqdDXFText*>(EntityOfHandle(Again.GetConverter(), 0x3F));
  ASSERT_NE(SavedDefinition, nullptr);
  EXPECT_NEAR(SavedDefinition->GetRotation(), 18.42545651, 1e-12);
}

// ---------------------------------------------------------------- whole loads

// The entities of model space by kind.
std::map<TqdEntType, int32_t> ModelSpaceKinds(TqdDWGImage& Image) {
  std::map<TqdEntType, int32_t> Kinds;
  TqdDXFBlock* Model = Image.GetConverter()->GetLayout(0)->GetBlock();
  // Counts every entity of layout 0's block by its kind; a kind absent there reads as 0 through
  // operator[].
  for (int32_t I = 0; I < Model->GetCount(); ++I) ++Kinds[Model->GetEntity(I)->GetEntType()];
  return Kinds;
}

TEST(DWGEntityLoad, TheExampleDrawingInEveryFlatAndContainerRelease) {
  // The same drawing saved by each release; R2004 and R2007 come through
  // their containers.
  for (const char* Name :
       {"example_r13.dwg", "example_r14.dwg", "example_2000.dwg", "example_2004.dwg", "example_2007.dwg"}) {
    SCOPED_TRACE(Name);
    auto Image = LoadDrawing(Name);
    auto Kinds = ModelSpaceKinds(*Image);
    // Every release must give the same counts, so no release loses or adds an entity of these
    // kinds.
    EXPECT_EQ(Kinds[ceLine], 8);
    EXPECT_EQ(Kinds[ceArc], 2);
    EXPECT_EQ(Kinds[ceEllipse], 1);
    EXPECT_EQ(Kinds[cePoint], 1);
    EXPECT_EQ(Kinds[ce3dFace], 2);
    EXPECT_EQ(Kinds[ceSolid], 1);
    EXPECT_EQ(Kinds[ceSpline], 2);
  }
}

// The one model-space entity of a sample drawing.
TqdDXFEntity* OnlyEntity(TqdDWGImage& Image) {
  TqdDXFBlock* Model = Image.GetConverter()->GetLayout(0)->GetBlock();
  // Reports a drawing that does not hold exactly one entity, but still hands back the first one
  // when there is any.
  EXPECT_EQ(Model->GetCount(), 1);
  return Model->GetCount() > 0 ? Model->GetEntity(0) : nullptr;
}

// The geometry GDAL's ogrinfo gives for the one feature of a drawing: its
// type word and coordinates; empty when ogrinfo is not installed.
std::pair<std::string, std::vector<double>> OgrGeometry(const std::string& Name) {
  // Standard error is discarded so a missing ogrinfo leaves no output and the parse below finds
  // nothing.
  const std::string Command = "ogrinfo -al -q '" + DWGTestPath(Name) + "' 2>/dev/null";
  std::FILE* P = popen(Command.c_str(), "r");
  if (P == nullptr) return {};
  std::string Out;
  char Buf[4096];
  while (std::size_t N = std::fread(Buf, 1, sizeof Buf, P)) Out.append(Buf, N);
  pclose(P);
  // The type words are tried in this order and the first found wins; its coordinates run up to the
  // first closing bracket.
  for (const char* Type : {"LINESTRING Z (", "POINT Z (", "CIRCULARSTRING Z ("}) {
    const std::size_t At = Out.find(Type);
    if (At == std::string::npos) continue;
    std::string Coords = Out.substr(At + std::string(Type).size());
    Coords = Coords.substr(0, Coords.find(')'));
    // Commas separate points and spaces separate coordinates, so after replacing commas the stream
    // reads x y z triples in sequence.
    for (char& Ch : Coords)
      if (Ch == ',') Ch = ' ';
    std::istringstream In(Coords);
    std::vector<double> V;
    double D;
    while (In >> D) V.push_back(D);
    // The type word alone, cut at the first space: "POINT Z (" gives "POINT".
    return {std::string(Type).substr(0, std::string(Type).find(' ')), V};
  }
  return {};
}

TEST(DWGEntityLoad, R2000SamplesAgreeWithGDAL) {
  // An empty answer for the point drawing means ogrinfo cannot be run, and the whole test is
  // skipped.
  if (OgrGeometry("2000/Point.dwg").first.empty()) GTEST_SKIP() << "GDAL's ogrinfo is not installed";
  {
    auto Image = LoadDrawing("2000/Line.dwg");
    auto* L = dynamic_cast<TqdDXFLine*>(OnlyEntity(*Image));
    ASSERT_NE(L, nullptr);
    const auto [Type, V] = OgrGeometry("2000/Line.dwg");
    ASSERT_EQ(V.size(), 6u);
    ExpectNear(L->GetPoint(), {V[0], V[1], V[2]}, 1e-6);
    ExpectNear(L->GetPoint1(), {V[3], V[4], V[5]}, 1e-6);
    ASSERT_NE(L->GetLayer(), nullptr);
    EXPECT_EQ(L->GetLayer()->GetName(), "0");
  }
  {
    auto Image = LoadDrawing("2000/Point.dwg");
    auto* P = dynamic_cast<TqdDXFPoint*>(OnlyEntity(*Image));
    ASSERT_NE(P, nullptr);
    const auto [Type, V] = OgrGeometry("2000/Point.dwg");
    ASSERT_EQ(V.size(), 3u);
    ExpectNear(P->GetPoint(), {V[0], V[1], V[2]}, 1e-6);
  }
  {
    // An arc: GDAL's three points lie on our circle.  (Its end points are
    // not those of the stored angles, 114.73 and 87.02 degrees, which the
    // authoring program lists and the framed test checks.)
    auto Image = LoadDrawing("2000/Arc.dwg");
    auto* A = dynamic_cast<TqdDXFArc*>(OnlyEntity(*Image));
    ASSERT_NE(A, nullptr);
    const auto [Type, V] = OgrGeometry("2000/Arc.dwg");
    ASSERT_EQ(V.size(), 9u);
    // Each of GDAL's three arc points, at I = 0, 3 and 6, must lie at the radius from our centre
    // in the XY plane.
    for (std::size_t I = 0; I < 9; I += 3)
      EXPECT_NEAR(std::hypot(V[I] - A->GetPoint().X, V[I + 1] - A->GetPoint().Y), A->GetRadius(), 1e-6) << I;
  }
  {
    // A circle: its leftmost point, then a quarter turn on.
    auto Image = LoadDrawing("2000/circle.dwg");
    auto* C = dynamic_cast<TqdDXFCircle*>(OnlyEntity(*Image));
    ASSERT_NE(C, nullptr);
    const auto [Type, V] = OgrGeometry("2000/circle.dwg");
    ASSERT_GE(V.size(), 6u);
    const TFPoint Centre = C->GetPoint();
    // GDAL's first point is expected at (Cx - R, Cy) and its second at (Cx, Cy + R), a quarter
    // turn on.
    EXPECT_NEAR(Centre.X - C->GetRadius(), V[0], 1e-6);
    EXPECT_NEAR(Centre.Y, V[1], 1e-6);
    EXPECT_NEAR(Centre.X, V[3], 1e-6);
    EXPECT_NEAR(Centre.Y + C->GetRadius(), V[4], 1e-6);
  }
  {
    // An ellipse: every point GDAL gives lies on ours.
    auto Image = LoadDrawing("2000/Ellipse.dwg");
    auto* E = dynamic_cast<TqdDXFEllipse*>(OnlyEntity(*Image));
    ASSERT_NE(E, nullptr);
    const auto [Type, V] = OgrGeometry("2000/Ellipse.dwg");
    ASSERT_GE(V.size(), 30u);
    const TFPoint C = E->GetPoint(), M = E->GetRadPt();
    // A2 is the squared length of the major axis vector in XY and B2 scales it by the squared
    // ratio: M = (3, 4) and ratio 0.5 give A2 = 25 and B2 = 6.25.
    const double A2 = M.X * M.X + M.Y * M.Y, B2 = A2 * E->GetRatio() * E->GetRatio();
    for (std::size_t I = 0; I + 2 < V.size(); I += 3) {
      const double DX = V[I] - C.X, DY = V[I + 1] - C.Y;
      // Coordinates along the major and minor axis.
      const double U = (DX * M.X + DY * M.Y) / std::sqrt(A2), W = (-DX * M.Y + DY * M.X) / std::sqrt(A2);
      // In those coordinates a point on the ellipse satisfies U² / A2 + W² / B2 = 1; each of
      // GDAL's points is checked against that.
      EXPECT_NEAR(U * U / A2 + W * W / B2, 1.0, 1e-6) << I / 3;
    }
  }
  // In each sample the one entity must end up on layer "0".
  for (const char* Name : {"2000/Spline.dwg", "2000/Arc.dwg", "2000/circle.dwg", "2000/Ellipse.dwg"}) {
    auto Image = LoadDrawing(Name);
    TqdDXFEntity* E = OnlyEntity(*Image);
    ASSERT_NE(E, nullptr) << Name;
    ASSERT_NE(E->GetLayer(), nullptr) << Name;
    EXPECT_EQ(E->GetLayer()->GetName(), "0") << Name;
  }
}

}  // namespace
}  // namespace qd
