/*
 * Compares two loaded drawings field by field and collects one readable line for each difference,
 * with helpers for round-trip tests: saving an image as R2000 bytes, loading bytes back, removing
 * an entity, a structural digest, and parsing ogrinfo output. CompareDWGDocuments drives the
 * comparison through the header, the tables, each non-layout block (matched by the name the writer
 * gives it), model space and, optionally, the paper layouts. A TDiff carries the current location
 * in Where, which each stage sets before it compares, and every mismatch adds a line under it.
 * Entities are paired in order by handle, and entities the writer turns into other records skip
 * ahead to the next matching handle. ExpectChangesFound relies on this to check that deliberate
 * changes to a reloaded copy are reported.
 */
#include "dwg/support/DwgCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_attrib.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_fills.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_leader.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_ole.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_viewport.h"
#include "document/DXFConv_wipeout.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/qdLines.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_writer.h"
#include "dwg/DWG_writer_entities.h"
#include "dwg/support/DwgVerify.h"
#include "platform/Streams.h"

namespace qd::test {
namespace {

// The check in Near is relative above magnitude 1 and absolute below it: for A = 1000, a
// difference of 5e-7 passes because it is at most 1e-6.
constexpr double Tolerance = 1e-9;

// Table names compare without case.
std::string Upper(std::string S) {
  // Only ASCII letters change, so names with other characters compare as given in those
  // characters.
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  return S;
}

// Holds the lines found so far, each prefixed with Where, which callers set before every entry or
// entity so that a line says where it arose.
class TDiff {
public:
  std::vector<std::string> Lines;
  std::string Where;

