// Proxy graphics (see DWG_proxy.h).

#include "dwg/DWG_proxy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "document/DXFConv_arcs.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_fills.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_proxy.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_text.h"
#include "document/DXFConv_types.h"
#include "dwg/DWG_bits.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_reader.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_geometry.h"
#include "foundation/qdFunction_colors.h"

namespace qd {

namespace {

constexpr double Pi = 3.14159265358979323846;
// Three 8-byte doubles per point.
constexpr std::size_t PointBytes = 24;

// Thrown inside the decoder when a command or a field leaves its bounds.
struct TStop {};

bool Finite(const TFPoint& P) noexcept { return std::isfinite(P.X) && std::isfinite(P.Y) && std::isfinite(P.Z); }
double Length(const TFPoint& P) noexcept { return std::sqrt(P.X * P.X + P.Y * P.Y + P.Z * P.Z); }
TFPoint Scaled(const TFPoint& P, double K) noexcept { return TFPoint{P.X * K, P.Y * K, P.Z * K}; }
TFPoint Cross(const TFPoint& A, const TFPoint& B) noexcept {
  return TFPoint{A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X};
}

// A cursor over one command's bytes.
struct TCmd {
  const uint8_t* P;
  const uint8_t* End;

  std::size_t Left() const noexcept { return std::size_t(End - P); }
  void Need(std::size_t N) const {
    if (N > Left()) throw TStop{};
  }
  uint32_t RL() {
    Need(4);
    // Little-endian, built byte by byte so that the host byte order does not matter.
    const uint32_t V = uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
    P += 4;
    return V;
  }
  int32_t SL() { return int32_t(RL()); }
  uint16_t RS() {
    Need(2);
    const uint16_t V = uint16_t(P[0] | P[1] << 8);
    P += 2;
    return V;
  }
  double RD() {
    Need(8);
    double V;
    // memcpy lets the double sit at any alignment in the stream.
    std::memcpy(&V, P, 8);
    P += 8;
    return V;
  }
  // Unlike Point, this applies no transform; it is used for normals, directions and start vectors.
  TFPoint Raw3() {
    TFPoint R;
    R.X = RD();
    R.Y = RD();
    R.Z = RD();
    return R;
  }
  void Skip(std::size_t N) {
    Need(N);
    P += N;
  }
  // Bytes up to a zero byte (the command's end ends them too).
  std::string ZeroEnded() {
    // memchr is limited to Left(), so the search never passes End. The zero is consumed; if there
    // is none, the rest of the command becomes the string.
    const uint8_t* Z = static_cast<const uint8_t*>(std::memchr(P, 0, Left()));
    const uint8_t* Stop = Z != nullptr ? Z : End;
    std::string S(reinterpret_cast<const char*>(P), std::size_t(Stop - P));
    P = Z != nullptr ? Z + 1 : End;
    return S;
  }
};

// RS character codes up to a zero (or the command's end): printable ASCII
// as it stands, every other code as "\U+" and four hexadecimal digits.
std::string UnicodeCodes(TCmd& C) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string S;
  // Stops at a zero code or when fewer than 2 bytes remain, so an odd trailing byte is left
  // unread. For example, code 0x00E9 becomes "\U+00E9", while 0x0041 becomes "A".
  while (C.Left() >= 2) {
    const uint16_t Code = C.RS();
    if (Code == 0) break;
    if (Code >= 32 && Code <= 126) {
      S += char(Code);
    } else {
      S += "\\U+";
      for (int Shift = 12; Shift >= 0; Shift -= 4) S += Hex[(Code >> Shift) & 0xF];
    }
  }
  return S;
}

// Turns one proxy graphics block into entities on Target. Current, Fill and the transform stack
// persist from command to command, so attribute and transform opcodes affect only the entities
// decoded after them.
class TDecoder {
public:
  TDecoder(TqdDXFProxy& ATarget, int32_t ACodePage) : Target(ATarget), CodePage(ACodePage) {}

