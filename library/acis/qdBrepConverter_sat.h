#pragma once
// The SAT reader: turns the SAT text of one solid entity into its
// boundary-representation tree, then has the entity mesh it.  Without the
// mesh library the curve readers make the wireframe while they read.
//
// SAT text as read here: one record per line; tokens separated by the
// entity's Separator, the record closed by its Terminator; the first token
// names the record's kind; "$n" refers to record n (-1 none).  Records
// before the first "body" form the header.  From format level 200 on every
// record carries one more reference after its attribute reference, so
// reference ordinals of 2 and more are one less below level 200.
//
// The text is untrusted: no reader raises on it, and every failure ends the
// chains quietly (Ok).  Safe forms beyond the reading rules:
// - every chain (lumps, shells, faces, loops, coedges, vertices) stops at a
//   record it has read already;
// - all reading shares a budget proportional to the text, so records shared
//   by many chains cannot make the tree grow without bound;
// - counts (degrees, knots, multiplicities, control points) that are
//   negative or promise more entries than the rest of the text holds make
//   their curve or surface unsupported before any list is sized.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "acis/qdBrepConverter.h"

namespace qd {

struct TqdSATFileHeader {
  int32_t Version = 200;  // the format level used for reference ordinals
  int32_t VersionRead = 0;
  int32_t RecordCount = 0;
  int32_t BodyCount = 0;
  int32_t Flags = 0;
  std::string Text;
  double Scale = 1.0;
  double Resabs = 0;
  double Resnor = 0;
};

class TqdSATParser {
public:
  explicit TqdSATParser(TqdDXFConverter* AConverter);
  ~TqdSATParser();
  TqdSATParser(const TqdSATParser&) = delete;
  TqdSATParser& operator=(const TqdSATParser&) = delete;

  // Parses the entity's SATData into its Root and builds the mesh (or the
  // wireframe); the children are loaded at the end.  False when nothing
  // could be read.
  bool Parse(TqdDXFACISEntity* AEntity);

  // The sense of the coedge being read, for the wireframe.
  bool CoEdgeReversed = false;
  TqdDXFACISEntity* Entity = nullptr;
  TqdDXFConverter* Converter;
  TFPoint StartPoint{0, 0, 0};
  TFPoint EndPoint{0, 0, 0};

  // A wireframe entity made while a reversed coedge is read runs the other
  // way: a line's ends are exchanged, an ellipse or spline gets flag 8.
  // Nothing while meshing.
  void AdjustEntity(TqdDXFEntity* E) const;

  const TqdSATFileHeader& GetHeader() const noexcept { return Header; }
  const std::vector<std::string_view>& GetRecords() const noexcept { return Records; }
  const std::vector<int32_t>& GetBodyIndices() const noexcept { return BodyIndices; }
  bool GetOk() const noexcept { return Ok; }

  // The N-th token (from 0) of Text as delimited by Sep: the text before
  // the N-th separator; "" for a last token without separator after it and
  // for an empty Text; " " when Text has fewer tokens.
  static std::string_view GetToken(std::string_view Text, int32_t N, char Sep);

private:
  // The chains whose repeats are stopped.
  enum TChain : uint8_t { chLump, chShell, chFace, chLoop, chCoEdge, chVertex, chCount };
  enum TNumber : uint8_t { rdOk, rdNotNumber, rdEnd };
  // A reading position in a data text.
  struct TCursor {
    std::string_view D;
    std::size_t P = 0;
  };

  void SplitRecords();
  void JoinAttribRecords();
  bool ReadHeader();
  void ReadHeaderValues(const std::vector<std::string_view>& Lines);
  // Keeps a record made here (joined, trimmed, cleaned) for the parse.
  std::string_view Own(std::string Text);
  void RejoinRecords();

