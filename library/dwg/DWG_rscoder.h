#pragma once
// Reed-Solomon decoding of the error-protected R2007 containers.
//
// TqdRSCoder decodes code words of 255 bytes over GF(2^8): byte j of a word
// is the coefficient of x^j, the first k = 255 - 2t bytes are the data and
// the generator's roots are alpha^1 .. alpha^2t.  The format uses two codes:
// t = 8 over x^8+x^6+x^5+x^3+1 for the file header and the system pages, and
// t = 2 over x^8+x^4+x^3+x^2+1 for the data pages (see the Make... helpers).
//
// RSDecodeInterleaved undoes the byte-wise interleaving of several code
// words and appends the corrected data bytes of each.

#include <array>
#include <cstdint>

#include "platform/Exception.h"

namespace qd {

// Errors of the Reed-Solomon decoder (bad set-up, uncorrectable word).
QD_DECLARE_EXCEPTION(EqdRSCoderError, Exception);

class TqdRSCoder {
public:
  static constexpr int32_t N = 255;
  static constexpr int32_t MaxErrors = 8;

  TqdRSCoder() = default;

  // FieldPolynomial holds the coefficients of x^0..x^7 of the field's
  // polynomial (x^8 is implied); M must be 8 (symbols of one byte), T the
  // number of correctable symbols (at most 8).  Builds the field tables and
  // the generator polynomial.
  void Init(const std::array<uint8_t, 8>& FieldPolynomial, int32_t T,
            int32_t M);

  int32_t DataLength() const noexcept { return N - 2 * T; }
  int32_t ErrorCount() const noexcept { return T; }

  // Corrects Word (255 bytes) in place.  Returns the number of corrected
  // symbols, 0 for a clean word, or -1 when the word is uncorrectable (it is
  // then left unchanged).
  int32_t Decode(uint8_t* Word) const;

  // The field: alpha^i for i in 0..254 (index 255 holds 0), and the log of
  // each byte (-1 for 0).
  uint8_t AlphaTo(int32_t I) const noexcept { return Alpha[I]; }
  int32_t IndexOf(uint8_t V) const noexcept { return Log[V]; }
  // Generator polynomial in index form, coefficients from degree 0 up
  // (2t + 1 of them).
  const int32_t* Generator() const noexcept { return Gen.data(); }

private:
  uint8_t Mul(uint8_t A, uint8_t B) const noexcept;
  uint8_t Div(uint8_t A, uint8_t B) const noexcept;
  uint8_t Power(int32_t Exponent) const noexcept;

  int32_t T = 0;
  std::array<uint8_t, 256> Alpha{};
  std::array<int32_t, 256> Log{};
  std::array<int32_t, 2 * MaxErrors + 1> Gen{};
  // Times[i - 1][x] = x * alpha^i for i = 1 .. 2t.
  std::array<std::array<uint8_t, 256>, 2 * MaxErrors> Times{};
};

// The header / system-page code (t = 8) and the data-page code (t = 2).
void InitDWG2007HeaderCoder(TqdRSCoder& Coder);
void InitDWG2007DataCoder(TqdRSCoder& Coder);

// Src holds Blocks code words interleaved byte by byte (word i is made of
// the bytes i, i + Blocks, i + 2 Blocks, ...).  Words are decoded in order
// and their data bytes appended to Dst until DstLength bytes are written; a
// word that does not fit in SrcLength ends decoding without error.  An
// uncorrectable word raises EqdRSCoderError.  Returns the bytes written.
int64_t RSDecodeInterleaved(uint8_t* Dst, const uint8_t* Src, int64_t DstLength,
                            const TqdRSCoder& Coder, int32_t Blocks,
                            int64_t SrcLength);

}  // namespace qd
