#include "acis/support/AcisTestSupport.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "acis/qdBrepConverter_sat.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_polyline.h"
#include "foundation/qdFunction_angles.h"
#include "platform/Streams.h"

namespace qd::test {

// Creates a document with its default tables and defaults, so that a solid can be added to its
// current block.
TqdConverterRef NewSolidDocument() {
  TqdConverterRef Doc = TqdConverterRef::Create();
  Doc->CreateDefaultTables();
  Doc->EnsureDefaults();
  return Doc;
}

// Gives the path of the torus fixture for one release under the test data directory; whether the
// file exists is not checked here.
std::string TorusPath(const std::string& Release) {
  return std::string(QD_TESTDATA_DIR) + "/acis/torus_" + Release + ".dxf";
}

// Collects the SAT text of the first 3DSOLID entity in a DXF file. It reads the lines after that
// entity as code/value pairs until the next 0 code.
std::string ReadDxfSolid(const std::string& Path) {
  // Throws when the file cannot be opened.
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error("cannot open " + Path);
  std::vector<std::string> Lines;
  for (std::string L; std::getline(In, L);) {
    // A trailing CR is trimmed, so files with CR LF line ends read the same as files with LF.
    if (!L.empty() && L.back() == '\r') L.pop_back();
    Lines.push_back(L);
  }
  std::size_t I = 0;
  while (I < Lines.size() && Lines[I] != "3DSOLID") ++I;
  // c other than a blank is 159 - c; "^ " stands for the character "^".
  auto Decode = [](const std::string& S) {
    std::string R;
    for (std::size_t K = 0; K < S.size(); ++K) {
      const char C = S[K];
      if (C == '^' && K + 1 < S.size() && S[K + 1] == ' ') ++K;
      R.push_back(C == ' ' ? ' ' : char(159 - uint8_t(C)));
    }
    return R;
  };
  std::string Text, Line;
  bool Any = false;
  for (std::size_t K = I + 1; K + 1 < Lines.size(); K += 2) {
    std::string Code = Lines[K];
    // Leading blanks of the group code are stripped before it is compared.
    Code.erase(0, Code.find_first_not_of(' '));
    if (Code == "0") break;
    // Code 1 starts a new SAT line and code 3 continues the current one. Each finished line gets
    // CR LF, so the text has one line per code 1.
    if (Code == "1") {
      if (Any) Text += Line + "\r\n";
      Line = Decode(Lines[K + 1]);
      Any = true;
    } else if (Code == "3") {
      Line += Decode(Lines[K + 1]);
    }
  }
  // The last line is flushed after the loop, because no later code 1 follows to flush it.
  if (Any) Text += Line + "\r\n";
  return Text;
}

// Takes ownership of E, sets its separator and loads Data through a memory stream at Version. E is
// moved into the current block before Doc->Loads, so the returned raw pointer stays valid as long
// as the document holds the block.
TqdDXFACISEntity* AddSolidOf(TqdDXFConverter* Doc, std::unique_ptr<TqdDXFACISEntity> E, const std::string& Data,
                             uint8_t Version, char Separator) {
  E->Separator = Separator;
  TMemoryStream S;
  S.WriteBuffer(Data.data(), int64_t(Data.size()));
  E->LoadFromStream(S, Version);
  TqdDXFACISEntity* R = E.get();
  Doc->GetCurrentBlock()->AddEntity(std::move(E));
  Doc->Loads(R);
  return R;
}

bool ReadsWhole(const std::string& Data, uint8_t Version) {
  TqdConverterRef Doc = NewSolidDocument();
  // The guard keeps the mesh library off for this thread until the function returns. The answer is
  // whatever a fresh TqdSATParser returns for the loaded entity.
  const TqdQuorvexThreadOff Off;
  TqdDXFACISEntity* S = AddSolid(Doc.Get(), Data, Version);
  TqdSATParser Parser(Doc.Get());
  return Parser.Parse(S);
}

// ---------------------------------------------------------------- SAB

namespace {

// Splits Line at Sep and drops empty words, so runs of separators or a separator at either end
// give no empty entries; for example "a  b " gives {"a", "b"}.
std::vector<std::string> Words(const std::string& Line, char Sep) {
  std::vector<std::string> W;
  std::size_t P = 0;
  while (P < Line.size()) {
    std::size_t E = Line.find(Sep, P);
    if (E == std::string::npos) E = Line.size();
    if (E > P) W.push_back(Line.substr(P, E - P));
    P = E + 1;
  }
  return W;
}

// Appends the low Size bytes of V, least significant first; Put(B, 0x1234, 2) appends 0x34 and
// then 0x12.
void Put(std::string& B, uint64_t V, int Size) {
  for (int I = 0; I < Size; ++I) B.push_back(char(uint8_t(V >> (8 * I))));
}

// Picks the shortest length field for S: one byte up to 4 characters, two bytes up to 8, and four
// bytes above that. For example, "test writer" has 11 characters and gets tag 9 with a four-byte
// length.
void PutString(std::string& B, const std::string& S) {
  if (S.size() <= 4) {
    B.push_back(7);
    Put(B, S.size(), 1);
  } else if (S.size() <= 8) {
    B.push_back(8);
    Put(B, S.size(), 2);
  } else {
    B.push_back(9);
    Put(B, S.size(), 4);
  }
  B += S;
}

}  // namespace

// Re-encodes SAT text as SAB. It writes a fixed header of four integers and a writer string, then
// each record line word by word: the first word as the record name, the rest by what they parse
// as.
std::string SatToSab(const std::string& Sat, char Separator) {
  std::string B = "ACIS BinaryFile";
  // Each header integer is written as a four-byte tagged integer, however small it is.
  for (int32_t V : {700, 0, 1, 0}) {
    B.push_back(4);
    Put(B, uint32_t(V), 4);
  }
  PutString(B, "test writer");
  std::istringstream In(Sat);
  bool Records = false;
  // Lines before the first body or asmheader record, the SAT header lines, are skipped. From then
  // on every nonempty line is encoded, the end marker line included.
  for (std::string Line; std::getline(In, Line);) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    const std::vector<std::string> W = Words(Line, Separator);
    if (W.empty()) continue;
    if (!Records && W[0] != "body" && W[0] != "asmheader") continue;
    Records = true;
    for (std::size_t I = 0; I < W.size(); ++I) {
      const std::string& T = W[I];
      if (I == 0) {
        // a-b-c: sub-type names, then the name
        std::size_t P = 0;
        // Each part before a '-' is written as a sub-type name and the last part as the name;
        // "plane-surface" gives the sub-type "plane" and then the name "surface".
        for (std::size_t E; (E = T.find('-', P)) != std::string::npos; P = E + 1) {
          B.push_back(14);
          Put(B, E - P, 1);
          B += T.substr(P, E - P);
        }
        B.push_back(13);
        Put(B, T.size() - P, 1);
        B += T.substr(P);
        continue;
      }
      int64_t N = 0;
      double D = 0;
      const char* End = T.data() + T.size();
      // Words are tested in this order: markers and senses, then references, integers, reals, and
      // anything left is written as a string. For example, "1e-010" stops the integer parse at "e"
      // and becomes a real, while "I" becomes a string.
      if (T == "#") {
        B.push_back(17);
      } else if (T == "{") {
        B.push_back(15);
      } else if (T == "}") {
        B.push_back(16);
      } else if (T == "forward") {
        B.push_back(11);
      } else if (T == "reversed") {
        B.push_back(10);
      } else if (T[0] == '$' && std::from_chars(T.data() + 1, End, N).ptr == End) {
        B.push_back(12);
        Put(B, uint32_t(int32_t(N)), 4);
      } else if (std::from_chars(T.data(), End, N).ptr == End && N >= INT32_MIN && N <= INT32_MAX) {
        if (N >= 0 && N < 256) {
          B.push_back(2);
          Put(B, uint64_t(N), 1);
        } else if (N >= 0 && N < 65536) {
          B.push_back(3);
          Put(B, uint64_t(N), 2);
        } else {
          B.push_back(4);
          Put(B, uint32_t(int32_t(N)), 4);
        }
      } else if (std::from_chars(T.data(), End, D).ptr == End) {
        const auto F = float(D);
        if (double(F) == D) {
          B.push_back(5);
          uint32_t U;
          std::memcpy(&U, &F, 4);
          Put(B, U, 4);
        } else {
          B.push_back(6);
          uint64_t U;
          std::memcpy(&U, &D, 8);
          Put(B, U, 8);
        }
      } else {
        PutString(B, T);
      }
    }
  }
  return B;
}