  template <class T>
  void Equal(const char* What, const T& A, const T& B) {
    // T needs == and <<; the line reads "Where: What A became B", with A from the first document.
    if (A == B) return;
    std::ostringstream S;
    S << Where << ": " << What << " " << A << " became " << B;
    Lines.push_back(S.str());
  }
  void Near(const char* What, double A, double B) {
    // The tolerance scales with A only; NaN fails the first test, so two NaNs pass here, while a
    // NaN on one side is reported.
    if (std::fabs(A - B) <= Tolerance * std::max(1.0, std::fabs(A))) return;
    if (std::isnan(A) && std::isnan(B)) return;
    std::ostringstream S;
    // Seventeen significant digits are enough to print two different doubles differently.
    S.precision(17);
    S << Where << ": " << What << " " << A << " became " << B;
    Lines.push_back(S.str());
  }
  // Each coordinate is checked on its own, so one point can add up to three lines under the same
  // name.
  void Point(const char* What, const TFPoint& A, const TFPoint& B) {
    Near(What, A.X, B.X);
    Near(What, A.Y, B.Y);
    Near(What, A.Z, B.Z);
  }
  void Missing(const std::string& What) { Lines.push_back(Where + ": " + What + " is missing"); }
};

template <class T>
const T* ItemOf(TqdDXFConverter& Doc, uint8_t Table, const std::string& Name) {
  // Yields null when the table is absent, the name is not found, or the entry is not of class T.
  const TqdDXFGroup* G = Doc.GetTable(Table);
  return G != nullptr ? dynamic_cast<const T*>(G->FindEntByName(Name)) : nullptr;
}

// Name's entry of table Table in B; reported as missing when B lacks it.
template <class T>
const T* Counterpart(TDiff& D, TqdDXFConverter& B, uint8_t Table, const std::string& Name) {
  const T* M = ItemOf<T>(B, Table, Name);
  // The line goes under D.Where, which the caller has already set to the entry, hence the bare
  // "it".
  if (M == nullptr) D.Missing("it");
  return M;
}

// Every dimension variable a style's record (or the header) keeps.
void CompareDimVars(TDiff& D, const TqdDimStyle& X, const TqdDimStyle& Y) {
  D.Equal("DIMALT", int(X.DIMALT), int(Y.DIMALT));
  D.Near("DIMALTF", X.DIMALTF, Y.DIMALTF);
  D.Equal("DIMPOST", X.DIMPOST, Y.DIMPOST);
  D.Equal("DIMAPOST", X.DIMAPOST, Y.DIMAPOST);
  // No arrow named (-1) is the default arrow, closed filled (0): the file
  // has no block for either.
  const auto Arrow = [](TqdArrowKind K) { return K == -1 ? 0 : int(K); };
  // All four arrow slots are compared after mapping -1 to 0.
  for (int K = 0; K < 4; ++K) D.Equal("arrow kind", Arrow(X.ArrowKinds[K]), Arrow(Y.ArrowKinds[K]));
  D.Near("DIMASZ", X.DIMASZ, Y.DIMASZ);
  D.Equal("DIMSAH", int(X.DIMSAH), int(Y.DIMSAH));
  D.Near("DIMCEN", X.DIMCEN, Y.DIMCEN);
  // Colours are compared only when Active is 0; other colour kinds are not checked.
  if (X.DIMCLRD.Active == 0) D.Equal("DIMCLRD", X.DIMCLRD.Color, Y.DIMCLRD.Color);
  if (X.DIMCLRE.Active == 0) D.Equal("DIMCLRE", X.DIMCLRE.Color, Y.DIMCLRE.Color);
  if (X.DIMCLRT.Active == 0) D.Equal("DIMCLRT", X.DIMCLRT.Color, Y.DIMCLRT.Color);
  D.Equal("DIMSD1", int(X.DIMSD1), int(Y.DIMSD1));
  D.Equal("DIMSD2", int(X.DIMSD2), int(Y.DIMSD2));
  D.Equal("DIMSE1", int(X.DIMSE1), int(Y.DIMSE1));
  D.Equal("DIMSE2", int(X.DIMSE2), int(Y.DIMSE2));
  D.Equal("DIMDEC", X.DIMDEC, Y.DIMDEC);
  D.Near("DIMEXE", X.DIMEXE, Y.DIMEXE);
  D.Near("DIMEXO", X.DIMEXO, Y.DIMEXO);
  D.Near("DIMGAP", X.DIMGAP, Y.DIMGAP);
  D.Near("DIMLFAC", X.DIMLFAC, Y.DIMLFAC);
  D.Near("DIMLWD", X.DIMLWD, Y.DIMLWD);
  D.Near("DIMLWE", X.DIMLWE, Y.DIMLWE);
  D.Near("DIMSCALE", X.DIMSCALE, Y.DIMSCALE);
  D.Equal("DIMTAD", X.DIMTAD, Y.DIMTAD);
  D.Equal("DIMTIH", int(X.DIMTIH), int(Y.DIMTIH));
  D.Equal("DIMTIX", X.DIMTIX, Y.DIMTIX);
  D.Equal("DIMTOH", int(X.DIMTOH), int(Y.DIMTOH));
  D.Near("DIMTXT", X.DIMTXT, Y.DIMTXT);
}

void CompareHeader(TDiff& D, const TqdHeadVarStruct& A, const TqdHeadVarStruct& B) {
  // Names in the header are upper-cased first, as table names compare without case.
  D.Where = "header";
  D.Equal("CLAYER", Upper(A.CLAYER), Upper(B.CLAYER));
  D.Equal("CELTYPE", Upper(A.CELTYPE), Upper(B.CELTYPE));
  D.Near("CELTSCALE", A.CELTSCALE, B.CELTSCALE);
  D.Near("CELWEIGHT", A.CELWEIGHT, B.CELWEIGHT);
  if (A.CECOLOR.Active == 0) D.Equal("CECOLOR", A.CECOLOR.Color, B.CECOLOR.Color);
  D.Equal("DIMSTYLE", Upper(A.DIMSTYLE), Upper(B.DIMSTYLE));
  D.Equal("TEXTSTYLE", Upper(A.TEXTSTYLE), Upper(B.TEXTSTYLE));
  D.Near("FILLETRAD", A.FILLETRAD, B.FILLETRAD);
  D.Equal("INSUNITS", A.INSUNITS, B.INSUNITS);
  D.Near("LTSCALE", A.LTSCALE, B.LTSCALE);
  D.Equal("MEASUREMENT", A.MEASUREMENT, B.MEASUREMENT);
  D.Equal("PDMODE", A.PDMODE, B.PDMODE);
  D.Near("PDSIZE", A.PDSIZE, B.PDSIZE);
  D.Near("TEXTSIZE", A.TEXTSIZE, B.TEXTSIZE);
  D.Equal("TILEMODE", A.TILEMODE, B.TILEMODE);
  D.Point("INSBASE", A.INSBASE, B.INSBASE);
  D.Point("UCSORG", A.UCSORG, B.UCSORG);
  D.Equal("ATTMODE", int(A.ATTMODE), int(B.ATTMODE));
  // (The reader takes no DIMTXSTY name from the file's header: the
  // dimension styles name their text styles.)
  D.Point("UCSXDIR", A.UCSXDIR, B.UCSXDIR);
  D.Point("UCSYDIR", A.UCSYDIR, B.UCSYDIR);
  // The header's own dimension variables follow the same rules as a style record's.
  CompareDimVars(D, A.DimStyle, B.DimStyle);
}

// Compare(X, Y) for each entry X of A's table Table (of class T, Skip(X)
// false) and its namesake Y in B; a missing namesake is reported.
template <class T, class FSkip, class FCompare>
void ForEachEntry(TDiff& D, TqdDXFConverter& A, TqdDXFConverter& B, uint8_t Table, const char* What, FSkip&& Skip,
                  FCompare&& Compare) {
  // A must have the table, since its group is used without a null check; entries not of class T
  // are skipped.
  for (const TqdDXFEntity* E : A.GetTable(Table)->GetItems()) {
    const auto* X = dynamic_cast<const T*>(E);
    if (X == nullptr || Skip(X)) continue;
    // Where is set per entry, so every line added by Counterpart or Compare names it.
    D.Where = std::string(What) + " " + X->GetName();
    if (const T* Y = Counterpart<T>(D, B, Table, X->GetName())) Compare(X, Y);
  }
}

// Runs over A's entries only, so entries that exist only in B are never reported.
void CompareTables(TDiff& D, TqdDXFConverter& A, TqdDXFConverter& B) {
  // "REDLINE" is written only when an entity uses it.
  ForEachEntry<TqdDXFLayer>(
      D, A, B, tiLayers, "layer", [](const TqdDXFLayer* L) { return Upper(L->GetName()) == "REDLINE"; },
      [&D](const TqdDXFLayer* L, const TqdDXFLayer* M) {
        // Only the three low flag bits take part.
        D.Equal("flags", L->GetItemFlags() & 7, M->GetItemFlags() & 7);
        D.Equal("visibility", L->GetVisibility(), M->GetVisibility());
        if (L->GetColorCAD().Active == 0) D.Equal("colour", L->GetColorCAD().Color, M->GetColorCAD().Color);
        D.Near("weight", L->GetLineWeight(), M->GetLineWeight());
        D.Equal("plotted", IsLayerPlottable(L), IsLayerPlottable(M));
        // A layer without a line type in A counts as CONTINUOUS, while a missing one in B counts
        // as empty text, so B has to name its line type to match.
        const std::string LT = L->GetLineType() != nullptr ? Upper(L->GetLineType()->GetName()) : "CONTINUOUS";
        D.Equal("line type", LT, M->GetLineType() != nullptr ? Upper(M->GetLineType()->GetName()) : "");
      });
  ForEachEntry<TqdDXFLineType>(
      D, A, B, tiLTypes, "line type", [](const TqdDXFLineType*) { return false; },
      [&D](const TqdDXFLineType* L, const TqdDXFLineType* M) {
        const TqdLines* X = L->GetLines();
        const TqdLines* Y = M->GetLines();
        // The element count is reported once; the elements are compared only when Y exists and the
        // counts agree, which avoids a line for every shifted element.
        const int32_t N = X != nullptr ? X->GetElementCount() : 0;
        D.Equal("elements", N, Y != nullptr ? Y->GetElementCount() : 0);
        if (Y == nullptr || N != Y->GetElementCount()) return;
        for (int32_t I = 0; I < N; ++I) {
          D.Near("length", X->GetElement(I)->Length, Y->GetElement(I)->Length);
          D.Equal("element flags", int(X->GetElement(I)->Flags), int(Y->GetElement(I)->Flags));
          D.Equal("text", X->GetElement(I)->Text, Y->GetElement(I)->Text);
          D.Near("rotation", X->GetElement(I)->Rotation, Y->GetElement(I)->Rotation);
          D.Near("scale", X->GetElement(I)->Scale, Y->GetElement(I)->Scale);
          D.Near("offset", X->GetElement(I)->OffsetX, Y->GetElement(I)->OffsetX);
          D.Near("offset", X->GetElement(I)->OffsetY, Y->GetElement(I)->OffsetY);
          // The shape number matters only for elements carrying the shape flag.
          if ((X->GetElement(I)->Flags & LTypeElementShape) != 0)
            D.Equal("shape number", X->GetElement(I)->ShapeNumber, Y->GetElement(I)->ShapeNumber);
          const TqdDXFStyle* P = X->GetElement(I)->Style.Style;
          const TqdDXFStyle* Q = Y->GetElement(I)->Style.Style;
          // A style is checked only when A's element has one; a missing style in B compares as
          // empty text.
          if (P != nullptr) D.Equal("element style", Upper(P->GetName()), Q != nullptr ? Upper(Q->GetName()) : "");
        }
      });
  // Styles flagged as shape files are skipped.
  ForEachEntry<TqdDXFStyle>(
      D, A, B, tiStyles, "style",
      [](const TqdDXFStyle* S) { return (S->GetItemFlags() & TqdDXFStyle::FlagShapeFile) != 0; },
      [&D](const TqdDXFStyle* S, const TqdDXFStyle* T) {
        D.Equal("flags", S->GetItemFlags() & 7, T->GetItemFlags() & 7);
        D.Equal("font", S->GetFontFile(), T->GetFontFile());
        D.Near("width", S->GetWidthFactor(), T->GetWidthFactor());
        D.Near("oblique", S->GetObliqueAngle(), T->GetObliqueAngle());
        D.Near("height", S->GetFixedHeight(), T->GetFixedHeight());
        D.Equal("big font", S->GetBigFontFile(), T->GetBigFontFile());
        D.Equal("generation", int(S->GetGenerationFlags()), int(T->GetGenerationFlags()));
      });
  ForEachEntry<TqdDXFDimensionStyle>(
      D, A, B, tiDimStyles, "dimension style", [](const TqdDXFDimensionStyle*) { return false; },
      [&D](const TqdDXFDimensionStyle* S, const TqdDXFDimensionStyle* T) {
        // The raw record values are compared first, then what the getters resolve.
        CompareDimVars(D, S->GetVars(), T->GetVars());
        // What the style's getters give (its own values or its parent's).
        D.Equal("DIMSAH", S->GetSeparateArrows(), T->GetSeparateArrows());
        D.Near("DIMASZ", S->GetArrowSize(), T->GetArrowSize());
        D.Near("DIMTXT", S->GetTextHeight(), T->GetTextHeight());
        D.Near("DIMLWD", S->GetDimLineWeight(), T->GetDimLineWeight());
        if (S->GetDimLineColor().Active == 0)
          D.Equal("DIMCLRD", S->GetDimLineColor().Color, T->GetDimLineColor().Color);
      });
}

// The name a block is written under: the writer's own dimension blocks
// ("qdDim" in the name) become "qdDim0" and what follows that part.
std::string WrittenBlockName(const std::string& Name) {
  // Whatever precedes "qdDim" is dropped: "X_qdDim7" becomes "qdDim0" followed by "7", i.e.
  // "qdDim07".
  const std::size_t P = Name.find("qdDim");
  return P == std::string::npos ? Name : "qdDim0" + Name.substr(P + 5);
}

// Entities written as other records by design: their first record carries
// the entity's handle, the records after it up to the next entity's handle
// are its parts.
bool ChangesKind(const TqdDXFEntity* E) {
  // DWGRecordTypeOf gives the record type the writer picks for E, and these five types stand for
  // records of another kind.
  const uint16_t T = DWGRecordTypeOf(E);
  return T == dwgWriteGroupParts || T == dwgWriteFlatRuns || T == dwgWriteFlatHatch || T == dwgWritePicture ||
         T == dwgWritePlaceholder;
}

// The kind an entity of kind Kind reads back as.
int32_t KindReadBack(int32_t Kind) {
  // Maps the kinds the reader reports differently, so a polygon that reads back as a curve polygon
  // is not flagged.
  switch (Kind) {
    case cePolyPolygon:
    case ceGradientPolygon:
      return ceCurvePolygon;
    case ceHelix:
      return ceSpline;
    case ceAcadTable:
      return ceInsert;
    case ceSeqend:
      return cePoint;
    default:
      return Kind;
  }
}

// An entity without layer is written on layer "0".
std::string LayerOf(const TqdDXFEntity* E) {
  return E->GetLayer() != nullptr ? Upper(E->GetLayer()->GetName()) : std::string("0");
}

// A weight of 0 shares the file's by-layer code, as in DXF files.
double WeightOf(const TqdDXFEntity* E) { return E->GetLineWeight() == 0.0 ? LineWeightByLayer : E->GetLineWeight(); }

// An entity without line type draws with its layer's.
std::string LineTypeOf(const TqdDXFEntity* E) {
  return E->GetLineType() != nullptr ? Upper(E->GetLineType()->GetName()) : std::string("BYLAYER");
}

// An oblique angle and its opposite by 180 degrees slant alike; the file
// keeps the one in (-90, 90].
double Slant(double Degrees) {
  // fmod keeps the sign; 135 gives -45, 270 gives 90, and -90 moves to 90.
  double A = std::fmod(Degrees, 180.0);
  if (A > 90.0) A -= 180.0;
  if (A <= -90.0) A += 180.0;
  return A;
}

// Angles in degrees compare on the circle.
void Angle(TDiff& D, const char* What, double A, double B) {
  // For example, A = 359 and B = 1 give Delta 358, which becomes -2; comparing it with 0 makes the
  // tolerance absolute, 1e-9 degrees.
  double Delta = std::fmod(A - B, 360.0);
  if (Delta > 180.0) Delta -= 360.0;
  if (Delta < -180.0) Delta += 360.0;
  D.Near(What, 0.0, Delta);
}

template <class TList>
void PointLists(TDiff& D, const char* What, const TList& A, const TList& B) {
  // Points are compared only when the counts agree, so a missing point yields one line instead of
  // one for each shifted point.
  D.Equal(What, A.GetCount(), B.GetCount());
  if (A.GetCount() != B.GetCount()) return;
  for (int32_t I = 0; I < A.GetCount(); ++I) D.Point(What, A.GetPoint(I), B.GetPoint(I));
}

// A spline goes out by its control data when its knots number the control
// points + degree + 1 and its weights are none or one per point; else by
// its fit data.
bool ByControlData(const TqdDXFSpline& S) {
  // For example, four control points of degree 3 with eight knots go by control data, as long as
  // there are zero or four weights.
  return S.GetControlCount() > 0 && S.GetKnotCount() == S.GetControlCount() + S.GetDegree() + 1 &&
         (S.GetWeightCount() == 0 || S.GetWeightCount() == S.GetControlCount());
}

void CompareSpline(TDiff& D, const TqdDXFSpline& X, const TqdDXFSpline& Y) {
  D.Equal("degree", int(X.GetDegree()), int(Y.GetDegree()));
  // The path is chosen by X alone, and Y is read along the same path.
  if (!ByControlData(X)) {
    PointLists(D, "fit points", X.GetFitPoints(), Y.GetFitPoints());
    return;
  }
  PointLists(D, "control points", X.GetControlPoints(), Y.GetControlPoints());
  D.Equal("knots", X.GetKnotCount(), Y.GetKnotCount());
  // Knots are compared over the shorter list; a difference in count was reported on the line
  // before.
  for (int32_t I = 0; I < X.GetKnotCount() && I < Y.GetKnotCount(); ++I) D.Near("knot", X.GetKnot(I), Y.GetKnot(I));
  // No weights and weights of 1 are the same curve.
  for (int32_t I = 0; I < X.GetControlCount() && X.GetWeightCount() != 0 && I < Y.GetWeightCount(); ++I)
    D.Near("weight", X.GetWeight(I), Y.GetWeight(I));
}

void CompareVertices(TDiff& D, const TqdDXFPolyline& X, const TqdDXFPolyline& Y) {
  D.Equal("closed", X.IsClosed(), Y.IsClosed());
  D.Equal("vertices", X.GetCount(), Y.GetCount());
  if (X.GetCount() != Y.GetCount()) return;
  for (int32_t I = 0; I < X.GetCount(); ++I) {
    const TqdDXFVertex* V = X.GetVertex(I);
    const TqdDXFVertex* W = Y.GetVertex(I);
    // A vertex missing on either side is reported as a true/false mismatch and skipped.
    if (V == nullptr || W == nullptr) {
      D.Equal("vertex", V != nullptr, W != nullptr);
      continue;
    }
    D.Point("vertex", V->GetPoint(), W->GetPoint());
    D.Near("bulge", V->GetBulge(), W->GetBulge());
    D.Near("start width", V->GetStartWidth(), W->GetStartWidth());
    D.Near("end width", V->GetEndWidth(), W->GetEndWidth());
    // Flag 128 is compared, and for vertices carrying it so are the four face indices.
    D.Equal("face", V->GetFlags() & 128, W->GetFlags() & 128);
    if ((V->GetFlags() & 128) != 0) {
      D.Equal("face index", V->GetFaceIndex1(), W->GetFaceIndex1());
      D.Equal("face index", V->GetFaceIndex2(), W->GetFaceIndex2());
      D.Equal("face index", V->GetFaceIndex3(), W->GetFaceIndex3());
      D.Equal("face index", V->GetFaceIndex4(), W->GetFaceIndex4());
    }
  }
}

void CompareText(TDiff& D, const TqdDXFText& X, const TqdDXFText& Y) {
  D.Point("insertion", X.GetPoint(), Y.GetPoint());
  D.Near("height", X.GetHeight(), Y.GetHeight());
  // Rotation is compared on the circle, and the oblique angle through Slant, so 30 and 210 match.
  Angle(D, "rotation", X.GetRotation(), Y.GetRotation());
  D.Near("width factor", X.GetWidthFactor(), Y.GetWidthFactor());
  D.Near("oblique", Slant(X.GetObliqueAngle()), Slant(Y.GetObliqueAngle()));
  D.Equal("horizontal alignment", int(X.GetHAlign()), int(Y.GetHAlign()));
  D.Equal("vertical alignment", int(X.GetVAlign()), int(Y.GetVAlign()));
  // The record keeps one elevation, the insertion point's.
  if (X.HasPoint2()) {
    // Only X and Y are checked, as Z is the insertion point's elevation.
    D.Near("alignment point", X.GetPoint2().X, Y.GetPoint2().X);
    D.Near("alignment point", X.GetPoint2().Y, Y.GetPoint2().Y);
  }
}

void CompareInsert(TDiff& D, const TqdDXFInsert& X, const TqdDXFInsert& Y) {
  D.Point("insertion", X.GetPoint(), Y.GetPoint());
  D.Point("scale", X.GetScale(), Y.GetScale());
  Angle(D, "rotation", X.GetAngle(), Y.GetAngle());
  // Attributes are paired by index up to the shorter list, and each is also compared as text.
  D.Equal("attributes", X.GetCount(), Y.GetCount());
  for (int32_t I = 0; I < X.GetCount() && I < Y.GetCount(); ++I) {
    const TqdDXFAttrib* A = X.GetAttrib(I);
    const TqdDXFAttrib* B = Y.GetAttrib(I);
    D.Equal("attribute tag", A->GetTag(), B->GetTag());
    D.Equal("attribute value", A->GetValue(), B->GetValue());
    D.Equal("attribute flags", int(A->GetFlags()), int(B->GetFlags()));
    CompareText(D, *A, *B);
  }
}

// The points a dimension's record keeps, by its kind.
void CompareDimension(TDiff& D, const TqdDXFDimension& X, const TqdDXFDimension& Y) {
  D.Equal("dimension type", int(X.GetDimType()), int(Y.GetDimType()));
  D.Equal("text override", X.GetTextOverride(), Y.GetTextOverride());
  D.Point("definition point", X.GetDefPoint(), Y.GetDefPoint());
  D.Point("text point", X.GetMiddlePoint(), Y.GetMiddlePoint());
  // The low four bits choose the kind; through the fallthroughs, angular by two lines checks the
  // arc, radius and both linear points, angular by three points checks the radius and linear
  // points, and the rest check only the linear points.
  switch (X.GetDimType() & 0x0F) {
    case 3:  // diameter
    case 4:  // radius
      D.Point("radius point", X.GetRadDefPoint(), Y.GetRadDefPoint());
      break;
    case 2:  // angular by two lines
      D.Point("arc point", X.GetArcDefPoint(), Y.GetArcDefPoint());
      [[fallthrough]];
    case 5:  // angular by three points
      D.Point("radius point", X.GetRadDefPoint(), Y.GetRadDefPoint());
      [[fallthrough]];
    default:  // linear, aligned, ordinate
      D.Point("first point", X.GetLinDefPoint1(), Y.GetLinDefPoint1());
      D.Point("second point", X.GetLinDefPoint2(), Y.GetLinDefPoint2());
  }
}

// The values of the entity's kind that its record keeps.
void CompareValues(TDiff& D, const TqdDXFEntity* X, const TqdDXFEntity* Y) {
  // The first class that matches decides, and each branch returns; an attribute definition is a
  // text (CompareText takes it), so it has to be tested before TqdDXFText to get its tag and value
  // compared.
  if (const auto* A = dynamic_cast<const TqdDXFAttdef*>(X)) {
    const auto* B = dynamic_cast<const TqdDXFAttdef*>(Y);
    if (B == nullptr) return;
    D.Equal("tag", A->GetTag(), B->GetTag());
    D.Equal("value", A->GetValue(), B->GetValue());
    D.Equal("attribute flags", int(A->GetFlags()), int(B->GetFlags()));
    CompareText(D, *A, *B);
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFShape*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFShape*>(Y)) {
      D.Equal("shape number", A->GetShapeNumber(), B->GetShapeNumber());
      D.Point("insertion", A->GetPoint(), B->GetPoint());
      D.Near("size", A->GetHeight(), B->GetHeight());
      Angle(D, "rotation", A->GetRotation(), B->GetRotation());
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFText*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFText*>(Y)) CompareText(D, *A, *B);
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFMText*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFMText*>(Y)) {
      D.Point("insertion", A->GetPoint(), B->GetPoint());
      // Height and reference width are compared only for entities of kind ceMText; other entities
      // of this class compare only their insertion point.
      if ((X->GetEntType() & 0x7F) == ceMText) {
        D.Near("height", A->GetHeight(), B->GetHeight());
        D.Near("reference width", A->GetRefWidth(), B->GetRefWidth());
      }
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFDimension*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFDimension*>(Y)) CompareDimension(D, *A, *B);
    return;
  }
  if (const auto* A = dynamic_cast<const TqdCADMLine*>(X)) {
    if (const auto* B = dynamic_cast<const TqdCADMLine*>(Y)) {
      D.Near("scale", A->GetScale(), B->GetScale());
      D.Equal("justification", int(A->GetJustification()), int(B->GetJustification()));
      D.Point("start", A->GetStartPoint(), B->GetStartPoint());
      D.Equal("vertices", A->GetCount(), B->GetCount());
      for (int32_t I = 0; I < A->GetCount() && I < B->GetCount(); ++I)
        D.Point("vertex", A->GetVertex(I)->GetPosition(), B->GetVertex(I)->GetPosition());
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFInsert*>(X)) {
    const auto* B = dynamic_cast<const TqdDXFInsert*>(Y);
    if (B == nullptr) return;
    CompareInsert(D, *A, *B);
    // The column and row grid is compared only when both sides are multiple inserts.
    const auto* M = dynamic_cast<const TqdCADMInsert*>(X);
    const auto* N = dynamic_cast<const TqdCADMInsert*>(Y);
    if (M != nullptr && N != nullptr) {
      D.Equal("columns", M->GetColCount(), N->GetColCount());
      D.Equal("rows", M->GetRowCount(), N->GetRowCount());
      D.Near("column spacing", M->GetColSpacing(), N->GetColSpacing());
      D.Near("row spacing", M->GetRowSpacing(), N->GetRowSpacing());
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFLeader*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFLeader*>(Y)) {
      PointLists(D, "leader points", A->GetControlPoints(), B->GetControlPoints());
      D.Equal("arrow head", int(A->GetArrowHeadFlag()), int(B->GetArrowHeadFlag()));
    }
    return;
  }
  if ((X->GetEntType() & 0x7F) == ceHelix) return;  // a spline of its own making
  if (const auto* A = dynamic_cast<const TqdDXFSpline*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFSpline*>(Y)) CompareSpline(D, *A, *B);
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFArc*>(X)) {
    const auto* B = dynamic_cast<const TqdDXFArc*>(Y);
    if (B == nullptr) return;
    D.Point("centre", A->GetPoint(), B->GetPoint());
    // An ellipse passes the arc test; it compares its major axis and ratio instead of a radius.
    if (const auto* E = dynamic_cast<const TqdDXFEllipse*>(X)) {
      const auto* F = dynamic_cast<const TqdDXFEllipse*>(Y);
      if (F == nullptr) return;
      D.Point("major axis", E->GetRadPt(), F->GetRadPt());
      D.Near("ratio", E->GetRatio(), F->GetRatio());
    } else {
      D.Near("radius", A->GetRadius(), B->GetRadius());
    }
    // A whole curve keeps no angles.
    if (std::fabs(std::fmod(A->GetEndAngle() - A->GetStartAngle(), 360.0)) > Tolerance) {
      // For example, 0 to 360 or 30 to 390 leaves a remainder of 0, so no angles are compared.
      Angle(D, "start angle", A->GetStartAngle(), B->GetStartAngle());
      Angle(D, "end angle", A->GetEndAngle(), B->GetEndAngle());
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFCircle*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFCircle*>(Y)) {
      D.Point("centre", A->GetPoint(), B->GetPoint());
      D.Near("radius", A->GetRadius(), B->GetRadius());
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFSolid*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFSolid*>(Y)) {
      D.Point("corner", A->GetPoint(), B->GetPoint());
      D.Point("corner", A->GetPoint1(), B->GetPoint1());
      D.Point("corner", A->GetPoint2(), B->GetPoint2());
      D.Point("corner", A->GetPoint3(), B->GetPoint3());
      // A 3D face passes the solid test and also compares its edge flags.
      const auto* F = dynamic_cast<const TqdDXF3dFace*>(X);
      const auto* G = dynamic_cast<const TqdDXF3dFace*>(Y);
      if (F != nullptr && G != nullptr) D.Equal("edge flags", F->GetEdgeFlags(), G->GetEdgeFlags());
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFLine*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFLine*>(Y)) {
      D.Point("start", A->GetPoint(), B->GetPoint());
      D.Point("end", A->GetPoint1(), B->GetPoint1());
      D.Near("thickness", A->GetThickness(), B->GetThickness());
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFPoint*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFPoint*>(Y)) {
      D.Point("position", A->GetPoint(), B->GetPoint());
      D.Near("thickness", A->GetThickness(), B->GetThickness());
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFPolyline*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFPolyline*>(Y)) CompareVertices(D, *A, *B);
    return;
  }
  if (const auto* A = dynamic_cast<const TqdCADWipeout*>(X)) {
    if (const auto* B = dynamic_cast<const TqdCADWipeout*>(Y)) {
      D.Point("insertion", A->GetPoint(), B->GetPoint());
      D.Point("U vector", A->GetUVector(), B->GetUVector());
      D.Point("V vector", A->GetVVector(), B->GetVVector());
      // The record keeps the size in pixels across and up.
      D.Near("size", A->GetImageSize().X, B->GetImageSize().X);
      D.Near("size", A->GetImageSize().Y, B->GetImageSize().Y);
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFOle2Frame*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFOle2Frame*>(Y)) {
      D.Point("upper left", A->GetPoint(), B->GetPoint());
      D.Point("lower right", A->GetPoint1(), B->GetPoint1());
      D.Equal("OLE type", int(A->GetOleType()), int(B->GetOleType()));
      // The size is printed, but the content is compared only as equal or not, so the bytes never
      // enter a line.
      D.Equal("OLE data size", A->GetOleData().size(), B->GetOleData().size());
      D.Equal("OLE data", A->GetOleData() == B->GetOleData(), true);
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdDXFViewport*>(X)) {
    if (const auto* B = dynamic_cast<const TqdDXFViewport*>(Y)) {
      D.Point("centre", A->GetCenter(), B->GetCenter());
      D.Near("width", A->GetWidth(), B->GetWidth());
      D.Near("height", A->GetHeight(), B->GetHeight());
      D.Point("view centre", A->GetViewCenter(), B->GetViewCenter());
      D.Near("view height", A->GetViewHeight(), B->GetViewHeight());
      D.Point("view direction", A->GetViewDirection(), B->GetViewDirection());
      D.Point("view target", A->GetViewTarget(), B->GetViewTarget());
      Angle(D, "twist", A->GetTwistAngle(), B->GetTwistAngle());
    }
    return;
  }
  if (const auto* A = dynamic_cast<const TqdCADPolyPolygon*>(X)) {
    if (const auto* B = dynamic_cast<const TqdCADPolyPolygon*>(Y)) {
      // Boundary points are compared in X and Y only.
      D.Equal("boundaries", A->GetBoundaryCount(), B->GetBoundaryCount());
      for (int32_t I = 0; I < A->GetBoundaryCount() && I < B->GetBoundaryCount(); ++I) {
        const TF2DPointList* P = A->GetBoundary(I);
        const TF2DPointList* Q = B->GetBoundary(I);
        if (P == nullptr || Q == nullptr) continue;
        D.Equal("boundary points", P->GetCount(), Q->GetCount());
        for (int32_t K = 0; K < P->GetCount() && K < Q->GetCount(); ++K) {
          D.Near("boundary point", P->GetPoint(K).X, Q->GetPoint(K).X);
          D.Near("boundary point", P->GetPoint(K).Y, Q->GetPoint(K).Y);
        }
      }
    }
  }
}

// The index of Next's record in B from J on (B's size without Next).
std::size_t NextMatch(const std::vector<TqdDXFEntity*>& B, std::size_t J, const TqdDXFEntity* Next) {
  while (J < B.size() && (Next == nullptr || B[J]->GetHandle() != Next->GetHandle())) ++J;
  // With Next null, J runs to B.size(), so the last entity's parts reach the end of the list.
  return J;
}

// The parts of an entity written as its children (B[J] to B[End - 1]):
// the children in order with their kinds and values, as far as they are
// written one record each.
void CompareParts(TDiff& D, const TqdDXFEntity* X, const std::vector<TqdDXFEntity*>& B, std::size_t J,
                  std::size_t End) {
  // Where is saved and restored so that lines added later for the entity are not tagged with a
  // part number.
  const std::string Where = D.Where;
  for (int32_t K = 0; K < X->GetCount() && J < End; ++K) {
    const TqdDXFEntity* C = X->GetEntity(K);
    if (C == nullptr) continue;
    // Stops at the first child that changes kind itself, because the records after it no longer
    // map one to one.
    if (ChangesKind(C)) return;
    D.Where = Where + " part " + std::to_string(K);
    // The caller passes J at X's own record, so child 0 is compared with the record that carries
    // the entity's handle.
    D.Equal("kind", KindReadBack(C->GetEntType() & 0x7F), int32_t(B[J]->GetEntType() & 0x7F));
    if (KindReadBack(C->GetEntType() & 0x7F) == (B[J]->GetEntType() & 0x7F)) CompareValues(D, C, B[J]);
    ++J;
  }
  D.Where = Where;
}

void CompareEntities(TDiff& D, const std::string Where, const std::vector<TqdDXFEntity*>& A,
                     const std::vector<TqdDXFEntity*>& B) {
  // J walks B alongside A, but may jump ahead past the parts of an entity that changes kind.
  std::size_t J = 0;
  for (std::size_t I = 0; I < A.size(); ++I) {
    D.Where = Where + " entity " + std::to_string(I);
    if (J >= B.size()) {
      D.Lines.push_back(D.Where + ": " + std::to_string(A.size() - I) + " entities missing");
      return;
    }
    const TqdDXFEntity* X = A[I];
    const TqdDXFEntity* Y = B[J];
    D.Equal("handle", X->GetHandle(), Y->GetHandle());
    if (X->GetHandle() != Y->GetHandle()) return;  // out of step: the rest would repeat it
    ++J;
    if (ChangesKind(X)) {
      // Records up to the next A entity's handle belong to X: with A = [h10, h20] and B = [h10, p,
      // p, h20], End is 3 and J jumps to 3.
      const std::size_t End = NextMatch(B, J, I + 1 < A.size() ? A[I + 1] : nullptr);
      // (Y is X's own kind when B was not read from a written file.)
      if (DWGRecordTypeOf(X) == dwgWriteGroupParts && Y->GetEntType() != X->GetEntType())
        CompareParts(D, X, B, J - 1, End);
      J = End;
      continue;
    }
    const int32_t Kind = X->GetEntType() & 0x7F;
    D.Equal("kind", KindReadBack(Kind), int32_t(Y->GetEntType() & 0x7F));
    D.Equal("layer", LayerOf(X), LayerOf(Y));
    // SEQEND entities compare only kind, layer and handle; the checks further down are skipped for
    // them.
    if (X->GetColorCAD().Active == 0 && Kind != ceSeqend)
      D.Equal("colour", X->GetColorCAD().Color, Y->GetColorCAD().Color);
    if (Kind == ceSeqend) continue;
    D.Equal("line type", LineTypeOf(X), LineTypeOf(Y));
    D.Near("line weight", WeightOf(X), WeightOf(Y));
    D.Near("line type scale", X->GetLineTypeScale(), Y->GetLineTypeScale());
    D.Equal("visible", X->GetVisible(), Y->GetVisible());
    D.Point("extrusion", X->GetExtrusion(), Y->GetExtrusion());
    if (const auto* T = dynamic_cast<const TqdDXFDimension*>(X))
      if (const auto* U = dynamic_cast<const TqdDXFDimension*>(Y))
        D.Equal("dimension type", int(T->GetDimType()), int(U->GetDimType()));
    // An attribute definition keeps its tag and value; it reads back
    // showing its tag, whatever text it showed before.
    bool ShowsItsTag = true;
    // ShowsItsTag is false only for an entity of kind ceAttdef whose text differs from its tag;
    // attributes keep it true.
    if (const auto* T = dynamic_cast<const TqdDXFAttdef*>(X)) ShowsItsTag = Kind != ceAttdef || T->GetText() == T->GetTag();
    if (const auto* T = dynamic_cast<const TqdDXFText*>(X))
      if (const auto* U = dynamic_cast<const TqdDXFText*>(Y))
        if (ShowsItsTag) D.Equal("text", T->GetText(), U->GetText());
    if (const auto* T = dynamic_cast<const TqdDXFMText*>(X))
      if (const auto* U = dynamic_cast<const TqdDXFMText*>(Y)) D.Equal("text", T->GetText(), U->GetText());
    if (Kind == ceInsert) {
      const auto* I = dynamic_cast<const TqdDXFInsert*>(X);
      const auto* J2 = dynamic_cast<const TqdDXFInsert*>(Y);
      // The block is compared under the name it is written as, upper-cased; an insert without a
      // block in A is not checked.
      if (I != nullptr && J2 != nullptr && I->GetBlock() != nullptr)
        D.Equal("block", Upper(WrittenBlockName(I->GetBlock()->GetName())),
                J2->GetBlock() != nullptr ? Upper(J2->GetBlock()->GetName()) : std::string());
    }
    CompareValues(D, X, Y);
    if (!ShowsItsTag) continue;
    // The box comes last and is skipped, like the text, for an attribute definition that showed
    // text other than its tag, because its extents follow the text it shows.
    const TFRect P = X->GetBox(), Q = Y->GetBox();
    D.Point("box corner", P.TopLeft, Q.TopLeft);
    D.Point("box corner", P.BottomRight, Q.BottomRight);
  }
  // Extra entities in B are counted in one line, and only when the walk over A was not cut short.
  if (J < B.size()) {
    D.Where = Where;
    D.Lines.push_back(Where + ": " + std::to_string(B.size() - J) + " entities more");
  }
}

const std::vector<TqdDXFEntity*>& EntitiesOf(const TqdDXFBlock* Block) {
  // The static empty list lets callers take a reference even when a block is absent.
  static const std::vector<TqdDXFEntity*> None;
  return Block != nullptr ? Block->GetItems() : None;
}

}  // namespace

