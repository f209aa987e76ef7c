// Damaged copies of real drawings, one byte changed in each: a damaged
// object ends the load in the summary exception that names the object and
// what failed in its data (a read past its end, a length or count that its
// bits cannot hold), never the file header; a damaged section names the
// section; a damaged file header still says the header is corrupted; a
// damaged object map that once let an owner go while its child loaded
// ends the load.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dwg/DWG_image.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "platform/support/FileTestSupport.h"

namespace qd {
namespace {

std::vector<uint8_t> ReadDrawing(const std::string& Name) {
  std::ifstream In(std::string(QD_TESTDATA_DIR) + "/dwg/" + Name, std::ios::binary);
  EXPECT_TRUE(In.good()) << Name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

struct TOutcome {
  std::string Class;  // "" when the load succeeds
  std::string Message;
};

TOutcome LoadBytes(const std::vector<uint8_t>& Bytes) {
  TqdDWGImage Image;
  TMemoryStream Stream(Bytes);
  try {
    Image.LoadFromStream(Stream);
  } catch (const Exception& E) {
    return {E.ClassName(), E.GetMessage()};
  }
  return {};
}

// One byte of a drawing: the file, its offset and the value written there.
struct TDamage {
  const char* File;
  std::size_t At;
  uint8_t Value;
  const char* Class;
  const char* Message;
};

void ExpectOutcomes(const std::vector<TDamage>& Cases) {
  for (const TDamage& T : Cases) {
    SCOPED_TRACE(std::string(T.File) + " at " + std::to_string(T.At));
    std::vector<uint8_t> Bytes = ReadDrawing(T.File);
    ASSERT_LT(T.At, Bytes.size());
    ASSERT_NE(Bytes[T.At], T.Value) << "the byte would not change";
    Bytes[T.At] = T.Value;
    const TOutcome O = LoadBytes(Bytes);
    EXPECT_EQ(O.Class, T.Class);
    EXPECT_EQ(O.Message, T.Message);
  }
}

TEST(DWGDamage, TheUndamagedDrawingsLoad) {
  for (const char* File : {"example_r13.dwg", "example_2000.dwg", "example_2004.dwg", "example_2007.dwg",
                           "example_2010.dwg", "example_2013.dwg", "2000/entities-2d.dwg", "2013/Line.dwg"}) {
    SCOPED_TRACE(File);
    EXPECT_EQ(LoadBytes(ReadDrawing(File)).Message, "");
  }
}

// The bytes of R2004 and later drawings are compressed: a changed byte
// there changes what the page decodes to, and the object in it fails.
TEST(DWGDamage, ADamagedObjectSaysWhatFailedInItsData) {
  ExpectOutcomes({
      // R2000: a double's prefix changed, the values after it run past the
      // object's end.
      {"example_2000.dwg", 117925, 0xDD, "EReadError",
       "EReadError: MLINE, handle $75C: DWG data ends early: 64 bits wanted, 22 left"},
      {"example_2000.dwg", 39846, 0x76, "EReadError",
       "EReadError: HATCH, handle $24F: DWG data ends early: 8 bits wanted, 3 left"},
      // R2000: a text length the object cannot hold.
      {"example_2000.dwg", 29154, 0xC3, "EReadError",
       "EReadError: MTEXT, handle $437: DWG text length 13512 does not fit the data: at least 8 bits each, 130 "
       "bits left"},
      // R2004, R2010, R2013.
      {"example_2004.dwg", 65628, 0x26, "EReadError",
       "EReadError: TABLESTYLE, handle $29B: DWG text length 256 does not fit the data: at least 8 bits each, 423 "
       "bits left"},
      {"example_2010.dwg", 323791, 0xA3, "EReadError",
       "EReadError: LWPOLYLINE, handle $75B: DWG data ends early: 64 bits wanted, 43 left"},
      {"example_2010.dwg", 344302, 0xDA, "EReadError",
       "EReadError: DICTIONARY, handle $C5E: DWG data ends early: 2 bits wanted, 0 left"},
      {"2013/Line.dwg", 11583, 0xE3, "EReadError",
       "EReadError: STYLE, handle $DC: DWG text length 14341 does not fit the data: at least 16 bits each, 120 "
       "bits left"},
      // A string stream's size larger than the object's data (R2007 on).
      {"example_2013.dwg", 40410, 0xF7, "EReadError",
       "EReadError: SOLID, handle $386: DWG string data size of 362840454 bits does not fit the 608 bits there"},
      // A handle reference whose byte count runs past the object.
      {"example_2013.dwg", 28076, 0x95, "EReadError",
       "EReadError: WIPEOUT, handle $75A: DWG handle byte count 4 does not fit the data: at least 8 bits each, 30 "
       "bits left"},
      {"example_r13.dwg", 85879, 0x91, "EReadError",
       "EReadError: LINE, handle $D96: DWG handle byte count 6 does not fit the data: at least 8 bits each, 3 bits "
       "left"},
  });
}

TEST(DWGDamage, ADamagedSectionIsNamed) {
  ExpectOutcomes({
      // The last pair of an object-map block runs past the block.
      {"2000/entities-2d.dwg", 23791, 0xB4, "EReadError",
       "DWG object map section is corrupted: DWG data ends early: 8 bits wanted, 0 left"},
      // The classes' string stream larger than the section (R2013).
      {"example_2013.dwg", 144505, 0x93, "EReadError",
       "DWG classes section is corrupted: DWG string data size of 4817002 bits does not fit the 35896 bits there"},
  });
}

TEST(DWGDamage, ADamagedFileHeaderStillSaysTheHeaderIsCorrupted) {
  ExpectOutcomes({
      // R2000: the header variables' locator moved past the file's end
      // (the high byte of its address).
      {"example_2000.dwg", 25 + 1 + 3, 0x40, "EReadError", "DWG file header is corrupted"},
      // R2000: the locator count.
      {"example_2000.dwg", 21 + 3, 0x10, "EReadError", "DWG file header is corrupted"},
      // R2004: the high byte of the page map's address in the header block
      // at 0x80 (encrypted there).
      {"example_2004.dwg", 0x80 + 0x57, 0x00, "EdwgError", "DWG file header is corrupted"},
      // R2010 and R2013: the first byte of the header block's identifier.
      // (The header of R2007 is Reed-Solomon coded: one byte is corrected.)
      {"example_2010.dwg", 0x80, 0x00, "EdwgError", "DWG file header is corrupted"},
      {"example_2013.dwg", 0x80, 0x00, "EdwgError", "DWG file header is corrupted"},
  });
}

// One byte of a drawing this project wrote (the fuzzing seed of a shuffled
// block) changed, a handle delta of its object map.  Read by the map's
// handles, the owner lookup of an attribute loaded its insert, which then
// went while the attribute was still loading (DWGLoader tests build that
// case directly); the records' own handles mend the map now
// (DWG_objectmap_test.cpp).  The load ends: first in a child process whose
// processor time is limited (the load never ended there once), then here,
// where the sanitizers see it whole.
TEST(DWGDamage, AnInsertThatGoesWhileItsAttributeLoadsEndsTheLoad) {
  std::ifstream In(std::string(QD_TESTDATA_DIR) + "/dwg-damaged/attribute-held-2000.dwg", std::ios::binary);
  ASSERT_TRUE(In.good());
  const std::vector<uint8_t> Bytes(std::istreambuf_iterator<char>(In), {});
  const auto Load = [&Bytes] {
    const TOutcome O = LoadBytes(Bytes);
    return O.Class + " | " + O.Message;
  };
  // It loads: no exception class, no message.
  ASSERT_EQ(test::RunWithCpuLimit(60, Load), " | ");
  EXPECT_EQ(Load(), " | ");
}

}  // namespace
}  // namespace qd