// ---------------------------------------------------------------- mesh

TMeshSummary SummarizeMesh(const TqdDXFACISEntity& E) {
  TMeshSummary S;
  if (E.GetRoot() == nullptr) return S;
  // Each directed triangle edge is counted by its two end points. An edge whose reverse occurs
  // just as often is shared by matching faces; any other edge is open. Points must match exactly.
  std::map<std::array<double, 6>, int32_t> Directed;
  for (const auto& Body : E.GetRoot()->GetBodies())
    for (const auto& Lump : Body->GetChildren())
      for (const auto& Shell : Lump->GetChildren())
        for (const auto& Node : Shell->GetChildren()) {
          // The children of a shell are taken as faces without a type check.
          const auto* Face = static_cast<const TqdBrepFace*>(Node.get());
          std::vector<TqdMeshPoint> V;
          std::vector<uint32_t> T;
          // A face for which the mesh module gives no triangles is skipped and not counted.
          if (!QuorvexMeshTriangles(&Face->MeshContext, V, T)) continue;
          ++S.Faces;
          for (const TqdMeshPoint& P : V) {
            S.Vertices.push_back(P);
            ExpandBox(S.Box, TFPoint{P.X, P.Y, P.Z});
          }
          // Indices are read in threes; a trailing one or two are ignored.
          for (std::size_t K = 0; K + 2 < T.size(); K += 3) {
            const TqdMeshPoint A = V[T[K]], B = V[T[K + 1]], C = V[T[K + 2]];
            const double Ux = B.X - A.X, Uy = B.Y - A.Y, Uz = B.Z - A.Z;
            const double Vx = C.X - A.X, Vy = C.Y - A.Y, Vz = C.Z - A.Z;
            // N is the cross product of two sides, so half of N is the oriented area vector and
            // half its length is the area. For example, (0,0,0), (1,0,0), (0,1,0) gives N =
            // (0,0,1) and area 0.5.
            const double Nx = Uy * Vz - Uz * Vy, Ny = Uz * Vx - Ux * Vz, Nz = Ux * Vy - Uy * Vx;
            S.Normals.push_back({0.5 * Nx, 0.5 * Ny, 0.5 * Nz});
            S.Area += 0.5 * std::sqrt(Nx * Nx + Ny * Ny + Nz * Nz);
            // Adds the signed volume of the tetrahedron formed with the origin: the triple product
            // over six. Over a closed, consistently oriented mesh the sum is the enclosed volume,
            // positive when the normals face outwards.
            S.Volume += (A.X * (B.Y * C.Z - B.Z * C.Y) - A.Y * (B.X * C.Z - B.Z * C.X) + A.Z * (B.X * C.Y - B.Y * C.X)) / 6;
            const TqdMeshPoint P[3] = {A, B, C};
            for (int I = 0; I < 3; ++I) {
              const TqdMeshPoint& X = P[I];
              const TqdMeshPoint& Y = P[(I + 1) % 3];
              ++Directed[{X.X, X.Y, X.Z, Y.X, Y.Y, Y.Z}];
            }
            ++S.Triangles;
          }
        }
  // A directed edge counts as open when its reverse is absent or occurs a different number of
  // times, and it is listed once per use. An edge used twice one way and once the other way gives
  // three open entries.
  for (const auto& [K, N] : Directed) {
    const auto It = Directed.find({K[3], K[4], K[5], K[0], K[1], K[2]});
    if (It == Directed.end() || It->second != N)
      S.Open.insert(S.Open.end(), std::size_t(N), {TFPoint{K[0], K[1], K[2]}, TFPoint{K[3], K[4], K[5]}});
  }
  S.OpenEdges = S.Open.size();
  return S;
}

