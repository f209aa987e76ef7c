#include "dwg/support/DwgCompare.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "document/DXFConv.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_insert.h"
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

constexpr double Tolerance = 1e-9;

// Table names compare without case.
std::string Upper(std::string S) {
  for (char& C : S)
    if (C >= 'a' && C <= 'z') C = char(C - 'a' + 'A');
  return S;
}

class TDiff {
public:
  std::vector<std::string> Lines;
  std::string Where;

  template <class T>
  void Equal(const char* What, const T& A, const T& B) {
    if (A == B) return;
    std::ostringstream S;
    S << Where << ": " << What << " " << A << " became " << B;
    Lines.push_back(S.str());
  }
  void Near(const char* What, double A, double B) {
    if (std::fabs(A - B) <= Tolerance * std::max(1.0, std::fabs(A))) return;
    if (std::isnan(A) && std::isnan(B)) return;
    std::ostringstream S;
    S.precision(17);
    S << Where << ": " << What << " " << A << " became " << B;
    Lines.push_back(S.str());
  }
  void Point(const char* What, const TFPoint& A, const TFPoint& B) {
    Near(What, A.X, B.X);
    Near(What, A.Y, B.Y);
    Near(What, A.Z, B.Z);
  }
  void Missing(const std::string& What) { Lines.push_back(Where + ": " + What + " is missing"); }
};

template <class T>
const T* ItemOf(TqdDXFConverter& Doc, uint8_t Table, const std::string& Name) {
  const TqdDXFGroup* G = Doc.GetTable(Table);
  return G != nullptr ? dynamic_cast<const T*>(G->FindEntByName(Name)) : nullptr;
}

// Name's entry of table Table in B; reported as missing when B lacks it.
template <class T>
const T* Counterpart(TDiff& D, TqdDXFConverter& B, uint8_t Table, const std::string& Name) {
  const T* M = ItemOf<T>(B, Table, Name);
  if (M == nullptr) D.Missing("it");
  return M;
}

void CompareHeader(TDiff& D, const TqdHeadVarStruct& A, const TqdHeadVarStruct& B) {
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
}

// Compare(X, Y) for each entry X of A's table Table (of class T, Skip(X)
// false) and its namesake Y in B; a missing namesake is reported.
template <class T, class FSkip, class FCompare>
void ForEachEntry(TDiff& D, TqdDXFConverter& A, TqdDXFConverter& B, uint8_t Table, const char* What, FSkip&& Skip,
                  FCompare&& Compare) {
  for (const TqdDXFEntity* E : A.GetTable(Table)->GetItems()) {
    const auto* X = dynamic_cast<const T*>(E);
    if (X == nullptr || Skip(X)) continue;
    D.Where = std::string(What) + " " + X->GetName();
    if (const T* Y = Counterpart<T>(D, B, Table, X->GetName())) Compare(X, Y);
  }
}

