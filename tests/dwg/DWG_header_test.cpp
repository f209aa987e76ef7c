// Header variables of R2007 and later: the section divided into data,
// string and handle streams, and the variables those releases insert.  The
// section is built here from the published variable list; the drawings of
// those releases come with their container readers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "document/DXFConv_converter.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/support/BitWriter.h"
#include "platform/Streams.h"

namespace qd {
namespace {

using test::TBitWriter;

// The three streams of a header section being written.
class THeaderWriter {
public:
  explicit THeaderWriter(TqdDWGVersion V) : Version(V) {}

  void Bits(int N, uint64_t V = 0) { Data.Bits(V, unsigned(N)); }
  void Zeros(int Count) {  // BS, BL or BD of value 0, by the short prefix
    for (int I = 0; I < Count; ++I) Data.Bits(2, 2);
  }
  void BS(int16_t V) { Data.Bits(0, 2).LE(uint16_t(V), 2); }
  void BL(uint32_t V) { Data.Bits(0, 2).LE(V, 4); }
  void BD(double V) {
    uint64_t B;
    std::memcpy(&B, &V, 8);
    Data.Bits(0, 2).LE(B, 8);
  }
  void Point(double X, double Y, double Z) {
    BD(X);
    BD(Y);
    BD(Z);
  }
  void RD2() { Data.LE(0, 8).LE(0, 8); }
  void Color(uint8_t Index) { Data.Bits(1, 2).RC(Index); }
  // A text in the string stream (UTF-16).
  void Text(const std::u16string& S) {
    Strings.Bits(0, 2).LE(uint16_t(S.size()), 2);
    for (char16_t C : S) Strings.LE(uint16_t(C), 2);
  }
  void Texts(int Count) {
    for (int I = 0; I < Count; ++I) Text(u"");
  }
  // A hard pointer in the handle stream.
  void Handle(uint8_t V) { Handles.RC(0x51).RC(V); }
  void Handles0(int Count) {
    for (int I = 0; I < Count; ++I) Handles.RC(0x50);
  }

  // The section: sentinel, size, the high size (R2010 and later), then the
  // data size in bits, the fields, the strings, their size and the flag,
  // then the handles.
  std::vector<uint8_t> Section() const {
    TBitWriter Out;
    for (uint8_t B : DWGHeaderBeginSentinel) Out.RC(B);
    Out.LE(0, 4);
    if (Version >= acR2010) Out.LE(0, 4);
    const uint64_t DataBits = 32 + Data.BitCount() + Strings.BitCount() + 16 + 1;
    Out.LE(uint32_t(DataBits), 4).Append(Data).Append(Strings);
    Out.LE(uint16_t(Strings.BitCount()), 2).Bit(1);
    Out.Append(Handles);
    Out.Align().LE(0, 8);  // what follows INSUNITS
    return Out.Bytes;
  }