  // The block holds a total size (ignored), a command count, and then the commands, each headed by
  // its size (8 header bytes included) and its opcode. Each command is read through its own cursor
  // bounded to its bytes. Afterwards Block.P jumps to that cursor's End, whatever the command
  // consumed, so unread trailing fields and unknown opcodes are skipped.
  void Decode(const uint8_t* Data, std::size_t Size) {
    TCmd Block{Data, Data + Size};
    try {
      Block.RL();  // total size
      const uint32_t Count = Block.RL();
      for (uint32_t I = 0; I < Count; ++I) {
        const uint32_t CmdSize = Block.RL();
        const uint32_t Opcode = Block.RL();
        // A command holds at least its size and opcode and lies in the block.
        if (CmdSize < 8 || CmdSize - 8 > Block.Left()) return;
        TCmd C{Block.P, Block.P + (CmdSize - 8)};
        Command(Opcode, C);
        Block.P = C.End;
      }
    } catch (const TStop&) {
    }
  }

private:
  // M is the product of every pushed matrix, so it maps command coordinates straight to the
  // target's. Axis1 is the length of its first column vector, used to scale text heights.
  struct TTransform {
    TFMatrix M;
    double Axis1;
  };

  TFPoint Point(TCmd& C) {
    const TFPoint P = C.Raw3();
    // Only the top of the stack is applied, since it already holds the combined transform.
    return Transforms.empty() ? P : TransformFPoint(P, Transforms.back().M);
  }
  double HeightScale() const noexcept { return Transforms.empty() ? 1.0 : Transforms.back().Axis1; }

  // Count points after a count read from the command: the count must fit
  // the bytes left (checked in 64 bits).
  void NeedPoints(const TCmd& C, uint64_t Count) const {
    // Dividing the bytes left, rather than multiplying Count by 24, avoids overflow. For example,
    // 100 bytes left allow at most 4 points.
    if (Count > C.Left() / PointBytes) throw TStop{};
  }

  // Attributes are appended only when AddEntity returns a non-negative result, as a raw byte copy
  // of Current. GetProxyAttributes later reads them back with the same index as the proxy's
  // entity.
  void Add(std::unique_ptr<TqdDXFEntity> E) {
    if (Target.AddEntity(std::move(E)) < 0) return;
    std::vector<uint8_t> Bytes(sizeof(TdwgProxyAttributes));
    std::memcpy(Bytes.data(), &Current, sizeof(Current));
    Target.GetAttributes().push_back(std::move(Bytes));
  }

  static std::unique_ptr<TqdDXFPolyline> NewPolyline3D() {
    auto L = std::make_unique<TqdDXFPolyline>();
    L->SetIs3D(true);
    return L;
  }

  // A line for two points, otherwise a 3-D polyline (closed on request).
  void AddPoints(const std::vector<TFPoint>& Points, bool Closed) {
    if (Points.empty()) return;
    if (Points.size() == 2) {
      auto L = std::make_unique<TqdDXFLine>();
      L->SetPoint(Points[0]);
      L->SetPoint1(Points[1]);
      Add(std::move(L));
      return;
    }
    auto L = NewPolyline3D();
    for (const TFPoint& P : Points) L->AddVertex(P);
    if (Closed) L->SetClosed(true);
    Add(std::move(L));
  }

  // Returns the reused Scratch buffer, so the reference stays valid only until the next ReadPoints
  // call.
  std::vector<TFPoint>& ReadPoints(TCmd& C) {
    const uint32_t Count = C.RL();
    NeedPoints(C, Count);
    Scratch.clear();
    Scratch.reserve(Count);
    for (uint32_t I = 0; I < Count; ++I) Scratch.push_back(Point(C));
    return Scratch;
  }