namespace {

// Walks E's children recursively. Inserts are counted and their blocks entered; face groups are
// counted and entered; lines and polylines add their points and segments; everything else counts
// as Other.
void Census(const TqdDXFEntity& E, TBlockCensus& C) {
  for (int32_t I = 0; I < E.GetCount(); ++I) {
    const TqdDXFEntity* X = E.GetEntity(I);
    if (X->GetEntType() == ceInsert) {
      ++C.Inserts;
      // An insert without a block still counts as an insert, but not as a block.
      if (const TqdDXFBlock* B = static_cast<const TqdDXFInsert*>(X)->GetBlock()) {
        ++C.Blocks;
        C.BlockNames.push_back(B->GetName());
        Census(*B, C);
      }
    } else if (X->Is<TqdDXFACISIndexFace>() || X->Is<TqdBrepIndexFace>()) {
      ++C.FaceGroups;
      Census(*X, C);
    } else if (X->GetEntType() == ceLine) {
      const auto* L = static_cast<const TqdDXFLine*>(X);
      ++C.Lines;
      C.Points.push_back(L->GetPoint());
      C.Points.push_back(L->GetPoint1());
      C.Segments.emplace_back(L->GetPoint(), L->GetPoint1());
    } else if (X->GetEntType() == cePolyline) {
      const auto* P = static_cast<const TqdDXFPolyline*>(X);
      ++C.Polylines;
      if (P->GetIs3D()) ++C.Polylines3D;
      const std::vector<TqdDXFVertex*>& Vs = P->GetVertices();
      for (std::size_t K = 0; K < Vs.size(); ++K) {
        // Consecutive polyline vertices form segments; no segment is added from the last vertex
        // back to the first.
        if (K > 0) C.Segments.emplace_back(Vs[K - 1]->GetPoint(), Vs[K]->GetPoint());
        C.Points.push_back(Vs[K]->GetPoint());
      }
    } else {
      ++C.Other;
    }
  }
}

}  // namespace

TBlockCensus CensusOf(const TqdDXFEntity& E) {
  TBlockCensus C;
  Census(E, C);
  return C;
}

// ---------------------------------------------------------------- SAT fixtures

std::string SatNumber(double V) {
  // Writes the shortest text that reads back to the same double, independently of the locale; 0.5
  // gives "0.5" and 1.0 gives "1".
  char Buf[64];
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  return std::string(Buf, R.ptr);
}

namespace {

std::string Pt(const TFPoint& P) { return SatNumber(P.X) + " " + SatNumber(P.Y) + " " + SatNumber(P.Z); }
// Ref(-1) writes "$-1", the null reference that Sat uses for absent links.
std::string Ref(int32_t I) { return "$" + std::to_string(I); }

}  // namespace

