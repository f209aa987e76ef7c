// The saved file's bytes stay what they are while the writer's buffers,
// CRCs and section assembly change for speed: a digest of a built
// drawing's file, taken before that work, must not move (work that means
// to change what a record holds takes it again, from the writer as it was
// before that work).  The save also leaves the drawing as small as it was
// (the preview's curve points are not kept).

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "dwg/DWG_writer.h"
#include "platform/Streams.h"

namespace qd {
namespace {

// The writer benchmark's drawing, PerKind cells of a line, a circle, an arc
// and a closed square polyline, 500 cells a row.
std::unique_ptr<TqdCADImage> Cells(int32_t PerKind) {
  auto Image = std::make_unique<TqdCADImage>();
  TqdDXFConverter* Doc = Image->GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  const auto Add = [&](TqdDXFEntity* E) {
    Doc->Loads(E);
    Model->AddEntity(std::unique_ptr<TqdDXFEntity>(E));
  };
  for (int32_t I = 0; I < PerKind; ++I) {
    const TFPoint At{(I % 500) * 2.0, (I / 500) * 2.0, 0};
    const auto Off = [&At](double DX, double DY) { return TFPoint{At.X + DX, At.Y + DY, 0}; };
    auto* L = new TqdDXFLine();
    L->SetPoint(At);
    L->SetPoint1(Off(0.8, 0.4));
    Add(L);
    for (const bool IsArc : {false, true}) {
      TqdDXFCircle* C = IsArc ? new TqdDXFArc() : new TqdDXFCircle();
      C->SetPoint(IsArc ? Off(0, 1) : Off(1, 0));
      C->SetRadius(0.4);
      if (auto* A = dynamic_cast<TqdDXFArc*>(C)) {
        A->SetStartAngle(15);
        A->SetEndAngle(200);
      }
      Add(C);
    }
    auto* P = new TqdDXFLWPolyline();
    for (const TFPoint& V : {Off(1.1, 1.1), Off(1.9, 1.1), Off(1.9, 1.9), Off(1.1, 1.9)}) {
      auto Vertex = std::make_unique<TqdDXFVertex>();
      Vertex->SetPoint(V);
      P->AddEntity(std::move(Vertex));
    }
    P->SetClosed(true);
    Add(P);
  }
  Image->RecalcExtents();
  return Image;
}

uint64_t Fnv1a(const uint8_t* P, std::size_t N) {
  uint64_t H = 0xCBF29CE484222325u;
  for (std::size_t I = 0; I < N; ++I) H = (H ^ P[I]) * 0x100000001B3u;
  return H;
}

TEST(DWGWriterBytes, AGridDrawingSavesToTheSameBytes) {
  const std::unique_ptr<TqdCADImage> Image = Cells(50);
  TqdCADtoDWG Writer(Image.get());
  Writer.Clock = [] { return 46370.5; };
  TMemoryStream Stream;
  Writer.SaveToStream(Stream);
  const auto* P = static_cast<const uint8_t*>(Stream.Memory());
  EXPECT_EQ(Stream.GetSize(), 34213);
  // Taken again when the free-space section's application id became
  // "Tallowmere", when the preview's small circles were flattened for
  // their size on the picture (the preview's bytes alone changed), and
  // when the paper layout the file gains (the drawing has none) got the
  // default sheet's limits, (0, 0) to (12, 9), in place of two zero
  // corners (that record's limits alone changed).
  EXPECT_EQ(Fnv1a(P, std::size_t(Stream.GetSize())), 0x2D13D63F149B63F1u);
}

TEST(DWGWriterBytes, TheSaveKeepsNoCurvePointsInTheDrawing) {
  const std::unique_ptr<TqdCADImage> Image = Cells(4);
  const auto Curves = [&] {
    int32_t Deferred = 0;
    for (TqdDXFEntity* E : Image->GetConverter()->GetLayout(0)->GetBlock()->GetItems())
      if (const auto* C = dynamic_cast<const TqdDXFCircle*>(E)) Deferred += C->ArePointsDeferred() ? 1 : 0;
    return Deferred;
  };
  // Circles and arcs: 4 of each.
  ASSERT_EQ(Curves(), 8);
  for (const bool Keep : {true, false}) {
    Image->SetKeepCurvePoints(Keep);
    TqdCADtoDWG Writer(Image.get());
    TMemoryStream Stream;
    Writer.SaveToStream(Stream);
    EXPECT_GT(Stream.GetSize(), 0);
    EXPECT_EQ(Curves(), 8);
    EXPECT_EQ(Image->GetKeepCurvePoints(), Keep);
  }
}

}  // namespace
}  // namespace qd