  // The start vector is scaled to unit length before it reaches AddArcVertices. A zero or
  // non-finite normal or start vector, a failed vertex build, or an empty result adds nothing.
  void AddArc(const TFPoint& Center, double Radius, TFPoint Normal, TFPoint Start, double Sweep) {
    const double N = Length(Normal);
    const double S = Length(Start);
    if (!Finite(Center) || !std::isfinite(Radius) || !std::isfinite(Sweep) || !std::isfinite(N) || N == 0.0 ||
        !std::isfinite(S) || S == 0.0)
      return;
    auto L = NewPolyline3D();
    if (!AddArcVertices(L.get(), Center, Normal, Radius, Sweep, Scaled(Start, 1.0 / S), GetCirclePartCount()) ||
        L->GetCount() == 0)
      return;
    Add(std::move(L));
  }

  // Full asks for the whole circle through the three points; otherwise only the arc through them
  // is drawn.
  void AddArc3(const TFPoint& A, const TFPoint& B, const TFPoint& C, bool Full) {
    if (!Finite(A) || !Finite(B) || !Finite(C)) return;
    auto L = NewPolyline3D();
    if (!AddArcVerticesBy3Points(L.get(), A, B, C, GetCirclePartCount(), Full) || L->GetCount() == 0) return;
    Add(std::move(L));
  }

  void Circle(TCmd& C) {
    const TFPoint Center = Point(C);
    const double Radius = C.RD();
    const TFPoint Normal = C.Raw3();
    const double N = Length(Normal);
    if (!std::isfinite(N) || N == 0.0) return;
    const TFPoint Unit = Scaled(Normal, 1.0 / N);
    // The start vector must be perpendicular to the normal. It is crossed with the Y axis unless
    // the normal is nearly ±Y, in which case the X axis is used. For example, normal (0,0,1)
    // crossed with (0,1,0) gives start (-1,0,0).
    const TFPoint Axis = std::abs(std::abs(Unit.Y) - 1.0) <= 1e-9 ? TFPoint{1, 0, 0} : TFPoint{0, 1, 0};
    AddArc(Center, Radius, Normal, Cross(Unit, Axis), 2 * Pi);
  }

  // M and N are read into 64 bits so that M * N cannot overflow. Two counts of 0xFFFFFFFF give a
  // product that NeedPoints then rejects.
  void Mesh(TCmd& C) {
    const uint64_t M = C.RL();
    const uint64_t N = C.RL();
    NeedPoints(C, M * N);
    auto L = std::make_unique<TqdDXFPolyline>();
    for (uint64_t I = 0; I < M * N; ++I) L->AddVertex(Point(C));
    L->SetM(int32_t(M));
    L->SetN(int32_t(N));
    Add(std::move(L));
  }

  void Shell(TCmd& C) {
    const uint32_t V = C.RL();
    NeedPoints(C, V);
    auto L = std::make_unique<TqdDXFPolyline>();
    L->SetFlags(64);
    for (uint32_t I = 0; I < V; ++I) L->AddVertex(Point(C));
    L->SetM(int32_t(V));
    L->SetN(1);
    const uint32_t F = C.RL();
    // Bounding F by the bytes left keeps every Entry read within the command. C.P is not advanced
    // past the entries; Decode's jump to the command end covers them.
    if (F > C.Left() / 4) throw TStop{};
    const uint8_t* Entries = C.P;
    const auto Entry = [Entries](uint32_t I) {
      const uint8_t* P = Entries + std::size_t(I) * 4;
      return int32_t(uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24);
    };
    uint32_t I = 0;
    while (I < F) {
      const int32_t K = Entry(I);
      if (K < 0) {
        // A negative count (a hole of the face before) makes no face: its
        // entries are passed over.
        const uint64_t Next = uint64_t(I) + 1 + (uint64_t(0) - uint64_t(int64_t(K)));
        I = Next > F ? F : uint32_t(Next);
        continue;
      }
      TqdDXFVertex* Face = L->AddVertex(TFPoint{0, 0, 0});
      Face->SetFlags(TqdDXFVertex::FlagFaceRecord);
      // At most four indices are kept, and none are read beyond F, even when K claims more.
      for (uint32_t J = 0; J < uint32_t(K) && J < 4 && uint64_t(I) + 1 + J < F; ++J) {
        const int32_t Index = int32_t(uint32_t(Entry(I + 1 + J)) + 1u);
        switch (J) {
          case 0: Face->SetFaceIndex1(Index); break;
          case 1: Face->SetFaceIndex2(Index); break;
          case 2: Face->SetFaceIndex3(Index); break;
          default: Face->SetFaceIndex4(Index); break;
        }
      }
      const uint64_t Next = uint64_t(I) + 1 + uint64_t(K);
      I = Next > F ? F : uint32_t(Next);
    }
    Add(std::move(L));
  }