void ExpectChangesFound(TqdDXFConverter& A, const std::vector<uint8_t>& File,
                        const std::vector<TDocumentChange>& Cases) {
  for (const TDocumentChange& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case loads a fresh copy, so changes do not carry over from one case to the next.
    const std::unique_ptr<TqdDWGImage> B = LoadDWGBytes(File);
    Case.Change(*B->GetConverter());
    const std::vector<std::string> Found = CompareDWGDocuments(A, *B->GetConverter());
    // An empty Expected text means the change has to go unnoticed.
    if (*Case.Expected == 0) {
      EXPECT_EQ(Found, std::vector<std::string>{});
      continue;
    }
    ASSERT_FALSE(Found.empty());
    // Only the first line is checked, so the change must be the earliest difference in comparison
    // order: header, tables, blocks, model space, layouts.
    EXPECT_NE(Found.front().find(Case.Expected), std::string::npos) << Found.front();
  }
}

void RemoveEntity(TqdDXFConverter& Doc, uint64_t Handle, std::vector<std::unique_ptr<TqdDXFEntity>>& Removed) {
  // Searches the block table and each layout's block, and removes only the first entity with the
  // handle.
  std::vector<TqdDXFEntity*> Blocks;
  for (TqdDXFEntity* B : Doc.GetTable(tiBlocks)->GetItems()) Blocks.push_back(B);
  for (int32_t I = 0; I < Doc.GetLayoutCount(); ++I)
    if (TqdDXFEntity* B = Doc.GetLayout(I)->GetBlockIfAny()) Blocks.push_back(B);
  bool Found = false;
  for (TqdDXFEntity* B : Blocks)
    for (int32_t I = 0; I < B->GetCount() && !Found; ++I)
      if (TqdDXFEntity* E = B->GetEntity(I); E->GetHandle() == Handle) {
        ASSERT_TRUE(B->RemoveEntity(E));
        // Removed takes ownership and deletes the entity when it goes, which keeps it alive until
        // the test ends.
        Removed.emplace_back(E);
        Found = true;
      }
  // When no entity matched, the ASSERT returns here and the reload below does not run.
  ASSERT_TRUE(Found) << "no entity of handle " << std::hex << Handle;
  // Blocks hold blocks (inserts, dimensions) a few levels deep here: each
  // round reaches one more.
  for (int Round = 0; Round < 4; ++Round)
    for (TqdDXFEntity* B : Blocks) {
      // In each round a block's own entities are loaded before the block is loaded again with its
      // loaded mark cleared.
      for (int32_t I = 0; I < B->GetCount(); ++I) LoadEntity(B->GetEntity(I), &Doc);
      if (auto* Block = dynamic_cast<TqdDXFBlock*>(B); Block != nullptr && Block->IsLoaded()) {
        Block->SetLoaded(false);
        LoadEntity(Block, &Doc);
      }
    }
}

