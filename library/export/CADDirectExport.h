#pragma once
// The base of the writers that serialise the drawing document itself (DXF,
// DWG) rather than its picture.
//
//   TqdCADDirectExport     the output version, the walk over blocks and
//                          paper layouts with the names blocks get in the
//                          file, fresh handles, the drawing summary and
//                          custom properties, the view records a file
//                          needs and the OLE frame header.
//   TqdDWGEntityContext    the DWG writer's per-entity context.
//   TqdDWGExportDataClass  that context's carrier.
//
// A save never changes the document: fresh handles are drawn from the
// document's counter, which SaveToStreamCustom puts back when the body ends
// (also when it raised); an object without a handle gets exactly one fresh
// handle per save (FreshHandleOf), so every reference to it names the same
// handle.  Layout blocks are read, never created.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "export/Larkspan.h"
#include "foundation/qdConsts.h"
#include "platform/StringList.h"

namespace qd {

// The producer line of the files the direct writers make.
inline constexpr const char* sCreatedBy = "Created by the Larkspan CAD library";

// S with the ASCII letters upper-cased (names compare that way in files).
std::string UpperAscii(std::string S);

class TqdCADImage;
class TqdDXFBlock;
class TqdDXFEntity;
class TqdDXFLayout;
class TqdDXFLineType;
class TqdDXFImageEnt;
class TqdDXFOle2Frame;
class TGraphic;
class TqdDXFViewport;
class TqdDWGBits;

// ---------------------------------------------------------------- DWG writer records

struct TqdDWGEntityContext {
  int64_t OwnerHandle;
  uint8_t EntMode;  // 2 model space, 1 paper space, 0 owned by a block or an entity
  int64_t HandleA;  // the previous entity of the owner's list
  int64_t HandleB;  // the next entity of the owner's list
  uint16_t WordA;   // record type of the parent record
  TqdDXFEntity* Subject;
  uint16_t WordB;  // a record type replacing the one of the entity's kind
  uint8_t Flag;    // 1: WordB whatever the kind
};

TqdDWGEntityContext MakeDWGEntityContext(int64_t OwnerHandle, uint8_t EntMode, int64_t HandleA, int64_t HandleB,
                                         uint16_t WordA, TqdDXFEntity* Subject, uint16_t WordB);

class TqdDWGExportDataClass : public TObject {
  QD_CLASS(TqdDWGExportDataClass)
public:
  TqdDWGExportDataClass();
  TqdDWGExportDataClass(TqdDWGBits* ABits, const TqdDWGEntityContext& AContext, TqdDXFEntity* A,
                        TqdDXFEntity* B);

  TqdDWGBits* Bits = nullptr;  // borrowed
  TqdDWGEntityContext Context;
  TqdDXFEntity* Entity1 = nullptr;  // borrowed
  TqdDXFEntity* Entity2 = nullptr;  // borrowed
  int32_t OleFrameCount = 0;
};

// ---------------------------------------------------------------- the base

class TqdCADDirectExport : public TqdLarkspan {
  QD_CLASS(TqdCADDirectExport)
public:
  // Proc(Block, Name, LayoutIndex, Extra): LayoutIndex -1 for blocks, the
  // layout's index for paper layouts; Block is nullptr for a paper layout
  // that has no block yet.
  using TqdBlockProc = std::function<void(TqdDXFBlock* Block, const std::string& Name, int32_t LayoutIndex,
                                          int32_t Extra)>;

  explicit TqdCADDirectExport(TqdCADImage* AImage);
  ~TqdCADDirectExport() override;

  void ApplyParams(const TqdExportParams& Params) override;
  TqdDXFConverter* GetConverter() const override;

  virtual void EnumBlocks(int32_t Extra, const TqdBlockProc& Proc);
  virtual void ResetImages() {}
  virtual int32_t ConvertLineWeight(bool AsIndex, double Weight);
  virtual void SetDefaultSummary();
  // A fresh handle from the document's counter.
  virtual uint64_t NextHandle();
  virtual void MapBlockName(const std::string& Name, std::string& Result);
  virtual void GetModelSpaceName(std::string& Name) const;
  virtual void GetPaperSpaceName(std::string& Name) const;
  virtual TqdDXFLayout* GetPaperLayout() const;
  virtual void InitDefaults();
  virtual void WriteFormat(TStream& Stream) { (void)Stream; }
  virtual void SetVersion(uint8_t Value) { Version = Value; }
  virtual void SetOleFrameVariable(int32_t Value) { (void)Value; }
  virtual void AddCustomProperty(const std::string& Name, const std::string& Value);
  virtual void DeleteCustomProperty(const std::string& Name);

  uint8_t GetVersion() const noexcept { return Version; }
  TqdCADImage* GetImage() const noexcept { return Image; }
  const std::string& GetAppName() const noexcept { return AppName; }
  void SetAppName(const std::string& Value) { AppName = Value; }
  bool GetWriteComments() const noexcept { return WriteComments; }
  void SetWriteComments(bool Value) noexcept { WriteComments = Value; }

  // ---- summary (name=value lines keyed by DWGPROPS group codes)
  TStringList& GetSummary() noexcept { return Summary; }
  TStringList& GetCustomProperties() noexcept { return CustomProperties; }
  std::string GetHyperlinkBase() const { return SummaryValue(1); }
  std::string GetTitle() const { return SummaryValue(2); }
  void SetTitle(const std::string& Value) { SetSummaryValue(2, Value); }
  std::string GetSubject() const { return SummaryValue(3); }
  void SetSubject(const std::string& Value) { SetSummaryValue(3, Value); }
  std::string GetAuthor() const { return SummaryValue(4); }
  void SetAuthor(const std::string& Value) { SetSummaryValue(4, Value); }
  std::string GetComments() const { return SummaryValue(6); }
  std::string GetKeywords() const { return SummaryValue(7); }
  void SetKeywords(const std::string& Value) { SetSummaryValue(7, Value); }
  std::string GetLastSavedBy() const { return SummaryValue(8); }
  std::string GetRevisionNumber() const { return SummaryValue(9); }

