// External references.

#include "document/DXFConv_xref.h"

#include <algorithm>
#include <optional>

#include "document/DXFConv_blocks.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_routines.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_strings.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/StringList.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFXref, TqdDXFObjectEntity)

namespace {

TqdXrefImageHooks& Hooks() {
  static TqdXrefImageHooks H;
  return H;
}

// A referenced drawing is always read whole, and the documents made while
// it is read join the host's reference list; both settings are put back
// when the load ends, also when it fails.
class TNestedLoadScope {
public:
  explicit TNestedLoadScope(const std::shared_ptr<IqdCollectionPointer>& HostReferences)
      : PreviewOnly(DWGPreviewOnly), Shared(SharedDocumentList) {
    DWGPreviewOnly = false;
    if (HostReferences) SharedDocumentList = HostReferences;
  }
  ~TNestedLoadScope() {
    DWGPreviewOnly = PreviewOnly;
    SharedDocumentList = std::move(Shared);
  }
  TNestedLoadScope(const TNestedLoadScope&) = delete;
  TNestedLoadScope& operator=(const TNestedLoadScope&) = delete;

private:
  bool PreviewOnly;
  std::shared_ptr<IqdCollectionPointer> Shared;
};

}  // namespace

TqdXrefImageHooks SetXrefImageHooks(TqdXrefImageHooks NewHooks) {
  TqdXrefImageHooks Old = std::move(Hooks());
  Hooks() = std::move(NewHooks);
  return Old;
}

const TqdXrefImageHooks& GetXrefImageHooks() { return Hooks(); }

TReferencedFileSearch ReferencedFileSearch(TqdDXFConverter* Doc, const TStringList* Extra) {
  TReferencedFileSearch Search;
  if (Doc == nullptr) return Search;
  Search.HostFolder = ExtractFilePath(Doc->GetFilePath());
  const TStringList* Folders = Extra != nullptr ? Extra : Doc->GetXrefSearchPaths();
  for (int32_t I = 0; I < Folders->GetCount(); ++I) Search.SearchFolders.push_back(Folders->Get(I));
  TStringList Support;
  GetAutoCADSupportPaths(&Support);
  for (int32_t I = 0; I < Support.GetCount(); ++I) Search.SearchFolders.push_back(Support.Get(I));
  return Search;
}

// ---------------------------------------------------------------- TqdDXFXref

TqdDXFXref::TqdDXFXref() = default;

TqdDXFXref::~TqdDXFXref() {
  if (Converter != nullptr) {
    std::vector<TqdDXFEntity*>& L = Converter->GetXrefs();
    L.erase(std::remove(L.begin(), L.end(), static_cast<TqdDXFEntity*>(this)), L.end());
  }
  FreeImage();
}

void TqdDXFXref::FreeImage() {
  // Whoever else still holds the nested document must not reach the host
  // or this entity through it.
  if (TqdDXFConverter* N = GetNestedDocument()) TqdDXFConverter::LinkXrefDocument(nullptr, N, nullptr);
  Image.reset();
}

TqdDXFConverter* TqdDXFXref::GetNestedDocument() const {
  const TqdXrefImageHooks& H = Hooks();
  return Image != nullptr && H.ImageDocument ? H.ImageDocument(*Image) : nullptr;
}

bool TqdDXFXref::FindFile(std::string& APath) {
  if (!ExtractFileExt(APath).empty()) return IsLocalFile(APath);
  for (const char* Ext : {".dwg", ".dxf"}) {
    if (IsLocalFile(APath + Ext)) {
      APath += Ext;
      return true;
    }
  }
  return false;
}

