// Reed-Solomon decoding: the generators of both codes against their
// published coefficients, correction up to t errors and refusal beyond, the
// set-up errors, and the interleaved R2007 file header of a real drawing.

#include "dwg/DWG_rscoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace qd {
namespace {

std::vector<uint8_t> ReadFile(const std::string& Name) {
  std::ifstream F(std::string(QD_TESTDATA_DIR) + "/dwg/" + Name, std::ios::binary);
  return {std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
}

TqdRSCoder MakeCoder(int32_t T) {
  TqdRSCoder C;
  if (T == 8)
    InitDWG2007HeaderCoder(C);
  else
    InitDWG2007DataCoder(C);
  return C;
}

uint8_t GfMul(const TqdRSCoder& C, uint8_t A, uint8_t B) {
  if (A == 0 || B == 0) return 0;
  return C.AlphaTo((C.IndexOf(A) + C.IndexOf(B)) % 255);
}

// A code word m(x) g(x) for random data m of degree below k.
std::vector<uint8_t> RandomCodeWord(const TqdRSCoder& C, std::mt19937& Rng) {
  const int32_t K = C.DataLength();
  const int32_t TwoT = 255 - K;
  std::vector<uint8_t> M(static_cast<size_t>(K));
  for (auto& B : M) B = static_cast<uint8_t>(Rng());
  std::vector<uint8_t> W(255, 0);
  for (int32_t I = 0; I < K; ++I)
    for (int32_t J = 0; J <= TwoT; ++J)
      W[static_cast<size_t>(I + J)] ^= GfMul(C, M[static_cast<size_t>(I)], C.AlphaTo(C.Generator()[J]));
  return W;
}

// Flips Count distinct positions of W with non-zero error values.
void AddErrors(std::vector<uint8_t>& W, int Count, std::mt19937& Rng) {
  std::vector<int> Pos(255);
  for (int I = 0; I < 255; ++I) Pos[static_cast<size_t>(I)] = I;
  std::shuffle(Pos.begin(), Pos.end(), Rng);
  for (int I = 0; I < Count; ++I)
    W[static_cast<size_t>(Pos[static_cast<size_t>(I)])] ^= static_cast<uint8_t>(1 + Rng() % 255);
}

TEST(RSCoder, GeneratorsMatchTheFormat) {
  const std::vector<int32_t> G2 = {10, 81, 251, 76, 0};
  const std::vector<int32_t> G8 = {136, 105, 57, 25, 160, 222, 95, 66, 119,
                                   49,  61,  171, 92, 195, 210, 241, 0};
  const TqdRSCoder C2 = MakeCoder(2), C8 = MakeCoder(8);
  EXPECT_EQ(C2.DataLength(), 251);
  EXPECT_EQ(C8.DataLength(), 239);
  EXPECT_EQ(std::vector<int32_t>(C2.Generator(), C2.Generator() + 5), G2);
  EXPECT_EQ(std::vector<int32_t>(C8.Generator(), C8.Generator() + 17), G8);
}

TEST(RSCoder, SetUpErrors) {
  TqdRSCoder C;
  const std::array<uint8_t, 8> P = {1, 0, 1, 1, 1, 0, 0, 0};
  try {
    C.Init(P, 2, 7);
    FAIL() << "symbol size 7 taken";
  } catch (const EqdRSCoderError& E) {
    EXPECT_STREQ(E.what(), "Block size error");
  }
  try {
    C.Init(P, 9, 8);
    FAIL() << "t = 9 taken";
  } catch (const EqdRSCoderError& E) {
    EXPECT_STREQ(E.what(), "The number of errors cannot be more than 8");
  }
}

struct TCorrectCase {
  int32_t T;
  int Errors;
};

TEST(RSCoder, CorrectsUpToT) {
  const TCorrectCase Cases[] = {{8, 0}, {8, 1}, {8, 5}, {8, 8}, {2, 1}, {2, 2}};
  std::mt19937 Rng(22);
  for (const TCorrectCase& Case : Cases) {
    const TqdRSCoder C = MakeCoder(Case.T);
    for (int Round = 0; Round < 20; ++Round) {
      const std::vector<uint8_t> Good = RandomCodeWord(C, Rng);
      std::vector<uint8_t> W = Good;
      AddErrors(W, Case.Errors, Rng);
      EXPECT_EQ(C.Decode(W.data()), Case.Errors) << "t " << Case.T << " errors " << Case.Errors;
      EXPECT_EQ(W, Good) << "t " << Case.T << " errors " << Case.Errors;
    }
  }
}

// Beyond t a word is refused (or, for the short t = 2 code, at worst decoded
// to another code word); it is never "corrected" back to the original.
TEST(RSCoder, RefusesMoreThanT) {
  std::mt19937 Rng(7);
  for (int32_t T : {8, 2}) {
    const TqdRSCoder C = MakeCoder(T);
    int Refused = 0;
    for (int Round = 0; Round < 40; ++Round) {
      const std::vector<uint8_t> Good = RandomCodeWord(C, Rng);
      std::vector<uint8_t> W = Good;
      AddErrors(W, T + 1, Rng);
      const std::vector<uint8_t> Bad = W;
      const int32_t R = C.Decode(W.data());
      if (R < 0) {
        ++Refused;
        EXPECT_EQ(W, Bad) << "a refused word was changed";
      } else {
        EXPECT_NE(W, Good);
      }
    }
    if (T == 8)
      EXPECT_EQ(Refused, 40);
    else
      EXPECT_GT(Refused, 0);
  }
}

class RSHeader2007 : public ::testing::Test {
protected:
  void SetUp() override {
    File = ReadFile("example_2007.dwg");
    ASSERT_GE(File.size(), 0x480u);
    Raw.assign(File.begin() + 0x80, File.begin() + 0x480);
    InitDWG2007HeaderCoder(Coder);
  }
  std::vector<uint8_t> Decode(const std::vector<uint8_t>& Src) {
    std::vector<uint8_t> Out(717, 0xEE);
    EXPECT_EQ(RSDecodeInterleaved(Out.data(), Src.data(), 717, Coder, 3,
                                  static_cast<int64_t>(Src.size())),
              717);
    return Out;
  }
  // Flips Count bytes of interleaved word J (file offsets 0x80 + 3k + J).
  void Flip(std::vector<uint8_t>& Src, int J, int Count, std::mt19937& Rng) {
    std::vector<int> K(255);
    for (int I = 0; I < 255; ++I) K[static_cast<size_t>(I)] = I;
    std::shuffle(K.begin(), K.end(), Rng);
    for (int I = 0; I < Count; ++I) Src[static_cast<size_t>(3 * K[static_cast<size_t>(I)] + J)] ^= 0x5A;
  }
  std::vector<uint8_t> File, Raw;
  TqdRSCoder Coder;
};

TEST_F(RSHeader2007, CleanWordsDecode) {
  for (int J = 0; J < 3; ++J) {
    std::vector<uint8_t> W(255);
    for (int K = 0; K < 255; ++K) W[static_cast<size_t>(K)] = Raw[static_cast<size_t>(3 * K + J)];
    EXPECT_EQ(Coder.Decode(W.data()), 0) << "word " << J;
  }
  const std::vector<uint8_t> Out = Decode(Raw);
  // Word 0's data comes first: the bytes 0, 3, 6, ... of the block.
  for (int K = 0; K < 239; ++K) ASSERT_EQ(Out[static_cast<size_t>(K)], Raw[static_cast<size_t>(3 * K)]);
  // The compressed size of the header record fits its 0x110 bytes.
  const uint32_t Compressed = Out[0x18] | Out[0x19] << 8 | Out[0x1A] << 16 | uint32_t{Out[0x1B]} << 24;
  EXPECT_GT(Compressed, 0u);
  EXPECT_LE(Compressed, 0x110u);
}

TEST_F(RSHeader2007, EightFlipsPerWordAreCorrected) {
  const std::vector<uint8_t> Clean = Decode(Raw);
  std::mt19937 Rng(2007);
  std::vector<uint8_t> Damaged = Raw;
  for (int J = 0; J < 3; ++J) Flip(Damaged, J, 8, Rng);
  EXPECT_EQ(Decode(Damaged), Clean);
}

TEST_F(RSHeader2007, NineFlipsInOneWordRaise) {
  std::mt19937 Rng(9);
  std::vector<uint8_t> Damaged = Raw;
  Flip(Damaged, 1, 9, Rng);
  std::vector<uint8_t> Out(717);
  try {
    RSDecodeInterleaved(Out.data(), Damaged.data(), 717, Coder, 3,
                        static_cast<int64_t>(Damaged.size()));
    FAIL() << "nine errors accepted";
  } catch (const EqdRSCoderError& E) {
    EXPECT_STREQ(E.what(), "RS decoder error. DWG file is corrupted!");
  }
}

// Decoding stops at the destination length and at a word the source does not
// hold whole, without reading past either.
TEST_F(RSHeader2007, BoundsOfSourceAndDestination) {
  const std::vector<uint8_t> Clean = Decode(Raw);
  std::vector<uint8_t> Short(300);
  EXPECT_EQ(RSDecodeInterleaved(Short.data(), Raw.data(), 300, Coder, 3,
                                static_cast<int64_t>(Raw.size())),
            300);
  EXPECT_TRUE(std::equal(Short.begin(), Short.end(), Clean.begin()));
  // 3 x 255 - 1 bytes hold words 0 and 1 whole but not word 2.
  std::vector<uint8_t> Out(717);
  EXPECT_EQ(RSDecodeInterleaved(Out.data(), Raw.data(), 717, Coder, 3, 764), 478);
}

}  // namespace
}  // namespace qd
