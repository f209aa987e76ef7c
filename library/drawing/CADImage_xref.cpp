// The nested drawing images of external references.

#include <memory>

#include "document/DXFConv_converter.h"
#include "document/DXFConv_xref.h"
#include "drawing/CADImage.h"

namespace qd {

namespace {

std::unique_ptr<TGraphic> MakeNestedImage(const TGraphic& Loaded) {
  const auto* Source = dynamic_cast<const TqdCADImage*>(&Loaded);
  if (Source == nullptr) return nullptr;
  // An image of the loaded one's own class (its virtual constructor), which
  // then shares the loaded document.
  std::unique_ptr<TObject> Made(Loaded.GetClassInfo().Create());
  auto* Image = dynamic_cast<TqdCADImage*>(Made.get());
  if (Image == nullptr) return nullptr;
  Made.release();
  std::unique_ptr<TGraphic> Result(Image);
  Image->Assign(Source);
  Image->SetWithoutBorder(true);
  return Result;
}

TqdDXFConverter* ImageDocument(const TGraphic& Image) {
  const auto* I = dynamic_cast<const TqdCADImage*>(&Image);
  return I != nullptr ? I->GetConverter() : nullptr;
}

void FinishNestedImage(TGraphic& Graphic) {
  auto* Image = dynamic_cast<TqdCADImage*>(&Graphic);
  if (Image == nullptr) return;
  Image->RecalcExtents();
  if (TqdDXFConverter* Doc = Image->GetConverter()) Image->SetCurrentLayout(Doc->GetModelLayout());
  Image->SetOwnsSource(false);
}

}  // namespace

void InstallXrefImageHooks() {
  TqdXrefImageHooks Hooks;
  Hooks.MakeNestedImage = &MakeNestedImage;
  Hooks.ImageDocument = &ImageDocument;
  Hooks.FinishNestedImage = &FinishNestedImage;
  SetXrefImageHooks(std::move(Hooks));
}

}  // namespace qd
