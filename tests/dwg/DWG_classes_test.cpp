// The classes section and the object map: sections built here for the
// format rules, and the sections of real drawings checked against the
// drawings' own DXF copies.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "document/DXFConv_converter.h"
#include "dwg/DWG_bits.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/support/DwgTestFiles.h"
#include "dwg/support/BitWriter.h"
#include "platform/Streams.h"

namespace qd {
namespace {

using test::TBitWriter;

// A document and a reader of release V over Bytes.
struct TRead {
  TRead(const std::vector<uint8_t>& Bytes, TqdDWGVersion V)
      : Doc(TqdConverterRef::Adopt(new TqdDWGConverter())), Source(Bytes), Reader(Doc.Get(), &Source) {
    Reader.Version = V;
  }
  TqdConverterRef Doc;
  TMemoryStream Source;
  TdwgReader Reader;
};

// ---------------------------------------------------------------- built sections

// MC and signed MC as the map stores them.
void PutMC(TBitWriter& W, uint64_t V) {
  do {
    const uint8_t B = V & 0x7F;
    V >>= 7;
    W.RC(uint8_t(B | (V != 0 ? 0x80 : 0)));
  } while (V != 0);
}
void PutSignedMC(TBitWriter& W, int64_t V) {
  uint64_t M = uint64_t(V < 0 ? -V : V);
  while (M >= 0x40) {
    W.RC(uint8_t(0x80 | (M & 0x7F)));
    M >>= 7;
  }
  W.RC(uint8_t(M | (V < 0 ? 0x40 : 0)));
}

struct TPair {
  uint64_t HandleDelta;
  int64_t OffsetDelta;
};

// One map block: its big-endian size, the pairs, a CRC placeholder.
void PutBlock(std::vector<uint8_t>& Out, const std::vector<TPair>& Pairs) {
  TBitWriter W;
  for (const TPair& P : Pairs) {
    PutMC(W, P.HandleDelta);
    PutSignedMC(W, P.OffsetDelta);
  }
  const std::size_t L = W.Bytes.size() + 2;
  Out.push_back(uint8_t(L >> 8));
  Out.push_back(uint8_t(L));
  Out.insert(Out.end(), W.Bytes.begin(), W.Bytes.end());
  Out.push_back(0);
  Out.push_back(0);
}

// A data buffer of FileSize bytes whose first bytes are the map section.
std::vector<uint8_t> WithPadding(std::vector<uint8_t> Map, std::size_t FileSize) {
  Map.resize(std::max(Map.size(), FileSize), 0);
  return Map;
}

TEST(DWGObjectMap, BlocksRestartHandlesAndOffsets) {
  std::vector<uint8_t> Map;
  PutBlock(Map, {{0x10, 100}, {2, 50}, {1, -20}});
  PutBlock(Map, {{0x05, 300}, {0x200, 1000}});
  PutBlock(Map, {});  // the end
  const int64_t MapSize = int64_t(Map.size());
  TRead R(WithPadding(Map, 4000), acR2000);
  R.Reader.ReadObjectMap(0, MapSize);
  const TqdObjectsMap& M = R.Reader.ObjectsMap;
  ASSERT_EQ(M.GetCount(), 5);
  // Sorted by handle; the second block's handles start at 0 again.
  const std::vector<std::pair<uint64_t, int32_t>> Expected{
      {0x05, 300}, {0x10, 100}, {0x12, 150}, {0x13, 130}, {0x205, 1300}};
  for (int32_t I = 0; I < M.GetCount(); ++I) {
    TqdObjectsMapItem Item{};
    M.GetItem(I, Item);
    EXPECT_EQ(Item.Handle, Expected[std::size_t(I)].first);
    EXPECT_EQ(Item.Offset, Expected[std::size_t(I)].second);
    EXPECT_EQ(Item.Obj, nullptr);
  }
  int32_t Index = 0;
  EXPECT_EQ(R.Reader.FindObject(Index, 0x13), 130);
  EXPECT_EQ(Index, 3);
  EXPECT_EQ(R.Reader.FindObject(Index, 0x14), 0);
  EXPECT_EQ(Index, -1);
}

TEST(DWGObjectMap, R2004OffsetsCountFromTheSectionEnd) {
  std::vector<uint8_t> Map;
  PutBlock(Map, {{1, 0}, {1, 40}});
  PutBlock(Map, {});
  const int64_t MapSize = int64_t(Map.size());
  std::vector<uint8_t> Data(64, 0);
  Data.insert(Data.end(), Map.begin(), Map.end());
  TRead R(WithPadding(Data, 1000), acR2004);
  R.Reader.ReadObjectMap(64, MapSize);
  int32_t Index = 0;
  EXPECT_EQ(R.Reader.FindObject(Index, 1), 64 + MapSize);
  EXPECT_EQ(R.Reader.FindObject(Index, 2), 64 + MapSize + 40);
}

TEST(DWGObjectMap, OffsetsOutsideTheDataAreMarkedBad) {
  std::vector<uint8_t> Map;
  PutBlock(Map, {{1, 10}, {1, -11}, {1, 5000}, {1, -4990}, {1, -(int64_t(1) << 30)}});
  PutBlock(Map, {});
  const int64_t MapSize = int64_t(Map.size());
  TRead R(WithPadding(Map, 4000), acR2000);
  R.Reader.ReadObjectMap(0, MapSize);
  int32_t Index = 0;
  EXPECT_EQ(R.Reader.FindObject(Index, 1), 10);
  EXPECT_EQ(R.Reader.FindObject(Index, 2), TdwgReader::dwgBadOffset);  // before the data
  EXPECT_EQ(R.Reader.FindObject(Index, 3), TdwgReader::dwgBadOffset);  // past its end
  EXPECT_EQ(R.Reader.FindObject(Index, 4), 9);                         // back inside
  EXPECT_EQ(R.Reader.FindObject(Index, 5), TdwgReader::dwgBadOffset);  // far before
}

TEST(DWGObjectMap, MalformedBlocksAreRefused) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Section;
    const char* Kind;  // "" reads
  };
  std::vector<uint8_t> Long{0x08, 0x0C};  // 2060 bytes: pairs go on long past 2032
  Long.resize(2070, 0x01);
  std::vector<uint8_t> PastEnd{0x00, 0x40, 0x01, 0x01};
  std::vector<uint8_t> CutPair{0x00, 0x04, 0x81, 0x81, 0, 0};  // an MC that runs on
  std::vector<uint8_t> NoEndBlock;
  PutBlock(NoEndBlock, {{1, 1}});
  const TCase Cases[] = {
      {"block far over 2032 bytes", Long, "EdwgError"},
      {"block past the section", PastEnd, "EdwgError"},
      {"pair cut by the block end", CutPair, "EReadError"},
      {"no end block", NoEndBlock, ""},
      {"empty section", {}, ""},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TRead R(WithPadding(T.Section, 4000), acR2000);
    std::string Kind;
    try {
      R.Reader.ReadObjectMap(0, int64_t(T.Section.size()));
    } catch (const EdwgError&) {
      Kind = "EdwgError";
    } catch (const EReadError&) {
      Kind = "EReadError";
    }
    EXPECT_EQ(Kind, T.Kind);
  }
}

