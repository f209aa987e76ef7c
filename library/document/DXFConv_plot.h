#pragma once
// Plot settings: the paper, margins, plot scale, rotation and plot window of
// a layout (the PLOTSETTINGS object), and the rectangles in drawing units
// that the drawing image derives from them when it draws a layout on its
// paper.

#include <cstdint>
#include <string>

#include "document/DXFConv_entity.h"

namespace qd {

// The plot-settings record.  The DXF group code of each field is given in
// brackets.  The margins are kept in the order left, top, right, bottom,
// which is not the order of their group codes.
struct TqdPlotSettingsData {
  std::string PageSetupName;   // (1)
  std::string PlotConfigName;  // (2)
  uint16_t PlotLayoutFlags;    // (70)
  uint8_t PaperUnits;          // (72) 0 inches, 1 millimetres, 2 pixels
  uint8_t StdScaleType;        // (75)
  double ScaleNumerator;       // (142) paper units
  double ScaleDenominator;     // (143) drawing units
  std::string PaperSizeName;   // (4)
  std::string PlotViewName;    // (6)
  double MarginLeft;           // (40) millimetres
  double MarginTop;            // (43)
  double MarginRight;          // (42)
  double MarginBottom;         // (41)
  double PaperWidth;           // (44)
  double PaperHeight;          // (45)
  TF2DPoint PlotOrigin;        // (46, 47)
  TF2DPoint WindowMin;         // (48, 49)
  TF2DPoint WindowMax;         // (140, 141)
  uint8_t PlotRotation;        // (73) quarter turns, 0-3
  uint8_t PlotType;            // (74) 4: window
  std::string StyleSheet;      // (7) current plot style table
  int32_t ShadePlotMode;       // (76)
  int32_t ShadePlotResLevel;   // (77)
  int32_t ShadePlotCustomDPI;  // (78)
  double StdScaleFactor;       // (147)
  TF2DPoint PaperImageOrigin;  // (148, 149)
};

// PlotType value of a window plot.
inline constexpr uint8_t PlotTypeWindow = 4;

// The record of a new plot-settings object.
inline const TqdPlotSettingsData DefaultPlotSettings = {
    "", "none_device", 688, 1, 16, 1.0, 1.0, "", "", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
    {0, 0}, {0, 0}, {0, 0}, 0, 5, "", 0, 0, 100, 1.0, {0, 0}};

// The record that plot settings set from nothing take: A4 portrait, turned
// a quarter.
inline const TqdPlotSettingsData A4PlotSettings = {
    "", "none_device", 16, 1, 0, 1.0, 1.0, "ISO_A4_(297.00_x_210.00_MM)", "", 20.0, 7.5, 20.0, 7.5, 210.0, 297.0,
    {0, 0}, {0, 0}, {0, 0}, 1, 5, "", 0, 0, 100, 1.0, {0, 0}};

class TqdDXFPlotSettings : public TqdDXFObjectEntity {
  QD_CLASS(TqdDXFPlotSettings)
  // The record is DefaultPlotSettings.
  TqdDXFPlotSettings();

  // The page setup name.
  std::string GetName() const override { return Data.PageSetupName; }
  // The page setup name; the base text when it is empty.
  std::string GetDescription() const override;
  // Inherited, then the whole record of other plot settings.
  void AssignEntity(const TqdDXFEntity* Source) override;

  // The record itself: readers and writers use it in place.
  TqdPlotSettingsData* GetData() noexcept { return &Data; }
  const TqdPlotSettingsData* GetData() const noexcept { return &Data; }
  // Copies the record; nullptr copies A4PlotSettings.
  void SetData(const TqdPlotSettingsData* AData);

  // Drawing units per paper millimetre: ScaleDenominator over
  // ScaleNumerator (taken in millimetres); 1.0 when the numerator is 0.
  double GetPlotScale() const;
  // The margins seen on the turned paper (rotation R gives the stored
  // margins from index R on, taken modulo 4), in drawing units.
  TF2DRect GetMargins() const;
  // The plot origin in drawing units, negated; X and Y exchanged for a
  // quarter or three-quarter turn.
  TF2DPoint GetOriginOffset() const;
  // The negated paper image origin (taken in inches when the paper units
  // are inches) plus GetOriginOffset.
  TF2DPoint GetImageOrigin() const;
  // The paper inside its margins, from the image origin.
  TFRect GetPaperArea() const;
  // The whole paper, placed so that the paper area sits inside its margins.
  TFRect GetPrintableArea() const;
  // The plot window (WindowMin, WindowMax) at Z = 0.
  TFRect GetPlotWindow() const;
  // The paper area; for a window plot its intersection with the plot
  // window, both normalised to X1 <= X2 and Y1 >= Y2.
  TFRect GetPlotArea() const;

private:
  TqdPlotSettingsData Data;
};

}  // namespace qd
