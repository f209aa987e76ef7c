// The drawing image itself: construction and copies, loading and saving,
// extents and picture size, layouts, options, the update bracket and
// progress.

#include "drawing/CADImage.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "document/DXFConv.h"
#include "document/qdLines.h"
#include "fonts/RKFont.h"
#include "fonts/SHX.h"
#include "fonts/TTF.h"
#include "foundation/qdFunction.h"
#include "graphics/GDIPLUS.h"
#include "platform/Metafile.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Streams.h"

namespace qd {

// Wraps a shared, reference-counted drawing document as a graphic: the image holds one counted
// reference to a converter, and copies made by Assign share that same converter instead of
// duplicating it. Loading goes through the converter with the process's folder switched to the
// drawing's, while an optional kept copy of the source bytes is what SaveToStream writes back.
// Layout choice drives the extents: SetCurrentLayout and ResetExtents pass the layout or plot box
// to SetExtents, which transforms it by the layout matrix, adds the border and calls ComputeScale.
// The pixel size is those extents times PictureScale. Most option setters call Changed only when a
// value differs, and a BeginUpdate/EndUpdate bracket recomputes extents when its outermost level
// closes.
QD_CLASS_INFO_CREATABLE(TqdCADImage, TGraphic)
QD_CLASS_INFO_CREATABLE(TqdImageWithHandles, TqdCADImage)

namespace {

// The unit square that stands in for a box that cannot be shown.
constexpr TFRect UnitSquare{{0, 1, 0}, {1, 0, 0}};

// Treats any nonzero result of IsBadBox as a box that cannot be used for extents.
bool IsBad(const TFRect& Box) { return IsBadBox(Box) != 0; }

// Indexed access to a point's coordinates: 0 is X, 1 is Y and any other index is Z; used below to
// transpose a matrix.
double& Component(TFPoint& P, int I) { return I == 0 ? P.X : I == 1 ? P.Y : P.Z; }

// Copies the bytes of Source from its position to its end into Dest
// (emptied first, rewound after); Source's position is restored.
void CopyRest(TStream& Source, TMemoryStream& Dest) {
  const int64_t Pos = Source.GetPosition();
  Dest.Clear();
  Dest.CopyFrom(Source, Source.GetSize() - Pos);
  Source.SetPosition(Pos);
  Dest.SetPosition(0);
}

}  // namespace

// Builds the palette once, on first call: 216 entries, each a mix of six levels per channel in
// steps of 51 (0 to 255), with red changing fastest, then green, then blue. Entry 43 gives red (43
// % 6) * 51, green (7 % 6) * 51 and blue (43 / 36) * 51, so all three are 51.
const TPalette& ImagePalette() {
  static const TPalette Palette = [] {
    TPalette P;
    P.Entries.resize(216);
    for (int I = 0; I < 216; ++I) {
      P.Entries[size_t(I)].Red = uint8_t((I % 6) * 51);
      P.Entries[size_t(I)].Green = uint8_t(((I / 6) % 6) * 51);
      P.Entries[size_t(I)].Blue = uint8_t((I / 36) * 51);
    }
    return P;
  }();
  return Palette;
}

// One shared lines object, made on first call and kept for the rest of the process.
TqdLines& ImageDefaultLines() {
  static TqdLines Lines;
  return Lines;
}

// ---------------------------------------------------------------- construction

TqdCADImage::TqdCADImage()
    : ContrastColor(int32_t(ColorToGray(TColor(0xFFFFFF)))),
      FixedExtents(EmptyBox),
      DrawingBox(EmptyBox),
      GdiPlusPresent(qd::GdiPlusPresent()),
      ExtentsView(EmptyBox),
      SourceCopy(std::make_unique<TMemoryStream>()) {
  // The image starts with its own converter and holds one reference to it, released in the
  // destructor or when Assign swaps it for another image's.
  Converter = CreateConverter();
  // The document's creation notices go nowhere: the image adds nothing of
  // its own to what a builder or reader makes.
  Converter->OnEntityCreated = nullptr;
  // Registers the image as a user of the glyph cache; the destructor's RemoveUser balances it.
  GlyphCache.AddUser();
  // The layer's start-up (once): images draw gradients and pattern fills.
  InitializeDrawing();
  // The point buffers grow with the first drawing: an image that is only
  // loaded or exported through the document holds none.
  ComputeScale();
}

TqdCADImage::~TqdCADImage() {
  // A document outlives its images when copies share it: it must not keep
  // pointing at this image's drawing state.
  if (Converter != nullptr) {
    if (Converter->GetDrawState() == &DrawState) Converter->SetDrawState(nullptr);
    // Drops this image's reference to the shared document.
    Converter->Release();
  }
  GlyphCache.RemoveUser();
}

// Fills a parameter block through GetConverterParams and builds a new document from it; the caller
// receives the new object's reference.
TqdDXFConverter* TqdCADImage::CreateConverter() {
  TqdConverterParams Params{};
  GetConverterParams(Params);
  return new TqdDXFConverter(Params);
}

// The base image uses default converter parameters; overrides start from these.
void TqdCADImage::GetConverterParams(TqdConverterParams& Params) { Params = TqdConverterParams{}; }

// The new document is made before the old one is released, so if construction throws, the image
// keeps its current converter. Creation notices are cleared as in the constructor.
void TqdCADImage::RecreateConverter() {
  TqdDXFConverter* Made = CreateConverter();
  Made->OnEntityCreated = nullptr;
  Converter->Release();
  Converter = Made;
}

void TqdImageWithHandles::GetConverterParams(TqdConverterParams& Params) {
  TqdCADImage::GetConverterParams(Params);
  // The only difference from the base image: handles are deferred.
  Params.DeferHandles = 1;
}

// ---------------------------------------------------------------- copies

void TqdCADImage::Assign(const TObject* Source) {
  const auto* S = dynamic_cast<const TqdCADImage*>(Source);
  if (S == nullptr) {
    TGraphic::Assign(Source);
    return;
  }
  if (S == this) return;
  // AddRef comes before the old reference is released, so when both images already share this
  // document, the release cannot drop its last reference.
  S->Converter->AddRef();
  if (Converter != nullptr) {
    if (Converter->GetDrawState() == &DrawState) Converter->SetDrawState(nullptr);
    Converter->Release();
  }
  Converter = S->Converter;
  ExtentsLeft = S->ExtentsLeft;
  ExtentsRight = S->ExtentsRight;
  ExtentsTop = S->ExtentsTop;
  ExtentsBottom = S->ExtentsBottom;
  ExtentsZMin = S->ExtentsZMin;
  ExtentsZMax = S->ExtentsZMax;
  ExtentsCentre = S->ExtentsCentre;
  // Pen widths are copied entry by entry, so the two images keep separate tables.
  PenWidthTable.Clear();
  for (int32_t I = 0; I < S->PenWidthTable.GetCount(); ++I) PenWidthTable.Add(S->PenWidthTable.Get(I));
  CurrentLayout = S->CurrentLayout;
  SetBackgroundColor(S->BackgroundColor);
  SetDefaultColor(S->DefaultColor);
  SetShowDimensions(S->ShowDimensions);
  FixedExtents = S->FixedExtents;  // through the setter below only when set
  SetDrawMode(S->DrawMode);
  // Passes the source's clipping box or null; the setter copies it into this image's own box.
  SetClippingRect(S->ClippingRect.get());
  SetUsePlotSettings(S->UsePlotSettings);
  SetSheetColor(S->SheetColor);
  SetShowTexts(S->ShowTexts);
  SetNativeArcs(S->NativeArcs);
  KeepCurvePoints = S->KeepCurvePoints;
  BorderSize = S->BorderSize;
  BorderKind = S->BorderKind;
  SetWithoutBorder(S->WithoutBorder);
  Comment = S->Comment;
  // The source's kept bytes are copied from their start only when this image keeps a source copy
  // itself; otherwise its copy is left as it is.
  if (KeepSourceStream) {
    S->SourceCopy->SetPosition(0);
    CopyRest(*S->SourceCopy, *SourceCopy);
  }
  // The scale is recomputed from the copied extents rather than copied.
  ComputeScale();
  Changed();
}

void TqdCADImage::AssignTo(TObject& Dest) const {
  // Bitmaps and metafiles receive a rendering of the drawing; any other target falls back to the
  // base class.
  if (auto* B = dynamic_cast<TBitmap*>(&Dest)) {
    DrawGraphicToBitmap(*this, *B);
    return;
  }
  if (auto* M = dynamic_cast<TMetafile*>(&Dest)) {
    DrawGraphicToMetafile(*this, *M);
    return;
  }
  TGraphic::AssignTo(Dest);
}

// ---------------------------------------------------------------- loading and saving

void TqdCADImage::LoadFromFile(const std::string& AFileName) {
  // Relative names inside the drawing (pictures, external references,
  // fonts) resolve against its folder while it loads.  The process's
  // current directory is put back on every path, exceptions included.
  std::error_code Ec;
  // If the current folder cannot be read, Ec is set, so Restore is built invalid and changes
  // nothing on exit. Restore holds Previous by reference, and Previous is declared first, so it
  // outlives Restore.
  const std::filesystem::path Previous = std::filesystem::current_path(Ec);
  struct TRestoreDirectory {
    const std::filesystem::path& Dir;
    bool Valid;
    ~TRestoreDirectory() {
      std::error_code E;
      if (Valid) std::filesystem::current_path(Dir, E);
    }
  } Restore{Previous, !Ec};
  try {
    TFileStream Stream(AFileName, TFileMode::OpenRead);
    // Made absolute before the current folder changes: the files the
    // drawing names are looked for beside it.
    Converter->SetFilePath(CanonicalFilePath(AFileName));
    const std::string Folder = ExtractFilePath(AFileName);
    // A name without a folder leaves the current folder unchanged; a failure to change it is
    // ignored through Ec.
    if (!Folder.empty()) std::filesystem::current_path(Folder, Ec);
    FileName = AFileName;
    Converter->SetFileName(ExtractFileName(AFileName));
    // The drawing's folder goes first in the shape-font search paths, so fonts beside the drawing
    // are found before those in other paths.
    if (TqdSHXFontList* Fonts = Converter->GetSHXFonts(); Fonts != nullptr && !Folder.empty())
      Fonts->GetSearchPaths().Insert(0, IncludeTrailingPathDelimiter(Folder));
    LoadFromStream(Stream);
  } catch (...) {
    SetOwnsSource(false);
    throw;
  }
}

void TqdCADImage::LoadFromStream(TStream& Stream) {
  // Keeps the bytes from the stream's current position to its end when a source copy is wanted;
  // the stream's position is left where it was.
  if (KeepSourceStream) CopyRest(Stream, *SourceCopy);
}

void TqdCADImage::SaveToStream(TStream& Stream) const {
  // With a kept copy, its whole content is written and it is rewound afterwards, so a later save
  // writes the same bytes again.
  if (KeepSourceStream) {
    SourceCopy->SetPosition(0);
    SourceCopy->SaveToStream(Stream);
    SourceCopy->SetPosition(0);
    return;
  }
  // Without a kept copy, only a document whose source is an in-memory stream is written; otherwise
  // nothing reaches Stream.
  if (auto* M = dynamic_cast<TMemoryStream*>(Converter->GetSource())) M->SaveToStream(Stream);
}

// ---------------------------------------------------------------- size

int32_t TqdCADImage::GetWidth() const {
  // Rounded once: adding 0.5 before rounding made every odd size one
  // pixel too large.
  const int32_t W = DeviceRound(GetExtentsWidth() * PictureScale);
  // A zero size becomes 1, so the graphic is never reported as zero pixels wide. Example: an
  // extents width of 3.4 with scale 10 gives 34.
  return W == 0 ? 1 : W;
}

int32_t TqdCADImage::GetHeight() const {
  const int32_t H = DeviceRound(GetExtentsHeight() * PictureScale);
  return H == 0 ? 1 : H;
}

void TqdCADImage::GetExtentsSize(double& Width, double& Height) const {
  Width = ExtentsRight - ExtentsLeft;
  Height = ExtentsTop - ExtentsBottom;
  // The plot box takes precedence over a clipping box, which takes precedence over the stored
  // extents; fabs covers the plot box's swapped top and bottom.
  if (UsePlotSettings) {
    TFRect B;
    GetDrawingBox(B);
    Width = std::fabs(B.Right() - B.Left());
    Height = std::fabs(B.Top() - B.Bottom());
  } else if (ClippingRect) {
    Width = ClippingRect->Right() - ClippingRect->Left();
    Height = ClippingRect->Top() - ClippingRect->Bottom();
  }
}

double TqdCADImage::GetExtentsWidth() const {
  double W, H;
  GetExtentsSize(W, H);
  return W;
}

double TqdCADImage::GetExtentsHeight() const {
  double W, H;
  GetExtentsSize(W, H);
  return H;
}

void TqdCADImage::GetDrawingBox(TFRect& Box) const {
  // With plot settings on and a layout that has them, the printable area is used with its top and
  // bottom swapped; otherwise the box last set by ComputeScale.
  if (UsePlotSettings && CurrentLayout != nullptr && CurrentLayout->GetPlotSettings() != nullptr) {
    Box = CurrentLayout->GetPlotSettings()->GetPrintableArea();
    std::swap(Box.Top(), Box.Bottom());
    return;
  }
  Box = DrawingBox;
}

void TqdCADImage::SetClippingRect(const TFRect* Box) {
  // Null removes clipping; otherwise the box is copied, reusing the existing allocation when there
  // is one.
  if (Box == nullptr)
    ClippingRect.reset();
  else if (ClippingRect)
    *ClippingRect = *Box;
  else
    ClippingRect = std::make_unique<TFRect>(*Box);
  Changed();
}

void TqdCADImage::ComputeScale() {
  // DrawingBox is refreshed from the extents before measuring, since GetExtentsSize may read it
  // through GetDrawingBox.
  DrawingBox = TFRect{{ExtentsLeft, ExtentsTop, ExtentsZMin}, {ExtentsRight, ExtentsBottom, ExtentsZMax}};
  double W = GetExtentsWidth(), H = GetExtentsHeight();
  // A zero side is made tiny rather than zero, so L stays positive.
  if (W == 0) W = 1e-20;
  if (H == 0) H = 1e-20;
  const double L = std::max(W, H);
  // Not a number or an infinite side cannot be shown: the smallest scale.
  if (!std::isfinite(L)) {
    PictureScale = 1.0;
    return;
  }
  // Small drawings are magnified tenfold; larger ones are scaled down so the longer side fits in
  // 32767 device units, and are never enlarged. L 5 gives 10, L 2000 gives 1 (32767 / 2000 is
  // above 1), and L 100000 gives 0.32767.
  PictureScale = L < 10 ? 10.0 : std::min(1.0, 32767.0 / L);
}

// ---------------------------------------------------------------- layouts and extents

TqdDXFLayout* TqdCADImage::GetLayout(int32_t Index) const { return Converter->GetLayout(Index); }

int32_t TqdCADImage::GetLayoutCount() const { return Converter->GetLayoutCount(); }

// Calls the before-hook, makes Layout current, points the document's layout index at it and
// recomputes the extents, then returns the after-hook's result, or 0 without one.
int32_t TqdCADImage::SetCurrentLayout(TqdDXFLayout* Layout) {
  if (OnBeforeChangeLayout) OnBeforeChangeLayout(this);
  const bool LayoutChanged = Layout != CurrentLayout && Layout != nullptr;
  CurrentLayout = Layout;
  if (Layout != nullptr) {
    // The draw matrix is reset to the layout's only when a different, non-null layout is chosen
    // and FitOnDraw is off.
    if (LayoutChanged && !FitOnDraw) SetDrawMatrix(Layout->GetLayoutMatrix());
    const int32_t Index = Converter->GetTable(tiLayouts) != nullptr
                              ? Converter->GetTable(tiLayouts)->IndexOfEntity(Layout)
                              : -1;
    // A layout missing from the table (index -1) and the first layout both select index 0.
    Converter->SetCurrentLayoutIndex(uint8_t(Index > 0 ? Index : 0));
    TFRect Box = Layout->GetBox();
    if (UsePlotSettings) GetDrawingBox(Box);
    SetExtents(Box, Layout->GetSpaceFlag() != TqdDXFLayout::PaperSpace);
  } else {
    // Clearing the layout resets the draw matrix, the document's layout index and the extents.
    SetDrawMatrix(IdentityMatrix);
    Converter->SetCurrentLayoutIndex(0);
    SetExtents(EmptyBox, false);
  }
  return OnAfterChangeLayout ? OnAfterChangeLayout(this) : 0;
}

void TqdCADImage::GetLayoutMatrix(TFMatrix& M) const {
  M = CurrentLayout != nullptr ? CurrentLayout->GetLayoutMatrix() : IdentityMatrix;
}

void TqdCADImage::RecalcExtents() {
  // Layouts are reloaded from the document first, so the box reflects the current content; with no
  // current layout, the first one is chosen.
  Converter->LoadLayouts();
  SetCurrentLayout(CurrentLayout != nullptr ? CurrentLayout : GetLayout(0));
}

void TqdCADImage::ResetExtents() {
  // Without a current layout there is nothing to measure, and the extents stay as they are.
  if (CurrentLayout == nullptr) return;
  TFRect Box = CurrentLayout->GetBox();
  if (UsePlotSettings) GetDrawingBox(Box);
  SetExtents(Box, CurrentLayout->GetSpaceFlag() != TqdDXFLayout::PaperSpace);
}

void TqdCADImage::ApplyLoadedView(TqdDXFConverter* Document) {
  if (Document == nullptr) return;
  BeginUpdate();
  // The bracket ends in TEnd's destructor, so ApplyingView is cleared and EndUpdate runs even if
  // setting the matrix throws; at the outermost level EndUpdate recomputes the extents with the
  // new view.
  struct TEnd {
    TqdCADImage* Self;
    ~TEnd() {
      Self->ApplyingView = false;
      Self->EndUpdate();
    }
  } End{this};
  ApplyingView = true;
  // The view the drawing was saved with becomes the model layout's view.
  if (TqdDXFLayout* Model = Document->GetModelLayout()) Model->SetLayoutMatrix(Document->GetViewMatrix());
}

// The second parameter is not read. A bad box may be replaced by the extents hook. A good box is
// replaced by FixedExtents when those are valid, then transformed by the layout matrix and widened
// by the border.
void TqdCADImage::SetExtents(const TFRect& Box, bool) {
  auto UseUnitSquare = [this] {
    ExtentsView = UnitSquare;
    ExtentsLeft = 0;
    ExtentsRight = 1;
    ExtentsBottom = 0;
    ExtentsTop = 1;
    ExtentsZMin = 0;
    ExtentsZMax = 0;
    ComputeScale();
    Changed();
  };
  if (IsBad(Box)) {
    TFRect B = Box;
    // The hook gets a chance to supply a usable box; if it declines or returns another bad box,
    // the unit square is used.
    if (OnExtentsChange && OnExtentsChange(this, B) && !IsBad(B)) {
      ExtentsView = B;
      ExtentsLeft = B.Left();
      ExtentsRight = B.Right();
      ExtentsBottom = B.Bottom();
      ExtentsTop = B.Top();
      ExtentsZMin = B.Z1();
      ExtentsZMax = B.Z2();
      ComputeScale();
      Changed();
      return;
    }
    UseUnitSquare();
    return;
  }
  TFRect B = IsBad(FixedExtents) ? Box : FixedExtents;
  if (OnExtentsChange) {
    // The hook sees a copy; changes it makes do not alter B here.
    TFRect Copy = B;
    OnExtentsChange(this, Copy);
  }
  // The centre is taken in drawing coordinates, before the layout matrix moves the box.
  ExtentsCentre = TFPoint{(B.Left() + B.Right()) / 2, (B.Top() + B.Bottom()) / 2, (B.Z1() + B.Z2()) / 2};
  FitCentre = ExtentsCentre;
  TFMatrix M;
  GetLayoutMatrix(M);
  TransformRect(B, M);
  ExtentsView = B;
  double BX = 0, BY = 0;
  // Kind 0 adds |BorderSize| on every side, kind 1 adds that fraction of the transformed width and
  // height, and any other kind adds nothing. Example: a box 0..100 by 0..50 with BorderSize 0.1
  // and kind 1 gives extents -10..110 by -5..55.
  if (!WithoutBorder) {
    if (BorderKind == 0) {
      BX = BY = std::fabs(BorderSize);
    } else if (BorderKind == 1) {
      BX = BorderSize * (B.Right() - B.Left());
      BY = BorderSize * (B.Top() - B.Bottom());
    }
    // A negative margin, which kind 1 gives with a negative BorderSize, becomes 1.0.
    if (BX < 0) BX = 1.0;
    if (BY < 0) BY = 1.0;
  }
  // The transformed box is checked again: a matrix can turn a usable box into one that is not.
  if (IsBad(B)) {
    UseUnitSquare();
    return;
  }
  ExtentsRight = B.Right() + BX;
  ExtentsLeft = B.Left() - BX;
  ExtentsTop = B.Top() + BY;
  ExtentsBottom = B.Bottom() - BY;
  ExtentsZMax = B.Z2();
  ExtentsZMin = B.Z1();
  ComputeScale();
  Changed();
}

void TqdCADImage::SetFixedExtents(const TFRect& Box) {
  // Stored first because SetExtents reads FixedExtents and uses it whenever it is valid.
  FixedExtents = Box;
  if (IsBad(Box)) {
    // A bad box unfixes the extents and falls back to the current layout's box. Without a layout,
    // one is added if the document has none, the first layout becomes current, and a zero box is
    // handed to SetExtents.
    if (CurrentLayout != nullptr) {
      SetExtents(CurrentLayout->GetBox(), CurrentLayout->GetSpaceFlag() != TqdDXFLayout::PaperSpace);
    } else {
      if (Converter->GetLayoutCount() == 0) Converter->AddLayout(new TqdDXFLayout());
      CurrentLayout = Converter->GetLayout(0);
      SetExtents(TFRect{{0, 0, 0}, {0, 0, 0}}, false);
    }
  } else {
    SetExtents(Box, true);
  }
  Changed();
}

void TqdCADImage::GetLayoutBoxInPlane(int32_t Plane, TFRect& Box) {
  Box = CurrentLayout != nullptr ? CurrentLayout->GetBox() : EmptyBox;
  // Plane 1 puts the box's Z range in place of X; plane 0 keeps the box as it is.
  if (Plane == 1) {
    std::swap(Box.TopLeft.X, Box.TopLeft.Z);
    std::swap(Box.BottomRight.X, Box.BottomRight.Z);
  } else if (Plane == 2) {
    // The corners' Y and Z change places crosswise, so the box stays well
    // formed: the top takes the larger Z, the first Z the smaller Y.
    const double Y1 = Box.TopLeft.Y, Y2 = Box.BottomRight.Y, Z1 = Box.TopLeft.Z, Z2 = Box.BottomRight.Z;
    Box.TopLeft.Y = Z2;
    Box.BottomRight.Y = Z1;
    Box.TopLeft.Z = Y2;
    Box.BottomRight.Z = Y1;
  }
}

// Maps a point given as fractions of the picture to drawing coordinates on the current layout's
// view plane. It returns the origin when there is no usable layout, when the border kind is
// unknown or when a size is zero.
TFPoint TqdCADImage::GetDrawingPoint(double X, double Y) {
  const TFPoint Zero{0, 0, 0};
  if (CurrentLayout == nullptr || IsBad(CurrentLayout->GetBox())) return Zero;
  if (!WithoutBorder) {
    // Undoes the border. With kind 1 and BorderSize 0.1, X 0 becomes -0.1, 0.5 stays 0.5 and 1
    // becomes 1.1. Kind 0 first turns the fixed margin into fractions of the drawing box's size
    // less both margins.
    if (BorderKind == 1) {
      const double C = BorderSize;
      X = (2 * C + 1) * X - C;
      Y = (2 * C + 1) * Y - C;
    } else if (BorderKind == 0) {
      TFRect D;
      GetDrawingBox(D);
      const double W = (D.Right() - D.Left()) - 2 * BorderSize;
      const double H = (D.Top() - D.Bottom()) - 2 * BorderSize;
      if (W == 0 || H == 0) return Zero;
      const double CX = BorderSize / W, CY = BorderSize / H;
      X = (2 * CX + 1) * X - CX;
      Y = (2 * CY + 1) * Y - CY;
    } else {
      return Zero;
    }
  }
  const TFMatrix& L = CurrentLayout->GetLayoutMatrix();
  auto Row = [&L](int I) -> const TFPoint& { return L[I]; };
  int32_t Plane = 0;
  // A row whose Z is ±1 within 1e-6 marks a side view: row 1 selects plane 2, whose result fills X
  // and Z, and row 0 selects plane 1, whose result fills Y and Z.
  if (std::fabs(std::fabs(Row(1).Z) - 1) <= 1e-6)
    Plane = 2;
  else if (std::fabs(std::fabs(Row(0).Z) - 1) <= 1e-6)
    Plane = 1;
  TFMatrix M = L;
  // The matrix is rebuilt so the plane's two axes become its X and Y rows and the third row is
  // cleared.
  if (Plane == 1) {
    M[0] = TFPoint{Row(2).X, Row(2).Y, 0};
    M[1] = TFPoint{Row(1).X, Row(1).Y, 0};
    M[2] = TFPoint{0, 0, 0};
  } else if (Plane == 2) {
    M[0] = TFPoint{Row(0).X, Row(0).Y, 0};
    M[1] = TFPoint{Row(2).X, Row(2).Y, 0};
    M[2] = TFPoint{0, 0, 0};
  }
  TFRect Box;
  GetLayoutBoxInPlane(Plane, Box);
  const double DX = Box.Right() - Box.Left(), DY = Box.Top() - Box.Bottom(), DZ = Box.Z2() - Box.Z1();
  // W and H are the box's projected width and height; CZ and DZ2 add the extra reach that the
  // depth range gives through the third row.
  const double W = std::fabs(DX * M[0].X) + std::fabs(DY * M[1].X);
  const double H = std::fabs(DY * M[1].Y) + std::fabs(DX * M[0].Y);
  if (W == 0 || H == 0) return Zero;
  const double CZ = std::fabs(DZ * M[2].X), DZ2 = std::fabs(DZ * M[2].Y);
  const double OX = Box.Z1() * M[2].X / (W + CZ), OY = Box.Z1() * M[2].Y / (H + DZ2);
  // The sign of the third row's X or Y decides whether the depth share is taken off before the
  // fraction is scaled and shifted by 0.5 about the centre.
  const double XP = M[2].X > 0 ? W * ((X + OX) * (CZ + W) / W - 0.5)
                                 : W * ((X - CZ / (CZ + W) + OX) * (CZ + W) / W - 0.5);
  const double YP = M[2].Y > 0 ? H * ((Y + OY) * (DZ2 + H) / H - 0.5)
                                 : H * ((Y - DZ2 / (DZ2 + H) + OY) * (DZ2 + H) / H - 0.5);
  TFPoint P{XP, YP, 0};
  // P is moved along (0, 0, -1) onto the plane through the origin whose normal is M's image of Z;
  // when the direction runs parallel to that plane (Den zero), P stays unmoved.
  const TFPoint N = TransformFPoint(TFPoint{0, 0, 1}, M);
  const TFPoint Down{0, 0, -1};
  const double Den = N.X * Down.X + N.Y * Down.Y + N.Z * Down.Z;
  const double T = Den != 0 ? (N.X * -P.X + N.Y * -P.Y + N.Z * -P.Z) / Den : 0.0;
  const TFPoint Q{P.X + T * Down.X, P.Y + T * Down.Y, P.Z + T * Down.Z};
  TFMatrix MT = M;
  // The transpose of M undoes its rotation when its rows are orthonormal, bringing the point back
  // to drawing axes.
  for (int I = 0; I < 3; ++I)
    for (int J = 0; J < 3; ++J) {
      Component(MT[I], J) = Component(M[J], I);
    }
  P = TransformFPoint(Q, MT);
  // The layout box's centre is added back, and the two coordinates go to the axes that the plane
  // shows.
  const double CX = (Box.Left() + Box.Right()) / 2, CY = (Box.Bottom() + Box.Top()) / 2;
  if (Plane == 1) return TFPoint{0, P.Y + CY, P.X + CX};
  if (Plane == 2) return TFPoint{P.X + CX, 0, P.Y + CY};
  return TFPoint{P.X + CX, P.Y + CY, 0};
}

void TqdCADImage::SetOwnsSource(bool Value) { Converter->SetOwnsSource(Value); }

// ---------------------------------------------------------------- options

void TqdCADImage::SetBackgroundColor(int32_t Value) {
  // The contrast gray is refreshed on every call, even when the colour is unchanged and no Changed
  // follows.
  ContrastColor = int32_t(ColorToGray(TColor(Value)));
  if (Value == BackgroundColor) return;
  BackgroundColor = Value;
  Changed();
}

void TqdCADImage::SetSheetColor(int32_t Value) {
  // Like the other option setters here, a repeated value returns early without calling Changed.
  if (Value == SheetColor) return;
  SheetColor = Value;
  Changed();
}

void TqdCADImage::SetDefaultColor(int32_t Value) {
  if (Value == DefaultColor) return;
  DefaultColor = Value;
  Changed();
}

void TqdCADImage::SetDrawMode(uint8_t Value) {
  if (Value == DrawMode) return;
  DrawMode = Value;
  Changed();
}

void TqdCADImage::SetShowLineWeight(bool Value) {
  if (Value == ShowLineWeight) return;
  ShowLineWeight = Value;
  Changed();
}

void TqdCADImage::SetStretch(bool Value) {
  if (Value == Stretch) return;
  Stretch = Value;
  Changed();
}

void TqdCADImage::SetNativeArcs(bool Value) {
  if (Value == NativeArcs) return;
  NativeArcs = Value;
  Changed();
}

void TqdCADImage::SetShowImages(bool Value) {
  if (Value == ShowImages) return;
  ShowImages = Value;
  Changed();
}

void TqdCADImage::SetWithoutBorder(bool Value) {
  // Always stores the flag, and recomputes the extents whenever a layout is current, since the
  // border is part of them.
  WithoutBorder = Value;
  if (CurrentLayout != nullptr) ResetExtents();
}

void TqdCADImage::SetShowDimensions(bool Value) {
  if (Value == ShowDimensions) return;
  ShowDimensions = Value;
  // Showing or hiding dimensions or texts changes what the layouts contain, so the layouts are
  // reloaded, not just remeasured.
  if (CurrentLayout != nullptr) RecalcExtents();
}

void TqdCADImage::SetShowTexts(bool Value) {
  if (Value == ShowTexts) return;
  ShowTexts = Value;
  if (CurrentLayout != nullptr) RecalcExtents();
}

void TqdCADImage::SetPaperDefaults() {
  ShowPaperSheet = true;
  ShowPrintableFrame = true;
  SheetInModel = false;
}

void TqdCADImage::SetDrawMatrix(const TFMatrix& M) {
  // The backup keeps the matrix as set, and NotPlainMatrix records whether it has rotation; with
  // FitOnDraw on, neither the hook nor Changed is called.
  DrawState.DrawMatrix = M;
  DrawState.DrawMatrixBackup = M;
  DrawState.NotPlainMatrix = MatrixHasRotation(M, false) ? 1 : 0;
  if (!FitOnDraw) {
    DrawMatrixChanged();
    Changed();
  }
}

void TqdCADImage::DrawMatrixChanged() {
  if (OnDrawMatrixChange) OnDrawMatrixChange(this);
}

bool TqdCADImage::IsMetric() {
  // A Measurement below zero means not yet known: the low byte of the document's MEASUREMENT is
  // read once and cached.
  if (Measurement < 0 && Converter != nullptr) Measurement = Converter->GetHeadVars()->MEASUREMENT & 0xFF;
  return Measurement != 0;
}

// Masking to seven bits keeps a set value nonnegative, so IsMetric uses it instead of rereading
// the document.
void TqdCADImage::SetMeasurement(int32_t Value) { Measurement = Value & 0x7F; }

int32_t TqdCADImage::GetMeasurementUnits() {
  const int32_t M = Converter != nullptr ? Converter->GetHeadVars()->MEASUREMENT : -1;
  // Maps MEASUREMENT 0 to 1 and 1 to 2; any other value, or no document, gives 0.
  return M == 0 ? 1 : M == 1 ? 2 : 0;
}

void TqdCADImage::StopLoading() { Converter->StopLoading(); }

// ---------------------------------------------------------------- update bracket and progress

void TqdCADImage::BeginUpdate() {
  // Only the outermost BeginUpdate fires the hook.
  if (UpdateCount++ == 0 && OnBeginUpdate) OnBeginUpdate(this);
}

void TqdCADImage::EndUpdate() {
  // Extra EndUpdate calls cannot push the count below zero, and each call that finds the count at
  // zero resets the extents and fires the end hook.
  if (UpdateCount > 0) --UpdateCount;
  if (UpdateCount != 0) return;
  ResetExtents();
  if (OnEndUpdate) OnEndUpdate(this);
}

void TqdCADImage::DoProgress(TProgressStage Stage, int32_t Done, int32_t Total) {
  // A zero Total reports 0%, and the result is clamped to 0..100 before it is narrowed to a byte.
  const int32_t Percent = Total != 0 ? MulDiv(Done, 100, Total) : 0;
  Progress(Stage, uint8_t(std::clamp(Percent, 0, 100)), false, TRect{}, std::string());
}

void TqdCADImage::Progress(TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                           const std::string& Message) {
  if (!ProgressEnabled) return;
  // Steady-clock milliseconds divided by 256 give the bucket number; any stage other than Running
  // always passes and starts a new bucket.
  const int64_t Tick = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count() /
                       256;
  // Running reports come at most once per 256 ms bucket.
  if (Stage == TProgressStage::Running && Tick == LastProgressTick) return;
  LastProgressTick = Tick;
  // The optional hook runs before each report that passes the bucket check.
  if (ProcessMessagesHook) ProcessMessagesHook();
  TGraphic::Progress(Stage, PercentDone, RedrawNow, R, Message);
}

}  // namespace qd