// Vertices are numbered from 0 in the order they are added.
int32_t TSatSolid::AddVertex(const TFPoint& P) {
  Vertices.push_back(P);
  return int32_t(Vertices.size() - 1);
}

// One edge is shared by both orders of its two vertices: the key is the sorted pair, and the line
// runs from the lower index to the higher, with its parameter running from 0 to its length L.
int32_t TSatSolid::StraightEdge(int32_t V1, int32_t V2) {
  const auto Key = std::make_pair(std::min(V1, V2), std::max(V1, V2));
  const auto It = Straights.find(Key);
  if (It != Straights.end()) return It->second;
  const TFPoint A = Vertices[std::size_t(Key.first)], B = Vertices[std::size_t(Key.second)];
  const TFPoint D{B.X - A.X, B.Y - A.Y, B.Z - A.Z};
  const double L = std::sqrt(D.X * D.X + D.Y * D.Y + D.Z * D.Z);
  const int32_t E = CurveEdge(Key.first, Key.second, Straight(A, {D.X / L, D.Y / L, D.Z / L}), 0, L);
  Straights[Key] = E;
  return E;
}

// Each call adds a new vertex at Start, used as both ends of a full circle whose parameter runs
// from 0 to 2π. The major axis is Start minus Centre, so its length is the radius.
int32_t TSatSolid::CircleEdge(const TFPoint& Centre, const TFPoint& Normal, const TFPoint& Start) {
  const int32_t V = AddVertex(Start);
  const TFPoint Major{Start.X - Centre.X, Start.Y - Centre.Y, Start.Z - Centre.Z};
  return CurveEdge(V, V, Ellipse(Centre, Normal, Major, 1), 0, 2 * M_PI);
}

int32_t TSatSolid::CurveEdge(int32_t V1, int32_t V2, const std::string& Curve, double T0, double T1) {
  Edges.push_back({V1, V2, Curve, T0, T1});
  return int32_t(Edges.size() - 1);
}

// A face starts with no loops; AddLoop appends them later, in any order.
int32_t TSatSolid::AddFace(const std::string& Surface, bool Reversed) {
  Faces.push_back({Surface, Reversed, {}});
  return int32_t(Faces.size() - 1);
}

void TSatSolid::AddLoop(int32_t Face, const std::vector<std::pair<int32_t, bool>>& CoEdges) {
  Faces[std::size_t(Face)].Loops.push_back(CoEdges);
}

// Closes the polygon, joining each vertex to the next and the last to the first. A coedge is
// reversed when it runs from the higher vertex index to the lower, against the direction
// StraightEdge gives the line. For {0, 2, 3, 1}: 0-2 and 2-3 are forward, 3-1 and 1-0 reversed.
void TSatSolid::AddPolygonLoop(int32_t Face, const std::vector<int32_t>& Vs) {
  std::vector<std::pair<int32_t, bool>> L;
  for (std::size_t I = 0; I < Vs.size(); ++I) {
    const int32_t A = Vs[I], B = Vs[(I + 1) % Vs.size()];
    L.emplace_back(StraightEdge(A, B), A > B);
  }
  AddLoop(Face, L);
}