  // The fields every text command shares, then the text.
  struct TTextHead {
    TFPoint Position;
    TFPoint Normal;
    TFPoint Direction;
  };
  // Only the position goes through the transform; the normal and the direction are used as read.
  TTextHead TextHead(TCmd& C) {
    TTextHead H;
    H.Position = Point(C);
    H.Normal = C.Raw3();
    H.Direction = C.Raw3();
    return H;
  }
  void AddText(const TTextHead& H, const std::string& Text, double Height, double Width, double Oblique,
               double ExtraAngle, const std::string& FontFile) {
    auto T = std::make_unique<TqdDXFText>();
    T->SetPoint(H.Position);
    if (Finite(H.Normal) && Length(H.Normal) > 0.0) T->SetExtrusion(H.Normal);
    T->SetText(Text);
    // Heights follow the scale of the current transform, while the width factor is taken unscaled.
    T->SetHeight(Height * HeightScale());
    T->SetWidthFactor(Width);
    // The oblique angle arrives in radians and is stored in degrees.
    if (std::isfinite(Oblique)) T->SetObliqueAngle(Oblique * 180.0 / Pi);
    double Rotation = ProxyDirectionAngle(H.Direction) + ExtraAngle;
    // Both terms lie in [0, 360), so one subtraction is enough to bring the sum back into range.
    if (Rotation >= 360.0) Rotation -= 360.0;
    T->SetRotation(Rotation);
    if (!FontFile.empty()) T->SetFontFile(FontFile);
    Add(std::move(T));
  }

  // 24 bytes as a point whose direction angle adds to the rotation.
  double ExtraAngle(TCmd& C) {
    const TFPoint P = C.Raw3();
    return (P.X == 0.0 && P.Y == 0.0) ? 0.0 : ProxyDirectionAngle(P);
  }

  // The layout is: head, zero-ended bytes padded to 4, a length, an ignored 32-bit value, height,
  // width, oblique, a 24-byte angle point, another ignored 32-bit value, then a zero-ended font
  // file name.
  void Text(TCmd& C) {
    const TTextHead H = TextHead(C);
    const uint8_t* Start = C.P;
    std::string Bytes = C.ZeroEnded();
    // The text with its zero fills a multiple of 4 bytes.
    const std::size_t Used = std::size_t(C.P - Start);
    // For example, "AB" plus its zero uses 3 bytes, so 1 byte is skipped.
    C.Skip(std::min<std::size_t>((4 - Used % 4) % 4, C.Left()));
    const int32_t Len = C.SL();
    // The stored length can only shorten the text; a negative or larger value leaves it whole.
    if (Len >= 0 && std::size_t(Len) < Bytes.size()) Bytes.resize(std::size_t(Len));
    C.RL();
    const double Height = C.RD();
    const double Width = C.RD();
    const double Oblique = C.RD();
    const double Extra = ExtraAngle(C);
    C.RL();
    const std::string Font = C.ZeroEnded();
    AddText(H, DWGTextToUTF8(Bytes, CodePage), Height, Width, Oblique, Extra, DWGTextToUTF8(Font, CodePage));
  }

  void UnicodeText(TCmd& C) {
    const TTextHead H = TextHead(C);
    const double Height = C.RD();
    const double Width = C.RD();
    const double Oblique = C.RD();
    AddText(H, UnicodeCodes(C), Height, Width, Oblique, 0.0, "");
  }

