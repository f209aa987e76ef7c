/*
 * Checks how metafiles are loaded and validated. Five sample files must yield known header fields,
 * and every sample must load whole. Corrupted samples must be refused with specific messages.
 * SmallEmf builds a minimal sound metafile, and each header check changes one field of it through
 * Put32, or its length, then feeds it to both ReadEnhMetaHeader and a stream load. Further cases
 * cover stream position and round trips, conversion between pixels and hundredths of a millimetre,
 * Assign, picture class lookup and the MaxImageBytes limit.
 */
#include "platform/Metafile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/Graphics.h"

namespace qd {
namespace {

using TBytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const fs::path EmfDir = fs::path(QD_TESTDATA_DIR) / "emf";
const fs::path BrokenDir = fs::path(QD_TESTDATA_DIR) / "emf-corrupted";

// Writes V in host byte order at byte offset At; there is no bounds check, so At + 4 must not
// exceed B.size().
void Put32(TBytes& B, std::size_t At, uint32_t V) { std::memcpy(B.data() + At, &V, 4); }

TBytes ReadFile(const fs::path& P) {
  TMemoryStream s;
  s.LoadFromFile(P.string());
  return s.Bytes();
}

// A metafile of a header record (108 bytes, both extensions) and an end
// record: frame 25 x 12.5 mm on a reference device of 1000 x 500 pixels
// and 250 x 125 mm (4 pixels a millimetre), so 100 x 50 pixels.
TBytes SmallEmf() {
  // 128 bytes: the 108-byte header record, then the 20-byte end record at offset 108.
  TBytes b(128, 0);
  Put32(b, 0, EMR_HEADER);
  Put32(b, 4, 108);
  // Bounds are inclusive, so 99 and 49 describe 100 x 50 pixels.
  Put32(b, 8 + 8, 99);     // bounds right
  Put32(b, 8 + 12, 49);    // bounds bottom
  // Frame right 2500 hundredths of a millimetre is 25 mm, and 25 mm at 4 pixels a millimetre gives
  // the width of 100.
  Put32(b, 24 + 8, 2500);  // frame right
  Put32(b, 24 + 12, 1250);
  Put32(b, 40, ENHMETA_SIGNATURE);
  Put32(b, 44, ENHMETA_VERSION);
  // Must equal b.size(); the "file cut short" and "total beyond the file" cases break exactly this
  // equality.
  Put32(b, 48, 128);  // bytes
  Put32(b, 52, 2);    // records
  Put32(b, 56, 1);    // handles
  Put32(b, 72, 1000);
  Put32(b, 76, 500);
  Put32(b, 80, 250);
  Put32(b, 84, 125);
  // szlMicrometers extension: 250000 x 125000 micrometres, the same 250 x 125 mm as the millimetre
  // fields.
  Put32(b, 100, 250000);
  Put32(b, 104, 125000);
  // End record: type, size 20, no palette entries, palette offset 16, and a trailing size of 20
  // that repeats the record size.
  Put32(b, 108, EMR_EOF);
  Put32(b, 112, 20);
  Put32(b, 120, 16);
  Put32(b, 124, 20);
  return b;
}

// Loads through a memory stream rather than SetData, so the stream reading path is the one under
// test.
void LoadBytes(TMetafile& M, const TBytes& B) {
  TMemoryStream s(B);
  M.LoadFromStream(s);
}

TEST(Metafile, ReadsTheHeadersOfTheSampleFiles) {
  struct Case {
    const char* File;
    uint32_t Bytes, Records;
    uint16_t Handles;
    TRectL Frame;
    int32_t MMWidth, MMHeight, Width, Height;
    std::u16string Description;
    uint32_t CbPixelFormat;
    TSizeL Micrometers;
  };
  const Case cases[] = {
      {"libemf2svg-test-001.emf", 46916, 2485, 5, {0, 0, 16494, 12363}, 16494, 12363, 563, 422, u"", 0,
       {300000, 225000}},
      // The description starts at 88: the extension fields hold text and
      // count as absent.
      {"libemf2svg-test-010.emf", 2404, 63, 4, {0, 0, 1446, 1429}, 1446, 1429, 55, 54,
       std::u16string(u"Metafile Companion\0Meteo4.emf", 29), 0, {0, 0}},
      {"libemf2svg-test-030.emf", 268, 12, 1, {0, 0, 16799, 20160}, 16799, 20160, 672, 672, u"GraphApp", 0,
       {320000, 240000}},
      {"test_libuemf_ref.emf", 166096, 2231, 6, {0, 0, 29699, 20999}, 29699, 20999, 14031, 9921,
       std::u16string(u"Test EMF\0produced by libUEMF testbed_emf program", 48), 0, {216000, 279000}},
      // A frame above the origin (negative top) still has its height.
      {"test_mm_twips_ref.emf", 3212, 65, 3, {0, -20999, 29699, 0}, 29699, 20999, 14031, 9921,
       std::u16string(u"Test EMF\0produced by libUEMF test_mapmodes_emf program", 54), 0, {216000, 279000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    TMetafile m;
    m.LoadFromFile((EmfDir / c.File).string());
    const TEnhMetaHeader& h = m.GetHeader();
    EXPECT_FALSE(m.GetEmpty());
    EXPECT_EQ(m.GetSizeInBytes(), c.Bytes);
    EXPECT_EQ(m.GetData().size(), c.Bytes);
    EXPECT_EQ(h.nRecords, c.Records);
    EXPECT_EQ(h.nHandles, c.Handles);
    EXPECT_EQ(h.rclFrame.left, c.Frame.left);
    EXPECT_EQ(h.rclFrame.top, c.Frame.top);
    EXPECT_EQ(h.rclFrame.right, c.Frame.right);
    EXPECT_EQ(h.rclFrame.bottom, c.Frame.bottom);
    EXPECT_EQ(m.GetMMWidth(), c.MMWidth);
    EXPECT_EQ(m.GetMMHeight(), c.MMHeight);
    EXPECT_EQ(m.GetWidth(), c.Width);
    EXPECT_EQ(m.GetHeight(), c.Height);
    EXPECT_EQ(m.GetDescription(), c.Description);
    EXPECT_EQ(h.cbPixelFormat, c.CbPixelFormat);
    EXPECT_EQ(h.szlMicrometers.cx, c.Micrometers.cx);
    EXPECT_EQ(h.szlMicrometers.cy, c.Micrometers.cy);
  }
  // Every sample loads whole.
  for (const auto& f : fs::directory_iterator(EmfDir)) {
    if (f.path().extension() != ".emf") continue;
    SCOPED_TRACE(f.path().filename().string());
    TMetafile m;
    EXPECT_NO_THROW(m.LoadFromFile(f.path().string()));
    EXPECT_EQ(m.GetSizeInBytes(), fs::file_size(f.path()));
  }
}

TEST(Metafile, BrokenHeadersOfTheCorruptedSamplesAreRefused) {
  struct Case {
    const char* File;
    const char* Message;
  };
  const Case cases[] = {
      {"bad_corrupted_2014-12-02-215338.emf", "smaller than the header record's 59296 bytes"},
      {"bad_corrupted_2014-12-02-215400.emf", "description (36 characters at offset 3187671128)"},
      {"bad_corrupted_2014-12-02-215428.emf", "first record has type 115"},
      {"bad_corrupted_2014-12-14-080539.emf", "description (2147483679 characters"},
      // Cut short: the header states more bytes than the file has.
      {"bad_corrupted_2016-02-02-220639.emf", "states 144416 bytes, 143870 are present"},
      {"bad_corrupted_2016-02-02-225639.emf", "states 144416 bytes, 143847 are present"},
      {"bad_corrupted_2017-02-11-230400.emf", "states 201616 bytes, 193464 are present"},
  };
  // Names refused above, skipped by the second loop so that loop only sees files whose headers
  // must pass.
  std::set<std::string> refused;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    refused.insert(c.File);
    TMetafile m;
    try {
      m.LoadFromFile((BrokenDir / c.File).string());
      ADD_FAILURE() << "no exception";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    EXPECT_TRUE(m.GetEmpty());
  }
  // The others are broken in later records, which are not read yet: their
  // headers are sound.
  int others = 0;
  for (const auto& f : fs::directory_iterator(BrokenDir)) {
    if (f.path().extension() != ".emf" || refused.count(f.path().filename().string())) continue;
    SCOPED_TRACE(f.path().filename().string());
    ++others;
    TMetafile m;
    EXPECT_NO_THROW(m.LoadFromFile(f.path().string()));
    EXPECT_EQ(m.GetSizeInBytes(), fs::file_size(f.path()));
  }
  // Keeps the second loop from passing with nothing checked if the directory held only refused
  // files.
  EXPECT_GT(others, 0);
}

TEST(Metafile, HeaderChecks) {
  struct Case {
    const char* Name;
    std::size_t At;  // field offset (SIZE_MAX: change the length instead)
    uint32_t Value;
    const char* Message;
  };
  // Sentinel for At: the case resizes the buffer to Value bytes instead of writing a field.
  constexpr std::size_t Length = SIZE_MAX;
  // Field offsets written below: 60 description length, 64 description offset, 68 palette entries,
  // 72 device pixels wide, 84 device millimetres high, 88 pixel-format size. With 108 of the 128
  // bytes taken by the header, the test expects 4 records not to fit.
  const Case cases[] = {
      {"empty", Length, 0, "shorter than one record"},
      {"shorter than the header", Length, 60, "60 bytes are too few"},
      {"record type", 0, 2, "first record has type 2"},
      {"signature", 40, 0x464D4521, "signature"},
      {"version", 44, 0x20000, "version 0x20000"},
      {"record size below 88", 4, 80, "header record size 80"},
      {"record size not a multiple of 4", 4, 110, "header record size 110"},
      {"record size beyond the total", 4, 200, "smaller than the header record's 200"},
      {"total not a multiple of 4", 48, 130, "130 is not a multiple of 4"},
      {"total beyond the file", 48, 132, "states 132 bytes, 128 are present"},
      {"file cut short", Length, 124, "states 128 bytes, 124 are present"},
      {"no records", 52, 0, "0 records"},
      {"more records than bytes", 52, 4, "4 records cannot fill 128 bytes"},
      {"no handles", 56, 0, "no object handles"},
      {"description past the record", 60, 20, "description (20 characters at offset 0)"},
      {"description inside the fixed part", 64, 40, "description"},
      {"pixel format past the record", 88, 40, "pixel format (40 bytes at offset 0)"},
      {"palette larger than the metafile", 68, 6, "palette of 6 entries"},
      {"device without pixels", 72, 0, "reference device of 0 x 500 pixels"},
      {"device without millimetres", 84, uint32_t(-1), "reference device of 250 x -1 millimetres"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytes b = SmallEmf();
    if (c.At == Length) b.resize(c.Value);
    else Put32(b, c.At, c.Value);
    // This case writes 40 to the description offset, inside the 88 fixed bytes; giving it a count
    // of 2 makes the offset check, not an empty description, the one that fails.
    if (std::string(c.Name) == "description inside the fixed part") Put32(b, 60, 2);
    try {
      ReadEnhMetaHeader(b.data(), b.size());
      ADD_FAILURE() << "no exception from ReadEnhMetaHeader";
    } catch (const EReadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
    // Loading checks the same, and a failed load leaves the metafile as it was.
    TMetafile m;
    // A sound file is loaded first so the failed load below can be seen to leave its data
    // unchanged.
    LoadBytes(m, SmallEmf());
    EXPECT_THROW(LoadBytes(m, b), EReadError);
    EXPECT_EQ(m.GetData(), SmallEmf());
  }
}

TEST(Metafile, HeaderVariantsThatAreSound) {
  // A pixel-format descriptor inside the record.
  TBytes b = SmallEmf();
  // Inserting 40 bytes after the header fields grows the header record from 108 to 148 bytes and
  // the total from 128 to 168, with the descriptor at offset 108.
  b.insert(b.begin() + 108, 40, 0);
  Put32(b, 4, 148);
  Put32(b, 48, 168);
  Put32(b, 88, 40);
  Put32(b, 92, 108);
  TEnhMetaHeader h = ReadEnhMetaHeader(b.data(), b.size());
  EXPECT_EQ(h.cbPixelFormat, 40u);
  EXPECT_EQ(h.offPixelFormat, 108u);

  // A header of 88 bytes followed by its description: the extension fields
  // are text and read as 0.
  TBytes d = SmallEmf();
  // Eight UTF-16 units, 16 bytes, written at 88 so they overlap the extension fields at 88..107
  // while the header record stays 108 bytes.
  const char16_t text[] = u"app\0pic\0";
  std::memcpy(d.data() + 88, text, 16);
  Put32(d, 4, 108);
  Put32(d, 60, 8);
  // A description starting at 88 means the extension fields hold text, so they must read as 0
  // rather than as the text's bytes.
  Put32(d, 64, 88);
  h = ReadEnhMetaHeader(d.data(), d.size());
  EXPECT_EQ(h.cbPixelFormat, 0u);
  EXPECT_EQ(h.szlMicrometers.cx, 0);
  TMetafile m;
  LoadBytes(m, d);
  // The trailing null is dropped: 8 units become 7, while the inner null that separates the two
  // strings is kept.
  EXPECT_EQ(m.GetDescription(), std::u16string(u"app\0pic", 7));

  // An inverted frame keeps its size.
  TBytes f = SmallEmf();
  // Left 2500, right 0: the width is taken from the absolute difference, 2500 hundredths, which at
  // 4 pixels a millimetre is 100 pixels.
  Put32(f, 24, 2500);
  Put32(f, 32, 0);
  LoadBytes(m, f);
  EXPECT_EQ(m.GetMMWidth(), 2500);
  EXPECT_EQ(m.GetWidth(), 100);

  EXPECT_TRUE(IsEnhMetafileSignature(b.data(), b.size()));
  // 87 bytes are refused even though the signature at 40 is present.
  EXPECT_FALSE(IsEnhMetafileSignature(b.data(), 87));
  b[40] = 'X';
  EXPECT_FALSE(IsEnhMetafileSignature(b.data(), b.size()));
}

TEST(Metafile, BytesRoundTripAndStreamPosition) {
  const TBytes file = ReadFile(EmfDir / "libemf2svg-test-010.emf");
  TBytes stream = {'a', 'b', 'c', 'd'};
  stream.insert(stream.end(), file.begin(), file.end());
  stream.insert(stream.end(), {'t', 'a', 'i', 'l'});
  TMemoryStream s(stream);
  // Four leading bytes are skipped; loading must consume exactly the header's stated byte count
  // and leave the trailing "tail" unread.
  s.SetPosition(4);
  TMetafile m;
  m.LoadFromStream(s);
  EXPECT_EQ(s.GetPosition(), int64_t(4 + file.size()));
  EXPECT_EQ(m.GetData(), file);

  TMemoryStream out;
  m.SaveToStream(out);
  EXPECT_EQ(out.Bytes(), file);

  // Bytes after the metafile are not kept.
  TMetafile fromData;
  // SetData is given the trailing bytes too and keeps only the byte count the header states.
  fromData.SetData(stream.data() + 4, stream.size() - 4);
  EXPECT_EQ(fromData.GetData(), file);

  TMetafile empty;
  TMemoryStream none;
  empty.SaveToStream(none);
  EXPECT_EQ(none.GetSize(), 0);
}

TEST(Metafile, SizesInPixelsAndHundredthsOfAMillimetre) {
  TMetafile m;
  int changes = 0;
  // Counts change notifications; the two setters below must each fire exactly once.
  m.OnChange = [&](TObject*) { ++changes; };
  EXPECT_EQ(m.GetWidth(), 0);
  // Empty: the virtual screen's pixels per inch.
  const int32_t ppi = ScreenPixelsPerInch;
  // An empty metafile converts through this global: 2540 hundredths is one inch, so 96 pixels, and
  // 192 pixels is two inches, 5080.
  ScreenPixelsPerInch = 96;
  m.SetMMWidth(2540);
  EXPECT_EQ(m.GetWidth(), 96);
  m.SetHeight(192);
  EXPECT_EQ(m.GetMMHeight(), 5080);
  ScreenPixelsPerInch = ppi;
  EXPECT_EQ(changes, 2);

  // Loaded: the reference device of the header (4 pixels a millimetre).
  LoadBytes(m, SmallEmf());
  EXPECT_EQ(m.GetMMWidth(), 2500);
  EXPECT_EQ(m.GetMMHeight(), 1250);
  EXPECT_EQ(m.GetWidth(), 100);
  EXPECT_EQ(m.GetHeight(), 50);
  // Loaded, the header's 4 pixels a millimetre apply: 201 / 4 = 50.25 mm, which is 5025, and a
  // height of 3 gives 0.75 mm, which is 75.
  m.SetWidth(201);
  EXPECT_EQ(m.GetMMWidth(), 5025);
  EXPECT_EQ(m.GetWidth(), 201);
  m.SetSize(10, 3);
  EXPECT_EQ(m.GetMMHeight(), 75);
  EXPECT_EQ(m.GetHeight(), 3);
  EXPECT_THROW(m.SetWidth(-1), EArgumentError);
  EXPECT_THROW(m.SetMMHeight(-1), EArgumentError);
  // Saving keeps the bytes as loaded.
  TMemoryStream out;
  // The size setters change only the reported size; the stored bytes stay as loaded.
  m.SaveToStream(out);
  EXPECT_EQ(out.Bytes(), SmallEmf());
}

TEST(Metafile, AssignAndPictureSlots) {
  TMetafile m;
  m.LoadFromFile((EmfDir / "test_libuemf_ref.emf").string());
  TBitmap target(20, 20, pf24bit);

  TMetafile copy;
  copy.Assign(&m);
  EXPECT_EQ(copy.GetData(), m.GetData());
  EXPECT_EQ(copy.GetWidth(), m.GetWidth());
  EXPECT_EQ(copy.GetHeader().nRecords, 2231u);
  // Assigning from a bitmap throws, while assigning null clears the metafile to empty.
  EXPECT_THROW(copy.Assign(&target), EConvertError);
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.GetEmpty());
  EXPECT_EQ(copy.GetSizeInBytes(), 0u);
  EXPECT_EQ(copy.GetMMWidth(), 0);

  // The "EMF" extension maps to TMetafile, which is how TPicture picks the graphic class for the
  // file loaded below.
  EXPECT_EQ(TPicture::FindGraphicClass("EMF"), &TMetafile::StaticClassInfo());
  TPicture picture;
  picture.LoadFromFile((EmfDir / "libemf2svg-test-001.emf").string());
  ASSERT_NE(picture.GetGraphic(), nullptr);
  ASSERT_TRUE(picture.GetGraphic()->Is<TMetafile>());
  EXPECT_EQ(picture.GetWidth(), 563);
}

TEST(Metafile, OversizedMetafilesAreRefusedBeforeReading) {
  // Restores the global limit on scope exit, even when an assertion throws.
  struct TRestore {
    int64_t V;
    ~TRestore() { MaxImageBytes = V; }
  } restore{MaxImageBytes};
  // SmallEmf's 128 bytes exceed this limit of 100, so the load must fail and leave the metafile
  // empty.
  MaxImageBytes = 100;
  TMetafile m;
  try {
    LoadBytes(m, SmallEmf());
    ADD_FAILURE() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than the allowed 100"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(m.GetEmpty());
}

}  // namespace
}  // namespace qd