// A classes section of R13 to R2000 with the given classes.
struct TClass {
  int16_t Number;
  std::string Cpp;
  std::string DXF;
  int16_t ItemClassID;
};
std::vector<uint8_t> ClassesSection(const std::vector<TClass>& Classes) {
  TBitWriter W;
  const auto Text = [&](const std::string& S) {
    W.Bits(0, 2).LE(uint16_t(S.size()), 2);
    for (char Ch : S) W.RC(uint8_t(Ch));
  };
  for (const TClass& C : Classes) {
    W.Bits(0, 2).LE(uint16_t(C.Number), 2);
    W.Bits(2, 2);  // proxy flags 0
    Text("ObjectDBX Classes");
    Text(C.Cpp);
    Text(C.DXF);
    W.Bit(0);
    W.Bits(0, 2).LE(uint16_t(C.ItemClassID), 2);
  }
  // The list ends 20 bits before the end of the stored size: the size is
  // chosen so that this falls after the start of the last class.
  const uint32_t S = uint32_t((W.BitCount() + 20) / 8);
  W.Align();
  W.Bytes.resize(S, 0);
  std::vector<uint8_t> Out(DWGClassesBeginSentinel.begin(), DWGClassesBeginSentinel.end());
  for (int I = 0; I < 4; ++I) Out.push_back(uint8_t(S >> (8 * I)));
  Out.insert(Out.end(), W.Bytes.begin(), W.Bytes.end());
  Out.resize(Out.size() + 2, 0);  // the CRC
  Out.insert(Out.end(), DWGClassesEndSentinel.begin(), DWGClassesEndSentinel.end());
  return Out;
}