// Lays out the records in blocks: optional asmheader, body, lump, transform, shell, then all
// faces, loops, coedges, edges, curves, vertices, points and surfaces. Each reference is therefore
// a block start plus an index.
std::string TSatSolid::Sat(int32_t Level, bool AsmHeader) const {
  const bool New = Level >= 700;  // the records of level 700 carry two more fields
  // Record numbers.
  const int32_t Base = AsmHeader ? 1 : 0;
  // With an asmheader at record 0, every other record moves up by one.
  const int32_t Body = Base, Lump = Base + 1, Transform = Base + 2, Shell = Base + 3, FirstFace = Base + 4;
  std::vector<int32_t> FirstLoop(Faces.size()), FirstCoEdge;
  int32_t Loops = 0, CoEdges = 0;
  for (std::size_t F = 0; F < Faces.size(); ++F) {
    FirstLoop[F] = Loops;
    for (const auto& L : Faces[F].Loops) {
      FirstCoEdge.push_back(CoEdges);
      ++Loops;
      CoEdges += int32_t(L.size());
    }
  }
  // For a box without asmheader: faces start at 4, loops at 10, coedges at 16 (24 of them), edges
  // at 40, curves at 52, vertices at 64, points at 72 and surfaces at 80.
  const int32_t LoopStart = FirstFace + int32_t(Faces.size());
  const int32_t CoEdgeStart = LoopStart + Loops;
  const int32_t EdgeStart = CoEdgeStart + CoEdges;
  const int32_t CurveStart = EdgeStart + int32_t(Edges.size());
  const int32_t VertexStart = CurveStart + int32_t(Edges.size());
  const int32_t PointStart = VertexStart + int32_t(Vertices.size());
  const int32_t SurfaceStart = PointStart + int32_t(Vertices.size());
  // The first coedge of each edge and the first edge of each vertex.
  std::vector<int32_t> EdgeCoEdge(Edges.size(), -1), VertexEdge(Vertices.size(), -1);
  {
    int32_t C = 0;
    for (const TFace& F : Faces)
      for (const auto& L : F.Loops)
        for (const auto& [E, R] : L) {
          // Each edge points at the first coedge that uses it, in face order, and each vertex at
          // the first edge that has it. An edge or vertex nothing uses keeps -1, which is written
          // as "$-1".
          if (EdgeCoEdge[std::size_t(E)] < 0) EdgeCoEdge[std::size_t(E)] = CoEdgeStart + C;
          ++C;
        }
    for (std::size_t E = 0; E < Edges.size(); ++E)
      for (int32_t V : {Edges[E].V1, Edges[E].V2})
        if (VertexEdge[std::size_t(V)] < 0) VertexEdge[std::size_t(V)] = EdgeStart + int32_t(E);
  }
  // "kind $-1 -1 $-1 data #" as written for level 700; older levels lack
  // the "-1 $-1".
  auto Geometry = [&](const std::string& R) {
    // For older levels the " $-1 -1 $-1 " after the kind becomes " $-1 "; P + 12 skips exactly
    // those twelve characters.
    if (New) return R;
    const std::size_t P = R.find(" $-1 -1 $-1 ");
    return P == std::string::npos ? R : R.substr(0, P) + " $-1 " + R.substr(P + 12);
  };
  auto Head = [&](const char* Kind) { return std::string(Kind) + (New ? " $-1 -1 $-1 " : " $-1 "); };
  std::vector<std::string> R;
  if (AsmHeader) R.push_back("asmheader $-1 -1 @12 208.0.4.7009 #");
  R.push_back(std::string("body $-1 ") + (New ? "-1 $-1 " : "") + Ref(Lump) + " $-1 " + Ref(Transform) + " #");
  R.push_back(std::string("lump $-1 ") + (New ? "-1 $-1 " : "") + "$-1 " + Ref(Shell) + " " + Ref(Body) + " #");
  R.push_back(std::string("transform $-1 ") + (New ? "-1 " : "") + "1 0 0 0 1 0 0 0 1 " + Pt(Offset) + " " +
              SatNumber(Scale) + " no_rotate no_reflect no_shear #");
  R.push_back(std::string("shell $-1 ") + (New ? "-1 $-1 " : "") + "$-1 $-1 " +
              (Faces.empty() ? std::string("$-1") : Ref(FirstFace)) + " $-1 " + Ref(Lump) + " #");
  for (std::size_t F = 0; F < Faces.size(); ++F) {
    // Faces form a chain through Next; the last face ends it with -1. A face without loops gets
    // the null loop.
    const int32_t Next = F + 1 < Faces.size() ? FirstFace + int32_t(F) + 1 : -1;
    const int32_t Loop = Faces[F].Loops.empty() ? -1 : LoopStart + FirstLoop[F];
    R.push_back(Head("face") + Ref(Next) + " " + Ref(Loop) + " " + Ref(Shell) + " $-1 " +
                Ref(SurfaceStart + int32_t(F)) + (Faces[F].Reversed ? " reversed" : " forward") + " single #");
  }
  {
    int32_t L = 0;
    for (std::size_t F = 0; F < Faces.size(); ++F)
      for (std::size_t K = 0; K < Faces[F].Loops.size(); ++K, ++L) {
        // Loops are chained only within their own face, so the last loop of each face ends with
        // -1.
        const int32_t Next = K + 1 < Faces[F].Loops.size() ? LoopStart + L + 1 : -1;
        R.push_back(Head("loop") + Ref(Next) + " " +
                    Ref(CoEdgeStart + FirstCoEdge[std::size_t(L)]) + " " + Ref(FirstFace + int32_t(F)) + " #");
      }
  }
  {
    int32_t L = 0;
    for (const TFace& F : Faces)
      for (const auto& Lp : F.Loops) {
        const int32_t First = CoEdgeStart + FirstCoEdge[std::size_t(L)];
        const auto N = int32_t(Lp.size());
        for (int32_t K = 0; K < N; ++K) {
          const auto& [E, Rev] = Lp[std::size_t(K)];
          // The coedges of one loop form a ring, with next at (K+1) mod N and previous at (K+N-1)
          // mod N. A one-coedge circle loop therefore points at itself both ways.
          R.push_back(Head("coedge") + Ref(First + (K + 1) % N) + " " +
                      Ref(First + (K + N - 1) % N) + " $-1 " + Ref(EdgeStart + E) + (Rev ? " reversed " : " forward ") +
                      Ref(LoopStart + L) + " $-1 #");
        }
        ++L;
      }
  }
  for (std::size_t E = 0; E < Edges.size(); ++E) {
    const TEdge& X = Edges[E];
    std::string S = Head("edge") + Ref(VertexStart + X.V1) + " ";
    // Edges at level 700 carry the start and end parameters after their vertices.
    if (New) S += SatNumber(X.T0) + " ";
    S += Ref(VertexStart + X.V2) + " ";
    if (New) S += SatNumber(X.T1) + " ";
    S += Ref(EdgeCoEdge[E]) + " " + Ref(CurveStart + int32_t(E)) + " forward" + (New ? " @7 unknown #" : " #");
    R.push_back(S);
  }
  // Curves are written in edge order, so edge E's curve sits at CurveStart + E; surfaces follow
  // the faces the same way.
  for (const TEdge& X : Edges) R.push_back(Geometry(X.Curve));
  for (std::size_t V = 0; V < Vertices.size(); ++V)
    R.push_back(Head("vertex") + Ref(VertexEdge[V]) + " " + Ref(PointStart + int32_t(V)) +
                " #");
  for (const TFPoint& P : Vertices) R.push_back(Head("point") + Pt(P) + " #");
  for (const TFace& F : Faces) R.push_back(Geometry(F.Surface));
  // The header lines come before the records, and each line, like every record, ends with a blank
  // and CR LF. The end marker closes the text.
  std::string T = std::to_string(Level) + " 0 1 0 \r\n";
  T += "@33 Open Design Alliance ACIS Builder @12 ACIS 32.0 NT @24 Tue Apr 26 10:25:44 2022 \r\n";
  T += "1 9.9999999999999995e-007 1e-010 \r\n";
  for (const std::string& S : R) T += S + "\r\n";
  T += "End-of-ACIS-data \r\n";
  return T;
}