std::vector<uint64_t> DocumentDigest(TqdDXFConverter& Doc) {
  // Starts with the handle seed, then each table's count and handles, with ~0 for an absent group
  // so that an absent group differs from an empty one.
  std::vector<uint64_t> D{Doc.GetHandleSeed()};
  const auto Entities = [&D](const TqdDXFGroup* G) {
    D.push_back(G != nullptr ? uint64_t(G->GetCount()) : ~uint64_t(0));
    if (G == nullptr) return;
    for (const TqdDXFEntity* E : G->GetItems()) {
      D.push_back(E->GetHandle());
      D.push_back(uint64_t(E->GetCount()));
      const TqdDXFGroup* Internal = E->GetInternalGroup();
      D.push_back(Internal != nullptr ? uint64_t(Internal->GetCount()) : ~uint64_t(0));
    }
  };
  for (uint8_t T : {tiLTypes, tiLayers, tiStyles, tiDimStyles, tiBlocks, tiLayouts, tiImageDefs}) {
    const TqdDXFGroup* G = Doc.GetTable(T);
    D.push_back(G != nullptr ? uint64_t(G->GetCount()) : ~uint64_t(0));
    if (G != nullptr)
      for (const TqdDXFEntity* E : G->GetItems()) D.push_back(E->GetHandle());
    if (T == tiBlocks && G != nullptr)
      for (const TqdDXFEntity* E : G->GetItems()) Entities(dynamic_cast<const TqdDXFGroup*>(E));
  }
  // The layout count, then each layout block's entities in the same form.
  D.push_back(uint64_t(Doc.GetLayoutCount()));
  for (int32_t I = 0; I < Doc.GetLayoutCount(); ++I) Entities(Doc.GetLayout(I)->GetBlockIfAny());
  return D;
}

