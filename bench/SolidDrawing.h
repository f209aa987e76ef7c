#pragma once
// The drawing of solids the solid benchmarks and qd_load load: 60 3-D
// solids in 15 groups of four side by side: a plate with two round holes
// (planes trimmed by circles, two cylinder walls turned inwards), a
// cylinder, a sphere and the torus of the sample files (each release's text
// in turn).  Each is held as binary ACIS data, as drawings of release 2004
// and later hold their solids, so that loading one converts it to SAT text,
// parses it and, with the mesh library, meshes every face into blocks.

#include <cstdint>
#include <string>
#include <vector>

#include "acis/qdQuorvexWrapper.h"
#include "acis/support/AcisTestSupport.h"
#include "document/DXFConv.h"

namespace qd::bench {

// The binary ACIS data of the drawing's solids.
inline std::vector<std::string> SolidDrawingData(int32_t Count = 60) {
  const char* Releases[] = {"r2000", "r2004", "r2007", "r2010"};
  std::vector<std::string> Tori;
  for (const char* R : Releases) Tori.push_back(test::ReadDxfSolid(test::TorusPath(R)));
  std::vector<std::string> Data;
  for (int32_t I = 0; I < Count; ++I) {
    const double X = 100.0 * (I / 4);
    switch (I % 4) {
      case 0: {
        test::TSatSolid S = test::PlateWithHolesSolid(60, 30, 8, 6);
        S.Offset = {X, 0, 0};
        Data.push_back(test::SatToSab(S.Sat(700, true)));
        break;
      }
      case 1: {
        test::TSatSolid S = test::CylinderSolid(12, 40);
        S.Offset = {X, 60, 0};
        Data.push_back(test::SatToSab(S.Sat(700, true)));
        break;
      }
      case 2: {
        test::TSatSolid S;
        S.AddFace(test::TSatSolid::Sphere({X, 120, 15}, 15, {1, 0, 0}, {0, 0, 1}));
        Data.push_back(test::SatToSab(S.Sat(700, true)));
        break;
      }
      default:
        Data.push_back(test::SatToSab(Tori[std::size_t(I / 4) % Tori.size()]));
        break;
    }
  }
  return Data;
}

// The solids loaded into Doc's current block (parsed, and meshed when the
// mesh library is on for this thread).
inline void LoadSolids(TqdDXFConverter* Doc, const std::vector<std::string>& Data) {
  for (const std::string& S : Data) test::AddSolid(Doc, S);
}

}  // namespace qd::bench
