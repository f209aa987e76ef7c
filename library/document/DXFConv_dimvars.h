#pragma once
// The record of dimension variables.  Dimension styles hold one, and the
// drawing header carries one as the document-wide defaults.  A value record:
// copied by assignment; its strings and colour records are in-memory
// values, written field by field by the writers.
//
// The dimension-style classes that read and write these variables are in
// DXFConv_dimstyle.h.

#include <array>
#include <cstdint>
#include <string>

#include "foundation/qdConsts.h"

namespace qd {

// The kind of an arrow head: -1 (stored as the byte 255) none or not set,
// 0 "_CLOSEDFILLED" ... 20 "_NONE", 19 a user block; named by
// ArrowBlockNames[kind + 1].
using TqdArrowKind = int8_t;

// A dimension variable: its index in TqdDXFDimensionStyle::GetValueHolder
// and its bit in the override set of TqdDXFDimensionProperties.  27 and 28
// are not used.
enum TqdDimensionVar : uint8_t {
  dvDIMASZ = 0,
  dvDIMBLK = 1,     // block and kind
  dvDIMBLK1 = 2,    // block and kind
  dvDIMBLK2 = 3,    // block and kind
  dvDIMLDRBLK = 4,  // block and kind
  dvDIMSD1 = 5,
  dvDIMSD2 = 6,
  dvDIMSE1 = 7,
  dvDIMSE2 = 8,
  dvDIMCLRD = 9,
  dvDIMCLRE = 10,
  dvDIMCLRT = 11,
  dvDIMLWD = 12,
  dvDIMLWE = 13,
  dvDIMTIX = 14,
  dvDIMLFAC = 15,
  dvDIMDEC = 16,
  dvDIMTXT = 17,
  dvDIMTAD = 18,
  dvDIMCEN = 19,
  dvDIMTXSTY = 20,  // the text style
  dvDIMGAP = 21,
  dvDIMEXE = 22,
  dvDIMEXO = 23,
  dvDIMTIH = 24,
  dvDIMTOH = 25,
  dvDIMSCALE = 26,
  dvUnused27 = 27,
  dvUnused28 = 28,
  dvDIMSAH = 29,
};

// A set of dimension variables: bit I stands for TqdDimensionVar I.
using TqdDimensionVars = uint32_t;

constexpr TqdDimensionVars DimVarBit(TqdDimensionVar V) noexcept {
  return V < 32 ? TqdDimensionVars(1u) << V : 0u;
}

// The dimension variables, by their DXF header variable names.  Fields
// marked "kept" have no accessor in the style classes: they travel with the
// record for the readers and writers.
struct TqdDimStyle {
  uint8_t DIMALT;          // kept: alternate units on
  double DIMALTF;          // kept: alternate unit factor
  std::string DIMAPOST;    // kept: alternate text suffix
  double DIMASZ;           // arrow size
  uint8_t DIMSAH;          // separate first and second arrow blocks
  // Kinds of DIMBLK, DIMBLK1, DIMBLK2 and DIMLDRBLK.
  std::array<TqdArrowKind, 4> ArrowKinds;
  double DIMCEN;           // centre mark size
  TqdColorCAD DIMCLRD;     // dimension line colour
  TqdColorCAD DIMCLRE;     // extension line colour
  TqdColorCAD DIMCLRT;     // text colour
  uint8_t DIMSD1, DIMSD2;  // suppress the first / second dimension line
  uint8_t DIMSE1, DIMSE2;  // suppress the first / second extension line
  int32_t DIMDEC;          // decimal places
  double DIMEXE;           // extension beyond the dimension line
  double DIMEXO;           // extension line offset from the origin
  double DIMGAP;           // gap around the text
  double DIMLFAC;          // linear scale factor
  double DIMLWD;           // dimension line weight, millimetres
  double DIMLWE;           // extension line weight, millimetres
  std::string DIMPOST;     // kept: text suffix
  double DIMSCALE;         // overall scale
  int32_t DIMTAD;          // text above the line
  uint8_t DIMTIH;          // text inside horizontal
  int32_t DIMTIX;          // text inside the extension lines
  uint8_t DIMTOH;          // text outside horizontal
  double DIMTXT;           // text height
};

// The defaults of the default drawing header.
inline const TqdDimStyle DefaultDimStyle{
    0,                        // DIMALT
    1.0,                      // DIMALTF
    {},                       // DIMAPOST
    0.18,                     // DIMASZ
    0,                        // DIMSAH
    {0, 0, 0, 0},             // ArrowKinds
    0.09,                     // DIMCEN
    ColorCADByBlock,          // DIMCLRD
    ColorCADByBlock,          // DIMCLRE
    ColorCADByBlock,          // DIMCLRT
    0, 0,                     // DIMSD1, DIMSD2
    0, 0,                     // DIMSE1, DIMSE2
    4,                        // DIMDEC
    0.18,                     // DIMEXE
    0.0625,                   // DIMEXO
    0.0625,                   // DIMGAP
    1.0,                      // DIMLFAC
    LineWeightByLayer,        // DIMLWD
    LineWeightByLayer,        // DIMLWE
    {},                       // DIMPOST
    1.0,                      // DIMSCALE
    0,                        // DIMTAD
    1,                        // DIMTIH
    0,                        // DIMTIX
    1,                        // DIMTOH
    0.18,                     // DIMTXT
};

}  // namespace qd