std::vector<uint8_t> SaveAsR2000(TqdCADImage& Image) {
  TqdCADtoDWG W(&Image);
  // The fixed clock keeps the saved bytes from depending on when the test runs.
  W.Clock = [] { return 46370.5; };
  TMemoryStream S;
  W.SaveToStream(S);
  const auto* P = static_cast<const uint8_t*>(S.Memory());
  return {P, P + S.GetSize()};
}

std::unique_ptr<TqdDWGImage> LoadDWGBytes(const std::vector<uint8_t>& Bytes) {
  TMemoryStream S(Bytes);
  auto Image = std::make_unique<TqdDWGImage>();
  // Whether loading succeeded is not checked here; callers inspect the image.
  Image->LoadFromStream(S);
  return Image;
}

// The numbers of a listed geometry.
std::vector<double> GeometryNumbers(const std::string& S) {
  // Scans for a digit or '-' and lets strtod take the number from there: "LINESTRING (0 0,3.5 -1)"
  // gives 0, 0, 3.5, -1.
  std::vector<double> V;
  const char* P = S.c_str();
  while (*P != 0) {
    if ((*P >= '0' && *P <= '9') || *P == '-') {
      char* End = nullptr;
      V.push_back(std::strtod(P, &End));
      P = End;
    } else {
      ++P;
    }
  }
  return V;
}

