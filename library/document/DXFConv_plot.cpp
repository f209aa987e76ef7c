// Plot settings and the rectangles derived from them.

#include "document/DXFConv_plot.h"

#include <algorithm>
#include <utility>

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdDXFPlotSettings, TqdDXFObjectEntity)

TqdDXFPlotSettings::TqdDXFPlotSettings() : Data(DefaultPlotSettings) {}

std::string TqdDXFPlotSettings::GetDescription() const {
  return Data.PageSetupName.empty() ? TqdDXFObjectEntity::GetDescription() : Data.PageSetupName;
}

void TqdDXFPlotSettings::AssignEntity(const TqdDXFEntity* Source) {
  TqdDXFObjectEntity::AssignEntity(Source);
  // The record is copied only from other plot settings; any other source leaves this object's
  // record as it was.
  if (Source != nullptr && Source->Is<TqdDXFPlotSettings>()) Data = static_cast<const TqdDXFPlotSettings*>(Source)->Data;
}

void TqdDXFPlotSettings::SetData(const TqdPlotSettingsData* AData) {
  // A null record falls back to A4PlotSettings, not to the DefaultPlotSettings that the
  // constructor uses.
  Data = AData != nullptr ? *AData : A4PlotSettings;
}

namespace {

constexpr double MillimetresPerInch = 25.4;

// Quarter or three-quarter turn: the paper's sides are exchanged.
bool IsTurnedSideways(uint8_t Rotation) noexcept { return (Rotation & 1) != 0; }

}  // namespace

double TqdDXFPlotSettings::GetPlotScale() const {
  double N = Data.ScaleNumerator;
  // PaperUnits 0 means inches, so the numerator is turned into millimetres. Example: 1 inch to 48
  // units gives 48 / 25.4 ≈ 1.89 units per millimetre.
  if (Data.PaperUnits == 0) N *= MillimetresPerInch;
  return N != 0.0 ? Data.ScaleDenominator / N : 1.0;
}

TF2DRect TqdDXFPlotSettings::GetMargins() const {
  const double M[4] = {Data.MarginLeft, Data.MarginTop, Data.MarginRight, Data.MarginBottom};
  const unsigned R = Data.PlotRotation;
  const double S = GetPlotScale();
  // Example for R = 1: left takes the stored top margin, top the right, right the bottom, and
  // bottom the left, each scaled by S.
  return TF2DRect{M[R % 4] * S, M[(R + 1) % 4] * S, M[(R + 2) % 4] * S, M[(R + 3) % 4] * S};
}

TF2DPoint TqdDXFPlotSettings::GetOriginOffset() const {
  const double S = -GetPlotScale();
  TF2DPoint P{Data.PlotOrigin.X * S, Data.PlotOrigin.Y * S};
  // The origin is scaled before the swap, so a sideways turn exchanges the scaled values.
  if (IsTurnedSideways(Data.PlotRotation)) std::swap(P.X, P.Y);
  return P;
}

TF2DPoint TqdDXFPlotSettings::GetImageOrigin() const {
  TF2DPoint P{-Data.PaperImageOrigin.X, -Data.PaperImageOrigin.Y};
  if (Data.PaperUnits == 0) {
    P.X /= MillimetresPerInch;
    P.Y /= MillimetresPerInch;
  }
  const TF2DPoint O = GetOriginOffset();
  return TF2DPoint{P.X + O.X, P.Y + O.Y};
}

namespace {

// The paper's width and height in drawing units as it lies after turning.
std::pair<double, double> TurnedPaper(const TqdPlotSettingsData& D, double Scale) {
  double W = D.PaperWidth * Scale;
  double H = D.PaperHeight * Scale;
  if (IsTurnedSideways(D.PlotRotation)) std::swap(W, H);
  return {W, H};
}

TFRect CornerBox(double X1, double Y1, double X2, double Y2) {
  return TFRect{TFPoint{X1, Y1, 0.0}, TFPoint{X2, Y2, 0.0}};
}

// X1 <= X2 and Y1 >= Y2, Z 0.
TFRect Normalised(const TFRect& B) {
  return CornerBox(std::min(B.TopLeft.X, B.BottomRight.X), std::max(B.TopLeft.Y, B.BottomRight.Y),
                   std::max(B.TopLeft.X, B.BottomRight.X), std::min(B.TopLeft.Y, B.BottomRight.Y));
}

}  // namespace

TFRect TqdDXFPlotSettings::GetPaperArea() const {
  auto [W, H] = TurnedPaper(Data, GetPlotScale());
  const TF2DRect M = GetMargins();
  W -= M.Left + M.Right;
  H -= M.Top + M.Bottom;
  const TF2DPoint O = GetImageOrigin();
  // Both margins are taken off the turned paper's width and height, but the corner stays at the
  // image origin. The printable area is the one shifted by the margins.
  return CornerBox(O.X, O.Y, O.X + W, O.Y + H);
}

TFRect TqdDXFPlotSettings::GetPrintableArea() const {
  const auto [W, H] = TurnedPaper(Data, GetPlotScale());
  const TF2DRect M = GetMargins();
  TF2DPoint O = GetImageOrigin();
  O.X -= M.Left;
  // Moving the corner back by the left and bottom margins makes the full paper enclose the paper
  // area, which starts at the image origin.
  O.Y -= M.Bottom;
  return CornerBox(O.X, O.Y, O.X + W, O.Y + H);
}

TFRect TqdDXFPlotSettings::GetPlotWindow() const {
  return CornerBox(Data.WindowMin.X, Data.WindowMin.Y, Data.WindowMax.X, Data.WindowMax.Y);
}

TFRect TqdDXFPlotSettings::GetPlotArea() const {
  const TFRect Paper = GetPaperArea();
  // Other plot types get the paper area as built, without normalising.
  if (Data.PlotType != PlotTypeWindow) return Paper;
  const TFRect A = Normalised(Paper);
  const TFRect B = Normalised(GetPlotWindow());
  // The intersection takes the larger left, the smaller top, the smaller right and the larger
  // bottom of the two normalised boxes.
  return CornerBox(std::max(A.TopLeft.X, B.TopLeft.X), std::min(A.TopLeft.Y, B.TopLeft.Y),
                   std::min(A.BottomRight.X, B.BottomRight.X), std::max(A.BottomRight.Y, B.BottomRight.Y));
}

}  // namespace qd
