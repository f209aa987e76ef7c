#pragma once
// The DWG picture: the graphic through which DWG drawings are opened, and
// its document.
//
// TqdDWGImage is registered with the picture system for the file types
// "dwg", "dwt" and "gp2" and for the clipboard format "Morvanta DWG Image"
// (InitializeDWG), so TPicture::LoadFromFile opens drawings without knowing
// the reader.  LoadFromStream recognises the release from the first six
// bytes (left unread for the reader), refuses unsupported ones with the
// document's CheckVersion, and runs the reader of the release.
//
// Preview-only reading: with the process-wide option DWGPreviewOnly the
// reader of an R13 or later drawing looks for the file's bitmap preview
// first and, when it finds a sound one, reads nothing more; the image then
// shows and measures the bitmap.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_converter.h"
#include "drawing/CADImage.h"
#include "platform/Graphics.h"
#include "platform/Streams.h"

namespace qd {

// The clipboard-format identifier of DWG pictures; 0 until InitializeDWG.
inline uint16_t DWGImageClipboardFormat = 0;
inline constexpr const char* sDWGImageClipboardFormatName = "Morvanta DWG Image";

// The message of an unsupported version identifier for a status of
// DecodeDWGVersionID: "Unsupported old DWG version ID: "ID"" for 1 and 2,
// "Unsupported new DWG version ID: "ID"" otherwise.  ID is quoted with
// its printable ASCII characters as they are, the quote and the backslash
// escaped, carriage return, line feed and tab as \r, \n, \t and any
// other byte as \xHH.
std::string DWGVersionMessage(int32_t Status, const std::string& ID);

// The document of a DWG picture: the default tables from the start, the
// version check with its two messages, the preview bitmap of a
// preview-only read and the stop flag of loading.
class TqdDWGConverter : public TqdDXFConverter {
  QD_CLASS(TqdDWGConverter)
  explicit TqdDWGConverter(const TqdConverterParams& Params = TqdConverterParams{});

  // DecodeDWGVersionID; an identifier it does not take raises EdwgError
  // "Unsupported old DWG version ID: "ID"" (not a version, or too old) or
  // "Unsupported new DWG version ID: "ID"" (too new).
  int32_t CheckVersion(const std::string& ID, TqdDWGVersion& Version) override;
  // Sets LoadingStopped: the reader loads no further objects.
  void StopLoading() override;
  bool GetLoadingStopped() const noexcept { return LoadingStopped; }

  // The preview of a preview-only read (nullptr when none); owned.
  TBitmap* GetPreviewBitmap() const noexcept { return PreviewBitmap.get(); }
  void SetPreviewBitmap(std::unique_ptr<TBitmap> Value) noexcept { PreviewBitmap = std::move(Value); }

  // The bytes of the source stream that are the loaded file (the copy may
  // carry a terminator after them); -1 before a load.
  int64_t GetSourceDataSize() const noexcept { return SourceDataSize; }
  void SetSourceDataSize(int64_t Value) noexcept { SourceDataSize = Value; }
  // The flat stream decoded from an R2004 or later container, which the
  // sections were read from; kept with the document, whose source stays the
  // file's own bytes.
  TMemoryStream* GetDecodedContainer() const noexcept { return DecodedContainer.get(); }
  void SetDecodedContainer(std::unique_ptr<TMemoryStream> Value) noexcept { DecodedContainer = std::move(Value); }
  // What the last load found broken in the file and mended, one message
  // each (the reader's LoadNotes: an entity chain that broke or passed
  // over entities of its owner, and the entities taken by their owner
  // handle); empty for a sound file.
  const std::vector<std::string>& GetLoadNotes() const noexcept { return LoadNotes; }
  void SetLoadNotes(std::vector<std::string> Value) noexcept { LoadNotes = std::move(Value); }

protected:
  ~TqdDWGConverter() override;

private:
  std::unique_ptr<TBitmap> PreviewBitmap;
  std::unique_ptr<TMemoryStream> DecodedContainer;
  std::vector<std::string> LoadNotes;
  int64_t SourceDataSize = -1;
  bool LoadingStopped = false;
};

class TqdDWGImage : public TqdImageWithHandles {
  QD_CLASS(TqdDWGImage)
  TqdDWGImage();

  // From a DWG image holding a preview: only the bitmap is copied (into
  // this image's document).  Anything else: the image's Assign.
  void Assign(const TObject* Source) override;
  // The preview bitmap stretched into R when one is held, else the drawing.
  void Draw(TDeviceContext& DC, const TRect& R) const override;
  // Never empty (the drawing image is not), with or without preview.
  bool GetEmpty() const override;
  // The preview bitmap's size when one is held, else the drawing's.
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  // Reads a drawing from the stream's position: an empty stream gives an
  // empty drawing; an unsupported version raises EdwgError before anything
  // is read; reader errors propagate after the document has left loading.
  void LoadFromStream(TStream& Stream) override;
  // The loaded file's own bytes (for every release: an R2004 or later
  // drawing is not saved as its decoded flat stream), or the image's
  // save when the option KeepSourceStream holds a copy or the document
  // holds no DWG source.
  void SaveToStream(TStream& Stream) const override;
  // SaveToStream into a new file beside FileName, renamed over it once
  // complete: a failed save leaves FileName as it was.
  void SaveToFile(const std::string& FileName) const override;
  TqdDXFConverter* CreateConverter() override;
  bool IsDWGImage() const override { return true; }

  // The document as the DWG document (nullptr when the image was given
  // another kind by Assign).
  TqdDWGConverter* GetDWGConverter() const noexcept;
  // The document's preview bitmap, nullptr when none.
  TBitmap* GetPreviewBitmap() const noexcept;
  // Whether the drawing's ISOLINES was not 0 (the reader's header flag).
  bool GetHeaderDisplayFlag() const noexcept { return HeaderDisplayFlag; }
  uint16_t GetClipboardFormat() const noexcept { return ClipboardFormat; }

private:
  bool HeaderDisplayFlag = false;
  uint16_t ClipboardFormat = 0;
};

// Registers the clipboard format and TqdDWGImage with the picture system
// for it and for "dwg" ("AutoCAD DWG"), "dwt" ("AutoCAD DWT") and "gp2"
// ("AutoCAD DWG").  Counted: only the first call registers.
void InitializeDWG();
// The counterpart: the last call removes the picture registrations.
void FinalizeDWG();

}  // namespace qd