std::string TSatSolid::Plane(const TFPoint& Root, const TFPoint& Normal, const TFPoint& U) {
  // The geometry helpers write the level-700 form; Sat shortens it through Geometry for older
  // levels.
  return "plane-surface $-1 -1 $-1 " + Pt(Root) + " " + Pt(Normal) + " " + Pt(U) + " forward_v I I I I #";
}
std::string TSatSolid::Cone(const TFPoint& Centre, const TFPoint& Normal, const TFPoint& Major, double Ratio,
                            double Sine, double Cosine) {
  // The last number written is the length of the major axis.
  const double A = std::sqrt(Major.X * Major.X + Major.Y * Major.Y + Major.Z * Major.Z);
  return "cone-surface $-1 -1 $-1 " + Pt(Centre) + " " + Pt(Normal) + " " + Pt(Major) + " " + SatNumber(Ratio) +
         " I I " + SatNumber(Sine) + " " + SatNumber(Cosine) + " " + SatNumber(A) + " forward I I I I #";
}
std::string TSatSolid::Sphere(const TFPoint& Centre, double Radius, const TFPoint& U, const TFPoint& Pole) {
  return "sphere-surface $-1 -1 $-1 " + Pt(Centre) + " " + SatNumber(Radius) + " " + Pt(U) + " " + Pt(Pole) +
         " forward_v I I I I #";
}
std::string TSatSolid::Torus(const TFPoint& Centre, const TFPoint& Normal, double Major, double Minor,
                             const TFPoint& U) {
  return "torus-surface $-1 -1 $-1 " + Pt(Centre) + " " + Pt(Normal) + " " + SatNumber(Major) + " " +
         SatNumber(Minor) + " " + Pt(U) + " forward_v I I I I #";
}
std::string TSatSolid::Straight(const TFPoint& Root, const TFPoint& Direction) {
  return "straight-curve $-1 -1 $-1 " + Pt(Root) + " " + Pt(Direction) + " I I #";
}
std::string TSatSolid::Ellipse(const TFPoint& Centre, const TFPoint& Normal, const TFPoint& Major, double Ratio) {
  return "ellipse-curve $-1 -1 $-1 " + Pt(Centre) + " " + Pt(Normal) + " " + Pt(Major) + " " + SatNumber(Ratio) +
         " I I #";
}
std::string TSatSolid::ExactCurve(int32_t Degree, const std::vector<std::pair<double, int32_t>>& Knots,
                                  const std::vector<TFPoint>& Points, const std::vector<double>& Weights) {
  // Knots are pairs of value and multiplicity. Giving weights selects "nurbs" over "nubs" and
  // writes one weight after each control point, so Weights must have as many entries as Points.
  std::string S = "intcurve-curve $-1 -1 $-1 forward { exactcur ";
  S += Weights.empty() ? "nubs " : "nurbs ";
  S += std::to_string(Degree) + " open " + std::to_string(Knots.size()) + " ";
  for (const auto& [K, M] : Knots) S += SatNumber(K) + " " + std::to_string(M) + " ";
  for (std::size_t I = 0; I < Points.size(); ++I) {
    S += Pt(Points[I]) + " ";
    if (!Weights.empty()) S += SatNumber(Weights[I]) + " ";
  }
  return S + "0 null_surface null_surface nullbs nullbs } I I #";
}
std::string TSatSolid::SplineSurface(const TFPoint& A, const TFPoint& B, const TFPoint& C, const TFPoint& D) {
  return "spline-surface $-1 -1 $-1 forward { exactsur full nubs 1 1 open open none none 2 2 0 1 1 1 0 1 1 1 " +
         Pt(A) + " " + Pt(B) + " " + Pt(C) + " " + Pt(D) + " 0 } I I I I #";
}

