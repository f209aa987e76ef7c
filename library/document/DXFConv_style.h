#pragma once
// Text styles: the items of the STYLE table.
//
// A style names its font files (a primary font, "txt" by default, and a big
// font for double-byte characters), an optional TrueType face with its bold
// and italic styles, and the defaults of the texts that use it: fixed
// height, width factor, oblique angle and the generation flags (backward,
// upside down).  When it is loaded it settles its font: a TrueType file
// gets its face from the installed-font table, a style without a font file
// takes the default SHX font, and the style registers itself with the
// document's SHX registry, keeping the record it hands back.
//
// Item flags: bit 0 the entry describes a shape file (it loses its name when
// loaded and registers its file as a shape file), bit 2 vertical text.

#include <cstdint>
#include <string>

#include "document/DXFConv_tables.h"
#include "fonts/RKFont.h"

namespace qd {

struct TqdTextStyle;

class TqdDXFStyle : public TqdDXFPenTableItem {
  QD_CLASS(TqdDXFStyle)
  static constexpr uint8_t FlagShapeFile = 1;
  static constexpr uint8_t FlagVertical = 4;
  static constexpr uint8_t GenBackward = 2;
  static constexpr uint8_t GenUpsideDown = 4;

  // Name "STANDARD", width factor 1, last height 2.5, font file "txt".
  TqdDXFStyle();

  // The application item: 1001 "ACAD"; True.
  bool BeginExtData(TqdCADExtendedData* Data) override;
  void EndExtData(TqdCADExtendedData* Data) override;
  // Settles the font and registers the style (see the file comment).
  void Loaded(TqdDXFConverter* AConverter) override;
  // Inherited; from another style also its fonts and defaults.  The copy
  // has no registration until it is loaded.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // For a TrueType style: "ACAD", the face (1000), 0 (1071) and the style
  // word (1071: 0x1000000 italic, 0x2000000 bold).  False for others.
  bool GetExtData(TqdCADExtendedData* Data) override;

  bool IsBackward() const noexcept { return (GenerationFlags & GenBackward) != 0; }
  bool IsUpsideDown() const noexcept { return (GenerationFlags & GenUpsideDown) != 0; }
  bool IsVertical() const noexcept { return (ItemFlags & FlagVertical) != 0; }
  // The file-name part of FontFile ("" when it is empty).
  std::string GetFontFileName() const;
  const std::string& GetFontFile() const noexcept { return FontFile; }
  void SetFontFile(const std::string& Value) { FontFile = Value; }
  const std::string& GetBigFontFile() const noexcept { return BigFontFile; }
  void SetBigFontFile(const std::string& Value) { BigFontFile = Value; }
  const std::string& GetFaceName() const noexcept { return FaceName; }
  void SetFaceName(const std::string& Value) { FaceName = Value; }
  TrkFontStyles GetFontStyle() const noexcept { return FontStyle; }
  void SetFontStyle(TrkFontStyles Value) noexcept { FontStyle = Value; }
  double GetFixedHeight() const noexcept { return FixedHeight; }
  void SetFixedHeight(double Value) noexcept { FixedHeight = static_cast<float>(Value); }
  double GetLastHeight() const noexcept { return LastHeight; }
  void SetLastHeight(double Value) noexcept { LastHeight = static_cast<float>(Value); }
  double GetObliqueAngle() const noexcept { return ObliqueAngle; }
  void SetObliqueAngle(double Value) noexcept { ObliqueAngle = static_cast<float>(Value); }
  double GetWidthFactor() const noexcept { return WidthFactor; }
  void SetWidthFactor(double Value) noexcept { WidthFactor = static_cast<float>(Value); }
  uint8_t GetGenerationFlags() const noexcept { return GenerationFlags; }
  void SetGenerationFlags(uint8_t Value) noexcept { GenerationFlags = Value; }
  // The registry's record (owned by the registry); nullptr until loaded.
  TqdTextStyle* GetTextStyleRec() const noexcept { return TextStyleRec; }

protected:
  std::string BigFontFile;
  float FixedHeight = 0.0f;
  std::string FaceName;
  TrkFontStyles FontStyle = 0;
  float LastHeight = 2.5f;
  float ObliqueAngle = 0.0f;
  std::string FontFile = "txt";
  TqdTextStyle* TextStyleRec = nullptr;
  uint8_t GenerationFlags = 0;
  float WidthFactor = 1.0f;
};

}  // namespace qd
