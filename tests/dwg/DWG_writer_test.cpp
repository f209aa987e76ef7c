// The DWG writer's file assembly, header variables, classes, object framing
// and object map: what it writes is read back by our reader and checked
// strictly (every CRC recomputed), and by GDAL's ogrinfo where installed.

#include "dwg/DWG_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_fields.h"
#include "dwg/DWG_headervars.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_object.h"
#include "dwg/DWG_reader.h"
#include "dwg/support/DwgTestFiles.h"
#include "dwg/support/DwgVerify.h"
#include "foundation/ExtData.h"
#include "foundation/qdFunction_dwg.h"
#include "platform/Streams.h"

namespace qd {
namespace {

using test::LocatorOf;
using test::TdwgPlainReader;
using test::VerifyDWGFile;

// 2026-12-14 10:20:30.500 as days since 1899-12-30.
constexpr double FixedTime = 46370.0 + (10 * 3600 + 20 * 60 + 30.5) / 86400.0;

// Pins the writer's clock to FixedTime before saving, so two saves of the same image give
// byte-identical files, which the version test relies on; the stream's whole memory is then copied
// out as a vector.
std::vector<uint8_t> Save(TqdCADtoDWG& W) {
  W.Clock = [] { return FixedTime; };
  TMemoryStream S;
  W.SaveToStream(S);
  const auto* P = static_cast<const uint8_t*>(S.Memory());
  return {P, P + S.GetSize()};
}

// Builds a fresh writer per call, so nothing of one save carries into the next; the version
// defaults to R2000.
std::vector<uint8_t> SaveImage(TqdCADImage& Image, uint8_t Version = acR2000) {
  TqdCADtoDWG W(&Image);
  W.SetVersion(Version);
  return Save(W);
}

// A reader over a written file with the header sections read.
struct TReadBack {
  // Members are built in declaration order, so Doc and Source must stay declared before Reader,
  // which takes Doc.Get() and &Source; ReadHeader runs once both exist.
  explicit TReadBack(const std::vector<uint8_t>& Bytes)
      : Doc(TqdConverterRef::Adopt(new TqdDWGConverter())), Source(Bytes), Reader(Doc.Get(), &Source) {
    Reader.ReadHeader();
  }
  TqdConverterRef Doc;
  TMemoryStream Source;
  TdwgReader Reader;
};

// The header variables of a written file, decoded with the reader's own
// visitor over the declaration.
TdwgHeaderVars DecodeHeader(const std::vector<uint8_t>& File) {
  // R must outlive Holder and F, which use its reader; locator 0 is the header variables section.
  TReadBack R(File);
  const test::TLocatorAt L = LocatorOf(File, 0);
  // Decoding starts 160 bits, that is (16 + 4) * 8, into the section, past its first 20 bytes.
  TdwgCursor C = MakeCursor(File.data() + L.Address, L.Size, (16 + 4) * 8);
  TdwgObject Holder(&R.Reader);
  TdwgFieldReader F(C, Holder);
  TdwgHeaderVars V;
  HeaderVariableFields(F, V);
  return V;
}

// Little-endian read of two bytes: F[At] = 0x34 and F[At + 1] = 0x12 give 0x1234.
uint16_t LE16(const std::vector<uint8_t>& F, std::size_t At) { return uint16_t(F[At] | (F[At + 1] << 8)); }

TEST(DWGWriterFile, AnEmptyDrawingHasEverySectionInPlace) {
  TqdDWGImage Image;
  const std::vector<uint8_t> F = SaveImage(Image);
  // The file must reach past byte 97, where the AuxHeader starts.
  ASSERT_GT(F.size(), 97u);
  EXPECT_EQ(std::string(F.begin(), F.begin() + 6), "AC1015");
  EXPECT_EQ(std::vector<uint8_t>(F.begin() + 6, F.begin() + 13), (std::vector<uint8_t>{0, 0, 0, 0, 0, 6, 1}));
  EXPECT_EQ(F[17], 0x1D);
  EXPECT_EQ(F[18], 0x06);
  EXPECT_EQ(F[21], 6);
  // The header CRC at byte 79 is checked two ways: seed 0 with its result xor 0x8461, and seed
  // 0xC0C1; both must equal the stored value.
  EXPECT_EQ(LE16(F, 79), uint16_t(UpdateCRC16(F.data(), 0, 79) ^ 0x8461));
  EXPECT_EQ(LE16(F, 79), UpdateCRC16(F.data(), 0xC0C1, 79));
  // VerifyDWGFile returns a list of problems, so an empty list means every section and CRC checked
  // out.
  EXPECT_EQ(VerifyDWGFile(F), std::vector<std::string>{});

  // AuxHeader: 123 bytes at 97, dates 2 ms apart, the hand seed.
  const test::TLocatorAt Aux = LocatorOf(F, 5);
  EXPECT_EQ(Aux.Address, 97u);
  EXPECT_EQ(Aux.Size, 123u);
  TdwgCursor C = MakeCursor(F.data() + 97, 123);
  TdwgPlainReader R(C);
  TdwgAuxHeader A;
  DWGAuxHeaderFields(R, A);
  // The fields must use up exactly the 123 bytes of the section.
  EXPECT_EQ(C.Pos, C.End);
  EXPECT_EQ(A.VersionCode, 0x17);
  EXPECT_EQ(A.Created[0], A.Updated[0]);
  EXPECT_EQ(A.Updated[1] - A.Created[1], 2);
  // The time of FixedTime in milliseconds: (36000 + 1200 + 30) * 1000 + 500 = 37,230,500.
  EXPECT_EQ(A.Updated[1], (10 * 3600 + 20 * 60 + 30) * 1000 + 500);
  // Two 16-bit halves at bytes 13 and 15 form a 32-bit address, 97 + 123 = 220, so the preview
  // starts right after the AuxHeader.
  EXPECT_EQ(LE16(F, 13) | (LE16(F, 15) << 16), 97u + 123u);  // the preview follows

  // Classes: 512 zero bytes between their end and the objects.
  const test::TLocatorAt Classes = LocatorOf(F, 1);
  const std::size_t Gap = std::size_t(Classes.Address) + Classes.Size;
  // ASSERT rather than EXPECT, so the first nonzero byte stops the loop and reports its index.
  for (std::size_t I = 0; I < 512; ++I) ASSERT_EQ(F[Gap + I], 0) << I;

  // Template: the last four bytes, behind the second header.
  const test::TLocatorAt Tmpl = LocatorOf(F, 4);
  EXPECT_EQ(std::size_t(Tmpl.Address) + 4, F.size());
  EXPECT_EQ(LE16(F, F.size() - 4), 0);
  // The template's last two bytes carry the drawing's MEASUREMENT value.
  EXPECT_EQ(LE16(F, F.size() - 2), Image.GetConverter()->GetHeadVars()->MEASUREMENT);

  // Free space, laid out by hand: RL 0, RL object count + 4, RL day, RL
  // milliseconds, RL offset of the objects, RC 4, then 32 bytes holding
  // the application id "Tallowmere" and zeros.
  const test::TLocatorAt Free = LocatorOf(F, 3);
  // Five 4-byte RLs, one RC and 32 bytes: 20 + 1 + 32 = 53.
  ASSERT_EQ(Free.Size, 53u);
  EXPECT_EQ(F[Free.Address + 20], 4);
  const std::string AppId(F.begin() + Free.Address + 21, F.begin() + Free.Address + 53);
  // The 10-character id padded with 22 zeros fills the 32 bytes.
  EXPECT_EQ(AppId, std::string("Tallowmere") + std::string(22, '\0'));

  // The second header with its 14 handles.
  const std::size_t Second = std::size_t(Free.Address) + Free.Size;
  // The second header's fields start 16 bytes after its address.
  TdwgCursor SC = MakeCursor(F.data() + Second + 16, F.size() - Second - 16);
  TdwgPlainReader SR(SC);
  TdwgSecondHeader S;
  DWGSecondHeaderFields(SR, S);
  EXPECT_EQ(SR.Problems, std::vector<std::string>{});
  EXPECT_EQ(S.Offset, Second);
  EXPECT_EQ(std::string(S.ID.begin(), S.ID.end()), "AC1015");
  // Locators 0 to 5 each carry their own number; the address of locator 4, the template, is not
  // compared.
  for (int I = 0; I < 6; ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(S.Locators[std::size_t(I)].Number, I);
    if (I != 4) {
      EXPECT_EQ(S.Locators[std::size_t(I)].Address, LocatorOf(F, I).Address);
    }
  }
  const TdwgHeaderVars V = DecodeHeader(F);
  // The first of the 14 handles is the handle seed, and the rest must be handles already given
  // out: nonzero and below the seed.
  EXPECT_EQ(S.Handles[0], V.HANDSEED);
  for (std::size_t I = 1; I < S.Handles.size(); ++I) {
    EXPECT_NE(S.Handles[I], 0u) << I;
    EXPECT_LT(S.Handles[I], V.HANDSEED) << I;
  }
  EXPECT_EQ(S.Handles[1], V.BlockControl);
  EXPECT_EQ(S.Handles[11], V.NamedObjectsDict);
}

TEST(DWGWriterFile, ThePreviewIsTheImageAs180By85Pixels) {
  TqdDWGImage Image;
  const std::vector<uint8_t> F = SaveImage(Image);
  TqdDWGImage Back;
  TMemoryStream S(F);
  // DWGPreviewOnly is a global flag, so it is restored on both the normal and the throwing path to
  // keep later tests unaffected.
  const bool Saved = DWGPreviewOnly;
  DWGPreviewOnly = true;
  try {
    Back.LoadFromStream(S);
  } catch (...) {
    DWGPreviewOnly = Saved;
    throw;
  }
  DWGPreviewOnly = Saved;
  ASSERT_NE(Back.GetPreviewBitmap(), nullptr);
  EXPECT_EQ(Back.GetPreviewBitmap()->GetWidth(), 180);
  EXPECT_EQ(Back.GetPreviewBitmap()->GetHeight(), 85);
}

// A drawing read from a file must keep the header values it came with when written back out.
TEST(DWGWriterFile, ADrawingAsReadKeepsItsHeaderValues) {
  TMemoryStream Source(test::ReadDWGTestFile("2000/entities-2d.dwg"));
  TqdDWGImage Image;
  Image.LoadFromStream(Source);
  ASSERT_EQ(Image.GetConverter()->GetHeadVars()->MEASUREMENT, 0);
  const std::vector<uint8_t> F = SaveImage(Image);
  EXPECT_EQ(VerifyDWGFile(F), std::vector<std::string>{});

  TReadBack R(F);
  const TqdHeadVarStruct& H = *R.Doc.Get()->GetHeadVars();
  // Bytes 19 and 20 of the file hold the code-page index, 28 here.
  EXPECT_EQ(LE16(F, 19), 28);  // code-page index
  EXPECT_EQ(H.TEXTSIZE, 0.2);
  EXPECT_EQ(H.FILLETRAD, 0.5);
  EXPECT_EQ(H.ATTMODE, 1);
  EXPECT_EQ(H.DimStyle.DIMASZ, 0.18);
  EXPECT_EQ(H.DimStyle.DIMEXO, 0.0625);
  EXPECT_EQ(H.DimStyle.DIMTXT, 0.18);
  EXPECT_EQ(H.DimStyle.DIMCEN, 0.09);
  EXPECT_EQ(H.DimStyle.DIMGAP, 0.09);
  EXPECT_EQ(H.DimStyle.DIMDEC, 4);
  EXPECT_EQ(H.DimStyle.DIMALTF, 25.4);
  EXPECT_EQ(H.DimStyle.DIMLWD, -2);
  EXPECT_EQ(H.DimStyle.DIMLWE, -2);
  EXPECT_EQ(H.CELWEIGHT, -1);
  EXPECT_EQ(H.INSUNITS, 1);
  EXPECT_EQ(H.MEASUREMENT, 0);
  EXPECT_EQ(H.DimStyle.DIMSAH, Image.GetConverter()->GetHeadVars()->DimStyle.DIMSAH);

  const TdwgHeaderVars V = DecodeHeader(F);
  EXPECT_EQ(V.Flags, 0x2A1Du);
  EXPECT_EQ(V.DIMDLI, 3.75);
  EXPECT_EQ(V.TDINDWG[1], 2u);
  EXPECT_GT(V.HANDSEED, V.ContinuousLType);
  EXPECT_GT(V.HANDSEED, V.ModelSpaceRecord);
  // The written seed is never below the document's own seed.
  EXPECT_GE(V.HANDSEED, Image.GetConverter()->GetHandleSeed());
  // The classes: no table style, so SCALE is 505.
  TqdCADtoDWG W(&Image);
  // ClassNumber is asked only after a save, which fills the writer's class list.
  Save(W);
  // With no table style, SCALE takes 505 and RASTERVARIABLES 509; ATableStyleMovesTheLaterClasses
  // shows TABLESTYLE taking 505 and SCALE moving to 509.
  EXPECT_EQ(W.ClassNumber("SCALE"), 505);
  EXPECT_EQ(W.ClassNumber("RASTERVARIABLES"), 509);
}

// Values that cannot be stored as held are converted on write: DIMLWD 0.25 is written as 25, a
// zero DIMTXT as 2.5 and a zero DIMLFAC as 1.0.
TEST(DWGWriterFile, HeaderValuesTakeTheirStoredForms) {
  TqdDWGImage Image;
  TqdDimStyle& D = Image.GetConverter()->GetHeadVars()->DimStyle;
  D.DIMLWD = 0.25;
  D.DIMTXT = 0.0;
  D.DIMLFAC = 0.0;
  Image.GetConverter()->GetHeadVars()->CELWEIGHT = -3;
  // TILEMODE is the drawing's, though the image shows model space.
  Image.GetConverter()->GetHeadVars()->TILEMODE = 0;
  // The current layout is model space, so a false TILEMODE in the file can only come from the
  // header value.
  ASSERT_EQ(Image.GetConverter()->GetCurrentLayoutIndex(), 0);
  const TdwgHeaderVars V = DecodeHeader(SaveImage(Image));
  EXPECT_FALSE(V.TILEMODE);
  EXPECT_EQ(V.DIMLWD, 25);
  EXPECT_EQ(V.DIMTXT, 2.5);
  EXPECT_EQ(V.DIMLFAC, 1.0);
  EXPECT_EQ(V.Flags, 0x2A1Fu);
}

TEST(DWGWriterFile, ATableStyleMovesTheLaterClasses) {
  TqdDWGImage Image;
  Image.GetConverter()->FindOrAddTableItem("Standard", tiTableStyles);
  ASSERT_GT(Image.GetConverter()->GetTableCount(tiTableStyles), 0);
  TqdCADtoDWG W(&Image);
  const std::vector<uint8_t> F = Save(W);
  EXPECT_EQ(W.ClassNumber("TABLESTYLE"), 505);
  EXPECT_EQ(W.ClassNumber("SCALE"), 509);
  TReadBack R(F);
  // The reader must map class number 505 back to its internal TABLESTYLE type, 90.
  EXPECT_EQ(R.Reader.ClassTypeToInternal(505), 90);  // the reader knows TABLESTYLE there
}

TEST(DWGWriterFile, SavesChangeNothingInTheDocumentEvenWhenTheyFail) {
  TqdDWGImage Image;
  TqdDXFConverter& Doc = *Image.GetConverter();
  // Names of entries that do not exist in the document; the writer must still give the header
  // valid handles for them.
  Doc.GetHeadVars()->CLAYER = "NoSuchLayer";
  Doc.GetHeadVars()->TEXTSTYLE = "NoSuchStyle";
  Doc.GetHeadVars()->DIMSTYLE = "NoSuchDimStyle";
  const uint64_t Seed = Doc.GetHandleSeed();
  const int32_t Layers = Doc.GetTableCount(tiLayers), Styles = Doc.GetTableCount(tiStyles),
                DimStyles = Doc.GetTableCount(tiDimStyles);
  const auto Unchanged = [&] {
    EXPECT_EQ(Doc.GetHandleSeed(), Seed);
    EXPECT_EQ(Doc.GetTableCount(tiLayers), Layers);
    EXPECT_EQ(Doc.GetTableCount(tiStyles), Styles);
    EXPECT_EQ(Doc.GetTableCount(tiDimStyles), DimStyles);
  };
  TqdCADtoDWG W(&Image);
  const std::vector<uint8_t> F = Save(W);
  Unchanged();
  // The names resolve to entries of the save, which the header refers to.
  const int32_t L = W.GetCreatedElements().FindByCode(dwgCodeLayer, "NoSuchLayer");
  ASSERT_GE(L, 0);
  const TdwgHeaderVars V = DecodeHeader(F);
  EXPECT_EQ(V.CLAYER, W.GetCreatedElements()[L].Handle);
  EXPECT_GE(W.GetCreatedElements().FindByCode(dwgCodeStyle, "NoSuchStyle"), 0);
  EXPECT_GE(W.GetCreatedElements().FindByCode(dwgCodeDimStyle, "NoSuchDimStyle"), 0);
  EXPECT_LT(V.CLAYER, V.HANDSEED);

  // The same writer is reused, and a clock that throws makes the second save fail part way: the
  // stream must stay empty and the document unchanged.
  W.Clock = []() -> double { throw EDWGExportError("clock stopped"); };
  TMemoryStream S;
  EXPECT_THROW(W.SaveToStream(S), EDWGExportError);
  EXPECT_EQ(S.GetSize(), 0);
  Unchanged();
}

// Removed takes ownership of each entity RemoveEntity detached, so they are freed at the end of
// the test.
TEST(DWGWriterFile, HeaderHandlesNameWrittenEntries) {
  // A drawing whose line-type table lacks "BYLAYER" and "BYBLOCK": the
  // header names the entries the writer makes for them.
  TqdDWGImage Image;
  TqdDXFGroup* Types = Image.GetConverter()->GetTable(tiLTypes);
  std::vector<std::unique_ptr<TqdDXFEntity>> Removed;
  for (const char* Name : {"BYLAYER", "BYBLOCK"})
    if (TqdDXFEntity* E = Types->FindEntByName(Name); E != nullptr && Types->RemoveEntity(E)) Removed.emplace_back(E);
  const int32_t Count = Types->GetCount();
  const std::vector<uint8_t> F = SaveImage(Image);
  // Saving must not put the missing line types back into the document's table.
  EXPECT_EQ(Types->GetCount(), Count);
  const TdwgHeaderVars V = DecodeHeader(F);
  std::map<uint64_t, uint16_t> Types2;
  for (const auto& O : test::ReadDWGObjects(F)) Types2[O.Handle] = O.Type;
  for (const uint64_t H : {V.ByLayerLType, V.ByBlockLType, V.ContinuousLType, V.CLAYER, V.TEXTSTYLE, V.DIMSTYLE}) {
    ASSERT_NE(H, 0u);
    EXPECT_TRUE(Types2.count(H) == 1) << H;
  }
  // Type codes as written: 57 for the line-type entries, 51 for the current layer.
  EXPECT_EQ(Types2[V.ByLayerLType], 57);
  EXPECT_EQ(Types2[V.ContinuousLType], 57);
  EXPECT_EQ(Types2[V.CLAYER], 51);
  EXPECT_EQ(test::VerifyDWGObjects(F), std::vector<std::string>{});
}

// Asking for R2004 still writes an AC1015 file, byte for byte the same as the R2000 save.
TEST(DWGWriterFile, EveryVersionWritesTheSameR2000File) {
  TMemoryStream Source(test::ReadDWGTestFile("2000/entities-2d.dwg"));
  TqdDWGImage Image;
  Image.LoadFromStream(Source);
  const std::vector<uint8_t> Six = SaveImage(Image, acR2000);
  EXPECT_EQ(SaveImage(Image, acR2000), Six);  // one clock, one file
  const std::vector<uint8_t> Seven = SaveImage(Image, acR2004);
  EXPECT_EQ(std::string(Seven.begin(), Seven.begin() + 6), "AC1015");
  EXPECT_EQ(Seven, Six);
}

// -1 and dsCount lie just outside the valid section indexes 0 to dsCount - 1.
TEST(DWGWriterFile, AnInvalidSectionIndexRaises) {
  TqdDWGImage Image;
  TqdCADtoDWG W(&Image);
  TqdDWGBits B;
  EXPECT_THROW(W.WriteSection(-1, B, nullptr, nullptr, true), EDWGExportError);
  EXPECT_THROW(W.WriteSection(dsCount, B, nullptr, nullptr, true), EDWGExportError);
}

TEST(DWGWriterFile, GdalFindsNoCorruptedSection) {
  // The test is skipped, not failed, when ogrinfo cannot be found on the path.
  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "GDAL's ogrinfo is not installed";
  TMemoryStream Source(test::ReadDWGTestFile("2000/entities-2d.dwg"));
  TqdDWGImage Image;
  Image.LoadFromStream(Source);
  const std::filesystem::path Dir = std::filesystem::path(QD_TEST_OUTPUT_DIR) / "dwg_writer";
  std::filesystem::create_directories(Dir);
  const auto Ogrinfo = [&](const std::vector<uint8_t>& F, const std::string& Name) {
    return test::OgrinfoOf((Dir / Name).string(), F, "-so");
  };
  std::vector<uint8_t> F = SaveImage(Image);
  const std::string Output = Ogrinfo(F, "entities-2d.dwg");
  for (const char* Section : {"HEADERVARS", "CLASSES", "OBJECTMAP"})
    EXPECT_EQ(Output.find(std::string("File is corrupted (") + Section), std::string::npos) << Output;
  // The check can fail: one byte changed in the header variables is seen.
  F[LocatorOf(F, 0).Address + 30] ^= 0xFF;
  // Flipping byte 30 of the header variables section must make ogrinfo report that section
  // corrupted, so the clean result above is meaningful.
  EXPECT_NE(Ogrinfo(F, "entities-2d-damaged.dwg").find("File is corrupted (HEADERVARS"), std::string::npos);
}

// ---------------------------------------------------------------- framing and the map

// Reads one object at Offset of Data: type, handle and its EED blocks.
struct TObjectBack {
  uint16_t Type = 0;
  uint64_t Handle = 0;
  std::vector<std::pair<uint64_t, std::unique_ptr<TqdCADExtendedData>>> EED;
};

// Writes 5000 objects directly through the framing calls, without a drawing, and reads them back
// through the object map.
TEST(DWGWriterObjects, FiveThousandFramedObjectsComeBackThroughTheMap) {
  TqdDWGImage Image;
  TqdDXFConverter& Doc = *Image.GetConverter();
  TqdDXFEntity* Layer = Doc.LayerByName("0");
  ASSERT_NE(Layer, nullptr);
  TqdCADtoDWG W(&Image);

  // Three applications' extended data; only every fiftieth object carries it.
  TqdCADExtendedData EED;
  EED.AddString(1001, "ACAD");
  EED.AddString(1000, "text");
  EED.AddSmallInt(1070, 7);
  EED.AddString(1001, "FIRSTAPP");
  EED.AddBinary(1004, 3, "\x01\x02\x03");
  // The object reference is written as the layer's handle and read back as an integer.
  EED.AddObject(1005, Layer);
  EED.AddString(1001, "SECONDAPP");
  EED.AddF2DPoint(1010, TF2DPoint{1.5, 2.5});
  EED.AddDouble(1040, 0.25);

  std::vector<uint64_t> Handles;
  uint64_t H = 0x10;
  for (int I = 0; I < 5000; ++I) {
    // Gaps of 1 to 7: I = 0 gives 0x11, I = 1 gives 0x13, I = 2 gives 0x16.
    H += 1 + uint64_t(I % 7);  // gaps
    // From I = 4000 handles exceed 32 bits, starting at 2^32 + 5 = 4,294,967,301.
    if (I == 4000) H = (uint64_t(1) << 32) + 5;
    Handles.push_back(H);
    // Object types cycle through 500, 501 and 502.
    TqdDWGBits& B = W.BeginObject(uint16_t(500 + I % 3), H);
    W.WriteEED(B, I % 50 == 0 ? &EED : nullptr);
    // A 7 MB object just before the large handle makes map offsets jump as well.
    if (I == 3999) B.WriteRCRepeat(0x5A, 7 * 1024 * 1024);  // a 7 MB object before the large handle
    B.WriteBL(uint32_t(I));
    // EndObjectData marks where the data bits end; the handle reference written after it lies past
    // DataBits, as checked below.
    W.EndObjectData();
    B.WriteHandleRef(4, H - 1);
    W.FinishObject(H);
  }
  // The map can only be written once every object is finished.
  W.WriteObjectMap();
  const std::vector<uint8_t> Objects = W.GetObjectData().Bytes();
  const std::vector<uint8_t>& Map = W.Section(dsObjectMap);

  // Chunks: at most 2,040 bytes, first entries absolute, a final empty one.
  std::size_t At = 0;
  int Chunks = 0;
  while (true) {
    // Chunk lengths are big-endian: bytes 0x07 0xF8 give 2040; L counts the two length bytes, and
    // two more bytes follow each chunk.
    const std::size_t L = (std::size_t(Map[At]) << 8) | Map[At + 1];
    // A length of 2 is the final empty chunk.
    if (L == 2) break;
    EXPECT_LE(L, 2040u);
    TdwgCursor C = MakeCursor(Map.data() + At, L, 16);
    // Each chunk's first handle is absolute, so it must be one of the written handles.
    const uint64_t First = ReadMC(C);
    EXPECT_TRUE(std::find(Handles.begin(), Handles.end(), First) != Handles.end()) << Chunks;
    At += L + 2;
    ++Chunks;
  }
  // The final chunk is its 2 length bytes plus the 2 bytes after it, so the map ends 4 bytes past
  // At.
  EXPECT_EQ(At + 4, Map.size());
  EXPECT_GT(Chunks, 4);

  // The map is placed straight after the objects, so its offset is Objects.size().
  std::vector<uint8_t> File = Objects;
  File.insert(File.end(), Map.begin(), Map.end());
  TqdConverterRef RDoc = TqdConverterRef::Adopt(new TqdDWGConverter());
  TMemoryStream Source(File);
  TdwgReader Reader(RDoc.Get(), &Source);
  Reader.ReadObjectMap(int64_t(Objects.size()), int64_t(Map.size()));
  ASSERT_EQ(Reader.ObjectsMap.GetCount(), 5000);
  const std::vector<TqdDWGMapEntry>& Written = W.GetObjectMap();
  for (const TqdDWGMapEntry& E : Written) {
    int32_t Index = -1;
    // FindObject must return the same offset the writer recorded for each handle.
    ASSERT_EQ(Reader.FindObject(Index, E.Handle), E.Offset) << E.Handle;
  }
  // Objects with extended data: three blocks under three applications.
  TdwgObject Holder(&Reader);
  for (int I = 0; I < 5000; I += 50) {
    SCOPED_TRACE(I);
    const TqdDWGMapEntry& E = *std::find_if(Written.begin(), Written.end(),
                                            [&](const TqdDWGMapEntry& M) { return M.Handle == Handles[std::size_t(I)]; });
    // Map offsets are in bytes; the cursor counts bits.
    TdwgCursor C = MakeCursor(Objects.data(), Objects.size(), uint64_t(E.Offset) * 8);
    // The object's size is in bytes; C.End is capped there so reads stay inside the object.
    const uint32_t Size = ReadMS(C);
    const uint64_t Start = C.Pos;
    C.End = Start + uint64_t(Size) * 8;
    EXPECT_EQ(ReadBS(C), 500 + I % 3);
    // DataBits counts from Start, the bit after the size, to the end of the object's data.
    const uint32_t DataBits = ReadRL(C);
    EXPECT_EQ(ReadHandleRef(C, 0), E.Handle);
    std::vector<uint64_t> Apps;
    // Each extended data block begins with its byte count; a count of 0 ends the list.
    for (int16_t N = ReadBS(C); N != 0; N = ReadBS(C)) {
      const uint64_t App = ReadHandleRef(C, 0);
      Apps.push_back(App);
      // A copy of the cursor bounded to the block's N bytes, so the block reader cannot run past
      // it; C then skips to Block.End whatever was read.
      TdwgCursor Block = C;
      Block.End = C.Pos + uint64_t(N) * 8;
      TqdCADExtendedData* D = Holder.ReadEEDApp(Block, Block.End, App);
      ASSERT_NE(D, nullptr);
      // The second block, FIRSTAPP: item 1 is the binary 1004 value and item 2 the layer's handle.
      if (Apps.size() == 2) {
        ASSERT_EQ(D->GetCount(), 3);
        EXPECT_EQ(D->GetCode(1), 1004);
        EXPECT_EQ(D->GetDataType(1), edtBinary);
        EXPECT_EQ(uint64_t(D->GetInt64(2)), Layer->GetHandle());
      }
      if (Apps.size() == 3) {
        EXPECT_EQ(D->GetFPoint(1).Y, 2.5);
        EXPECT_EQ(D->GetDouble(2), 0.25);
      }
      C.Pos = Block.End;
    }
    ASSERT_EQ(Apps.size(), 3u);
    EXPECT_NE(Apps[0], Apps[1]);
    EXPECT_NE(Apps[1], Apps[2]);
    EXPECT_NE(Apps[0], 0u);
    EXPECT_EQ(uint32_t(ReadBL(C)), uint32_t(I));
    // The data ends exactly where DataBits says, and the handle reference to H - 1 follows it.
    EXPECT_EQ(C.Pos, Start + DataBits);
    EXPECT_EQ(ReadHandleRef(C, 0), E.Handle - 1);
  }
}

// A zero handle is refused when its object is finished; a repeated handle is only caught when the
// map is written.
TEST(DWGWriterObjects, AHandleWrittenTwiceOrZeroRaises) {
  TqdDWGImage Image;
  TqdCADtoDWG W(&Image);
  W.BeginObject(42, 0);
  EXPECT_THROW(W.FinishObject(0), EDWGExportError);
  for (int I = 0; I < 2; ++I) {
    W.BeginObject(42, 0x2A);
    W.EndObjectData();
    W.FinishObject(0x2A);
  }
  try {
    W.WriteObjectMap();
    ADD_FAILURE() << "no exception";
  } catch (const EDWGExportError& E) {
    // The error message names the duplicate handle in hex.
    EXPECT_NE(std::string(E.what()).find("2A"), std::string::npos) << E.what();
  }
}

}  // namespace
}  // namespace qd
