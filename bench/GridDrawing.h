#pragma once
// The large drawing the writer benchmarks save: PerKind entities of each of
// LINE, CIRCLE, ARC and closed four-vertex LWPOLYLINE on a grid of 2-unit
// cells, 500 cells a row (250,000 per kind fill 1000 x 1000).

#include <memory>
#include <utility>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"

namespace qd::bench {

// Registers E with the document and puts it into Model.
template <class T>
void AddToModel(TqdDXFConverter* Doc, TqdDXFBlock* Model, std::unique_ptr<T> E) {
  Doc->Loads(E.get());
  Model->AddEntity(std::unique_ptr<TqdDXFEntity>(E.release()));
}

inline std::unique_ptr<TqdCADImage> BuildGrid(int32_t PerKind) {
  auto Image = std::make_unique<TqdCADImage>();
  TqdDXFConverter* Doc = Image->GetConverter();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  TqdDXFBlock* Model = Doc->GetLayout(0)->GetBlock();
  for (int32_t I = 0; I < PerKind; ++I) {
    const double X = (I % 500) * 2.0, Y = (I / 500) * 2.0;
    auto L = std::make_unique<TqdDXFLine>();
    L->SetPoint(TFPoint{X, Y, 0});
    L->SetPoint1(TFPoint{X + 0.8, Y + 0.4, 0});
    AddToModel(Doc, Model, std::move(L));
    auto C = std::make_unique<TqdDXFCircle>();
    C->SetPoint(TFPoint{X + 1, Y, 0});
    C->SetRadius(0.4);
    AddToModel(Doc, Model, std::move(C));
    auto A = std::make_unique<TqdDXFArc>();
    A->SetPoint(TFPoint{X, Y + 1, 0});
    A->SetRadius(0.4);
    A->SetStartAngle(15);
    A->SetEndAngle(200);
    AddToModel(Doc, Model, std::move(A));
    auto P = std::make_unique<TqdDXFLWPolyline>();
    for (const auto& [DX, DY] : {std::pair{1.1, 1.1}, {1.9, 1.1}, {1.9, 1.9}, {1.1, 1.9}}) {
      auto V = std::make_unique<TqdDXFVertex>();
      V->SetPoint(TFPoint{X + DX, Y + DY, 0});
      P->AddEntity(std::move(V));
    }
    P->SetClosed(true);
    AddToModel(Doc, Model, std::move(P));
  }
  Image->RecalcExtents();
  return Image;
}

}  // namespace qd::bench