void CompareTables(TDiff& D, TqdDXFConverter& A, TqdDXFConverter& B) {
  // "REDLINE" is written only when an entity uses it.
  ForEachEntry<TqdDXFLayer>(
      D, A, B, tiLayers, "layer", [](const TqdDXFLayer* L) { return Upper(L->GetName()) == "REDLINE"; },
      [&D](const TqdDXFLayer* L, const TqdDXFLayer* M) {
        D.Equal("flags", L->GetItemFlags() & 7, M->GetItemFlags() & 7);
        D.Equal("visibility", L->GetVisibility(), M->GetVisibility());
        if (L->GetColorCAD().Active == 0) D.Equal("colour", L->GetColorCAD().Color, M->GetColorCAD().Color);
        D.Near("weight", L->GetLineWeight(), M->GetLineWeight());
        D.Equal("plotted", IsLayerPlottable(L), IsLayerPlottable(M));
        const std::string LT = L->GetLineType() != nullptr ? Upper(L->GetLineType()->GetName()) : "CONTINUOUS";
        D.Equal("line type", LT, M->GetLineType() != nullptr ? Upper(M->GetLineType()->GetName()) : "");
      });
  ForEachEntry<TqdDXFLineType>(
      D, A, B, tiLTypes, "line type", [](const TqdDXFLineType*) { return false; },
      [&D](const TqdDXFLineType* L, const TqdDXFLineType* M) {
        const TqdLines* X = L->GetLines();
        const TqdLines* Y = M->GetLines();
        const int32_t N = X != nullptr ? X->GetElementCount() : 0;
        D.Equal("elements", N, Y != nullptr ? Y->GetElementCount() : 0);
        if (Y == nullptr || N != Y->GetElementCount()) return;
        for (int32_t I = 0; I < N; ++I) {
          D.Near("length", X->GetElement(I)->Length, Y->GetElement(I)->Length);
          D.Equal("element flags", int(X->GetElement(I)->Flags), int(Y->GetElement(I)->Flags));
          D.Equal("text", X->GetElement(I)->Text, Y->GetElement(I)->Text);
          D.Near("rotation", X->GetElement(I)->Rotation, Y->GetElement(I)->Rotation);
          D.Near("scale", X->GetElement(I)->Scale, Y->GetElement(I)->Scale);
        }
      });
  ForEachEntry<TqdDXFStyle>(
      D, A, B, tiStyles, "style",
      [](const TqdDXFStyle* S) { return (S->GetItemFlags() & TqdDXFStyle::FlagShapeFile) != 0; },
      [&D](const TqdDXFStyle* S, const TqdDXFStyle* T) {
        D.Equal("flags", S->GetItemFlags() & 7, T->GetItemFlags() & 7);
        D.Equal("font", S->GetFontFile(), T->GetFontFile());
        D.Near("width", S->GetWidthFactor(), T->GetWidthFactor());
        D.Near("oblique", S->GetObliqueAngle(), T->GetObliqueAngle());
        D.Near("height", S->GetFixedHeight(), T->GetFixedHeight());
      });
  ForEachEntry<TqdDXFDimensionStyle>(
      D, A, B, tiDimStyles, "dimension style", [](const TqdDXFDimensionStyle*) { return false; },
      [&D](const TqdDXFDimensionStyle* S, const TqdDXFDimensionStyle* T) {
        const TqdDimStyle &X = S->GetVars(), &Y = T->GetVars();
        D.Equal("DIMALT", int(X.DIMALT), int(Y.DIMALT));
        D.Near("DIMALTF", X.DIMALTF, Y.DIMALTF);
        D.Equal("DIMPOST", X.DIMPOST, Y.DIMPOST);
        D.Equal("DIMAPOST", X.DIMAPOST, Y.DIMAPOST);
        D.Equal("DIMSAH", S->GetSeparateArrows(), T->GetSeparateArrows());
        D.Near("DIMASZ", S->GetArrowSize(), T->GetArrowSize());
        D.Near("DIMTXT", S->GetTextHeight(), T->GetTextHeight());
        D.Near("DIMGAP", S->GetTextGap(), T->GetTextGap());
        D.Equal("DIMDEC", S->GetDecimals(), T->GetDecimals());
        D.Near("DIMLWD", S->GetDimLineWeight(), T->GetDimLineWeight());
        D.Near("DIMLWE", S->GetExtLineWeight(), T->GetExtLineWeight());
        if (S->GetDimLineColor().Active == 0)
          D.Equal("DIMCLRD", S->GetDimLineColor().Color, T->GetDimLineColor().Color);
      });
}

// Entities written as other records by design: their first record carries
// the entity's handle, the records after it up to the next entity's handle
// are its parts.
bool ChangesKind(const TqdDXFEntity* E) {
  const uint16_t T = DWGRecordTypeOf(E);
  return T == dwgWriteGroupParts || T == dwgWriteFlatRuns || T == dwgWriteFlatHatch || T == dwgWritePicture ||
         T == dwgWritePlaceholder;
}