TEST(DWGClasses, ClassNumbersMapToInternalTypes) {
  const std::vector<uint8_t> Section = ClassesSection({
      {500, "AcDbDictionaryWithDefault", "ACDBDICTIONARYWDFLT", 499},  // no reader: skipped
      {501, "AcDbTable", "ACAD_TABLE", 498},
      {502, "AcDbZombieEntity", "SOMETHING_NEW", 498},  // unknown entity: proxy
      {503, "AcDbRasterImageDef", "imagedef", 499},     // names compare in upper case
      {70, "AcDbLow", "HATCH", 498},                    // below 500: not recorded
  });
  TRead R(Section, acR2000);
  R.Reader.ReadClasses(0, int64_t(Section.size()));
  const TdwgReader& Rd = R.Reader;
  EXPECT_EQ(Rd.ClassTypeToInternal(500), 500);
  EXPECT_EQ(Rd.ClassTypeToInternal(501), 84);
  EXPECT_EQ(Rd.ClassTypeToInternal(502), dwgTypeProxyEntity);
  EXPECT_EQ(Rd.ClassTypeToInternal(503), 55);
  EXPECT_EQ(Rd.ClassTypeToInternal(504), 504);
  EXPECT_EQ(Rd.ClassTypeToInternal(19), 19);
  ASSERT_EQ(Rd.ClassNames.count("ACDBTABLE"), 1u);
  EXPECT_EQ(Rd.ClassNames.at("ACDBTABLE"), 501);
  EXPECT_EQ(Rd.ClassNames.count("ACDBZOMBIEENTITY"), 0u);  // proxies are not named
  EXPECT_EQ(Rd.ClassNames.count("ACDBLOW"), 0u);
}

TEST(DWGClasses, BadSectionsAreIgnoredOrRefused) {
  const std::vector<uint8_t> Good = ClassesSection({{500, "AcDbTable", "ACAD_TABLE", 498}});
  std::vector<uint8_t> NoSentinel = Good;
  NoSentinel[0] ^= 0xFF;
  std::vector<uint8_t> SizeTooLarge = Good;
  SizeTooLarge[16] = 0xF0;
  std::vector<uint8_t> Overrun = Good;  // a stored size that ends inside the class
  Overrun[16] = 21;
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Section;
    bool Raises;
    int32_t Type500;
  };
  const TCase Cases[] = {
      {"sound", Good, false, 84},
      {"no sentinel", NoSentinel, false, 500},
      {"size past the section", SizeTooLarge, false, 500},
      {"a class past its size", Overrun, true, 500},
  };
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TRead R(T.Section, acR2000);
    bool Raised = false;
    try {
      R.Reader.ReadClasses(0, int64_t(T.Section.size()));
    } catch (const EReadError&) {
      Raised = true;
    }
    EXPECT_EQ(Raised, T.Raises);
    if (!Raised) {
      EXPECT_EQ(R.Reader.ClassTypeToInternal(500), T.Type500);
    }
  }
}

// ---------------------------------------------------------------- real drawings

// The object handles of a DXF file (group codes 5 and 105 outside the
// header section).
std::set<uint64_t> DXFHandles(const std::string& Name) {
  std::ifstream F(test::DWGTestPath(Name));
  std::set<uint64_t> Out;
  std::string Code;
  std::string Value;
  const auto Trim = [](std::string& S) {
    while (!S.empty() && (S.back() == '\r' || S.back() == ' ')) S.pop_back();
    S.erase(0, S.find_first_not_of(' '));
  };
  bool InHeader = false;
  while (std::getline(F, Code) && std::getline(F, Value)) {
    Trim(Code);
    Trim(Value);
    if (Code == "2" && Value == "HEADER") InHeader = true;
    if (Code == "0" && Value == "ENDSEC") InHeader = false;
    if (!InHeader && (Code == "5" || Code == "105")) Out.insert(std::stoull(Value, nullptr, 16));
  }
  return Out;
}

