#pragma once
// Helpers shared by the tests of the page writers (PDF, CGM, SVG,
// HP-GL/2): a line added to a drawing, and a writer that draws extra
// primitives on each page after the drawing or fails in its polylines.

#include <functional>
#include <memory>

#include "DXFTestSupport.h"
#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "platform/Exception.h"

namespace qd::test {

inline TFPoint P(double X, double Y) { return TFPoint{X, Y, 0}; }

// A line from A to B of Color (a colour value or code) in Layout (the
// model when nullptr).
inline TqdDXFLine* AddLine(TqdCADImage& Image, TFPoint A, TFPoint B, int32_t Color = 0x1FFFFFFF,
                           TqdDXFLayout* Layout = nullptr) {
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(A);
  L->SetPoint1(B);
  L->SetColor(Color);
  return Place(Image, std::move(L), Layout);
}

// Two pictures of W x H pixels, read by A and B, compared: the pixels of
// A that Is accepts (Marked) and the pixels where A and B disagree on it
// (Differ).
struct TPictureDiff {
  int64_t Marked = 0, Differ = 0;
};
inline TPictureDiff ComparePictures(int32_t W, int32_t H, const std::function<uint32_t(int32_t, int32_t)>& A,
                                    const std::function<uint32_t(int32_t, int32_t)>& B,
                                    const std::function<bool(uint32_t)>& Is) {
  TPictureDiff D;
  for (int32_t Y = 0; Y < H; ++Y)
    for (int32_t X = 0; X < W; ++X) {
      const bool InA = Is(A(X, Y)), InB = Is(B(X, Y));
      D.Marked += InA;
      D.Differ += InA != InB;
    }
  return D;
}

// A drawing of K drawing units to the unit: a frame 100 x 40 with, in
// blue, the text "Valoro" 3 high in Liberation Sans at (5, 25), the same
// text as an attribute at (50, 25) of an insert scaled (3256, -1843) whose
// block holds the text again (3 / 1843 high: 3 high and mirrored on the
// page).  Every K gives the same page.
inline void BuildLabelledFrame(TqdCADImage& Image, double K) {
  TqdDXFConverter* Doc = Image.GetConverter();
  const TFPoint Corners[] = {P(0, 0), P(100 * K, 0), P(100 * K, 40 * K), P(0, 40 * K)};
  for (int I = 0; I < 4; ++I) AddLine(Image, Corners[I], Corners[(I + 1) % 4]);
  TqdDXFStyle* Style = Doc->StyleByName("TT");
  Style->SetFaceName("Liberation Sans");
  Doc->Loads(Style);
  auto MakeText = [&](auto Text, TFPoint At, double Height) {
    Text->SetText("Valoro");
    Text->SetPoint(At);
    Text->SetHeight(Height);
    Text->SetStyle(Style);
    Text->SetColorCAD(TqdColorCAD{0, 5, {}});
    return Text;
  };
  Place(Image, MakeText(std::make_unique<TqdDXFText>(), P(5 * K, 25 * K), 3 * K));
  auto Block = std::make_unique<TqdDXFBlock>();
  Block->SetName("LABEL");
  TqdDXFText* InBlock = MakeText(std::make_unique<TqdDXFText>(), P(0, 0), 3.0 / 1843).release();
  Block->AddEntity(std::unique_ptr<TqdDXFEntity>(InBlock));
  TqdDXFBlock* B = Block.get();
  Doc->GetTable(tiBlocks)->AddEntity(std::move(Block));
  Doc->Loads(InBlock);
  Doc->Loads(B);
  auto Insert = std::make_unique<TqdDXFInsert>();
  Insert->SetBlock(B);
  Insert->SetPoint(P(5 * K, 15 * K));
  Insert->SetScale(TFPoint{3256 * K, -1843 * K, 1});
  auto Attrib = MakeText(std::make_unique<TqdDXFAttrib>(), P(50 * K, 25 * K), 3 * K);
  Attrib->SetTag("NAME");
  Attrib->SetValue("Valoro");
  TqdDXFAttrib* AttribPtr = Attrib.get();
  Insert->InsertEntity(0, Attrib.release());
  Doc->Loads(AttribPtr);
  Place(Image, std::move(Insert));
  Image.RecalcExtents();
}

// Writer with OnPage run before each page ends, and DrawPolyline raising
// "primitive failed" while RaiseInPolyline is set.
template <class TWriter>
class TPageWriter : public TWriter {
public:
  using TWriter::TWriter;
  std::function<void(TPageWriter&)> OnPage;
  bool RaiseInPolyline = false;
  void EndPage(int32_t Index) override {
    if (OnPage) OnPage(*this);
    TWriter::EndPage(Index);
  }
  void DrawPolyline(const TPoint* Points, int32_t Count) override {
    if (RaiseInPolyline) throw Exception("primitive failed");
    TWriter::DrawPolyline(Points, Count);
  }
  // The colour events of the drawing: pen (stroke) and brush (fill).
  void Stroke(int32_t Color) { this->SetColor(Color, 0); }
  void Fill(int32_t Color) { this->SetColor(Color, 1); }
};

}  // namespace qd::test