  // ---- helpers of the writers
  void SanitizeName(const std::string& Name, std::string& Result) const;
  std::string SanitizedName(const std::string& Name) const {
    std::string R;
    SanitizeName(Name, R);
    return R;
  }
  static void GetLineTypeDescription(const TqdDXFLineType* LineType, double& PatternLength, std::string& Text);
  static void GetTextValue(const TqdDXFEntity* Entity, std::string& Text);
  static bool IsRedline(const std::string& Name);
  static void GetLayoutCorner(const TqdDXFLayout* Layout, bool Max, TFPoint& P, bool UseBox);
  // The limits written for Layout (its drawing area), always of non-zero
  // area: the limits the drawing holds for it (for the model the header's
  // limits a file gave; else the layout's own; else, for layout 1, which is
  // the file's paper space, the header's paper limits a file gave), else
  // the corners of its contents, else the default sheet of a new document.
  // Layout nullptr is the paper space a writer makes for a drawing that
  // has no paper layout (a read file's empty ones are dropped): the
  // header's paper limits a file gave, else the default sheet.
  void GetLayoutLimits(const TqdDXFLayout* Layout, TF2DPoint& Min, TF2DPoint& Max) const;
  // True when the drawing holds limits of its own for the paper layout
  // (the layout's, or for layout 1 the header's paper limits from a file;
  // for Layout nullptr, the paper space made for a drawing without a paper
  // layout, the header's paper limits from a file).
  bool HoldsPaperLimits(const TqdDXFLayout* Layout) const;
  // The header's paper limits a file gave, when the drawing has no paper
  // layout to hold them (the paper space written is then made by the
  // writer): false when it has one or the header holds none of any area.
  bool HeaderPaperLimitsOfMadeLayout(TF2DPoint& Min, TF2DPoint& Max) const;
  static TFPoint GetLayoutMinCorner(const TqdDXFLayout* Layout) {
    TFPoint P;
    GetLayoutCorner(Layout, false, P, true);
    return P;
  }
  static TFPoint GetLayoutMaxCorner(const TqdDXFLayout* Layout) {
    TFPoint P;
    GetLayoutCorner(Layout, true, P, true);
    return P;
  }
  // The model view as a transient viewport (the caller owns it).
  std::unique_ptr<TqdDXFViewport> MakeModelViewport(uint64_t Handle);
  // The overall paper-space viewport of Layout (the caller owns it).
  std::unique_ptr<TqdDXFViewport> MakeLayoutViewport(const TqdDXFLayout* Layout, uint64_t Handle);
  // Called with each OLE frame that ConvertPictureToOle makes; the frame
  // is freed when the call returns, so it must be written at once.  The
  // answer becomes the conversion's result.
  using TqdOleFrameProc = std::function<int32_t(void* CallbackData, TqdDXFOle2Frame& Frame, TObject* Data)>;
  // A picture-only image as OLE2FRAME entities: one frame for a small
  // metafile, else one frame per tile of at most 7,340,032 bytes of the
  // picture (turned first when its U vector lies along an axis other than
  // +X).  Returns the last answer of Proc; 0 when nothing was made.
  int32_t ConvertPictureToOle(TqdDXFImageEnt* ImageEnt, TObject* Data, bool SetHandles, const TqdOleFrameProc& Proc,
                              void* CallbackData);
  // The 128-byte header in front of an OLE frame's data; nothing for a
  // nullptr Header.  Bytes 98..101 are Unique (a value unique to the frame
  // during the save).
  static void FillOleHeader(const TqdDXFOle2Frame& Frame, uint32_t Unique, std::array<uint8_t, 128>* Header);

  // The handle of Entity: its own, or, when it has none, one fresh handle
  // drawn once per save and kept for every later question about it.
  uint64_t FreshHandleOf(const void* Object);
  uint64_t HandleOrFresh(const TqdDXFEntity* Entity);

protected:
  // Remembers the document's handle counter, runs ResetImages and
  // WriteFormat, and puts the counter back (also when the body raised).
  void SaveToStreamCustom(TStream& Stream) override;
  // The block of Layout as it is; nullptr when it has none (never made here).
  static TqdDXFBlock* LayoutBlockOf(const TqdDXFLayout* Layout);

  TqdCADImage* Image;  // borrowed for the exporter's life
  uint8_t Version = acR2000;
  std::string AppName;
  TStringList Summary;
  TStringList CustomProperties;
  bool WriteComments = true;

  // One frame of ConvertPictureToOle: tile (I, J) of W x H pixels.
  struct TOleTiling {
    TqdDXFImageEnt* ImageEnt;
    TObject* Data;
    bool SetHandles;
    const TqdOleFrameProc* Proc;
    void* CallbackData;
    TFPoint Origin;  // the top-left corner of the picture's box
    double PX, PY;   // drawing units per pixel
    int32_t TileW, TileH;
    uint16_t Format;
  };
  int32_t MakeOleTile(const TOleTiling& T, int32_t I, int32_t J, int32_t W, int32_t H, const TGraphic& Tile);

private:
  std::string SummaryValue(int32_t Key) const;
  void SetSummaryValue(int32_t Key, const std::string& Value);
  // Handles given during the current save to objects that have none.
  std::unordered_map<const void*, uint64_t> FreshHandles;
};

}  // namespace qd