// Reads the header (and so the classes and the map) of a drawing.
struct TDrawing {
  TDrawing(const std::string& Name, TqdDWGVersion V) : R(test::ReadDWGTestFile(Name), V) { R.Reader.ReadHeader(); }
  TRead R;
};

TEST(DWGObjectMap, EveryHandleOfTheDXFCopyIsInTheMap) {
  const std::set<uint64_t> Handles = DXFHandles("2000/entities-2d.dxf");
  ASSERT_GT(Handles.size(), 50u);
  TDrawing D("2000/entities-2d.dwg", acR2000);
  const TdwgReader& Rd = D.R.Reader;
  std::set<uint64_t> InMap;
  for (int32_t I = 0; I < Rd.ObjectsMap.GetCount(); ++I) {
    TqdObjectsMapItem Item{};
    Rd.ObjectsMap.GetItem(I, Item);
    InMap.insert(Item.Handle);
  }
  // The DXF copy was written later: handles from the drawing's handle seed
  // on were given out by that save.
  std::size_t Checked = 0;
  for (const uint64_t H : Handles) {
    if (H >= Rd.HandSeed) continue;
    ++Checked;
    EXPECT_EQ(InMap.count(H), 1u) << std::hex << H;
  }
  EXPECT_GE(Checked + 2, Handles.size());
  // The entities named in the drawing's description.
  for (const uint64_t H : {0x2B, 0x2C, 0x2D, 0x2E, 0x3A, 0x30}) EXPECT_EQ(InMap.count(H), 1u) << std::hex << H;
}

TEST(DWGObjectMap, OffsetsOfRealDrawingsPointAtObjects) {
  struct TCase {
    const char* File;
    TqdDWGVersion Version;
  };
  for (const TCase& T : {TCase{"example_r13.dwg", acR13}, TCase{"example_r14.dwg", acR14},
                         TCase{"example_2000.dwg", acR2000}, TCase{"2000/entities-2d.dwg", acR2000}}) {
    SCOPED_TRACE(T.File);
    const std::vector<uint8_t> Bytes = test::ReadDWGTestFile(T.File);
    TDrawing D(T.File, T.Version);
    const TqdObjectsMap& M = D.R.Reader.ObjectsMap;
    ASSERT_GT(M.GetCount(), 20);
    uint64_t Previous = 0;
    for (int32_t I = 0; I < M.GetCount(); ++I) {
      TqdObjectsMapItem Item{};
      M.GetItem(I, Item);
      EXPECT_GT(Item.Handle, Previous);  // sorted, no repeats
      Previous = Item.Handle;
      ASSERT_GE(Item.Offset, 0);
      // Each object begins with its size (MS, in bytes), which fits the
      // file.
      TdwgCursor C = MakeCursor(Bytes.data(), Bytes.size(), uint64_t(Item.Offset) * 8);
      const uint32_t Size = ReadMS(C);
      EXPECT_GT(Size, 0u);
      EXPECT_LE(C.Pos / 8 + Size, Bytes.size()) << std::hex << Item.Handle;
    }
  }
}

// The classes of a DXF file in order (their DWG numbers are 500 on): DXF
// name and C++ class name.
std::vector<std::pair<std::string, std::string>> DXFClasses(const std::string& Name) {
  std::ifstream F(test::DWGTestPath(Name));
  std::vector<std::pair<std::string, std::string>> Out;
  std::string Code;
  std::string Value;
  bool InClasses = false;
  while (std::getline(F, Code) && std::getline(F, Value)) {
    while (!Value.empty() && (Value.back() == '\r' || Value.back() == ' ')) Value.pop_back();
    const int C = std::stoi(Code);
    if (C == 2 && Value == "CLASSES") InClasses = true;
    if (!InClasses) continue;
    if (C == 0 && Value == "ENDSEC") break;
    if (C == 0 && Value == "CLASS") Out.emplace_back();
    if (!Out.empty() && C == 1) Out.back().first = Value;
    if (!Out.empty() && C == 2) Out.back().second = Value;
  }
  return Out;
}

