// The OBJECTS section of the DXF writer: the named-object dictionary and the
// objects hanging from it, and the walk before CLASSES that decides which of
// them a save needs.

#include <algorithm>
#include <cmath>

#include "document/DXFConv.h"
#include "drawing/CADImage.h"
#include "export/CADtoDXF.h"
#include "foundation/qdFunction_angles.h"
#include "foundation/qdFunction_colors.h"
#include "foundation/qdFunction_strings.h"
#include "graphics/qdFunction_pictures.h"
#include "platform/Graphics.h"
#include "platform/Metafile.h"

namespace qd {

namespace {

// Writes the OBJECTS section of a DXF save: a root dictionary whose entries point to the group,
// material, wipeout, multiline style, table style, layout, raster, variable, plot settings and
// image dictionaries, each followed by its objects. ScanEntity and ScanContents first walk the
// model layout, the paper layout and every block. They fill SaveImageDefs and SaveImageDefSet,
// build images for fills in FillImages, and set NeedOleFrameVar. WriteObjectsSection reads that
// state, so the walk must run before it. Handles for the root entries are reserved before any
// child object is written, and each child names its owner with group 330.
const TqdDXFSection* ObjectsSectionOf(TqdDXFConverter* Doc) {
  // Looked up, never made: a save does not add sections to the document.
  TqdDXFSection* Sections = Doc != nullptr ? Doc->GetSections() : nullptr;
  return Sections != nullptr ? dynamic_cast<const TqdDXFSection*>(Sections->FindEntByName("OBJECTS")) : nullptr;
}

// Finds the DICTIONARY entry inside the document's OBJECTS section, or returns nullptr when the
// section or the dictionary is absent.
const TqdDXFEntity* NamedObjectDictionary(TqdDXFConverter* Doc) {
  const TqdDXFSection* Objects = ObjectsSectionOf(Doc);
  return Objects != nullptr ? Objects->FindEntByName("DICTIONARY") : nullptr;
}

// A picture the OLE conversion cuts into tiles, and so sets the OLEFRAME
// variable for: a graphic with pixels that is not a small metafile.
bool PictureBecomesTiles(const TqdDXFImageEnt* Image) {
  const TPicture* Picture = Image->GetPicture();
  const TGraphic* G = Picture != nullptr ? Picture->GetGraphic() : nullptr;
  if (G == nullptr || G->GetWidth() <= 0 || G->GetHeight() <= 0) return false;
  const auto* Emf = dynamic_cast<const TMetafile*>(G);
  // Any graphic that is not a metafile tiles; a metafile tiles only when IsMetafileSmall rejects
  // it.
  return Emf == nullptr || !IsMetafileSmall(*Emf);
}

}  // namespace

// ---------------------------------------------------------------- image rules

TqdDXFImageDef* TqdCADtoDXF::GetImageDefOf(const TqdDXFEntity* Entity) {
  // Returns nullptr for anything that is not an image, and prefers the export definition over the
  // image's own one.
  const auto* Image = dynamic_cast<const TqdDXFImageEnt*>(Entity);
  if (Image == nullptr) return nullptr;
  return Image->GetExportImageDef() != nullptr ? Image->GetExportImageDef() : Image->GetImageDef();
}

int32_t TqdCADtoDXF::GetImageOrientationOf(const TqdDXFImageEnt* Image) {
  // Returns 0 when the image has a definition and 1 when it has none; ScanEntity sends orientation
  // 1 down the OLE path instead of collecting a definition.
  return GetImageDefOf(Image) != nullptr ? 0 : 1;
}

bool TqdCADtoDXF::NeedsClosingPoint(const TqdCADWipeout* Wipeout) {
  const std::vector<TF2DPoint>& P = Wipeout->GetClipPoints();
  // A rectangle clip never gets a closing point, and neither does a boundary of zero or one point.
  if (Wipeout->GetClipBoundaryType() == TqdCADWipeout::ClipRectangle || P.size() <= 1) return false;
  // Open when the last point differs from the first by more than 1e-9 in X or Y. For example, the
  // points (0,0), (1,0), (1,1) end away from (0,0), so a copy of the first point is added.
  return std::fabs(P.back().X - P.front().X) > 1e-9 || std::fabs(P.back().Y - P.front().Y) > 1e-9;
}

int32_t TqdCADtoDXF::GetWipeoutClipCount(const TqdCADWipeout* Wipeout) {
  // For the three open points above, this gives 3 + 1 = 4.
  return Wipeout->GetClipPointCount() + (NeedsClosingPoint(Wipeout) ? 1 : 0);
}

// ---------------------------------------------------------------- the walk before CLASSES

void TqdCADtoDXF::ScanEntity(TqdDXFEntity* E) {
  if (E == nullptr) return;
  // Only the low seven bits of the entity type select the case; higher bits are masked off.
  switch (E->GetEntType() & 0x7F) {
    case ceImageEnt: {
      auto* Image = static_cast<TqdDXFImageEnt*>(E);
      // Images without a definition write no IMAGEDEF; they can only raise the OLEFRAME flag.
      if (GetImageOrientationOf(Image) == 1) {
        if (PictureBecomesTiles(Image)) NeedOleFrameVar = true;
        return;
      }
      TqdDXFImageDef* Def = GetImageDefOf(Image);
      // The set rejects a definition already seen, so one shared by many images is written once,
      // while the vector keeps the order in which definitions were first met.
      if (SaveImageDefSet.insert(Def).second) SaveImageDefs.push_back(Def);
      return;
    }
    case ceCurvePolygon: {
      auto* Fill = dynamic_cast<TqdCADFill*>(E);
      // Fills become images only when ExportRoundTrip is 0, and only once each, since FillImages
      // is keyed by the fill.
      if (Fill == nullptr || ExportRoundTrip != 0 || FillImages.count(Fill) != 0) return;
      // The image built here is owned by FillImages and takes the fill's layer and color; a fill
      // that yields no image is left as is.
      std::unique_ptr<TqdDXFImageEnt> Image = Fill->MakeImageEnt(GetConverter());
      if (Image == nullptr) return;
      Image->SetLayer(Fill->GetLayer());
      Image->SetColorCAD(Fill->GetColorCAD());
      if (PictureBecomesTiles(Image.get())) NeedOleFrameVar = true;
      FillImages.emplace(Fill, std::move(Image));
      return;
    }
    default:
      // Only kinds written as children are descended into, recursively, so images nested in such
      // containers are still found.
      if (IsWrittenAsChildren(E->GetEntType() & 0x7F))
        for (int32_t I = 0; I < E->GetCount(); ++I) ScanEntity(E->GetEntity(I));
      return;
  }
}

void TqdCADtoDXF::ScanContents() {
  // The order of the walk sets the order of SaveImageDefs, and with it the order of
  // ACAD_IMAGE_DICT entries and IMAGEDEF objects: table definitions, then model space, paper
  // space, then the blocks.
  TqdDXFConverter* Doc = GetConverter();
  // The definitions of the IMAGEDEFS table come first, in table order.
  if (TqdDXFGroup* Defs = Doc->GetTable(tiImageDefs))
    for (TqdDXFEntity* E : Defs->GetItems())
      if (auto* Def = dynamic_cast<TqdDXFImageDef*>(E); Def != nullptr && SaveImageDefSet.insert(Def).second)
        SaveImageDefs.push_back(Def);
  // A layout without a block contributes nothing.
  auto ScanBlock = [this](const TqdDXFBlock* Block) {
    if (Block != nullptr)
      for (TqdDXFEntity* E : Block->GetItems()) ScanEntity(E);
  };
  ScanBlock(LayoutBlockOf(Doc->GetLayout(0)));
  ScanBlock(LayoutBlockOf(GetPaperLayout()));
  EnumBlocks(0, [&](TqdDXFBlock* Block, const std::string&, int32_t, int32_t) { ScanBlock(Block); });
}

// ---------------------------------------------------------------- object groups

void TqdCADtoDXF::WriteObjectStart(std::string_view RecordName, std::string_view SubclassName, uint64_t Handle,
                                   uint64_t Owner) {
  // Every object starts the same way: record name, its own handle as 5, its owner as 330, then the
  // subclass marker; the root dictionary passes owner 0.
  WriteString(0, RecordName);
  WriteHex(5, Handle);
  WriteHex(330, Owner);
  WriteSubclass(SubclassName);
}

// Writes only the name and the pointer; the caller must later write the object with the same
// handle, which is why the handle is returned.
uint64_t TqdCADtoDXF::WriteDictEntry(std::string_view Name, uint64_t Handle) {
  WriteString(3, Name);
  WriteHex(350, Handle);
  return Handle;
}

TqdDXFEntity* TqdCADtoDXF::GetOleFrameVariable() const {
  // Follows named dictionary, then AcDbVariableDictionary, then OLEFRAME, and returns nullptr at
  // the first missing step.
  const TqdDXFEntity* Dict = NamedObjectDictionary(GetConverter());
  const TqdDXFEntity* Vars = Dict != nullptr ? Dict->FindEntByName("AcDbVariableDictionary") : nullptr;
  return Vars != nullptr ? Vars->FindEntByName("OLEFRAME") : nullptr;
}

void TqdCADtoDXF::WritePlotSettings(const TqdPlotSettingsData& S, uint64_t Handle, bool Embedded, bool IsModel,
                                    uint64_t Owner) {
  // Embedded settings sit inside a LAYOUT that already wrote its own 0, 5 and 330 groups.
  // Standalone settings write them here, and owner 0 leaves out group 330.
  if (!Embedded) {
    WriteString(0, "PLOTSETTINGS");
    WriteHex(5, Handle);
    if (Owner != 0) WriteHex(330, Owner);
  }
  WriteSubclass("PlotSettings");
  WriteString(1, S.PageSetupName);
  WriteString(2, S.PlotConfigName);
  WriteString(4, S.PaperSizeName);
  WriteString(6, S.PlotViewName);
  WriteFloat(40, S.MarginLeft);
  WriteFloat(41, S.MarginBottom);
  WriteFloat(42, S.MarginRight);
  WriteFloat(43, S.MarginTop);
  WriteFloat(44, S.PaperWidth);
  WriteFloat(45, S.PaperHeight);
  WriteFloat(46, S.PlotOrigin.X);
  WriteFloat(47, S.PlotOrigin.Y);
  WriteFloat(48, S.WindowMin.X);
  WriteFloat(49, S.WindowMin.Y);
  // The model layout adds 1024 to the converted flags; flags converting to 0 give 1024 there and 0
  // elsewhere.
  WriteInteger(70, Set16ToBits(S.PlotLayoutFlags) | (IsModel ? 1024 : 0));
  WriteInteger(72, S.PaperUnits);
  WriteInteger(73, S.PlotRotation);
  WriteInteger(74, S.PlotType);
  WriteInteger(75, S.StdScaleType);
  WriteInteger(76, S.ShadePlotMode);
  WriteInteger(77, S.ShadePlotResLevel);
  WriteInteger(78, S.ShadePlotCustomDPI);
  WriteFloat(140, S.WindowMax.X);
  WriteFloat(141, S.WindowMax.Y);
  WriteFloat(142, S.ScaleNumerator);
  WriteFloat(143, S.ScaleDenominator);
  WriteFloat(147, S.StdScaleFactor);
  WriteFloat(148, S.PaperImageOrigin.X);
  WriteFloat(149, S.PaperImageOrigin.Y);
}

uint64_t TqdCADtoDXF::LayoutBlockRecordHandle(int32_t Index) {
  TqdDXFConverter* Doc = GetConverter();
  TqdDXFLayout* Layout = Doc->GetLayout(Index);
  std::string Name;
  // Picks the block record name: index 0 is model space, the document's paper layout is paper
  // space, and any other layout is sPaperSpace followed by its index, so index 2 becomes
  // sPaperSpace plus "2".
  if (Index == 0)
    GetModelSpaceName(Name);
  else if (Layout == GetPaperLayout())
    GetPaperSpaceName(Name);
  else
    Name = std::string(sPaperSpace) + std::to_string(Index);
  return BlockRecordHandle(LayoutBlockOf(Layout), Name);
}

void TqdCADtoDXF::WriteLayout(TqdDXFLayout* Layout, int32_t Index, uint64_t Owner) {
  TqdDXFConverter* Doc = GetConverter();
  // The model layout is known by being layout 0, not by its name.
  const bool Model = Layout == Doc->GetLayout(0);
  WriteString(0, "LAYOUT");
  WriteHex(5, HandleOrFresh(Layout));
  WriteHex(330, Owner);
  const TqdDXFPlotSettings* Plot = Layout->GetPlotSettings();
  // A layout without plot settings writes DefaultPlotSettings, embedded with no handle or owner of
  // its own.
  WritePlotSettings(Plot != nullptr ? *Plot->GetData() : DefaultPlotSettings, 0, true, Model, 0);
  WriteSubclass("Layout");
  WriteString(1, Layout->GetName());
  WriteInteger(70, 1);
  WriteInteger(71, Index);  // the tab order
  TF2DPoint LimMin, LimMax;
  GetLayoutLimits(Layout, LimMin, LimMax);
  Write2DPointOf(10, TFPoint{LimMin.X, LimMin.Y, 0});
  Write2DPointOf(11, TFPoint{LimMax.X, LimMax.Y, 0});
  // An empty layout has an empty box: its extents are written as 0.
  TFRect B = Layout->GetBox();
  if (IsBadBox(B) != 0) B = MakeFRect(0, 0, 0, 0, 0, 0);
  WritePoint(12, TFPoint{0, 0, 0});
  // Groups 14 and 15 carry the layout box's lower and upper corners, Z included.
  WritePoint(14, TFPoint{B.Left(), B.Bottom(), B.Z1()});
  WritePoint(15, TFPoint{B.Right(), B.Top(), B.Z2()});
  WriteFloat(146, 0.0);
  WritePoint(13, TFPoint{0, 0, 0});
  WritePoint(16, TFPoint{1, 0, 0});
  WritePoint(17, TFPoint{0, 1, 0});
  WriteInteger(76, 0);
  // This second 330 group links the layout to its block record; the first one named the layout
  // dictionary as owner.
  WriteHex(330, LayoutBlockRecordHandle(Index));
}

void TqdCADtoDXF::WriteImageDef(TqdDXFImageDef* Def, TPicture* Picture, uint64_t Owner) {
  // Written also without a picture (a file that was not found): images
  // name their definition, which must exist in the file.
  WriteObjectStart("IMAGEDEF", "RasterImageDef", HandleOrFresh(Def), Owner);
  WriteInteger(90, 0);
  WriteString(1, Def->GetFileName());
  // A picture passed in wins over the definition's own; WriteObjectsSection always passes nullptr.
  const TPicture* P = Picture != nullptr ? Picture : Def->GetPicture();
  const TGraphic* G = P != nullptr ? P->GetGraphic() : nullptr;
  // A graphic without pixels counts as none (1 / width would not be finite).
  if (G != nullptr && G->GetWidth() > 0 && G->GetHeight() > 0) {
    const double W = G->GetWidth(), H = G->GetHeight();
    Write2DPointOf(10, TFPoint{W, H, 0});
    // A 200 by 100 graphic writes (200, 100) as size and (0.005, 0.01) as the size of one pixel.
    Write2DPointOf(11, TFPoint{1.0 / W, 1.0 / H, 0});
  } else {
    Write2DPointOf(10, TFPoint{0, 0, 0});
    Write2DPointOf(11, TFPoint{0, 0, 0});
  }
  WriteInteger(280, 1);
  WriteInteger(281, 0);
}

uint64_t TqdCADtoDXF::StandardMLineStyleHandle() {
  const TqdDXFGroup* Styles = GetConverter()->GetTable(tiMLineStyles);
  if (Styles != nullptr)
    if (const TqdDXFEntity* Standard = Styles->FindEntByName(std::string(sStandard))) return HandleOrFresh(Standard);
  // Otherwise one handle is made on the first call and kept in DefaultMLineStyle, so later calls,
  // and the STANDARD object written below, share it.
  if (DefaultMLineStyle == 0) DefaultMLineStyle = NextHandle();
  return DefaultMLineStyle;
}

// ---------------------------------------------------------------- the section

void TqdCADtoDXF::WriteObjectsSection() {
  TqdDXFConverter* Doc = GetConverter();
  const TqdDXFSection* Objects = ObjectsSectionOf(Doc);
  const TqdDXFEntity* Dict = Objects != nullptr ? Objects->FindEntByName("DICTIONARY") : nullptr;
  // Looks up the root entries of the document's own named dictionary; returns nullptr for every
  // name when that dictionary is missing.
  auto Entry = [Dict](const char* Name) { return Dict != nullptr ? Dict->FindEntByName(Name) : nullptr; };

  WriteSectionStart("OBJECTS");
  const uint64_t Root = NextHandle();
  WriteObjectStart("DICTIONARY", "Dictionary", Root, 0);

  // Root entries, in their order; 0 where an entry is not written.
  const uint64_t ImageDict = !SaveImageDefs.empty() ? WriteDictEntry("ACAD_IMAGE_DICT", NextHandle()) : 0;
  const uint64_t Group = WriteDictEntry("ACAD_GROUP", NextHandle());
  const uint64_t Material = WriteDictEntry("ACAD_MATERIAL", NextHandle());
  const uint64_t WipeoutVars = WriteDictEntry("ACAD_WIPEOUT_VARS", NextHandle());
  const uint64_t MLineStyles = WriteDictEntry("ACAD_MLINESTYLE", NextHandle());
  const TqdDXFEntity* DocPlot = Entry("ACAD_PLOTSETTINGS");
  // A plot settings dictionary is written only when the document's holds at least one child.
  const uint64_t Plot =
      DocPlot != nullptr && DocPlot->GetCount() > 0 ? WriteDictEntry("ACAD_PLOTSETTINGS", NextHandle()) : 0;
  // The raster variables' entry goes only with its object.
  const auto* Raster =
      Objects != nullptr ? dynamic_cast<const TqdCADRasterVariables*>(Objects->FindEntByName("RASTERVARIABLES"))
                         : nullptr;
  // Needs both the document entry and a RASTERVARIABLES object, since its group 70 is read from
  // that object.
  const uint64_t ImageVars =
      Entry("ACAD_IMAGE_VARS") != nullptr && Raster != nullptr ? WriteDictEntry("ACAD_IMAGE_VARS", NextHandle()) : 0;
  // Written when the document had a variable dictionary or the walk found a picture that tiles.
  const uint64_t Vars = Entry("AcDbVariableDictionary") != nullptr || NeedOleFrameVar
                            ? WriteDictEntry("AcDbVariableDictionary", NextHandle())
                            : 0;
  TqdDXFGroup* TableStyles = Doc->GetTable(tiTableStyles);
  const uint64_t TableStyleDict =
      TableStyles != nullptr && TableStyles->GetCount() > 0 ? WriteDictEntry("ACAD_TABLESTYLE", NextHandle()) : 0;
  // Layouts go to the file only for versions after R14, and only when the document has any.
  const uint64_t LayoutDict =
      Version > acR14 && Doc->GetLayoutCount() > 0 ? WriteDictEntry("ACAD_LAYOUT", NextHandle()) : 0;

  WriteObjectStart("DICTIONARY", "Dictionary", Group, Root);
  WriteObjectStart("DICTIONARY", "Dictionary", Material, Root);
  WriteObjectStart("WIPEOUTVARIABLES", "WipeoutVariables", WipeoutVars, Root);
  // The value is inverted: hidden frames write 0, shown frames write 1.
  WriteInteger(70, Doc->GetHideWipeoutFrames() ? 0 : 1);

  // Multiline styles.
  WriteObjectStart("DICTIONARY", "Dictionary", MLineStyles, Root);
  TqdDXFGroup* Styles = Doc->GetTable(tiMLineStyles);
  const bool HasStyles = Styles != nullptr && Styles->GetCount() > 0;
  // The default "STANDARD": without styles, or for a multiline without
  // style when the table holds no "STANDARD".
  const uint64_t Default = !HasStyles ? StandardMLineStyleHandle() : DefaultMLineStyle;
  if (HasStyles) {
    for (TqdDXFEntity* E : Styles->GetItems()) WriteDictEntry(E->GetName(), HandleOrFresh(E));
    // The extra STANDARD entry appears only for a made default; a STANDARD held by the table
    // already got its entry in the loop above.
    if (Default != 0) WriteDictEntry("STANDARD", Default);
    for (TqdDXFEntity* E : Styles->GetItems()) {
      auto* Style = dynamic_cast<TqdMLineStyle*>(E);
      WriteObjectStart("MLINESTYLE", "MlineStyle", HandleOrFresh(E), MLineStyles);
      WriteString(2, E->GetName());
      // An item that is not a TqdMLineStyle is written with flags 0 and no elements.
      WriteInteger(70, Style != nullptr ? Style->GetFlags() : 0);
      WriteString(3, "");
      WriteInteger(62, ColorCADToACI(E->GetColorCAD()));
      WriteFloat(51, 90.0);
      WriteFloat(52, 90.0);
      const int32_t Count = Style != nullptr ? Style->GetCount() : 0;
      WriteInteger(71, Count);
      for (int32_t I = 0; I < Count; ++I) {
        // Style is not null here, since Count is 0 whenever it is.
        const TqdMLineEntry* El = Style->GetEntry(I);
        WriteFloat(49, El->GetOffset());
        WriteInteger(62, ColorCADToACI(El->GetColorCAD()));
        // An element without a line type writes an empty name.
        WriteString(6, El->GetLineType() != nullptr ? SanitizedName(El->GetLineType()->GetName()) : std::string());
      }
    }
  } else {
    WriteDictEntry("STANDARD", Default);
  }
  if (Default != 0) {
    WriteObjectStart("MLINESTYLE", "MlineStyle", Default, MLineStyles);
    WriteString(2, "STANDARD");
    WriteInteger(70, 0);
    WriteString(3, "");
    // 256 is the ACI value for ByLayer, used for the style and both of its elements.
    WriteInteger(62, 256);
    WriteFloat(51, 90.0);
    WriteFloat(52, 90.0);
    WriteInteger(71, 2);
    for (double Offset : {0.5, -0.5}) {
      WriteFloat(49, Offset);
      WriteInteger(62, 256);
      WriteString(6, "ByLayer");
    }
  }

  // Table styles.
  if (TableStyleDict != 0) {
    WriteObjectStart("DICTIONARY", "Dictionary", TableStyleDict, Root);
    WriteInteger(281, 1);
    for (TqdDXFEntity* E : TableStyles->GetItems()) WriteDictEntry(E->GetName(), HandleOrFresh(E));
    for (TqdDXFEntity* E : TableStyles->GetItems()) {
      auto* Style = dynamic_cast<TqdDXFAcadTableStyle*>(E);
      if (Style == nullptr) continue;
      WriteObjectStart("TABLESTYLE", "TableStyle", HandleOrFresh(Style), TableStyleDict);
      WriteString(3, Style->GetDescriptionText());
      WriteInteger(70, Style->GetFlowDirection());
      WriteInteger(71, Style->GetItemFlags());
      WriteFloat(40, Style->GetHorzCellMargin());
      WriteFloat(41, Style->GetVertCellMargin());
      WriteInteger(280, Style->GetSuppressTitle());
      WriteInteger(281, Style->GetSuppressHeader());
      // The cell styles go in the order data, title, header; a row without a cell style writes
      // nothing.
      for (uint8_t Row : {rtData, rtTitle, rtHeader}) {
        const TqdAcadTableCellStyle* C = Style->GetCellStyle(Row);
        if (C == nullptr) continue;
        if (C->GetTextStyle() != nullptr) WriteString(7, SanitizedName(C->GetTextStyle()->GetName()));
        WriteFloat(140, C->GetTextHeight());
        WriteInteger(170, C->GetAlignment());
        WriteInteger(62, ColorCADToACI(C->GetTextColor()));
        WriteInteger(63, ColorCADToACI(C->GetFillColor()));
        WriteInteger(283, C->GetFillEnabled() ? 1 : 0);
        for (int32_t B = 0; B < TqdAcadTableCellStyle::GetBorderCount(); ++B) {
          TqdColorCAD Color;
          C->GetBorderColor(B, Color);
          // Border B uses codes offset by B: border 2 writes 276 for line weight, 286 for
          // visibility and 66 for color.
          WriteInteger(274 + B, ConvertLineWeight(false, C->GetBorderLineWeight(B)));
          WriteInteger(284 + B, C->GetBorderVisible(B) ? 1 : 0);
          WriteInteger(64 + B, ColorCADToACI(Color));
        }
      }
    }
  }

  // Layouts, the tab order their index: the model layout first with 0.
  if (LayoutDict != 0) {
    WriteObjectStart("DICTIONARY", "Dictionary", LayoutDict, Root);
    const int32_t Count = Doc->GetLayoutCount();
    // All dictionary entries come first, then the LAYOUT objects, each with its index as tab order
    // and LayoutDict as owner.
    for (int32_t I = 0; I < Count; ++I) {
      TqdDXFLayout* L = Doc->GetLayout(I);
      WriteDictEntry(L->GetName(), HandleOrFresh(L));
    }
    for (int32_t I = 0; I < Count; ++I) WriteLayout(Doc->GetLayout(I), I, LayoutDict);
  }

  if (ImageVars != 0) {
    WriteObjectStart("RASTERVARIABLES", "RasterVariables", ImageVars, Root);
    WriteInteger(90, 0);
    WriteInteger(70, Raster->GetFrameVisible());
    WriteInteger(71, 1);  // display quality: high
    WriteInteger(72, 0);  // units: none
  }

  // The variable dictionary with its OLEFRAME variable.  A picture turned
  // into OLE frames asks for the value 0: it goes to the file only.
  if (Vars != 0) {
    WriteObjectStart("DICTIONARY", "Dictionary", Vars, Root);
    WriteInteger(281, 1);
    // The document's OLEFRAME variable is matched by handle to an object in the OBJECTS section; a
    // handle of 0 means there is none.
    const TqdDXFEntity* Var = GetOleFrameVariable();
    const TqdDXFEntity* Object = nullptr;
    if (Var != nullptr && Var->GetHandle() != 0 && Objects != nullptr)
      Object = Objects->FindEntByHandle(Var->GetHandle());
    std::string Value;
    uint64_t F = 0;
    if (Object != nullptr) {
      F = HandleOrFresh(Object);
      // An existing variable keeps its handle and its value text unless NeedOleFrameVar overrides
      // the value.
      Object->GetValueText(Value);
    } else if (NeedOleFrameVar) {
      F = NextHandle();
    }
    if (NeedOleFrameVar) Value = "0";
    // With neither an existing variable nor a need for one, F stays 0 and the variable dictionary
    // is written empty.
    if (F != 0) {
      WriteDictEntry("OLEFRAME", F);
      WriteString(0, "DICTIONARYVAR");
      WriteHex(5, F);
      WriteHex(330, Vars);
      WriteString(100, "DictionaryVariables");
      WriteInteger(280, 0);
      WriteString(1, Value);
    }
  }

  if (Plot != 0) {
    WriteObjectStart("DICTIONARY", "Dictionary", Plot, Root);
    WriteInteger(281, 1);
    // Children that are not plot settings are skipped in both passes. The standalone objects are
    // written as not model, owned by the plot settings dictionary.
    for (int32_t I = 0; I < DocPlot->GetCount(); ++I)
      if (const auto* P = dynamic_cast<const TqdDXFPlotSettings*>(DocPlot->GetEntity(I)))
        WriteDictEntry(P->GetName(), HandleOrFresh(P));
    for (int32_t I = 0; I < DocPlot->GetCount(); ++I)
      if (const auto* P = dynamic_cast<const TqdDXFPlotSettings*>(DocPlot->GetEntity(I)))
        WritePlotSettings(*P->GetData(), HandleOrFresh(P), false, false, Plot);
  }

  if (ImageDict != 0) {
    WriteObjectStart("DICTIONARY", "Dictionary", ImageDict, Root);
    WriteInteger(281, 1);
    // Entries are keyed by each definition's description, in the order the walk collected them.
    for (TqdDXFImageDef* Def : SaveImageDefs) WriteDictEntry(Def->GetDescription(), HandleOrFresh(Def));
    // No picture is passed, so each definition writes its own picture's size, or zeros when it has
    // none.
    for (TqdDXFImageDef* Def : SaveImageDefs) WriteImageDef(Def, nullptr, ImageDict);
  }
  WriteSectionEnd();
}

}  // namespace qd
