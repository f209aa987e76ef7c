#pragma once
// External references: a block that names a drawing file shows that
// drawing.
//
// When such a block is loaded (TqdDXFBlock::LoadXref), a TqdDXFXref becomes
// its only child.  The xref finds the file (ReferencedFileSearch: beside the
// host drawing, then the search folders), opens it through the picture
// system (the file type picks the class that reads it), keeps the result as
// its nested drawing image and links the nested document to the host
// (LinkXrefDocument).  Drawing an insert of the block walks the nested
// model inside the host's drawing state.
//
// The nested image is a drawing image, which lives in the layer above; the
// document reaches it only through the hooks below, which the drawing layer
// installs (InitializeDrawing).  Without them no nested image is made and
// the block keeps its content.
//
// Documents open in one chain of external references share one reference
// list; a file already open in it (the host itself, or a drawing further
// out: a cycle A -> B -> A) is not loaded again.

#include <functional>
#include <memory>
#include <string>

#include "document/DXFConv_entity.h"
#include "platform/Paths.h"

namespace qd {

class TGraphic;
class TStringList;
class TqdDXFBlock;

// ---------------------------------------------------------------- hooks

// What an external reference needs of the drawing layer.
struct TqdXrefImageHooks {
  // A new drawing image of Loaded's class sharing Loaded's document, drawn
  // without border; nullptr when Loaded is not a drawing image.
  std::function<std::unique_ptr<TGraphic>(const TGraphic& Loaded)> MakeNestedImage;
  // The document of an image MakeNestedImage made.
  std::function<TqdDXFConverter*(const TGraphic& Image)> ImageDocument;
  // After the document was linked to its host: the extents computed, the
  // model layout current, the source stream not owned.
  std::function<void(TGraphic& Image)> FinishNestedImage;
};

// Installs the process-wide hooks and returns the ones installed before.
TqdXrefImageHooks SetXrefImageHooks(TqdXrefImageHooks Hooks);
const TqdXrefImageHooks& GetXrefImageHooks();

// ---------------------------------------------------------------- file search

// Where the files Doc names are looked for: beside Doc's file (the current
// folder when Doc has none), then Doc's XrefSearchPaths (Extra instead when
// given) and the support folders (GetAutoCADSupportPaths).  No default
// extensions.  nullptr gives the current folder alone.
TReferencedFileSearch ReferencedFileSearch(TqdDXFConverter* Doc, const TStringList* Extra = nullptr);

// ---------------------------------------------------------------- the reference

class TqdDXFXref : public TqdDXFObjectEntity {
  QD_CLASS(TqdDXFXref)
public:
  TqdDXFXref();
  // Leaves the document's list of external references, unlinks the nested
  // document from the host and frees the nested image.
  ~TqdDXFXref() override;

  TqdEntType GetEntType() const override { return ceXref; }
  // The box of the nested drawing's model layout (Loaded); empty without
  // nested drawing.
  TFRect GetBox() const override { return Box; }
  std::string GetName() const override { return Name; }
  void SetName(const std::string& S) override { Name = S; }
  // The object entity's loading; then, with a nested drawing: it keeps the
  // host as parent, takes the host's circle and spline part counts and its
  // model layout's box becomes Box.
  void Loaded(TqdDXFConverter* AConverter) override;
  // Reports itself to EntityProc and then, whatever the answer, walks the
  // children of the nested model with AConverter (the host being walked) as
  // the document.  For the walk the nested document shows its model, takes
  // the host's clip box and insert expansion, and the host's drawing state
  // starts a by-layer colour with fresh scales; all of it is put back
  // afterwards, also when an exception passes, and FinishProc(this) runs.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;

  // Path names an existing local file (not a network name).  Without
  // extension, Path + ".dwg" and then Path + ".dxf" are tried and the first
  // that exists is stored in Path.
  static bool FindFile(std::string& Path);
  // Finds FileName for the host AConverter (ReferencedFileSearch with
  // SearchPaths, nullptr for the host's own, and the default extensions
  // ".dwg", ".dxf") and loads it as the nested drawing.  False, with no
  // nested drawing, when the file is not found, is open in the chain
  // already, cannot be read (no reader for its type, or a broken file) or
  // gives no drawing image.  The option DWGPreviewOnly is off for the load
  // and the shared document list is the host's; both are put back.
  bool LoadFile(TqdDXFConverter* AConverter, const std::string& FileName, const TStringList* SearchPaths);

  TqdDXFBlock* GetBlock() const noexcept { return Block; }
  void SetBlock(TqdDXFBlock* Value) noexcept { Block = Value; }
  // The nested drawing image (owned), nullptr until a load succeeded.
  TGraphic* GetImage() const noexcept { return Image.get(); }
  // The nested image's document, nullptr without one.
  TqdDXFConverter* GetNestedDocument() const;
  // The resolved path of the loaded file.
  const std::string& GetPath() const noexcept { return Path; }
  // The nested document takes the host's circle and spline part counts.
  void PassPartCounts(const TqdDXFConverter* Host);

private:
  void FreeImage();

  TqdDXFBlock* Block = nullptr;  // the owning block (not owned)
  TFRect Box = EmptyBox;
  std::unique_ptr<TGraphic> Image;
  std::string Name;
  std::string Path;
};

}  // namespace qd