bool TqdDXFXref::LoadFile(TqdDXFConverter* AConverter, const std::string& FileName, const TStringList* SearchPaths) {
  FreeImage();
  Path.clear();
  TReferencedFileSearch Search = ReferencedFileSearch(AConverter, SearchPaths);
  Search.DefaultExtensions = {".dwg", ".dxf"};
  const std::string Found = ResolveReferencedFile(FileName, Search);
  if (Found.empty()) return false;
  // A drawing open in the chain already (the host itself, or one further
  // out) is not loaded again: a ring of references ends here.
  const std::shared_ptr<IqdCollectionPointer> References =
      AConverter != nullptr ? AConverter->GetReferences() : std::shared_ptr<IqdCollectionPointer>();
  if (!IsNewXrefFile(References.get(), Found)) return false;

  TPicture Picture;
  try {
    TNestedLoadScope Scope(References);
    Picture.LoadFromFile(Found);
  } catch (const Exception&) {
    // A file no picture class reads (a DXF file) or a broken drawing: the
    // block keeps its content and the host drawing goes on loading.
    return false;
  }
  const TGraphic* Loaded = Picture.GetGraphic();
  const TqdXrefImageHooks& H = Hooks();
  if (Loaded == nullptr || !H.MakeNestedImage || !H.ImageDocument || !H.FinishNestedImage) return false;
  try {
    Image = H.MakeNestedImage(*Loaded);
    TqdDXFConverter* N = Image != nullptr ? H.ImageDocument(*Image) : nullptr;
    if (N == nullptr) {
      Image.reset();
      return false;
    }
    N->SetFileName(Found);
    N->SetFilePath(Found);
    TqdDXFConverter::LinkXrefDocument(AConverter, N, this);
    H.FinishNestedImage(*Image);
  } catch (const Exception&) {
    FreeImage();
    return false;
  }
  Path = Found;
  Name = ChangeFileExt(ExtractFileName(Found), "");
  return true;
}

void TqdDXFXref::PassPartCounts(const TqdDXFConverter* Host) {
  TqdDXFConverter* N = GetNestedDocument();
  if (N == nullptr || Host == nullptr || N == Host) return;
  N->SetCircleParts(Host->GetCircleParts());
  N->SetSplineParts(Host->GetSplineParts());
}

void TqdDXFXref::Loaded(TqdDXFConverter* AConverter) {
  TqdDXFObjectEntity::Loaded(AConverter);
  Box = EmptyBox;
  TqdDXFConverter* N = GetNestedDocument();
  if (N == nullptr) return;
  if (Converter != nullptr && N != Converter) TqdDXFConverter::LinkXrefDocument(Converter, N, this);
  PassPartCounts(Converter);
  if (const TqdDXFLayout* Model = N->GetModelLayout()) Box = Model->GetBox();
}

int32_t TqdDXFXref::Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                            const TqdEntityProc& FinishProc) {
  TqdDXFConverter* N = GetNestedDocument();
  if (N == nullptr) return 0;
  TqdDXFConverter* Host = AConverter != nullptr ? AConverter : Converter;
  // The walk's guards put everything back before FinishProc runs, also
  // when the walk raises.
  const auto Walk = [&]() -> int32_t {
    const int32_t Answer = TqdDXFEntity::Iterate(Host, EntityProc, FinishProc);
    TqdDrawStateGuard StateGuard(Host);
    // The nested document shows its model with the host's clip and insert
    // expansion for the walk.
    struct TLayoutIndexGuard {
      TqdDXFConverter* Doc;
      uint8_t Saved;
      ~TLayoutIndexGuard() { Doc->SetCurrentLayoutIndex(Saved); }
    } LayoutGuard{N, N->GetCurrentLayoutIndex()};
    TqdClipGuard ClipGuard(N);
    const bool FromHost = Host != nullptr && Host != N;
    TqdExpandInsertsGuard ExpandGuard(N, FromHost ? Host->GetExpandInsertsDirectly() : N->GetExpandInsertsDirectly());
    N->SetCurrentLayoutIndex(0);
    if (FromHost) {
      N->SetClipBox(Host->GetClipBox());
      N->SetClipActive(Host->GetClipActive());
    }
    if (TqdDrawState* S = StateGuard.GetState()) {
      S->CurrentColor = int32_t(ColorCodeByLayer);
      S->XScale = 0.0f;
      S->YScale = 0.0f;
    }
    const TqdDXFLayout* Model = N->GetModelLayout();
    if (TqdDXFBlock* B = Model != nullptr ? Model->GetBlockIfAny() : nullptr; B != nullptr && !B->IsWalking()) {
      B->SetWalking(true);
      struct TUnmark {
        TqdDXFBlock* B;
        ~TUnmark() { B->SetWalking(false); }
      } Unmark{B};
      B->IterateItems(Host, EntityProc, FinishProc);
    }
    return Answer;
  };
  int32_t Answer = 0;
  try {
    Answer = Walk();
  } catch (...) {
    if (FinishProc) FinishProc(this);
    throw;
  }
  if (FinishProc) FinishProc(this);
  return Answer;
}

}  // namespace qd