  void UnicodeText2(TCmd& C) {
    const TTextHead H = TextHead(C);
    const std::string S = UnicodeCodes(C);
    C.RL();
    // A second value above 1 is followed by an extra 16-bit field.
    if (C.RL() > 1) C.RS();
    const double Height = C.RD();
    const double Width = C.RD();
    const double Oblique = C.RD();
    const double Extra = ExtraAngle(C);
    C.Skip(6 * 4);
    std::string Font;
    // The font name is read as 16-bit codes keeping only the low byte, and it ends at the first
    // code whose low byte is zero.
    while (C.Left() >= 2) {
      const uint16_t V = C.RS();
      if ((V & 0xFF) == 0) break;
      Font += char(V & 0xFF);
    }
    AddText(H, S, Height, Width, Oblique, Extra, Font);
  }

  void TrueColor(TCmd& C) {
    const uint32_t V = C.RL();
    Current.HasTrueColor = 0;
    // The high byte selects the meaning. For example, 0xC2FF0000 gives the RGB value 0xFF0000 with
    // Color -1, while 0xC0 and 0xC1 reset the color to 0.
    switch (V >> 24) {
      case 0xC2:
        // RGB with blue in the low byte.
        Current.HasTrueColor = 1;
        Current.TrueColor = DWGEncodedColor(dwgColorRGB, V & 0xFFFFFF).Color;
        Current.Color = -1;
        break;
      case 0xC0:  // by layer
      case 0xC1:  // by block
        Current.Color = 0;
        break;
      default: Current.Color = int32_t(V & 0xFF); break;
    }
  }

  // Sixteen doubles are read, but only the first three rows of four are used. The value at row
  // Row, column Col becomes component Row of M.M[Col]. The new matrix is multiplied with the
  // enclosing one, and a non-finite Axis1 falls back to 1.
  void Push(TCmd& C) {
    double V[16];
    for (double& D : V) D = C.RD();
    TTransform T{};
    for (int Row = 0; Row < 3; ++Row) {
      double* Out[4] = {&T.M.M[0].X, &T.M.M[1].X, &T.M.M[2].X, &T.M.M[3].X};
      for (int Col = 0; Col < 4; ++Col) *(Out[Col] + Row) = V[Row * 4 + Col];
    }
    if (!Transforms.empty()) T.M = MultiplyMatrix(T.M, Transforms.back().M);
    T.Axis1 = Length(T.M.M[0]);
    if (!std::isfinite(T.Axis1)) T.Axis1 = 1.0;
    Transforms.push_back(T);
  }

  void Command(uint32_t Opcode, TCmd& C) {
    switch (Opcode) {
      case 2: Circle(C); break;
      case 3: {
        const TFPoint A = Point(C), B = Point(C), D = Point(C);
        AddArc3(A, B, D, true);
        break;
      }
      case 4: {
        const TFPoint Center = Point(C);
        const double Radius = C.RD();
        const TFPoint Normal = C.Raw3();
        const TFPoint Start = C.Raw3();
        const double Sweep = C.RD();
        C.RL();
        AddArc(Center, Radius, Normal, Start, Sweep);
        break;
      }
      case 5: {
        const TFPoint A = Point(C), B = Point(C), D = Point(C);
        C.RL();
        AddArc3(A, B, D, false);
        break;
      }
      case 6:
      case 32: AddPoints(ReadPoints(C), false); break;
      // A filled polygon becomes a 2-D boundary that drops Z. Otherwise it becomes a closed
      // polyline, although two points still become a line.
      case 7: {
        std::vector<TFPoint>& Points = ReadPoints(C);
        if (Fill && !Points.empty()) {
          auto P = std::make_unique<TqdCADPolyPolygon>();
          TF2DPointList* Ring = P->AddBoundary();
          for (const TFPoint& Q : Points) Ring->Add(TF2DPoint{Q.X, Q.Y});
          Add(std::move(P));
        } else {
          AddPoints(Points, true);
        }
        break;
      }
      case 8: Mesh(C); break;
      case 9: Shell(C); break;
      case 11: Text(C); break;
      // A plain color index clears any earlier true color.
      case 14: Current.Color = C.SL(); Current.HasTrueColor = 0; break;
      case 16: Current.Layer = C.SL(); break;
      case 18: Current.LineType = C.SL(); break;
      case 19: Current.Marker = C.SL(); break;
      // Fill is on only for a value of exactly 1.
      case 20: Fill = C.RL() == 1; break;
      case 22: TrueColor(C); break;
      case 23: Current.LineWeight = C.SL(); break;
      case 24: Current.LineTypeScale = C.RD(); break;
      case 26:
        Current.PlotStyle1 = C.SL();
        Current.PlotStyle2 = C.SL();
        break;
      case 29: Push(C); break;
      case 31:
        // A pop on an empty stack is ignored.
        if (!Transforms.empty()) Transforms.pop_back();
        break;
      case 36: UnicodeText(C); break;
      case 38: UnicodeText2(C); break;
      default: break;
    }
  }

