// Reed-Solomon decoder: syndromes, Berlekamp-Massey for the error locator,
// Chien search for its roots and Forney's formula for the error values.

#include "dwg/DWG_rscoder.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qd {

namespace {
const char* const UncorrectableMessage =
    "RS decoder error. DWG file is corrupted!";
}

void TqdRSCoder::Init(const std::array<uint8_t, 8>& FieldPolynomial,
                      int32_t NewT, int32_t M) {
  if (M != 8) throw EqdRSCoderError("Block size error");
  if (NewT > MaxErrors || NewT < 1)
    throw EqdRSCoderError("The number of errors cannot be more than " +
                          std::to_string(MaxErrors));
  T = NewT;
  // alpha^i by shifting and reducing with the field polynomial.
  uint32_t Reduce = 0;
  for (int I = 0; I < 8; ++I)
    if (FieldPolynomial[static_cast<size_t>(I)] != 0) Reduce |= 1u << I;
  uint32_t V = 1;
  Log.fill(-1);
  for (int32_t I = 0; I < N; ++I) {
    Alpha[static_cast<size_t>(I)] = static_cast<uint8_t>(V);
    Log[V] = I;
    V <<= 1;
    if ((V & 0x100) != 0) V = (V & 0xFF) ^ Reduce;
  }
  Alpha[255] = 0;
  // g(x) = (x - alpha^1)...(x - alpha^2t), computed in polynomial form.
  std::array<uint8_t, 2 * MaxErrors + 1> G{};
  G[0] = 1;
  for (int32_t R = 1; R <= 2 * T; ++R) {
    const uint8_t Root = Power(R);
    for (int32_t D = R; D >= 1; --D)
      G[static_cast<size_t>(D)] = static_cast<uint8_t>(
          G[static_cast<size_t>(D - 1)] ^ Mul(G[static_cast<size_t>(D)], Root));
    G[0] = Mul(G[0], Root);
  }
  Gen.fill(-1);
  for (int32_t D = 0; D <= 2 * T; ++D) Gen[static_cast<size_t>(D)] = Log[G[static_cast<size_t>(D)]];
  // Products by alpha^1 .. alpha^2t, for the syndromes.
  for (int32_t I = 1; I <= 2 * T; ++I)
    for (int32_t X = 0; X < 256; ++X)
      Times[static_cast<size_t>(I - 1)][static_cast<size_t>(X)] = Mul(static_cast<uint8_t>(X), Power(I));
}

uint8_t TqdRSCoder::Mul(uint8_t A, uint8_t B) const noexcept {
  if (A == 0 || B == 0) return 0;
  return Alpha[static_cast<size_t>((Log[A] + Log[B]) % N)];
}

uint8_t TqdRSCoder::Div(uint8_t A, uint8_t B) const noexcept {
  if (A == 0 || B == 0) return 0;
  return Alpha[static_cast<size_t>((Log[A] - Log[B] + N) % N)];
}

uint8_t TqdRSCoder::Power(int32_t Exponent) const noexcept {
  int32_t E = Exponent % N;
  if (E < 0) E += N;
  return Alpha[static_cast<size_t>(E)];
}