TSatSolid BoxSolid(double A, double B, double C) {
  // The bottom and the top first (PlateWithHolesSolid cuts holes in them).
  TSatSolid S;
  // Bit 0 of K selects x, bit 1 y and bit 2 z; vertex 5, binary 101, is (A, 0, C).
  for (int32_t K = 0; K < 8; ++K) S.AddVertex({(K & 1) * A, ((K >> 1) & 1) * B, ((K >> 2) & 1) * C});
  struct TSide {
    TFPoint Root, Normal, U;
    std::vector<int32_t> Loop;
  };
  // Each loop runs counterclockwise about its face's outward normal. For the bottom, 0, 2, 3, 1
  // are (0,0,0), (0,B,0), (A,B,0), (A,0,0), whose cross product points along -z.
  const TSide Sides[] = {
      {{0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, 2, 3, 1}}, {{0, 0, C}, {0, 0, 1}, {1, 0, 0}, {4, 5, 7, 6}},
      {{0, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, 1, 5, 4}}, {{0, B, 0}, {0, 1, 0}, {1, 0, 0}, {2, 6, 7, 3}},
      {{0, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 4, 6, 2}}, {{A, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 3, 7, 5}},
  };
  // The six faces share twelve edges through StraightEdge, and each edge is used once forward and
  // once reversed: 8 vertices, 12 edges and 24 coedges in all.
  for (const TSide& Sd : Sides) S.AddPolygonLoop(S.AddFace(TSatSolid::Plane(Sd.Root, Sd.Normal, Sd.U)), Sd.Loop);
  return S;
}

TSatSolid FrustumSolid(double R1, double R2, double H) {
  TSatSolid S;
  // Each circle gets its own vertex, so the frustum has two vertices, two edges and three faces.
  const int32_t Bottom = S.CircleEdge({0, 0, 0}, {0, 0, 1}, {R1, 0, 0});
  const int32_t Top = S.CircleEdge({0, 0, H}, {0, 0, 1}, {R2, 0, H});
  const double L = std::hypot(R2 - R1, H);
  // Passes the sine and cosine of the side's slope; R1 = 1, R2 = 4, H = 4 gives L = 5, sine 0.6
  // and cosine 0.8, while a cylinder gets sine 0 and cosine 1.
  const int32_t Side = S.AddFace(TSatSolid::Cone({0, 0, 0}, {0, 0, 1}, {R1, 0, 0}, 1, (R2 - R1) / L, H / L));
  // The side uses the bottom circle forward and the top circle reversed, and each cap uses its
  // circle the other way. Every edge thus has one coedge of each sense.
  S.AddLoop(Side, {{Bottom, false}});
  S.AddLoop(Side, {{Top, true}});
  S.AddLoop(S.AddFace(TSatSolid::Plane({0, 0, 0}, {0, 0, -1}, {1, 0, 0})), {{Bottom, true}});
  S.AddLoop(S.AddFace(TSatSolid::Plane({0, 0, H}, {0, 0, 1}, {1, 0, 0})), {{Top, false}});
  return S;
}

TSatSolid CylinderSolid(double R, double H) { return FrustumSolid(R, R, H); }

TSatSolid PlateWithHolesSolid(double A, double B, double C, double R) {
  // The box's first two faces are its bottom and its top.
  TSatSolid S = BoxSolid(A, B, C);
  // Faces 0 and 1 are the box's bottom and top because BoxSolid adds them first.
  const int32_t Bottom = 0, Top = 1;
  // Places two holes, at a third and at two thirds of A, centred in B. Each hole adds an inner
  // loop to the bottom and to the top, plus a reversed wall face; its sine 0 and cosine 1 make the
  // wall a cylinder of radius R.
  for (const double X : {A / 3, 2 * A / 3}) {
    const int32_t Low = S.CircleEdge({X, B / 2, 0}, {0, 0, 1}, {X + R, B / 2, 0});
    const int32_t High = S.CircleEdge({X, B / 2, C}, {0, 0, 1}, {X + R, B / 2, C});
    S.AddLoop(Bottom, {{Low, false}});
    S.AddLoop(Top, {{High, true}});
    const int32_t Wall = S.AddFace(TSatSolid::Cone({X, B / 2, 0}, {0, 0, 1}, {R, 0, 0}, 1, 0, 1), true);
    S.AddLoop(Wall, {{Low, true}});
    S.AddLoop(Wall, {{High, false}});
  }
  return S;
}

// ---------------------------------------------------------------- recording module

namespace {

// Holds the recorder the module entries report to: the most recently constructed one still alive.
// The entries need an active recorder.
TRecordingModule* Active = nullptr;

void Record(const char* Name) { Active->Calls.push_back(TRecordedCall{Name}); }

// Shared body of the surface entries. It records the call and the face sense (-1 for null data),
// numbers surface calls from 0 across all kinds, then throws when Throw is set, answers -1 when
// that number is in RefuseSurface, and 0 otherwise.
template <class D>
int32_t Surface(const char* Name, const D* Data) {
  Record(Name);
  Active->Calls.back().FaceReversed = Data != nullptr ? Data->FaceReversed : -1;
  const int32_t N = Active->SurfaceCalls++;
  if (Active->Throw) throw std::runtime_error("surface entry failed");
  for (int32_t R : Active->RefuseSurface)
    if (R == N) return -1;
  return 0;
}

// Keeps the mesh parameters of the last qdInitParser call, so that qdEndMakeShape can send
// segments to their callback.
TqdMeshParams LastParams{};

}  // namespace