  TqdDXFProxy& Target;
  int32_t CodePage;
  TdwgProxyAttributes Current{};
  bool Fill = false;
  std::vector<TTransform> Transforms;
  std::vector<TFPoint> Scratch;
};

bool IsTextKind(const TqdDXFEntity* E) noexcept {
  const int32_t K = int32_t(E->GetEntType());
  return K >= 18 && K <= 20;
}

// Name -> entity lists sorted by upper-case name, for binary search.
using TNamed = std::vector<std::pair<std::string, TqdDXFEntity*>>;
// List must be sorted by upper-case name. When a name appears twice, lower_bound finds the first
// copy, and stable_sort keeps the styles' table order, so the earliest style wins.
TqdDXFEntity* FindNamed(const TNamed& List, const std::string& Name) {
  const std::string Key = UpperCaseName(Name);
  const auto It = std::lower_bound(List.begin(), List.end(), Key,
                                   [](const auto& A, const std::string& K) { return A.first < K; });
  return It != List.end() && It->first == Key ? It->second : nullptr;
}

}  // namespace

// Returns degrees in [0, 360). For example, (0,-1) gives atan2 -90, which becomes 270. The second
// test catches a tiny negative angle that rounds to exactly 360 after the addition.
double ProxyDirectionAngle(const TFPoint& V) noexcept {
  if (!std::isfinite(V.X) || !std::isfinite(V.Y) || (V.X == 0.0 && V.Y == 0.0)) return 0.0;
  double A = std::atan2(V.Y, V.X) * 180.0 / Pi;
  if (A < 0.0) A += 360.0;
  if (A >= 360.0) A -= 360.0;
  return A;
}

// An index out of range, or a record of the wrong size, yields value-initialized attributes, which
// CompleteDWGProxies then treats as layer 0 and color 0.
TdwgProxyAttributes GetProxyAttributes(const TqdDXFProxy& Proxy, int32_t Index) {
  TdwgProxyAttributes A{};
  const auto& List = Proxy.GetAttributes();
  if (Index >= 0 && std::size_t(Index) < List.size() && List[std::size_t(Index)].size() == sizeof(A))
    std::memcpy(&A, List[std::size_t(Index)].data(), sizeof(A));
  return A;
}

void DecodeProxyGraphics(const uint8_t* Data, std::size_t Size, TqdDXFProxy& Target, int32_t CodePage) {
  if (Data == nullptr) return;
  TDecoder(Target, CodePage).Decode(Data, Size);
}