  std::string_view GetRecord(int32_t I);
  std::string_view RawRecord(int32_t I) const;
  std::string_view GetRecordName(int32_t I);
  std::string_view GetRecordData(int32_t I, int32_t N);
  std::string_view GetRecordBraced(int32_t I);
  bool HasName(int32_t I, std::string_view Name) const;
  bool ValidateKind(int32_t I, std::initializer_list<std::string_view> Names);
  std::size_t ReversedPos(int32_t I, std::string_view Word);
  bool Contains(int32_t I, std::string_view Word);
  // Whether a sense token says reversed: the word Reversed, or at the
  // levels below 200, whose text writes senses as integers, the 1 that
  // stands for it (0 for the forward sense).
  bool SenseReversed(std::string_view Token, std::string_view Reversed) const noexcept;
  // The token after the N-th reference of record I ("" when there is none).
  std::string_view TokenAfterReference(int32_t I, int32_t N);
  int32_t Ordinal(int32_t N) const noexcept { return Header.Version < 200 && N >= 2 ? N - 1 : N; }
  int32_t GetReference(int32_t I, int32_t N, bool CheckKind = false, bool AllowSelf = false,
                       std::string_view Name = {});
  // Whether the chain has met Record before; marks it read.
  bool Seen(TChain C, uint32_t Stamp, int32_t Record);
  uint32_t NewChain() noexcept { return ++ChainCounter; }
  // Takes the cost of reading record I from the budget; False (Ok False)
  // when it is spent.
  bool Charge(int32_t I);

  std::string_view ReadWord(TCursor& C) const;
  TNumber ReadDouble(TCursor& C, double& V) const;
  TNumber ReadInteger(TCursor& C, int32_t& V) const;
  TFPoint ReadPoint3(TCursor& C) const;
  void ReadInterval(TCursor& C, double& Start, double& End) const;
  // The tokens from the cursor to the end of its text.
  std::size_t TokensLeft(const TCursor& C) const;

  void ReadBody(int32_t I);
  template <class T, class P, class F>
  int32_t ReadNode(P* Parent, int32_t I, int32_t First, std::string_view Name, TChain Chain, F&& ReadChild);
  int32_t ReadLump(TqdBody* Body, int32_t I);
  int32_t ReadShell(TqdBrepLump* Lump, int32_t I);
  int32_t ReadFace(TqdBrepShell* Shell, int32_t I);
  int32_t ReadLoop(TqdBrepFace* Face, int32_t I);
  int32_t ReadCoEdge(TqdBrepLoop* Loop, int32_t I);
  void ReadEdge(TqdBrepCoEdge* CoEdge, int32_t I);
  TFPoint ReadVertexPoint(int32_t V);
  TFPoint ReadPoint(int32_t P);
  void ReadCurve(TqdBrepEdge* Edge, int32_t C);
  void ReadSurface(TqdBrepFace* Face, int32_t S);
  void ReadIntCurve(TqdBrepEdge* Edge, int32_t C);
  void ReadSplineSurface(TqdBrepFace* Face, int32_t S);
  bool ReadBSpline(TCursor& C, bool Rational, TqdBrepBs3Curve& B);

  // The wireframe (mesh library not usable).
  void AddLoopMarker();
  void AddWireLine();
  void AddWireEllipse(const TqdBrepEllipsCurve& E);
  void AddWireSpline(std::string_view D);
  // A point or vector of the body being read placed by its transform.
  TFPoint PlacePoint(const TFPoint& P) const noexcept;
  TFPoint PlaceVector(const TFPoint& V) const noexcept;

  std::unique_ptr<TqdSatCreatorEntity> Creator;
  // The records: views into the entity's text, the decoded text or Owned.
  std::vector<std::string_view> Records;
  std::string Decoded;
  std::deque<std::string> Owned;
  std::vector<std::pair<int32_t, std::string_view>> TabbedRecords;  // records as read, before tabs were removed
  char Separator = char(127);
  char Terminator = '#';
  std::vector<std::unique_ptr<TqdBody>>* Bodies = nullptr;
  bool Unsupported = false;
  bool Ok = false;
  TqdSATFileHeader Header;
  std::vector<int32_t> BodyIndices;
  bool ShiftReferences = false;
  bool MeshUsable = false;
  const TqdBody* CurrentBody = nullptr;
  std::vector<uint32_t> Stamps[chCount];
  uint32_t ChainCounter = 0;
  int64_t Budget = 0;
};

}  // namespace qd