std::map<std::string, std::vector<std::string>> GdalGeometries(const std::string& Path,
                                                               const std::vector<uint8_t>& File) {
  int Status = -1;
  const std::string Output = OgrinfoOf(Path, File, "-al -q", &Status);
  std::map<std::string, std::vector<std::string>> R;
  // A failed run is stored under its own key with the whole output, next to any geometries that
  // were parsed.
  if (Status != 0) R["(ogrinfo failed)"].push_back(Output);
  std::string Layer;
  std::size_t At = 0;
  while (At < Output.size()) {
    std::size_t End = Output.find('\n', At);
    if (End == std::string::npos) End = Output.size();
    const std::string L = Output.substr(At, End - At);
    At = End + 1;
    // Geometry lines are grouped under the latest "Layer name: " line, or under the empty name
    // before any such line; lines containing '=' are attribute values and are left out.
    if (L.rfind("Layer name: ", 0) == 0) Layer = L.substr(12);
    // Geometry lines: two spaces and an upper-case type name before "(".
    if (L.size() > 3 && L[0] == ' ' && L[1] == ' ' && L[2] >= 'A' && L[2] <= 'Z' && L.find(" (") != std::string::npos &&
        L.find('=') == std::string::npos)
      R[Layer].push_back(L.substr(2));
  }
  return R;
}