int32_t TqdRSCoder::Decode(uint8_t* Word) const {
  if (T == 0) throw EqdRSCoderError("Block size error");
  // (Init keeps T within MaxErrors; the bound is said again for the
  // compiler, which checks the locator's writes against it.)
  const int32_t TwoT = 2 * std::min(T, MaxErrors);
  // Syndromes S_i = r(alpha^i), i = 1..2t (S[i - 1]).
  // Horner from the highest degree, the 2t evaluations side by side (their
  // chains are independent, so they overlap).
  std::array<uint8_t, 2 * MaxErrors> S{};
  for (int32_t J = N - 1; J >= 0; --J) {
    const uint8_t W = Word[J];
    for (int32_t I = 0; I < TwoT; ++I)
      S[static_cast<size_t>(I)] = static_cast<uint8_t>(Times[static_cast<size_t>(I)][S[static_cast<size_t>(I)]] ^ W);
  }
  bool Clean = true;
  for (int32_t I = 0; I < TwoT; ++I) Clean = Clean && S[static_cast<size_t>(I)] == 0;
  if (Clean) return 0;

  // Berlekamp-Massey: the error locator Lambda(x), Lambda(0) = 1.
  std::array<uint8_t, 2 * MaxErrors + 1> Lambda{}, B{}, Tmp{};
  Lambda[0] = 1;
  B[0] = 1;
  int32_t L = 0;
  int32_t Shift = 1;
  uint8_t LastD = 1;
  for (int32_t K = 0; K < TwoT; ++K) {
    uint8_t D = S[static_cast<size_t>(K)];
    for (int32_t I = 1; I <= L; ++I)
      D ^= Mul(Lambda[static_cast<size_t>(I)], S[static_cast<size_t>(K - I)]);
    if (D == 0) {
      ++Shift;
      continue;
    }
    const uint8_t Coef = Div(D, LastD);
    Tmp = Lambda;
    for (int32_t I = 0; I + Shift <= TwoT; ++I)
      Lambda[static_cast<size_t>(I + Shift)] ^= Mul(Coef, B[static_cast<size_t>(I)]);
    if (2 * L <= K) {
      L = K + 1 - L;
      B = Tmp;
      LastD = D;
      Shift = 1;
    } else {
      ++Shift;
    }
  }
  int32_t Degree = 0;
  for (int32_t I = TwoT; I > 0; --I)
    if (Lambda[static_cast<size_t>(I)] != 0) {
      Degree = I;
      break;
    }
  if (Degree != L || L > T) return -1;

  // Chien search: position J is in error when Lambda(alpha^-J) = 0.
  std::array<int32_t, MaxErrors> Positions{};
  int32_t Roots = 0;
  for (int32_t J = 0; J < N; ++J) {
    const uint8_t X = Power(-J);
    uint8_t Sum = 0;
    for (int32_t I = L; I >= 0; --I)
      Sum = static_cast<uint8_t>(Mul(Sum, X) ^ Lambda[static_cast<size_t>(I)]);
    if (Sum == 0) {
      if (Roots == MaxErrors) return -1;
      Positions[static_cast<size_t>(Roots++)] = J;
    }
  }
  if (Roots != L) return -1;

  // Forney: Omega(x) = S(x) Lambda(x) mod x^2t with S(x) = S_1 + S_2 x + ...;
  // the value at position J is Omega(X^-1) / Lambda'(X^-1), X = alpha^J.
  std::array<uint8_t, 2 * MaxErrors> Omega{};
  for (int32_t I = 0; I < TwoT; ++I) {
    uint8_t Sum = 0;
    for (int32_t J = 0; J <= std::min(I, L); ++J)
      Sum ^= Mul(Lambda[static_cast<size_t>(J)], S[static_cast<size_t>(I - J)]);
    Omega[static_cast<size_t>(I)] = Sum;
  }
  std::array<uint8_t, MaxErrors> Values{};
  for (int32_t R = 0; R < Roots; ++R) {
    const uint8_t XInv = Power(-Positions[static_cast<size_t>(R)]);
    uint8_t Num = 0;
    for (int32_t I = TwoT - 1; I >= 0; --I)
      Num = static_cast<uint8_t>(Mul(Num, XInv) ^ Omega[static_cast<size_t>(I)]);
    // Formal derivative: only odd powers survive in characteristic 2.
    uint8_t Den = 0;
    for (int32_t I = 1; I <= L; I += 2)
      Den ^= Mul(Lambda[static_cast<size_t>(I)], Power(-Positions[static_cast<size_t>(R)] * (I - 1)));
    if (Den == 0) return -1;
    Values[static_cast<size_t>(R)] = Div(Num, Den);
  }
  for (int32_t R = 0; R < Roots; ++R)
    Word[Positions[static_cast<size_t>(R)]] ^= Values[static_cast<size_t>(R)];
  return Roots;
}

void InitDWG2007HeaderCoder(TqdRSCoder& Coder) {
  // x^8 + x^6 + x^5 + x^3 + 1
  Coder.Init({1, 0, 0, 1, 0, 1, 1, 0}, 8, 8);
}

void InitDWG2007DataCoder(TqdRSCoder& Coder) {
  // x^8 + x^4 + x^3 + x^2 + 1
  Coder.Init({1, 0, 1, 1, 1, 0, 0, 0}, 2, 8);
}

int64_t RSDecodeInterleaved(uint8_t* Dst, const uint8_t* Src, int64_t DstLength,
                            const TqdRSCoder& Coder, int32_t Blocks,
                            int64_t SrcLength) {
  if (Blocks <= 0 || DstLength <= 0 || SrcLength <= 0) return 0;
  const int32_t K = Coder.DataLength();
  std::array<uint8_t, TqdRSCoder::N> Word{};
  int64_t Written = 0;
  for (int32_t I = 0; I < Blocks && Written < DstLength; ++I) {
    // The last byte of word i lies at i + 254 x Blocks.
    if (static_cast<int64_t>(I) + int64_t{TqdRSCoder::N - 1} * Blocks >= SrcLength)
      break;
    for (int32_t J = 0; J < TqdRSCoder::N; ++J)
      Word[static_cast<size_t>(J)] = Src[static_cast<int64_t>(I) + int64_t{J} * Blocks];
    if (Coder.Decode(Word.data()) < 0) throw EqdRSCoderError(UncorrectableMessage);
    const int64_t Count = std::min<int64_t>(K, DstLength - Written);
    std::memcpy(Dst + Written, Word.data(), static_cast<size_t>(Count));
    Written += Count;
  }
  return Written;
}

}  // namespace qd