// Applies each proxy child's stored attributes. Layer and line-type numbers are 1-based indexes
// into the handle-ordered lists built here, and a number out of range falls back to the proxy's
// own layer or leaves the line type unset. Color takes a true color first, then a positive index,
// and otherwise the proxy's color. Each child is loaded before its proxy.
void CompleteDWGProxies(TdwgReader& Reader) {
  if (Reader.Proxies.empty()) return;
  TqdDXFConverter* Doc = Reader.GetConverter();
  if (Doc == nullptr) return;

  // Layers other than "0" and line types other than the three special
  // ones, each in handle order.
  std::vector<TqdDXFEntity*> Layers, LineTypes;
  TqdDXFEntity* Layer0 = nullptr;
  if (TqdDXFGroup* T = Doc->GetTable(tiLayers)) {
    // This reorders the table itself, so the 1-based indexes match handle order.
    SortEntitiesByHandle(T);
    for (int32_t I = 0; I < T->GetCount(); ++I)
      if (TqdDXFEntity* L = T->GetEntity(I)) {
        if (L->GetName() == "0")
          Layer0 = L;
        else
          Layers.push_back(L);
      }
  }
  if (TqdDXFGroup* T = Doc->GetTable(tiLTypes)) {
    SortEntitiesByHandle(T);
    for (int32_t I = 0; I < T->GetCount(); ++I)
      if (TqdDXFEntity* L = T->GetEntity(I)) {
        const std::string N = UpperCaseName(L->GetName());
        if (N != sContinuous && N != sByBlock && N != sByLayer) LineTypes.push_back(L);
      }
  }
  TNamed ByFontFile, ByFace;
  if (TqdDXFGroup* T = Doc->GetTable(tiStyles))
    for (int32_t I = 0; I < T->GetCount(); ++I)
      if (auto* S = dynamic_cast<TqdDXFStyle*>(T->GetEntity(I))) {
        if (!S->GetFontFileName().empty()) ByFontFile.emplace_back(UpperCaseName(S->GetFontFileName()), S);
        if (!S->GetFaceName().empty()) ByFace.emplace_back(UpperCaseName(S->GetFaceName()), S);
      }
  const auto ByName = [](const auto& A, const auto& B) { return A.first < B.first; };
  std::stable_sort(ByFontFile.begin(), ByFontFile.end(), ByName);
  std::stable_sort(ByFace.begin(), ByFace.end(), ByName);

  // The list may not change while proxies register.
  const std::vector<TqdDXFEntity*> Proxies = Reader.Proxies;
  for (TqdDXFEntity* E : Proxies) {
    auto* Proxy = dynamic_cast<TqdDXFProxy*>(E);
    if (Proxy == nullptr) continue;
    for (int32_t I = 0; I < Proxy->GetCount(); ++I) {
      TqdDXFEntity* Child = Proxy->GetEntity(I);
      if (Child == nullptr) continue;
      const TdwgProxyAttributes A = GetProxyAttributes(*Proxy, I);
      if (A.Layer >= 1 && std::size_t(A.Layer) <= Layers.size())
        Child->SetLayer(static_cast<TqdDXFLayer*>(Layers[std::size_t(A.Layer - 1)]));
      else if (A.Layer == 0 && Layer0 != nullptr)
        Child->SetLayer(static_cast<TqdDXFLayer*>(Layer0));
      else
        Child->SetLayer(Proxy->GetLayer());
      if (A.LineType >= 1 && std::size_t(A.LineType) <= LineTypes.size())
        Child->SetLineTypeObject(LineTypes[std::size_t(A.LineType - 1)]);
      if (A.HasTrueColor != 0) {
        TqdColorCAD C{};
        MakeColorCAD(1, int32_t(A.TrueColor), C);
        Child->SetColorCAD(C);
      } else if (A.Color > 0) {
        TqdColorCAD C{};
        MakeColorCAD(0, A.Color, C);
        Child->SetColorCAD(C);
      } else {
        Child->SetColorCAD(Proxy->GetColorCAD());
      }
      Child->SetVisible(Proxy->GetVisible());
      Child->SetLineTypeScale(Proxy->GetLineTypeScale());
      if (IsTextKind(Child)) {
        if (auto* T = dynamic_cast<TqdDXFText*>(Child)) {
          // TrueType text is matched by face name and other text by SHX font file. A style that is
          // not found leaves a null reference.
          TqdDXFEntity* Style = T->IsTrueTypeFont() ? FindNamed(ByFace, T->GetFontName())
                                                    : FindNamed(ByFontFile, T->GetSHXFontFile());
          T->SetStyleRef(static_cast<TqdDXFStyle*>(Style));
        }
      }
      // Each child is loaded first, and its proxy only after all of its children.
      Doc->Loads(Child);
    }
    Doc->Loads(Proxy);
  }
}

}  // namespace qd
