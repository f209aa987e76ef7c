// Plot settings: the default and A4 records, the plot scale, the margins
// on turned paper, and the paper, printable, window and plot areas.

#include <gtest/gtest.h>

#include <string>

#include "document/DXFConv.h"

namespace qd {
namespace {

// Compares the box corner by corner with EXPECT_DOUBLE_EQ and labels every failure with What; both
// Z values must be exactly zero, so the plot areas are expected to lie in the Z = 0 plane.
void ExpectBox(const TFRect& B, double X1, double Y1, double X2, double Y2, const std::string& What) {
  EXPECT_DOUBLE_EQ(B.TopLeft.X, X1) << What;
  EXPECT_DOUBLE_EQ(B.TopLeft.Y, Y1) << What;
  EXPECT_DOUBLE_EQ(B.BottomRight.X, X2) << What;
  EXPECT_DOUBLE_EQ(B.BottomRight.Y, Y2) << What;
  EXPECT_EQ(B.TopLeft.Z, 0.0) << What;
  EXPECT_EQ(B.BottomRight.Z, 0.0) << What;
}

// D is fetched once, before SetData, and the later checks read through the same pointer, so they
// rely on SetData(nullptr) overwriting the held record in place with the A4 values.
TEST(PlotSettings, NewSettingsHoldTheDefaultRecordAndSetDataOfNothingGivesA4) {
  TqdDXFPlotSettings P;
  const TqdPlotSettingsData* D = P.GetData();
  EXPECT_EQ(D->PlotConfigName, "none_device");
  EXPECT_EQ(D->PlotLayoutFlags, 688);
  EXPECT_EQ(D->PaperUnits, 1);
  EXPECT_EQ(D->StdScaleType, 16);
  EXPECT_EQ(D->PaperSizeName, "");
  // The product is zero when either paper side is zero, so this check accepts a default record
  // with at least one side unset.
  EXPECT_EQ(D->PaperWidth * D->PaperHeight, 0.0);
  EXPECT_EQ(D->PlotRotation, 0);
  EXPECT_EQ(D->PlotType, 5);
  EXPECT_EQ(D->ShadePlotCustomDPI, 100);
  EXPECT_EQ(P.GetDescription(), "PLOTSETTINGS");  // the base text without page setup name

  P.SetData(nullptr);
  EXPECT_EQ(D->PaperSizeName, "ISO_A4_(297.00_x_210.00_MM)");
  EXPECT_EQ(D->PlotLayoutFlags, 16);
  EXPECT_EQ(D->StdScaleType, 0);
  EXPECT_EQ(D->PaperWidth, 210.0);
  EXPECT_EQ(D->PaperHeight, 297.0);
  EXPECT_EQ(D->MarginLeft, 20.0);
  EXPECT_EQ(D->MarginTop, 7.5);
  EXPECT_EQ(D->MarginRight, 20.0);
  EXPECT_EQ(D->MarginBottom, 7.5);
  EXPECT_EQ(D->PlotRotation, 1);

  TqdPlotSettingsData Named = DefaultPlotSettings;
  Named.PageSetupName = "Setup A";
  P.SetData(&Named);
  EXPECT_EQ(P.GetName(), "Setup A");
  EXPECT_EQ(P.GetDescription(), "Setup A");
  TqdDXFPlotSettings Copy;
  Copy.AssignEntity(&P);
  EXPECT_EQ(Copy.GetData()->PageSetupName, "Setup A");
  // A width of 0 rather than the 210 loaded before shows that SetData(&Named) replaced the A4
  // record, and that the copy carries Named's record.
  EXPECT_EQ(Copy.GetData()->PaperWidth, 0.0);
}

TEST(PlotSettings, PlotScale) {
  struct Case {
    uint8_t Units;
    double Numerator, Denominator, Scale;
  };
  // Each expected scale is Denominator / Numerator, divided by 25.4 when Units is 0: the first row
  // gives 254 / 1 / 25.4 = 10 and the third 1 / 2 = 0.5. A zero numerator yields 1 in either unit.
  const Case Cases[] = {
      {0, 1.0, 254.0, 10.0},  // inches: 254 / 25.4
      {1, 1.0, 254.0, 254.0},
      {1, 2.0, 1.0, 0.5},
      {1, 0.0, 7.0, 1.0},  // no numerator
      {0, 0.0, 7.0, 1.0},
      {2, 4.0, 2.0, 0.5},  // pixels are taken as they are
  };
  for (const Case& C : Cases) {
    TqdDXFPlotSettings P;
    P.GetData()->PaperUnits = C.Units;
    P.GetData()->ScaleNumerator = C.Numerator;
    P.GetData()->ScaleDenominator = C.Denominator;
    // Units is cast to int because a uint8_t would be streamed as a character.
    EXPECT_DOUBLE_EQ(P.GetPlotScale(), C.Scale) << int(C.Units) << " " << C.Numerator << " " << C.Denominator;
  }
}

TEST(PlotSettings, MarginsFollowTheRotation) {
  // Stored left 1, top 2, right 3, bottom 4; plot scale 2.
  struct Case {
    uint8_t Rotation;
    double Left, Top, Right, Bottom;
  };
  // Each quarter turn moves every stored margin one side round. At rotation 1 the left margin is
  // the stored top (2), the top is the stored right (3), the right is the stored bottom (4) and
  // the bottom is the stored left (1). Rotation 5 gives the same result as rotation 1.
  const Case Cases[] = {
      {0, 1, 2, 3, 4}, {1, 2, 3, 4, 1}, {2, 3, 4, 1, 2}, {3, 4, 1, 2, 3}, {5, 2, 3, 4, 1},  // taken modulo 4
  };
  for (const Case& C : Cases) {
    TqdDXFPlotSettings P;
    TqdPlotSettingsData* D = P.GetData();
    D->MarginLeft = 1;
    D->MarginTop = 2;
    D->MarginRight = 3;
    D->MarginBottom = 4;
    // A denominator of 2 makes the plot scale 2, which the checks below fold in by doubling each
    // expected margin.
    D->ScaleDenominator = 2;
    D->PlotRotation = C.Rotation;
    const TF2DRect M = P.GetMargins();
    EXPECT_EQ(M.Left, 2 * C.Left) << int(C.Rotation);
    EXPECT_EQ(M.Top, 2 * C.Top) << int(C.Rotation);
    EXPECT_EQ(M.Right, 2 * C.Right) << int(C.Rotation);
    EXPECT_EQ(M.Bottom, 2 * C.Bottom) << int(C.Rotation);
  }
}

TEST(PlotSettings, A4PaperAndPrintableAreas) {
  TqdDXFPlotSettings P;
  P.SetData(nullptr);
  // The A4 record has plot rotation 1, so its stored left 20, top 7.5, right 20 and bottom 7.5
  // come out turned as 7.5, 20, 7.5 and 20.
  const TF2DRect M = P.GetMargins();
  EXPECT_EQ(M.Left, 7.5);
  EXPECT_EQ(M.Top, 20.0);
  EXPECT_EQ(M.Right, 7.5);
  EXPECT_EQ(M.Bottom, 20.0);
  // On the turned sheet the paper is 297 wide and 210 high. The paper area removes both side
  // margins (2 x 7.5 = 15) and the top and bottom margins (2 x 20 = 40). The printable area is the
  // whole sheet moved back by the left and top margins.
  ExpectBox(P.GetPaperArea(), 0, 0, 297 - 15, 210 - 40, "A4 paper area");
  ExpectBox(P.GetPrintableArea(), -7.5, -20, 297 - 7.5, 210 - 20, "A4 printable area");
  ExpectBox(P.GetPlotArea(), 0, 0, 297 - 15, 210 - 40, "A4 plot area");

  // The image origin moves both areas; a scale of 2 doubles every length.
  P.GetData()->PaperImageOrigin = TF2DPoint{10, 5};
  P.GetData()->PlotOrigin = TF2DPoint{1, 3};  // exchanged on the turned paper, times -scale
  P.GetData()->ScaleDenominator = 2;
  const TF2DPoint Offset = P.GetOriginOffset();
  EXPECT_EQ(Offset.X, -6.0);
  EXPECT_EQ(Offset.Y, -2.0);
  // The image origin adds the negated paper image origin to that offset: -6 - 10 = -16 and -2 - 5
  // = -7. The paper image origin is not multiplied by the scale here.
  const TF2DPoint O = P.GetImageOrigin();
  EXPECT_EQ(O.X, -16.0);
  EXPECT_EQ(O.Y, -7.0);
  // Both areas now start from the image origin and use doubled lengths. The paper area is 2 x (297
  // - 15) by 2 x (210 - 40). The printable area starts a doubled margin (15, 40) before it and
  // spans the full 2 x 297 by 2 x 210.
  ExpectBox(P.GetPaperArea(), -16, -7, -16 + 2 * 297 - 30, -7 + 2 * 210 - 80, "scaled paper area");
  ExpectBox(P.GetPrintableArea(), -16 - 15, -7 - 40, -16 - 15 + 2 * 297, -7 - 40 + 2 * 210, "scaled printable");

  // Paper units in inches: the image origin is divided by 25.4.
  TqdDXFPlotSettings Inches;
  // The result shows the plot origin offset adds nothing on this fresh record, so only the
  // conversion is seen: 25.4 / 25.4 = 1 and 50.8 / 25.4 = 2, both negated.
  Inches.GetData()->PaperUnits = 0;
  Inches.GetData()->PaperImageOrigin = TF2DPoint{25.4, 50.8};
  const TF2DPoint I = Inches.GetImageOrigin();
  EXPECT_DOUBLE_EQ(I.X, -1.0);
  EXPECT_DOUBLE_EQ(I.Y, -2.0);
}

TEST(PlotSettings, AWindowPlotIsClippedToThePlotWindow) {
  TqdDXFPlotSettings P;
  TqdPlotSettingsData* D = P.GetData();
  D->PaperWidth = 100;
  D->PaperHeight = 50;
  D->WindowMin = TF2DPoint{80, 10};
  D->WindowMax = TF2DPoint{20, 70};  // given in any corner order
  // GetPlotWindow hands back the corners exactly as stored, without ordering them.
  ExpectBox(P.GetPlotWindow(), 80, 10, 20, 70, "window");
  ExpectBox(P.GetPlotArea(), 0, 0, 100, 50, "not a window plot");
  D->PlotType = PlotTypeWindow;
  // As a window plot, the area is the window ordered and cut to the 100 x 50 paper. X runs from 20
  // to 80, and Y from 10 to 70 is cut to 10 to 50, with the larger Y (50) as the top corner.
  ExpectBox(P.GetPlotArea(), 20, 50, 80, 10, "window plot");
}

TEST(PlotSettings, ALayoutOwnsItsSettingsAndCopiesThem) {
  TqdDXFLayout L;
  // A new layout already holds a settings object with the default record, and for that record
  // HasPaperSize is false.
  ASSERT_NE(L.GetPlotSettings(), nullptr);
  EXPECT_FALSE(L.HasPaperSize());
  EXPECT_EQ(L.GetPlotSettings()->GetData()->PlotLayoutFlags, DefaultPlotSettings.PlotLayoutFlags);
  // Loading A4 through the layout's own settings is what turns HasPaperSize true, so that answer
  // follows the record held in the settings.
  L.GetPlotSettings()->SetData(nullptr);
  EXPECT_TRUE(L.HasPaperSize());
  L.SetName("Sheet");

  TqdDXFLayout Copy;
  Copy.AssignEntity(&L);
  EXPECT_EQ(Copy.GetName(), "Sheet");
  // AssignEntity gives the copy a settings object of its own, filled from L's record, rather than
  // sharing L's pointer.
  EXPECT_NE(Copy.GetPlotSettings(), L.GetPlotSettings());
  EXPECT_EQ(Copy.GetPlotSettings()->GetData()->PaperSizeName, A4PlotSettings.PaperSizeName);
  EXPECT_TRUE(Copy.HasPaperSize());
}

}  // namespace
}  // namespace qd