TEST(DWGClasses, RealDrawingsAgreeWithTheirDXFCopyAndEachOther) {
  {
    const auto Classes = DXFClasses("2000/entities-2d.dxf");
    ASSERT_FALSE(Classes.empty());
    TDrawing D("2000/entities-2d.dwg", acR2000);
    const TdwgReader& Rd = D.R.Reader;
    int32_t Known = 0;
    for (std::size_t I = 0; I < Classes.size(); ++I) {
      SCOPED_TRACE(Classes[I].first);
      const int32_t Number = int32_t(500 + I);
      const uint8_t Code = DWGClassTypeByName(Classes[I].first);
      if (Code == 0) continue;
      ++Known;
      EXPECT_EQ(Rd.ClassTypeToInternal(Number), Code);
      std::string Cpp = Classes[I].second;
      for (char& Ch : Cpp) Ch = char(std::toupper(uint8_t(Ch)));
      ASSERT_EQ(Rd.ClassNames.count(Cpp), 1u);
      EXPECT_EQ(Rd.ClassNames.at(Cpp), Number);
    }
    EXPECT_GE(Known, 1);  // LAYOUT
  }
  // The three releases of one drawing: layout, wipeout, table style and
  // table classes at the same numbers; R13 and R14 add light-weight
  // polylines and hatches.
  struct TCase {
    const char* File;
    TqdDWGVersion Version;
    int32_t LWPolyline;
  };
  for (const TCase& T : {TCase{"example_r13.dwg", acR13, 538}, TCase{"example_r14.dwg", acR14, 535},
                         TCase{"example_2000.dwg", acR2000, 0}}) {
    SCOPED_TRACE(T.File);
    TDrawing D(T.File, T.Version);
    const TdwgReader& Rd = D.R.Reader;
    EXPECT_EQ(Rd.ClassTypeToInternal(502), 82);
    EXPECT_EQ(Rd.ClassTypeToInternal(504), 85);
    EXPECT_EQ(Rd.ClassTypeToInternal(508), 90);
    EXPECT_EQ(Rd.ClassTypeToInternal(528), 84);
    EXPECT_EQ(Rd.ClassTypeToInternal(525), dwgTypeProxyEntity);
    EXPECT_EQ(Rd.ClassNames.at("ACDBLAYOUT"), 502);
    if (T.LWPolyline != 0) {
      EXPECT_EQ(Rd.ClassTypeToInternal(T.LWPolyline), 77);
      EXPECT_EQ(Rd.ClassTypeToInternal(T.LWPolyline + 1), 78);
      EXPECT_EQ(Rd.ClassNames.at("ACDBPOLYLINE"), T.LWPolyline);
    }
  }
}

// The offset of Handle in a drawing's map.
int32_t OffsetOf(const TdwgReader& Rd, uint64_t Handle) {
  int32_t Index = 0;
  const int32_t Offset = Rd.FindObject(Index, Handle);
  EXPECT_GE(Index, 0) << std::hex << Handle;
  return Offset;
}

TEST(DWGObjectFrame, TypesOfRealObjectsMatchTheDXFCopy) {
  // Handles and entity types of the drawing's DXF copy.
  struct TCase {
    uint64_t Handle;
    int32_t Type;
  };
  const TCase Cases[] = {{0x2B, 27}, {0x2C, 19}, {0x2D, 17}, {0x2E, 18}, {0x3A, 31}, {0x30, 32}};
  TDrawing D("2000/entities-2d.dwg", acR2000);
  const TdwgReader& Rd = D.R.Reader;
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Handle);
    TdwgObjectFrame F;
    Rd.FrameObject(OffsetOf(Rd, T.Handle), F);
    EXPECT_EQ(F.Type, T.Type);
    EXPECT_LE(F.Data.Pos, F.HandleStart);
    EXPECT_LE(F.HandleStart, F.End);
    EXPECT_EQ(F.Data.End, F.End);
    // The object's own handle opens its data.
    EXPECT_EQ(ReadHandleRef(F.Data, 0), T.Handle);
  }
}

