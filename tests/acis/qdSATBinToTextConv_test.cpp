// SAB to SAT: every tag written as the reader takes it, the start of the
// records, and data that ends early or lies about its lengths.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "acis/qdSATBinToTextConv.h"

namespace qd {
namespace {

std::string Bytes(std::initializer_list<int> B) {
  std::string S;
  for (int X : B) S.push_back(char(uint8_t(X)));
  return S;
}

std::string Le(uint64_t V, int Size) {
  std::string S;
  for (int I = 0; I < Size; ++I) S.push_back(char(uint8_t(V >> (8 * I))));
  return S;
}

const std::string Sign = "ACIS BinaryFile";
const std::string Body = Bytes({13, 4}) + "body";

// The lines of Data converted with separator blank and terminator "#".
std::vector<std::string> Lines(const std::string& Data, bool* Result = nullptr) {
  TqdSATBinToTxtConv C(Data.data(), int64_t(Data.size()));
  const bool R = C.Convert(' ', '#');
  if (Result != nullptr) *Result = R;
  return C.GetLines() != nullptr ? *C.GetLines() : std::vector<std::string>();
}

TEST(SabConversion, EveryTagAsText) {
  double Half = 0.5;
  float Quarter = 0.25f;
  uint64_t H;
  uint32_t Q;
  std::memcpy(&H, &Half, 8);
  std::memcpy(&Q, &Quarter, 4);
  struct TCase {
    const char* Name;
    std::string Record;  // after "body"
    const char* Line;    // the second line
  };
  const TCase Cases[] = {
      {"reference and end", Bytes({12}) + Le(uint32_t(-1), 4) + Bytes({17}), "body $-1 # "},
      {"small integers", Bytes({2, 200, 3}) + Le(40000, 2) + Bytes({4}) + Le(uint32_t(-7), 4) + Bytes({17}),
       "body 200 40000 -7 # "},
      {"reals whatever the locale", Bytes({6}) + Le(H, 8) + Bytes({5}) + Le(Q, 4) + Bytes({17}), "body 0.5 0.25 # "},
      {"senses and braces", Bytes({11, 10, 15, 16, 17}), "body forward reversed { } # "},
      {"sub-type names run on", Bytes({14, 8}) + "intcurve" + Bytes({13, 5}) + "curve" + Bytes({17}),
       "body intcurve-curve # "},
      {"closure after an intcurve", Bytes({14, 8}) + "intcurve" + Bytes({13, 1}) + "c" + Bytes({21}) + Le(0, 4) +
                                        Bytes({21}) + Le(0, 4) + Bytes({17}),
       "body intcurve-c full open # "},
      {"other enumeration values", Bytes({21}) + Le(1, 4) + Bytes({21}) + Le(2, 4) + Bytes({21}) + Le(9, 4) + Bytes({17}),
       "body closed periodic unknown # "},
      {"vectors", Bytes({19}) + Le(H, 8) + Le(H, 8) + Le(H, 8) + Bytes({20}) + Le(0, 8) + Le(0, 8) + Le(0, 8) + Bytes({17}),
       "body 0.5 0.5 0.5 0 0 0 # "},
      {"long string read whole", Bytes({9}) + Le(300, 4) + std::string(300, 'x') + Bytes({2, 5, 17}),
       nullptr},
      {"unknown tag drops one byte", Bytes({99, 12, 2, 7}) + Le(0, 0) + Bytes({17}), "body 7 # "},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    bool R = false;
    const std::vector<std::string> L = Lines(Sign + Body + C.Record, &R);
    EXPECT_TRUE(R);
    ASSERT_EQ(L.size(), 2u);
    EXPECT_EQ(L[0], "ACIS File Header");
    if (C.Line != nullptr)
      EXPECT_EQ(L[1], C.Line);
    else
      EXPECT_EQ(L[1], "body " + std::string(300, 'x') + " 5 # ");
  }
}

TEST(SabConversion, RecordsStartAtTheFirstBodyOrTheHeaderBeforeIt) {
  // "body" inside a string value still starts the conversion there, two
  // bytes before it: "n" and "o", "b" and "o", "d" and "y" are unknown tags
  // with their dropped bytes.
  const std::string InString = Sign + Bytes({7, 6}) + "nobody" + Bytes({2, 1, 17});
  std::vector<std::string> L = Lines(InString);
  ASSERT_EQ(L.size(), 2u);
  EXPECT_EQ(L[1], "1 # ");
  // An asmheader record before the body is converted with it.
  const std::string Asm = Sign + Bytes({4}) + Le(700, 4) + Bytes({13, 9}) + "asmheader" + Bytes({2, 3, 17}) + Body +
                          Bytes({17});
  L = Lines(Asm);
  ASSERT_EQ(L.size(), 3u);
  EXPECT_EQ(L[1], "asmheader 3 # ");
  EXPECT_EQ(L[2], "body # ");
  // Several records, one line each; CR LF after every line.
  TqdSATBinToTxtConv C;
  const std::string Two = Sign + Body + Bytes({17}) + Bytes({13, 4}) + "lump" + Bytes({17});
  C.SetData(Two.data(), int64_t(Two.size()));
  ASSERT_TRUE(C.Convert(' ', '#'));
  std::string Text;
  C.GetText(Text);
  EXPECT_EQ(Text, "ACIS File Header\r\nbody # \r\nlump # \r\n");
  // Another separator and terminator.
  ASSERT_TRUE(C.Convert(char(127), '!'));
  EXPECT_EQ((*C.GetLines())[1], std::string("body") + char(127) + "!" + char(127));
}

TEST(SabConversion, DataThatEndsEarlyOrLiesAboutItsLengths) {
  struct TCase {
    const char* Name;
    std::string Data;
    bool Result;
    std::vector<std::string> Lines;  // after the header line
  };
  const TCase Cases[] = {
      {"no signature", "ACIS TextFile" + Body + Bytes({17}), false, {}},
      {"no body", Sign + Bytes({13, 4}) + "lump" + Bytes({17}), false, {}},
      {"string of 4 GB", Sign + Body + Bytes({9}) + Le(0xFFFFFFF0u, 4) + "abc", true, {"body "}},
      {"string of 64 KB", Sign + Body + Bytes({2, 1, 8}) + Le(0xFFFF, 2) + "abc", true, {"body 1 "}},
      {"sub-type name cut off", Sign + Body + Bytes({14, 200}) + "xy", true, {"body "}},
      {"length itself cut off", Sign + Body + Bytes({8, 5}), true, {"body "}},
      {"number cut off reads zeros", Sign + Body + Bytes({6, 0, 0}), true, {"body 0 "}},
      {"record without end", Sign + Body + Bytes({2, 4}), true, {"body 4 "}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    bool R = true;
    const std::vector<std::string> L = Lines(C.Data, &R);
    EXPECT_EQ(R, C.Result);
    if (!C.Result) {
      EXPECT_TRUE(L.empty());
      continue;
    }
    ASSERT_EQ(L.size(), C.Lines.size() + 1);
    for (std::size_t I = 0; I < C.Lines.size(); ++I) EXPECT_EQ(L[I + 1], C.Lines[I]);
  }
  // No data at all, and a converter that never had any.
  TqdSATBinToTxtConv Empty;
  EXPECT_FALSE(Empty.Convert(' ', '#'));
  std::string Text = "x";
  Empty.GetText(Text);
  EXPECT_EQ(Text, "");
  Empty.SetData(nullptr, 0);
  EXPECT_FALSE(Empty.Convert(' ', '#'));
}

}  // namespace
}  // namespace qd