// The kind an entity of kind Kind reads back as.
int32_t KindReadBack(int32_t Kind) {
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

std::string LayerOf(const TqdDXFEntity* E) {
  return E->GetLayer() != nullptr ? Upper(E->GetLayer()->GetName()) : std::string();
}

// A weight of 0 shares the file's by-layer code, as in DXF files.
double WeightOf(const TqdDXFEntity* E) { return E->GetLineWeight() == 0.0 ? LineWeightByLayer : E->GetLineWeight(); }

// An entity without line type draws with its layer's.
std::string LineTypeOf(const TqdDXFEntity* E) {
  return E->GetLineType() != nullptr ? Upper(E->GetLineType()->GetName()) : std::string("BYLAYER");
}

void CompareEntities(TDiff& D, const std::string Where, const std::vector<TqdDXFEntity*>& A,
                     const std::vector<TqdDXFEntity*>& B) {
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
      while (J < B.size() && (I + 1 >= A.size() || B[J]->GetHandle() != A[I + 1]->GetHandle())) ++J;
      continue;
    }
    const int32_t Kind = X->GetEntType() & 0x7F;
    D.Equal("kind", KindReadBack(Kind), int32_t(Y->GetEntType() & 0x7F));
    D.Equal("layer", LayerOf(X), LayerOf(Y));
    if (X->GetColorCAD().Active == 0 && Kind != ceSeqend)
      D.Equal("colour", X->GetColorCAD().Color, Y->GetColorCAD().Color);
    if (Kind == ceSeqend) continue;
    D.Equal("line type", LineTypeOf(X), LineTypeOf(Y));
    D.Near("line weight", WeightOf(X), WeightOf(Y));
    if (const auto* T = dynamic_cast<const TqdDXFDimension*>(X))
      if (const auto* U = dynamic_cast<const TqdDXFDimension*>(Y))
        D.Equal("dimension type", int(T->GetDimType()), int(U->GetDimType()));
    if (const auto* T = dynamic_cast<const TqdDXFText*>(X))
      if (const auto* U = dynamic_cast<const TqdDXFText*>(Y)) D.Equal("text", T->GetText(), U->GetText());
    if (const auto* T = dynamic_cast<const TqdDXFMText*>(X))
      if (const auto* U = dynamic_cast<const TqdDXFMText*>(Y)) D.Equal("text", T->GetText(), U->GetText());
    if (Kind == ceInsert) {
      const auto* I = dynamic_cast<const TqdDXFInsert*>(X);
      const auto* J2 = dynamic_cast<const TqdDXFInsert*>(Y);
      if (I != nullptr && J2 != nullptr && I->GetBlock() != nullptr)
        D.Equal("block", Upper(I->GetBlock()->GetName()),
                J2->GetBlock() != nullptr ? Upper(J2->GetBlock()->GetName()) : std::string());
    }
    const TFRect P = X->GetBox(), Q = Y->GetBox();
    D.Point("box corner", P.TopLeft, Q.TopLeft);
    D.Point("box corner", P.BottomRight, Q.BottomRight);
  }
  if (J < B.size()) {
    D.Where = Where;
    D.Lines.push_back(Where + ": " + std::to_string(B.size() - J) + " entities more");
  }
}

const std::vector<TqdDXFEntity*>& EntitiesOf(const TqdDXFBlock* Block) {
  static const std::vector<TqdDXFEntity*> None;
  return Block != nullptr ? Block->GetItems() : None;
}

}  // namespace

std::vector<uint8_t> SaveAsR2000(TqdCADImage& Image) {
  TqdCADtoDWG W(&Image);
  W.Clock = [] { return 46370.5; };
  TMemoryStream S;
  W.SaveToStream(S);
  const auto* P = static_cast<const uint8_t*>(S.Memory());
  return {P, P + S.GetSize()};
}

std::unique_ptr<TqdDWGImage> LoadDWGBytes(const std::vector<uint8_t>& Bytes) {
  TMemoryStream S(Bytes);
  auto Image = std::make_unique<TqdDWGImage>();
  Image->LoadFromStream(S);
  return Image;
}

// The numbers of a listed geometry.
std::vector<double> GeometryNumbers(const std::string& S) {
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
  if (Status != 0) R["(ogrinfo failed)"].push_back(Output);
  std::string Layer;
  std::size_t At = 0;
  while (At < Output.size()) {
    std::size_t End = Output.find('\n', At);
    if (End == std::string::npos) End = Output.size();
    const std::string L = Output.substr(At, End - At);
    At = End + 1;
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
  CompareHeader(D, *A.GetHeadVars(), *B.GetHeadVars());
  CompareTables(D, A, B);
  for (const TqdDXFEntity* E : A.GetTable(tiBlocks)->GetItems()) {
    const auto* K = dynamic_cast<const TqdDXFBlock*>(E);
    if (K == nullptr || K->IsLayoutBlock()) continue;
    D.Where = "block " + K->GetName();
    const TqdDXFBlock* L = B.BlockByName(K->GetName());
    if (L == nullptr) {
      D.Missing("it");
      continue;
    }
    D.Point("base point", K->GetBasePoint(), L->GetBasePoint());
    CompareEntities(D, D.Where, EntitiesOf(K), EntitiesOf(L));
  }
  D.Where = "model space";
  CompareEntities(D, D.Where, EntitiesOf(A.GetLayout(0)->GetBlockIfAny()), EntitiesOf(B.GetLayout(0)->GetBlockIfAny()));
  if (!Layouts) return std::move(D.Lines);
  std::vector<std::string> Want, Got;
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