TRecordingModule::TRecordingModule() { Active = this; }
// Active is cleared only if it still points here, so a newer recorder stays active when an older
// one dies.
TRecordingModule::~TRecordingModule() {
  if (Active == this) Active = nullptr;
}

std::vector<std::string> TRecordingModule::Names() const {
  std::vector<std::string> N;
  for (const TRecordedCall& C : Calls) N.push_back(C.Name);
  return N;
}

// Returns a lookup from entry name to function. The table is built once and shared by all
// recorders, which is why the entries reach the current recorder through Active rather than
// through this.
TqdQuorvexModule TRecordingModule::Module(std::vector<std::string> Missing) {
  using P = TqdQuorvexProc;
  static const std::map<std::string, P> Table = {
      {"qdInitContext", reinterpret_cast<P>(+[](TqdQuorvexContext* C) {
         Record("qdInitContext");
         C->Initialized = 1;
         C->State = nullptr;
         return 0;
       })},
      {"qdFreeContext", reinterpret_cast<P>(+[](TqdQuorvexContext* C) {
         Record("qdFreeContext");
         C->Initialized = 0;
         return 0;
       })},
      {"qdEndMakeShape", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdShapeFinish* F) {
         Record("qdEndMakeShape");
         // A finish whose checked fields are all zero is recorded and answers 0 without output.
         // Otherwise each configured segment goes to SegmentCallback1 of the last parser
         // parameters, and the answer is EndResult.
         const bool Zero = F->Mode == 0 && F->Word9 == nullptr && F->Word10 == 0 && F->Word12 == 0 && F->Word13 == 0;
         Active->Calls.back().Finish = *F;
         Active->Calls.back().ZeroFinish = Zero;
         if (Zero) return 0;
         for (const auto& [A, B] : Active->Segments) {
           const TqdSegmentOutput O{0, A, B, LastParams.UserData2};
           LastParams.SegmentCallback1(&O);
         }
         return Active->EndResult;
       })},
      {"qdFailureMakeShape", reinterpret_cast<P>(+[](TqdQuorvexContext*) { return 0; })},
      {"qdFile3DVectFile", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdFile3DVectSource*,
                                                    const TqdShapeFinish*) {
         Record("qdFile3DVectFile");
         return 0;
       })},
      {"qdBeginMakeShape", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdShapeStart* S) {
         Record("qdBeginMakeShape");
         Active->Calls.back().Start = *S;
         return 0;
       })},
      {"qdInvertMatrix", reinterpret_cast<P>(+[](const TqdShapeStart*, TqdShapeStart*) { return 0; })},
      {"qdEndWire", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdWireEnd*) {
         Record("qdEndWire");
         return 0;
       })},
      {"qdBeginWire", reinterpret_cast<P>(+[](TqdQuorvexContext*) {
         Record("qdBeginWire");
         return 0;
       })},
      {"qdAddConeSurface", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdConeData* D) {
         return Surface("qdAddConeSurface", D);
       })},
      {"qdAddPlaneSurface", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdPlaneData* D) {
         return Surface("qdAddPlaneSurface", D);
       })},
      {"qdAddTorusSurface", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdTorusData* D) {
         return Surface("qdAddTorusSurface", D);
       })},
      {"qdAddSphereSurface", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdSphereData* D) {
         return Surface("qdAddSphereSurface", D);
       })},
      {"qdAddSplineSurface", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdSplineSurfaceData* D) {
         return Surface("qdAddSplineSurface", D);
       })},
      {"qdAddEllipse", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdEllipseData*) {
         Record("qdAddEllipse");
         return 0;
       })},
      {"qdAddArc", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdArcData*) { return 0; })},
      {"qdAddLine", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdLineData*) { return 0; })},
      {"qdAddStraight", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdStraightData*) {
         Record("qdAddStraight");
         return 0;
       })},
      {"qdAddBSpline", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdBSplineData*) {
         Record("qdAddBSpline");
         return 0;
       })},
      {"qdInitParser", reinterpret_cast<P>(+[](TqdQuorvexContext*, const TqdMeshParams* M) {
         Record("qdInitParser");
         if (M != nullptr) LastParams = *M;
         return 0;
       })},
  };
  return [this, Missing](const char* Name) -> P {
    // Bindings counts lookups of qdInitContext, even when that name is listed as missing. Names in
    // Missing, and names absent from the table, give a null function.
    if (std::string(Name) == "qdInitContext") ++Bindings;
    for (const std::string& M : Missing)
      if (M == Name) return nullptr;
    const auto It = Table.find(Name);
    return It == Table.end() ? nullptr : It->second;
  };
}

}  // namespace qd::test