TEST(DWGObjectFrame, EveryMappedObjectOfTheExamplesFrames) {
  struct TCase {
    const char* File;
    TqdDWGVersion Version;
  };
  for (const TCase& T : {TCase{"example_r13.dwg", acR13}, TCase{"example_r14.dwg", acR14},
                         TCase{"example_2000.dwg", acR2000}}) {
    SCOPED_TRACE(T.File);
    TDrawing D(T.File, T.Version);
    const TdwgReader& Rd = D.R.Reader;
    std::map<int32_t, int32_t> ByType;
    for (int32_t I = 0; I < Rd.ObjectsMap.GetCount(); ++I) {
      TqdObjectsMapItem Item{};
      Rd.ObjectsMap.GetItem(I, Item);
      TdwgObjectFrame F;
      Rd.FrameObject(Item.Offset, F);
      ++ByType[Rd.ClassTypeToInternal(F.Type)];
      // R2000 stores the object's handle after the bit size; R13 and R14
      // after the type.
      EXPECT_EQ(ReadHandleRef(F.Data, 0), Item.Handle);
    }
    // The same drawing in three releases: at least the model-space
    // entities of the drawing (lines, arcs, ellipse, point, 3D faces,
    // solid, splines).
    EXPECT_GE(ByType[19], 8);
    EXPECT_GE(ByType[17], 2);
    EXPECT_GE(ByType[35], 1);
    EXPECT_GE(ByType[27], 1);
    EXPECT_GE(ByType[28], 2);
    EXPECT_GE(ByType[31], 1);
    EXPECT_GE(ByType[36], 2);
  }
}

// Writes the Count low bits of V at bit Pos of Bytes, the highest first.
void PutBits(std::vector<uint8_t>& Bytes, uint64_t Pos, uint64_t V, unsigned Count) {
  for (unsigned I = 0; I < Count; ++I, ++Pos) {
    const uint8_t Mask = uint8_t(0x80u >> (Pos % 8));
    if (((V >> (Count - 1 - I)) & 1u) != 0)
      Bytes[Pos / 8] |= Mask;
    else
      Bytes[Pos / 8] &= uint8_t(~Mask);
  }
}

TEST(DWGObjectFrame, ObjectsThatDoNotFitAreRefused) {
  const std::vector<uint8_t> Bytes = test::ReadDWGTestFile("example_2000.dwg");
  TDrawing Sound("example_2000.dwg", acR2000);
  const TdwgReader& Rd = Sound.R.Reader;
  // The object stored last in the file, and a line.
  int32_t Last = 0;
  for (int32_t I = 0; I < Rd.ObjectsMap.GetCount(); ++I) {
    TqdObjectsMapItem Item{};
    Rd.ObjectsMap.GetItem(I, Item);
    Last = std::max(Last, Item.Offset);
  }
  EXPECT_THROW({ TdwgObjectFrame F; Rd.FrameObject(-1, F); }, EReadError);
  EXPECT_THROW({ TdwgObjectFrame F; Rd.FrameObject(int64_t(Bytes.size()), F); }, EReadError);

  // A size past the data's end.
  std::vector<uint8_t> Long = Bytes;
  Long[std::size_t(Last)] = 0xFF;
  Long[std::size_t(Last) + 1] = 0x7F;
  TRead R1(Long, acR2000);
  R1.Reader.ReadHeader();
  EXPECT_THROW({ TdwgObjectFrame F; R1.Reader.FrameObject(Last, F); }, EReadError);

  // A stored bit size larger than the object.
  TdwgObjectFrame F0;
  Rd.FrameObject(Last, F0);
  std::vector<uint8_t> Wide = Bytes;
  PutBits(Wide, F0.Data.Pos - 32, 0x00FFFFFF, 32);  // the RL: 0xFFFFFF00 bits
  TRead R2(Wide, acR2000);
  R2.Reader.ReadHeader();
  EXPECT_THROW({ TdwgObjectFrame F; R2.Reader.FrameObject(Last, F); }, EReadError);
}

}  // namespace
}  // namespace qd