  TqdDWGVersion Version;
  TBitWriter Data, Strings, Handles;
};

std::vector<uint8_t> HeaderSection(TqdDWGVersion V) {
  THeaderWriter W(V);
  const bool R2010 = V >= acR2010, R2013 = V >= acR2013;
  if (R2013) W.Bits(3);  // REQUIREDVERSIONS, no bytes
  W.Zeros(4);
  W.Texts(4);
  W.Zeros(2);
  W.Bits(16);           // DIMASO .. WORLDVIEW and one more
  W.Bits(1, 0);         // TILEMODE 0
  W.Bits(4);
  W.Zeros(1 + 5);       // PROXYGRAPHICS, TREEDEPTH .. AUPREC
  W.BS(5);              // ATTMODE
  W.BS(3);              // PDMODE
  W.Zeros(3 + 16);      // three BL, USERI1 .. MAXACTVP
  W.BS(4);              // ISOLINES
  W.Zeros(2);
  W.BD(2.5);            // LTSCALE
  W.BD(3.5);            // TEXTSIZE
  W.Zeros(2);
  W.BD(0.75);           // FILLETRAD
  W.Zeros(2);
  W.BD(0.1);            // PDSIZE
  W.Zeros(12);
  W.BD(1.5);            // CELTSCALE
  W.Text(u"acad");      // MENUNAME
  W.Zeros(11);          // the dates
  W.Color(5);           // CECOLOR
  W.Data.RC(0x52).RC(0x12).RC(0x34);  // HANDSEED, in the data stream
  for (uint8_t H : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}) W.Handle(H);  // CLAYER .. CMLSTYLE
  W.Zeros(1);           // PSVPSCALE
  for (int Block = 0; Block < 2; ++Block) {
    const double Base = Block == 0 ? 100 : 0;  // paper space first
    W.Point(Base + 7, 8, 9);                   // INSBASE
    W.Point(Base + 1, 2, 3);                   // EXTMIN
    W.Point(Base + 4, 5, 6);                   // EXTMAX
    W.RD2();
    W.RD2();
    W.Zeros(1);           // ELEVATION
    W.Point(0, 0, 1);     // UCSORG
    W.Point(0, 1, 0);     // UCSXDIR
    W.Point(-1, 0, 0);    // UCSYDIR
    W.Handles0(2);        // UCSNAME, UCSORTHOREF
    W.Zeros(1);           // UCSORTHOVIEW
    W.Handles0(1);        // UCSBASE
    W.Zeros(18);          // six origins
  }
  W.Text(u"mm");          // DIMPOST
  W.Text(u"\u00B5m");     // DIMAPOST
  W.BD(2.0);              // DIMSCALE
  W.BD(0.25);             // DIMASZ
  W.BD(0.125);            // DIMEXO
  W.Zeros(1);
  W.BD(0.375);            // DIMEXE
  W.Zeros(4 + 2 + 1);     // DIMRND .. DIMTM, DIMFXL, DIMJOGANG, DIMTFILL
  W.Color(3);             // DIMTFILLCLR
  W.Bits(2);
  W.Bits(4, 0b1010);      // DIMTIH, DIMTOH, DIMSE1, DIMSE2
  W.BS(1);                // DIMTAD
  W.Zeros(2 + 1);         // DIMZIN, DIMAZIN, DIMARCSYM
  W.BD(0.3);              // DIMTXT
  W.BD(0.15);             // DIMCEN
  W.Zeros(1);
  W.BD(25.4);             // DIMALTF
  W.BD(2.0);              // DIMLFAC
  W.Zeros(2);
  W.BD(0.05);             // DIMGAP
  W.Zeros(1);             // DIMALTRND
  W.Bits(1, 1);           // DIMALT
  W.Zeros(1);             // DIMALTD
  W.Bits(1);              // DIMTOFL
  W.Bits(2, 0b11);        // DIMSAH, DIMTIX
  W.Bits(1);              // DIMSOXD
  W.Color(1);
  W.Color(2);
  W.Color(3);
  W.Zeros(1);
  W.BS(6);                // DIMDEC
  W.Zeros(9);
  W.Bits(2, 0b10);        // DIMSD1, DIMSD2
  W.Zeros(4);
  W.Bits(1);              // DIMUPT
  W.Zeros(1);             // DIMATFIT
  W.Bits(1);              // DIMFXLON
  if (R2010) {
    W.Bits(1, 1);         // DIMTXTDIRECTION
    W.BD(7.0);            // DIMALTMZF
    W.BD(8.0);            // DIMMZF
  }
  for (uint8_t H : {0x20, 0x21, 0x22, 0x23, 0x24}) W.Handle(H);  // DIMTXSTY .. DIMBLK2
  W.Handles0(3);
  W.BS(25);               // DIMLWD
  W.BS(-2);               // DIMLWE
  W.Handles0(12);
  W.Zeros(2);
  W.Texts(2);
  W.Handles0(3 + 2 + 1 + (R2013 ? 1 : 0));
  W.BL(0x07);             // flags: CELWEIGHT code 7
  W.BS(6);                // INSUNITS
  return W.Section();
}

// A document and a reader of release V that read Bytes as a header
// section.
struct THeaderRead {
  THeaderRead(const std::vector<uint8_t>& Bytes, TqdDWGVersion V)
      : Doc(TqdConverterRef::Adopt(new TqdDWGConverter())), Source(Bytes), Reader(Doc.Get(), &Source) {
    Reader.Version = V;
    Size = int64_t(Bytes.size());
  }
  void Read() { Reader.ReadHeaderVariables(0, Size); }
  TqdConverterRef Doc;
  TMemoryStream Source;
  TdwgReader Reader;
  int64_t Size;
};

TEST(DWGHeader, ReleasesWithThreeStreams) {
  for (const TqdDWGVersion V : {acR2007, acR2010, acR2013}) {
    SCOPED_TRACE(int(V));
    THeaderRead R(HeaderSection(V), V);
    R.Read();
    TqdDXFConverter* Doc = R.Doc.Get();
    const TdwgReader& Reader = R.Reader;

    const TqdHeadVarStruct& H = *Doc->GetHeadVars();
    const TqdDimStyle& D = H.DimStyle;
    EXPECT_EQ(H.TILEMODE, 0);
    EXPECT_EQ(H.ATTMODE, 2);  // 5 is neither 0 nor 1
    EXPECT_EQ(H.PDMODE, 3);
    EXPECT_EQ(Reader.HeaderDisplayFlag, 4);
    EXPECT_DOUBLE_EQ(H.LTSCALE, 2.5);
    EXPECT_DOUBLE_EQ(H.TEXTSIZE, 3.5);
    EXPECT_DOUBLE_EQ(H.FILLETRAD, 0.75);
    EXPECT_DOUBLE_EQ(H.PDSIZE, 0.1);
    EXPECT_DOUBLE_EQ(H.CELTSCALE, 1.5);
    EXPECT_EQ(H.CECOLOR.Color, 5);
    EXPECT_EQ(Reader.HandSeed, 0x1234u);
    EXPECT_EQ(Doc->GetHandleSeed(), 0x1234u);
    EXPECT_EQ(Reader.CLayerHandle, 0x10u);
    EXPECT_EQ(Reader.TextStyleHandle, 0x11u);
    EXPECT_EQ(Reader.CELTypeHandle, 0x12u);
    EXPECT_EQ(Reader.DimStyleHandle, 0x14u);
    EXPECT_EQ(Reader.CMLStyleHandle, 0x15u);
    // The model space's block remains.
    const auto& E = Doc->GetStoredExtents();
    EXPECT_EQ(std::vector<double>(E.begin(), E.end()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_DOUBLE_EQ(H.INSBASE.X, 7.0);
    EXPECT_DOUBLE_EQ(H.UCSYDIR.X, -1.0);
    EXPECT_EQ(D.DIMPOST, "mm");
    EXPECT_EQ(D.DIMAPOST, "\xC2\xB5m");
    EXPECT_DOUBLE_EQ(D.DIMSCALE, 2.0);
    EXPECT_DOUBLE_EQ(D.DIMASZ, 0.25);
    EXPECT_DOUBLE_EQ(D.DIMEXO, 0.125);
    EXPECT_DOUBLE_EQ(D.DIMEXE, 0.375);
    EXPECT_EQ(D.DIMTIH, 1);
    EXPECT_EQ(D.DIMTOH, 0);
    EXPECT_EQ(D.DIMSE1, 1);
    EXPECT_EQ(D.DIMSE2, 0);
    EXPECT_EQ(D.DIMTAD, 1);
    EXPECT_DOUBLE_EQ(D.DIMTXT, 0.3);
    EXPECT_DOUBLE_EQ(D.DIMCEN, 0.15);
    EXPECT_DOUBLE_EQ(D.DIMALTF, 25.4);
    EXPECT_DOUBLE_EQ(D.DIMLFAC, 2.0);
    EXPECT_DOUBLE_EQ(D.DIMGAP, 0.05);
    EXPECT_EQ(D.DIMALT, 1);
    EXPECT_EQ(D.DIMSAH, 1);
    EXPECT_EQ(D.DIMTIX, 1);
    EXPECT_EQ(D.DIMCLRD.Color, 1);
    EXPECT_EQ(D.DIMCLRE.Color, 2);
    EXPECT_EQ(D.DIMCLRT.Color, 3);
    EXPECT_EQ(D.DIMDEC, 6);
    EXPECT_EQ(D.DIMSD1, 1);
    EXPECT_EQ(D.DIMSD2, 0);
    EXPECT_EQ(Reader.DimTxStyHandle, 0x20u);
    EXPECT_EQ(Reader.DimBlk2Handle, 0x24u);
    // After the variables R2010 inserts: hundredths become millimetres.
    EXPECT_DOUBLE_EQ(D.DIMLWD, 0.25);
    EXPECT_DOUBLE_EQ(D.DIMLWE, -2.0);
    EXPECT_DOUBLE_EQ(H.CELWEIGHT, 0.25);
    EXPECT_EQ(H.INSUNITS, 6);
  }
}

TEST(DWGHeader, ASectionWithoutTheSentinelKeepsTheDefaults) {
  std::vector<uint8_t> Bytes = HeaderSection(acR2010);
  Bytes[3] ^= 0x01;
  THeaderRead R(Bytes, acR2010);
  R.Read();
  EXPECT_DOUBLE_EQ(R.Doc->GetHeadVars()->TEXTSIZE, DefaultHeadVars.TEXTSIZE);
  EXPECT_EQ(R.Doc->GetHeadVars()->INSUNITS, DefaultHeadVars.INSUNITS);
}

TEST(DWGHeader, AStringStreamLargerThanItsSectionFails) {
  std::vector<uint8_t> Bytes = HeaderSection(acR2007);
  // The data size in bits follows the sentinel and the section size.
  Bytes[20] = 0xFF;
  Bytes[21] = 0xFF;
  Bytes[22] = 0xFF;
  Bytes[23] = 0x7F;
  THeaderRead R(Bytes, acR2007);
  EXPECT_THROW(R.Read(), EReadError);
}

}  // namespace
}  // namespace qd
