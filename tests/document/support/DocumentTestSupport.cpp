/*
 * Builds small documents for tests: a fresh converter with its default tables, rectangular
 * boundary paths, paper layouts each carrying a viewport, and a check of all six sides of a box.
 * AddPaperSheet appends the layout to the document before AddPaperViewport puts a viewport on it.
 * The viewport is registered with the document, handed to the sheet and only then loaded.
 */
#include "DocumentTestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace qd::test {

TqdDXFViewport* AddPaperViewport(TqdDXFConverter& Doc, TqdDXFLayout& Sheet, const TFPoint& Center, double Width,
                                 double Height, double ViewHeight) {
  auto V = std::make_unique<TqdDXFViewport>();
  V->SetCenter(Center);
  V->SetWidth(Width);
  V->SetHeight(Height);
  V->SetViewHeight(ViewHeight);
  V->SetLayer(Doc.LayerByName("0"));
  // The raw pointer is taken before the move into the sheet, so the viewport can still be
  // registered, loaded and returned afterwards.
  TqdDXFViewport* Ptr = V.get();
  Doc.RegisterEntity(Ptr);
  Sheet.AddEntity(std::move(V));
  Doc.Loads(Ptr);
  return Ptr;
}

TqdConverterRef NewDocument() {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  return Doc;
}

void AddRectanglePath(TqdCADCurvePolygon& P, double X0, double Y0, double X1, double Y1) {
  Tqd2DBoundaryList* Path = P.AddBoundaryList(1);
  // Each row is one side as start X, Y then end X, Y, running (X0,Y0) to (X1,Y0) to (X1,Y1) to
  // (X0,Y1) and back, so the path ends on its first point.
  const double Ends[4][4] = {{X0, Y0, X1, Y0}, {X1, Y0, X1, Y1}, {X1, Y1, X0, Y1}, {X0, Y1, X0, Y0}};
  for (const auto& E : Ends) {
    auto L = std::make_unique<Tqd2DLine>();
    L->SetStartPoint({E[0], E[1]});
    L->SetEndPoint({E[2], E[3]});
    Path->Add(std::move(L));
  }
}

void ExpectBox(const TFRect& Actual, double X1, double Y1, double Z1, double X2, double Y2, double Z2, double Tol) {
  EXPECT_NEAR(Actual.Left(), X1, Tol) << "Left";
  EXPECT_NEAR(Actual.Bottom(), Y1, Tol) << "Bottom";
  EXPECT_NEAR(Actual.Z1(), Z1, Tol) << "Z1";
  EXPECT_NEAR(Actual.Right(), X2, Tol) << "Right";
  EXPECT_NEAR(Actual.Top(), Y2, Tol) << "Top";
  EXPECT_NEAR(Actual.Z2(), Z2, Tol) << "Z2";
}

TqdDXFLayout* AddPaperSheet(TqdDXFConverter& Doc, const TFPoint& Center, double Width, double Height,
                            double ViewHeight) {
  auto Paper = std::make_unique<TqdDXFLayout>();
  Paper->SetName("Sheet");
  Paper->SetSpaceFlag(TqdDXFLayout::PaperSpace);
  TqdDXFLayout* Sheet = Paper.get();
  // Paper gives up ownership here, and Sheet is kept to add the viewport to and to return.
  Doc.AppendLayout(Paper.release());
  AddPaperViewport(Doc, *Sheet, Center, Width, Height, ViewHeight);
  return Sheet;
}

}  // namespace qd::test
