#include "drawing/support/DrawingTestSupport.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "document/support/DocumentTestSupport.h"
#include "platform/Dib.h"
#include "platform/Png.h"

namespace qd::test {

std::unique_ptr<TqdCADImage> NewImage() {
  auto Image = std::make_unique<TqdCADImage>();
  Image->GetConverter()->CreateDefaultTables();
  Image->GetConverter()->EnsureDefaults();
  return Image;
}

TqdDXFLine* AddLine(TqdCADImage& Image, double X1, double Y1, double X2, double Y2) {
  auto L = std::make_unique<TqdDXFLine>();
  L->SetPoint(TFPoint{X1, Y1, 0});
  L->SetPoint1(TFPoint{X2, Y2, 0});
  return AddToModel(Image, std::move(L));
}

TEventRecorder::TEventRecorder(TqdCADImage& AImage) : Image(AImage) {
  TqdDrawEvents& E = Image.Events;
  auto Add = [this](const char* Name) -> TRecordedEvent& {
    Events.push_back(TRecordedEvent{Name, {}, {}, {}, {}, 0.0});
    return Events.back();
  };
  E.OnPixel = [Add](const TPoint& P, int32_t Color) {
    TRecordedEvent& R = Add("Pixel");
    R.Points = {P};
    R.Values = {Color};
  };
  auto Points = [Add](const char* Name) {
    return [Add, Name](const TPoint* P, int32_t Count) { Add(Name).Points.assign(P, P + Count); };
  };
  E.OnPolyline = Points("Polyline");
  E.OnPolygon = Points("Polygon");
  auto Poly = [Add](const char* Name) {
    return [Add, Name](const TPoint* P, const int32_t* Counts, int32_t Count) {
      TRecordedEvent& R = Add(Name);
      R.Counts.assign(Counts, Counts + Count);
      int64_t Total = 0;
      for (int32_t I = 0; I < Count; ++I) Total += Counts[I];
      R.Points.assign(P, P + Total);
    };
  };
  E.OnPolyPolyline = Poly("PolyPolyline");
  E.OnPolyPolygon = Poly("PolyPolygon");
  E.OnText = [Add](uint8_t Kind, int32_t X, int32_t Y, int32_t Options, const TRect*, const char*, const char16_t*,
                   int32_t Count, const int32_t*) { Add("Text").Values = {Kind, X, Y, Options, Count}; };
  E.OnArc = [Add](int32_t L, int32_t T, int32_t R, int32_t B, int32_t XS, int32_t YS, int32_t XE, int32_t YE) {
    Add("Arc").Values = {L, T, R, B, XS, YS, XE, YE};
  };
  auto Rects = [Add](const char* Name) {
    return [Add, Name](const TRect* R, int32_t Count) { Add(Name).Rects.assign(R, R + Count); };
  };
  E.OnFillRects = Rects("FillRects");
  E.OnClipRects = Rects("ClipRects");
  E.OnCloseFigure = [Add] { Add("CloseFigure"); };
  E.OnDrawImage = [Add](const TRect& R, const TGraphic*) { Add("DrawImage").Rects = {R}; };
  E.OnDrawImageCorners = [Add](const TPoint& O, const TPoint& U, const TGraphic*, const TPoint& V, const TPoint& F) {
    Add("DrawImageCorners").Points = {O, U, V, F};
  };
  E.OnSaveState = [Add] { Add("SaveState"); };
  E.OnRestoreState = [Add] { Add("RestoreState"); };
  E.OnNextEntity = [Add] { Add("NextEntity"); };
  E.OnSetColor = [Add](int32_t Color, uint8_t Kind) { Add("SetColor").Values = {Color, Kind}; };
  E.OnSetFont = [Add](const TFont&) { Add("SetFont"); };
  E.OnSetStyle = [Add](int32_t Style, uint8_t Kind) { Add("SetStyle").Values = {Style, Kind}; };
  E.OnSetPenWidth = [Add](double W) { Add("SetPenWidth").Width = W; };
  E.OnAuxEvent1 = [Add] { Add("AuxEvent1"); };
  E.OnAuxEvent2 = [Add] { Add("AuxEvent2"); };
}

TEventRecorder::~TEventRecorder() { Image.Events = TqdDrawEvents{}; }

void TEventRecorder::Unbind(std::string_view Name) {
  TqdDrawEvents& E = Image.Events;
  if (Name == "Pixel") E.OnPixel = nullptr;
  else if (Name == "Polyline") E.OnPolyline = nullptr;
  else if (Name == "Polygon") E.OnPolygon = nullptr;
  else if (Name == "PolyPolyline") E.OnPolyPolyline = nullptr;
  else if (Name == "PolyPolygon") E.OnPolyPolygon = nullptr;
  else if (Name == "Text") E.OnText = nullptr;
  else if (Name == "Arc") E.OnArc = nullptr;
  else if (Name == "FillRects") E.OnFillRects = nullptr;
  else if (Name == "ClipRects") E.OnClipRects = nullptr;
  else if (Name == "DrawImage") E.OnDrawImage = nullptr;
  else if (Name == "DrawImageCorners") E.OnDrawImageCorners = nullptr;
  else if (Name == "SaveState") E.OnSaveState = nullptr;
  else if (Name == "RestoreState") E.OnRestoreState = nullptr;
  else if (Name == "NextEntity") E.OnNextEntity = nullptr;
  else if (Name == "SetColor") E.OnSetColor = nullptr;
  else if (Name == "SetFont") E.OnSetFont = nullptr;
  else if (Name == "SetStyle") E.OnSetStyle = nullptr;
  else if (Name == "SetPenWidth") E.OnSetPenWidth = nullptr;
  else ADD_FAILURE() << "no event named " << Name;
}

int32_t TEventRecorder::Count(std::string_view Name) const {
  int32_t N = 0;
  for (const TRecordedEvent& E : Events) N += E.Name == Name ? 1 : 0;
  return N;
}

std::vector<const TRecordedEvent*> TEventRecorder::Named(std::string_view Name) const {
  std::vector<const TRecordedEvent*> Result;
  for (const TRecordedEvent& E : Events)
    if (E.Name == Name) Result.push_back(&E);
  return Result;
}

std::vector<const TRecordedEvent*> TEventRecorder::Geometry() const {
  std::vector<const TRecordedEvent*> Result;
  for (const TRecordedEvent& E : Events)
    if (E.Name == "Pixel" || E.Name == "Polyline" || E.Name == "Polygon" || E.Name == "PolyPolyline" ||
        E.Name == "PolyPolygon" || E.Name == "Arc" || E.Name == "FillRects")
      Result.push_back(&E);
  return Result;
}

TSurface Render(TqdCADImage& Image, int32_t Width, int32_t Height) {
  TSurface S(Width, Height);
  TDeviceContext DC(&S);
  Image.Draw(DC, TRect{0, 0, Width, Height});
  return S;
}

uint32_t Rgb(const TSurface& S, int32_t X, int32_t Y) { return S.GetPixel(X, Y) & 0xFFFFFFu; }

int64_t CountInk(const TSurface& S) {
  int64_t N = 0;
  for (int32_t Y = 0; Y < S.GetHeight(); ++Y)
    for (int32_t X = 0; X < S.GetWidth(); ++X) N += Rgb(S, X, Y) != 0xFFFFFFu ? 1 : 0;
  return N;
}

std::string SavePng(const TSurface& S, const std::string& Name) {
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "pictures";
  std::filesystem::create_directories(Dir);
  const std::filesystem::path Path = Dir / (Name + ".png");
  const std::vector<uint8_t> Bytes = EncodePng(TDib::FromSurface(S, 24));
  std::ofstream Out(Path, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  return Path.string();
}

}  // namespace qd::test
