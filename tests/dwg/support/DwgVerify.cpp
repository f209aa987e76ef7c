#include "dwg/support/DwgVerify.h"

#include <algorithm>
#include <cstring>

#include "foundation/qdConsts.h"
#include "foundation/qdFunction_dwg.h"

namespace qd::test {

void TdwgPlainReader::SplitHandle(uint8_t Index, uint64_t& V) {
  const uint8_t N = ReadRC(C);
  const uint8_t I = ReadRC(C);
  if (I != Index) Problems.push_back("second header handle " + std::to_string(Index) + " has index " + std::to_string(I));
  if (N > 8) Problems.push_back("second header handle " + std::to_string(Index) + " has " + std::to_string(N) + " bytes");
  V = 0;
  for (uint8_t K = 0; K < N && K < 8; ++K) V = (V << 8) | ReadRC(C);
}

namespace {

uint32_t LE(const std::vector<uint8_t>& F, std::size_t At, int N) {
  uint32_t V = 0;
  for (int I = N - 1; I >= 0; --I) V = (V << 8) | F[At + std::size_t(I)];
  return V;
}

bool SentinelAt(const std::vector<uint8_t>& F, std::size_t At, const TqdDWGSentinel& S) {
  return At + 16 <= F.size() && std::memcmp(F.data() + At, S.data(), 16) == 0;
}

// A section between sentinels whose RL size is followed by the data and an
// RS CRC (seed 0xC0C1) over size and data.
void CheckSentinelSection(const std::vector<uint8_t>& F, TLocatorAt L, const TqdDWGSentinel& Begin,
                          const TqdDWGSentinel& End, const char* Name, std::vector<std::string>& P) {
  if (!SentinelAt(F, L.Address, Begin)) {
    P.push_back(std::string(Name) + ": no begin sentinel");
    return;
  }
  const std::size_t S = LE(F, L.Address + 16, 4);
  const std::size_t CRCAt = L.Address + 20 + S;
  if (CRCAt + 2 + 16 > F.size()) {
    P.push_back(std::string(Name) + ": size passes the file");
    return;
  }
  if (UpdateCRC16(F.data() + L.Address + 16, 0xC0C1, int32_t(S + 4)) != LE(F, CRCAt, 2))
    P.push_back(std::string(Name) + ": CRC differs");
  if (!SentinelAt(F, CRCAt + 2, End)) P.push_back(std::string(Name) + ": no end sentinel after the CRC");
  if (CRCAt + 2 + 16 != std::size_t(L.Address) + L.Size) P.push_back(std::string(Name) + ": locator size differs");
}

}  // namespace

TLocatorAt LocatorOf(const std::vector<uint8_t>& File, int N) {
  const std::size_t At = 25 + 9 * std::size_t(N);
  return {LE(File, At + 1, 4), LE(File, At + 5, 4)};
}

std::vector<std::string> VerifyDWGFile(const std::vector<uint8_t>& F) {
  std::vector<std::string> P;
  if (F.size() < 97) return {"shorter than a file header"};
  if (uint16_t(UpdateCRC16(F.data(), 0, 79) ^ DWGHeaderCRCXorTable[3]) != LE(F, 79, 2))
    P.push_back("file header: CRC differs");
  if (!SentinelAt(F, 81, DWGFileHeaderEndSentinel)) P.push_back("file header: no end sentinel");
  for (int I = 0; I < 6; ++I) {
    const TLocatorAt L = LocatorOf(F, I);
    if (F[25 + 9 * std::size_t(I)] != I) P.push_back("locator " + std::to_string(I) + ": wrong number");
    if (uint64_t(L.Address) + L.Size > F.size()) P.push_back("locator " + std::to_string(I) + ": passes the file");
  }
  if (!P.empty()) return P;
  CheckSentinelSection(F, LocatorOf(F, 0), DWGHeaderBeginSentinel, DWGHeaderEndSentinel, "header variables", P);
  CheckSentinelSection(F, LocatorOf(F, 1), DWGClassesBeginSentinel, DWGClassesEndSentinel, "classes", P);

  // The map chunks and the objects they name.
  const TLocatorAt Map = LocatorOf(F, 2);
  std::size_t At = Map.Address;
  const std::size_t MapEnd = std::size_t(Map.Address) + Map.Size;
  bool Ended = false;
  while (At + 2 <= MapEnd) {
    const std::size_t L = (std::size_t(F[At]) << 8) | F[At + 1];
    if (At + L + 2 > MapEnd) {
      P.push_back("map chunk passes the section");
      break;
    }
    const uint16_t CRC = uint16_t((F[At + L] << 8) | F[At + L + 1]);
    if (UpdateCRC16(F.data() + At, 0xC0C1, int32_t(L)) != CRC) P.push_back("map chunk CRC differs");
    if (L == 2) {
      Ended = At + 4 == MapEnd;
      break;
    }
    TdwgCursor C = MakeCursor(F.data() + At, L, 16);
    int64_t Offset = 0;
    while (C.Pos < C.End) {
      ReadMC(C);
      Offset += ReadSignedMC(C);
      if (Offset < 0 || std::size_t(Offset) >= F.size()) {
        P.push_back("map offset outside the file");
        continue;
      }
      TdwgCursor O = MakeCursor(F.data(), F.size(), uint64_t(Offset) * 8);
      const uint32_t Size = ReadMS(O);
      const std::size_t Body = std::size_t(O.Pos / 8);
      if (Body + Size + 2 > F.size()) {
        P.push_back("object passes the file");
        continue;
      }
      const int32_t Len = int32_t(Body + Size - std::size_t(Offset));
      if (UpdateCRC16(F.data() + Offset, 0xC0C1, Len) != LE(F, Body + Size, 2))
        P.push_back("object CRC differs at " + std::to_string(Offset));
    }
    At += L + 2;
  }
  if (!Ended) P.push_back("map does not end with an empty chunk at its end");

  // The second header follows the free space.
  const TLocatorAt Free = LocatorOf(F, 3);
  const std::size_t Second = std::size_t(Free.Address) + Free.Size;
  if (!SentinelAt(F, Second, DWGSecondHeaderBeginSentinel)) {
    P.push_back("second header: no begin sentinel");
  } else {
    const std::size_t Size = LE(F, Second + 16, 4);
    const std::size_t CRCAt = Second + 16 + Size - 14;
    if (Size < 14 || CRCAt + 2 + 8 + 16 > F.size()) {
      P.push_back("second header: size passes the file");
    } else {
      if (UpdateCRC16(F.data() + Second + 16, 0xC0C1, int32_t(Size - 14)) != LE(F, CRCAt, 2))
        P.push_back("second header: CRC differs");
      if (!SentinelAt(F, CRCAt + 2 + 8, DWGSecondHeaderEndSentinel)) P.push_back("second header: no end sentinel");
    }
  }
  return P;
}

}  // namespace qd::test