std::vector<std::string> CompareDWGDocuments(TqdDXFConverter& A, TqdDXFConverter& B, bool Layouts) {
  TDiff D;
  // The stages run in this order, so the first line found belongs to the earliest stage that
  // differs.
  CompareHeader(D, *A.GetHeadVars(), *B.GetHeadVars());
  CompareTables(D, A, B);
  for (const TqdDXFEntity* E : A.GetTable(tiBlocks)->GetItems()) {
    const auto* K = dynamic_cast<const TqdDXFBlock*>(E);
    // Layout blocks are skipped here and compared through the layouts below.
    if (K == nullptr || K->IsLayoutBlock()) continue;
    D.Where = "block " + K->GetName();
    const TqdDXFBlock* L = B.BlockByName(WrittenBlockName(K->GetName()));
    if (L == nullptr) {
      D.Missing("it");
      continue;
    }
    D.Point("base point", K->GetBasePoint(), L->GetBasePoint());
    // A block named "*..." is written anonymous (1), whatever its flags.
    const int Anonymous = !K->GetName().empty() && K->GetName()[0] == '*' ? 1 : 0;
    // Only the four low flag bits are compared, and a '*' name forces bit 1 on A's side.
    D.Equal("block flags", (K->GetFlags() & 0x0F) | Anonymous, L->GetFlags() & 0x0F);
    CompareEntities(D, D.Where, EntitiesOf(K), EntitiesOf(L));
  }
  D.Where = "model space";
  // Layout 0 is taken as model space in both documents.
  CompareEntities(D, D.Where, EntitiesOf(A.GetLayout(0)->GetBlockIfAny()), EntitiesOf(B.GetLayout(0)->GetBlockIfAny()));
  if (!Layouts) return std::move(D.Lines);
  std::vector<std::string> Want, Got;
  // Paper layouts from index 1 on are compared as name lists in order; entities are compared only
  // where both have the same name at the same index.
  for (int32_t I = 1; I < A.GetLayoutCount(); ++I) Want.push_back(A.GetLayout(I)->GetName());
  for (int32_t I = 1; I < B.GetLayoutCount(); ++I) Got.push_back(B.GetLayout(I)->GetName());
  if (Want != Got) {
    std::string S = "paper layouts:";
    for (const auto& N : Want) S += " " + N;
    S += " became";
    for (const auto& N : Got) S += " " + N;
    D.Lines.push_back(S);
  }
  for (int32_t I = 1; I < A.GetLayoutCount() && I < B.GetLayoutCount(); ++I)
    if (A.GetLayout(I)->GetName() == B.GetLayout(I)->GetName())
      CompareEntities(D, "layout " + A.GetLayout(I)->GetName(), EntitiesOf(A.GetLayout(I)->GetBlockIfAny()),
                      EntitiesOf(B.GetLayout(I)->GetBlockIfAny()));
  return std::move(D.Lines);
}

}  // namespace qd::test
