// The DWG picture and its document (see DWG_image.h).

#include "dwg/DWG_image.h"

#include "dwg/DWG_r12.h"
#include "dwg/DWG_reader.h"
#include "export/Larkspan.h"
#include "platform/Clipboard.h"

namespace qd {

QD_CLASS_INFO(TqdDWGConverter, TqdDXFConverter)
QD_CLASS_INFO_CREATABLE(TqdDWGImage, TqdImageWithHandles)

// ---------------------------------------------------------------- the document

TqdDWGConverter::TqdDWGConverter(const TqdConverterParams& Params) : TqdDXFConverter(Params) {
  // The sections of the base, then the default tables.
  CreateDefaultTables();
}

TqdDWGConverter::~TqdDWGConverter() {
  // The preview goes before the inherited parts.
  PreviewBitmap.reset();
}

int32_t TqdDWGConverter::CheckVersion(const std::string& ID, TqdDWGVersion& Version) {
  const int32_t Status = TqdDXFConverter::CheckVersion(ID, Version);
  if (Status == 0) return 0;
  throw EdwgError(DWGVersionMessage(Status, ID));
}

std::string DWGVersionMessage(int32_t Status, const std::string& ID) {
  const char* Text = (Status == 1 || Status == 2) ? sUnsupportedOldDWGVersion : sUnsupportedNewDWGVersion;
  std::string Message = std::string(Text) + " \"";
  // The first bytes of any file land here (a DXF file's "  0\r\nS"): the
  // message quotes printable ASCII as it is and escapes everything else.
  for (const char Ch : ID) {
    const auto B = uint8_t(Ch);
    if (B == '"' || B == '\\') {
      Message += '\\';
      Message += Ch;
    } else if (B >= 0x20 && B < 0x7F) {
      Message += Ch;
    } else if (B == '\r') {
      Message += "\\r";
    } else if (B == '\n') {
      Message += "\\n";
    } else if (B == '\t') {
      Message += "\\t";
    } else {
      static constexpr char Hex[] = "0123456789ABCDEF";
      Message += "\\x";
      Message += Hex[B >> 4];
      Message += Hex[B & 15];
    }
  }
  Message += '"';
  return Message;
}

void TqdDWGConverter::StopLoading() { LoadingStopped = true; }

// ---------------------------------------------------------------- the picture

TqdDWGImage::TqdDWGImage() {
  // The base made its own kind of document: this class's is a DWG one.
  RecreateConverter();
}

TqdDXFConverter* TqdDWGImage::CreateConverter() {
  ClipboardFormat = DWGImageClipboardFormat;
  TqdConverterParams Params{};
  GetConverterParams(Params);
  return new TqdDWGConverter(Params);
}

TqdDWGConverter* TqdDWGImage::GetDWGConverter() const noexcept {
  return dynamic_cast<TqdDWGConverter*>(GetConverter());
}

TBitmap* TqdDWGImage::GetPreviewBitmap() const noexcept {
  const TqdDWGConverter* Doc = GetDWGConverter();
  return Doc != nullptr ? Doc->GetPreviewBitmap() : nullptr;
}

void TqdDWGImage::Assign(const TObject* Source) {
  const auto* S = dynamic_cast<const TqdDWGImage*>(Source);
  TqdDWGConverter* Doc = GetDWGConverter();
  if (S != nullptr && S != this && S->GetPreviewBitmap() != nullptr && Doc != nullptr) {
    auto Copy = std::make_unique<TBitmap>();
    Copy->Assign(S->GetPreviewBitmap());
    Doc->SetPreviewBitmap(std::move(Copy));
    return;
  }
  TqdImageWithHandles::Assign(Source);
}

void TqdDWGImage::Draw(TDeviceContext& DC, const TRect& R) const {
  if (const TBitmap* Preview = GetPreviewBitmap()) {
    Preview->Draw(DC, R);
    return;
  }
  TqdImageWithHandles::Draw(DC, R);
}

bool TqdDWGImage::GetEmpty() const { return TqdImageWithHandles::GetEmpty() && GetPreviewBitmap() == nullptr; }

int32_t TqdDWGImage::GetWidth() const {
  const TBitmap* Preview = GetPreviewBitmap();
  return Preview != nullptr ? Preview->GetWidth() : TqdImageWithHandles::GetWidth();
}

int32_t TqdDWGImage::GetHeight() const {
  const TBitmap* Preview = GetPreviewBitmap();
  return Preview != nullptr ? Preview->GetHeight() : TqdImageWithHandles::GetHeight();
}

void TqdDWGImage::LoadFromStream(TStream& Stream) {
  TqdImageWithHandles::LoadFromStream(Stream);
  if (Stream.Remaining() <= 0) {
    // An empty drawing.
    RecalcExtents();
    return;
  }
  // The version identifier, left for the reader.
  char IDBytes[6] = {};
  const int64_t Start = Stream.GetPosition();
  const int64_t Got = Stream.Read(IDBytes, 6);
  Stream.SetPosition(Start);
  const std::string ID(IDBytes, std::size_t(Got > 0 ? Got : 0));
  TqdDXFConverter* Doc = GetConverter();
  TqdDWGVersion Version = acR9;
  // A DWG document raises itself; a document given by Assign answers.
  if (const int32_t Status = Doc->CheckVersion(ID, Version); Status != 0)
    throw EdwgError(DWGVersionMessage(Status, ID));
  Doc->GetHeadVars()->Version = Version;

  // The file's bytes from here on are what a save writes back, once the
  // reader has copied them into the document.
  auto* DWGDoc = dynamic_cast<TqdDWGConverter*>(Doc);
  const int64_t FileSize = Stream.GetSize() - Start;
  const TStream* OldSource = Doc->GetSource();
  const auto NoteSource = [DWGDoc, FileSize, OldSource] {
    if (DWGDoc != nullptr && DWGDoc->GetSource() != nullptr && DWGDoc->GetSource() != OldSource)
      DWGDoc->SetSourceDataSize(FileSize);
  };
  if (DWGDoc != nullptr) {
    DWGDoc->SetSourceDataSize(-1);
    DWGDoc->SetDecodedContainer(nullptr);
    DWGDoc->SetLoadNotes({});
  }
  // The reader of the release (DWG_r12.h: before R13 a reader of its own).
  const std::unique_ptr<TdwgReader> ReaderOwner = NewDWGReader(Version, Doc, &Stream);
  TdwgReader& Reader = *ReaderOwner;
  Doc->SetLoading(true, 0);
  try {
    Reader.Version = Version;
    Reader.OnProgress = [this](TProgressStage Stage, int32_t Done, int32_t Total) {
      DoProgress(Stage, Done, Total);
    };
    Reader.Read();
  } catch (...) {
    NoteSource();
    // The document leaves loading with what was read.
    try {
      Doc->SetLoading(false, 0);
    } catch (const Exception&) {
    }
    throw;
  }
  NoteSource();
  if (DWGDoc != nullptr) DWGDoc->SetLoadNotes(std::move(Reader.LoadNotes));
  HeaderDisplayFlag = Reader.HeaderDisplayFlag != 0;
  Doc->SetLoading(false, 0);
  Doc->SyncBlockRecords();
  Doc->ApplySortTables();
  ApplyLoadedView(Doc);
  if (GetPreviewBitmap() == nullptr) RecalcExtents();
}

namespace {

// Writes a picture's bytes through the export framework's file save, which
// writes beside the target and renames.  Not an export: no end-of-export
// notice goes out.
class TqdPictureFileSave : public TqdLarkspan {
public:
  TqdPictureFileSave(TqdCADImage* Image, const TqdDWGImage& APicture) : TqdLarkspan(Image), Picture(APicture) {}

protected:
  void SaveToStreamCustom(TStream& Stream) override { Picture.SaveToStream(Stream); }
  void AfterExport(TStream& Stream) override { (void)Stream; }

private:
  const TqdDWGImage& Picture;
};

}  // namespace

void TqdDWGImage::SaveToStream(TStream& Stream) const {
  const TqdDWGConverter* Doc = GetDWGConverter();
  auto* Source = Doc != nullptr ? dynamic_cast<const TMemoryStream*>(Doc->GetSource()) : nullptr;
  const int64_t Size = Doc != nullptr ? Doc->GetSourceDataSize() : -1;
  if (KeepSourceStream || Source == nullptr || Size < 0 || Size > int64_t(Source->Bytes().size())) {
    TqdImageWithHandles::SaveToStream(Stream);
    return;
  }
  Stream.WriteBuffer(Source->Memory(), Size);
}

void TqdDWGImage::SaveToFile(const std::string& FileName) const {
  TqdPictureFileSave Save(const_cast<TqdDWGImage*>(this), *this);
  Save.SaveToFile(FileName);
}

// ---------------------------------------------------------------- registration

namespace {
int32_t InitCount = 0;
}

void InitializeDWG() {
  if (InitCount++ > 0) return;
  DWGImageClipboardFormat = RegisterClipboardFormat(sDWGImageClipboardFormatName);
  RegisterClipboardGraphicClass(DWGImageClipboardFormat, TqdDWGImage::StaticClassInfo());
  TPicture::RegisterFileFormat("dwg", "AutoCAD DWG", TqdDWGImage::StaticClassInfo());
  TPicture::RegisterFileFormat("dwt", "AutoCAD DWT", TqdDWGImage::StaticClassInfo());
  TPicture::RegisterFileFormat("gp2", "AutoCAD DWG", TqdDWGImage::StaticClassInfo());
}

void FinalizeDWG() {
  if (InitCount <= 0 || --InitCount > 0) return;
  TPicture::UnregisterGraphicClass(TqdDWGImage::StaticClassInfo());
  UnregisterClipboardGraphicClass(TqdDWGImage::StaticClassInfo());
}

}  // namespace qd
