/*
 * Implements the DWG helpers: a table-driven CRC-16, relative handle references, code-page index
 * look-ups, byte search, date splitting, line-weight rounding, arrow-name look-ups and
 * TqdObjectsMap. Apart from the map, the routines are stateless and read constant tables such as
 * CRC16Table, DWGCodePageTable, LineWeightTable and ArrowBlockNames. TqdObjectsMap appends entries
 * until Sort runs. Sort builds a direct handle-to-index table that IndexOf reads first, falling
 * back to binary search above it. An Add to a sorted map inserts in place and drops that table,
 * and Clear returns the map to the unsorted, appending state.
 */
#include "foundation/qdFunction_dwg.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/CodePages.h"
#include "platform/Numbers.h"

namespace qd {

// ---------------------------------------------------------------- CRC and handle references

namespace {
// CRC16Table extended for eight bytes a step: row K holds the CRC of a byte
// followed by K zero bytes.
using TCRC16Slices = std::array<std::array<uint16_t, 256>, 8>;
// Each row K is derived from row K-1 by one more zero-byte step of the byte-wise CRC. As a
// constant expression, the table exists before any call.
constexpr TCRC16Slices BuildCRC16Slices() noexcept {
  TCRC16Slices T{};
  T[0] = CRC16Table;
  for (std::size_t K = 1; K < 8; ++K)
    for (std::size_t I = 0; I < 256; ++I) T[K][I] = uint16_t((T[K - 1][I] >> 8) ^ CRC16Table[T[K - 1][I] & 0xFFu]);
  return T;
}
constexpr TCRC16Slices CRC16Slices = BuildCRC16Slices();
}  // namespace

uint16_t UpdateCRC16(const void* Data, uint16_t Seed, int32_t Count) noexcept {
  if (Data == nullptr || Count <= 0) return Seed;
  const auto* P = static_cast<const uint8_t*>(Data);
  const auto& T = CRC16Slices;
  uint32_t Crc = Seed;
  int32_t I = 0;
  // The two CRC bytes are folded into the first two data bytes of the step, which index the rows
  // for seven and six following bytes. The other six bytes need no mixing because a 16-bit CRC
  // reaches only two bytes. The result must equal the byte-wise loop below.
  for (; I + 8 <= Count; I += 8, P += 8)
    Crc = T[7][(Crc ^ P[0]) & 0xFFu] ^ T[6][(Crc >> 8) ^ P[1]] ^ T[5][P[2]] ^ T[4][P[3]] ^ T[3][P[4]] ^
          T[2][P[5]] ^ T[1][P[6]] ^ T[0][P[7]];
  // The remaining 0..7 bytes go through the plain byte-at-a-time update.
  for (; I < Count; ++I, ++P) Crc = (Crc >> 8) ^ CRC16Table[(Crc ^ *P) & 0xFFu];
  return uint16_t(Crc);
}

void MakeRelativeHandleRef(TqdHandleRef& Ref, uint64_t Target, uint64_t Base) noexcept {
  // The order is compared before subtracting, so unsigned differences never wrap. Example: Target
  // 100 and Base 99 give code 6 with offset 0; Target 90 and Base 99 give code 12 with offset 9.
  if (Target > Base && Target - Base == 1) {
    MakeHandleRef(6, Ref, 0);
  } else if (Target < Base && Base - Target == 1) {
    MakeHandleRef(8, Ref, 0);
  } else if (Target >= Base) {
    MakeHandleRef(10, Ref, Target - Base);
  } else {
    MakeHandleRef(12, Ref, Base - Target);
  }
}

// ---------------------------------------------------------------- code pages

int32_t GetCodePageByIndex(int32_t Index) noexcept {
  // An index outside the table maps to 0 instead of being read.
  if (Index < 0 || Index >= int32_t(DWGCodePageTable.size())) return 0;
  return DWGCodePageTable[std::size_t(Index)];
}

int32_t GetCodePageIndex(int32_t CodePage, bool UseSystem) noexcept {
  int32_t C = CodePage;
  if (CodePage == 0 && UseSystem) C = GetAnsiCodePage();
  int32_t Result = 0;
  // The first match wins, so a code page listed twice yields its lowest index.
  for (std::size_t I = 0; I < DWGCodePageTable.size(); ++I)
    if (DWGCodePageTable[I] == C) {
      Result = int32_t(I);
      break;
    }
  // CodePage is not 0 here, so the second call does not come back.
  if (Result == 0 && CodePage != 0 && UseSystem) Result = GetCodePageIndex(0, true);
  return Result;
}

// ---------------------------------------------------------------- bytes and bits

const uint8_t* FindBytes(const void* Data, const void* Pattern, int32_t DataLen, int32_t PatternLen,
                         int32_t& Pos) noexcept {
  Pos = 0;
  // A PatternLen above DataLen would make Last negative, so it is rejected together with the empty
  // and null cases.
  if (Data == nullptr || Pattern == nullptr || DataLen <= 0 || PatternLen <= 0 || PatternLen > DataLen)
    return nullptr;
  const auto* D = static_cast<const uint8_t*>(Data);
  const auto* P = static_cast<const uint8_t*>(Pattern);
  const int32_t Last = DataLen - PatternLen;  // the last start that keeps the pattern inside
  for (int32_t I = 0; I <= Last; ++I) {
    // The cheap first-byte test skips most starts before memcmp runs.
    if (D[I] != P[0]) continue;
    if (std::memcmp(D + I, P, std::size_t(PatternLen)) == 0) {
      Pos = I;
      return D + I;
    }
  }
  return nullptr;
}

bool IsACISBinary(const void* Buffer, int32_t Size) noexcept {
  const auto N = int32_t(ACISBinarySignature.size());
  // A buffer no longer than the signature is rejected, so at least one byte must follow the
  // signature.
  if (Buffer == nullptr || Size <= N) return false;
  return std::memcmp(Buffer, ACISBinarySignature.data(), std::size_t(N)) == 0;
}

// ---------------------------------------------------------------- dates

void SplitDateTime(int32_t& Day, int32_t& MSec, double T) noexcept {
  constexpr int64_t MSecPerDay = 86400000;
  constexpr int64_t JulianDayOfZero = 2415019;  // 1899-12-30
  Day = 0;
  MSec = 0;
  if (std::isnan(T)) return;
  // Truncation toward zero together with fabs makes the fraction count forward for negative T.
  // Example: T = -1.25 gives D = -1 and Ms = 0.25 * 86400000 = 21600000.
  const double Whole = std::trunc(T);
  int64_t D = SafeToInt64(Whole);
  int64_t Ms = Round(std::fabs(T - Whole) * double(MSecPerDay));
  // Example: T = 0.9999999999 rounds Ms to 86400000, so D becomes 1 and Ms becomes 0.
  if (Ms >= MSecPerDay) {
    Ms -= MSecPerDay;
    ++D;
  }
  if (Ms < 0) Ms = 0;
  // D is pinned to the 64-bit range by SafeToInt64; keep the sum in range too.
  if (D > INT32_MAX) D = INT32_MAX;
  if (D < INT32_MIN) D = INT32_MIN;
  // Example: T = 1.5 gives D = 1 and Ms = 43200000, so Day is 2415020 and MSec is 43200000.
  Day = Clamp32(D + JulianDayOfZero);
  MSec = int32_t(Ms);
}

// ---------------------------------------------------------------- line weights

int32_t RoundLineWeight(double MM) noexcept {
  if (std::isnan(MM)) return 0;
  // Zero and the negative codes -1..-3 are only rounded and do not go through the table.
  if (MM <= 0) return Clamp32(Round(MM));
  int64_t V = Round(MM * 100.0);
  if (V > 211) V = 211;
  // Result starts at the first table value, so a V below every entry still gives a table value.
  int32_t Result = LineWeightTable[0];
  for (int32_t W : LineWeightTable)
    if (W <= V) Result = W;  // the table increases
  return Result;
}

int32_t LineWeightIndex(double MM) noexcept {
  if (MM > 0) {
    // RoundLineWeight returns a table value for positive MM, so the loop below finds its index.
    const int32_t W = RoundLineWeight(MM);
    for (std::size_t I = 0; I < LineWeightTable.size(); ++I)
      if (LineWeightTable[I] == W) return int32_t(I);
    return LineWeightSpecialCodes[0];  // not reached: RoundLineWeight gives table values
  }
  const int32_t R = RoundLineWeight(MM);
  // The range check keeps -R within 0..3, a valid index into LineWeightSpecialCodes.
  if (R <= 0 && R >= -3) return LineWeightSpecialCodes[std::size_t(-R)];
  return LineWeightSpecialCodes[0];
}

// ---------------------------------------------------------------- arrow-head names

int32_t GetArrowTypeByName(std::string_view Name, int32_t Default) noexcept {
  if (Name.empty()) return Default;
  char Buf[64];
  // Every table name is shorter than this; a longer name cannot match.
  if (Name.size() + 1 >= sizeof(Buf)) return 19;
  std::size_t N = 0;
  if (Name[0] != '_') Buf[N++] = '_';
  // Only ASCII a..z are upper-cased; other bytes pass unchanged. Example: "closedfilled" becomes
  // "_CLOSEDFILLED".
  for (char Ch : Name) Buf[N++] = (Ch >= 'a' && Ch <= 'z') ? char(Ch - 'a' + 'A') : Ch;
  const std::string_view Key(Buf, N);
  // Position 0 holds the entry for kind -1 and is never matched; K - 1 turns a table position into
  // a kind.
  for (std::size_t K = 1; K < ArrowBlockNames.size(); ++K)
    if (ArrowBlockNames[K] == Key) return int32_t(K) - 1;
  return 19;
}

void GetArrowNameByType(int32_t Type, std::string& Name) {
  // Type + 1 is the table position, so any Type outside -1..size-2 clears Name.
  if (Type < -1 || Type + 1 >= int32_t(ArrowBlockNames.size())) {
    Name.clear();
    return;
  }
  Name = std::string(ArrowBlockNames[std::size_t(Type + 1)]);
}

// ---------------------------------------------------------------- object map

QD_CLASS_INFO_CREATABLE(TqdObjectsMap, TObject)

TqdObjectsMap::TqdObjectsMap() { FItems.reserve(InitialCapacity); }

int32_t TqdObjectsMap::CompareItems(const TqdObjectsMapItem& A, const TqdObjectsMapItem& B) noexcept {
  // Relational comparisons rather than a subtraction, so handles above the int32 range cannot wrap
  // the result.
  return A.Handle < B.Handle ? -1 : (A.Handle > B.Handle ? 1 : 0);
}

void TqdObjectsMap::CheckIndex(int32_t Index) const {
  if (!IsValidIndex(Index))
    throw EArgumentError("Object map index out of bounds (" + std::to_string(Index) + ")");
}

int32_t TqdObjectsMap::Add(int32_t Offset, void* Obj, uint64_t Handle) {
  // A counter of -1 marks the new entry as not yet used.
  const TEntry E{{Handle, Offset, Obj}, -1};
  if (!FSorted) {
    FItems.push_back(E);
    return GetLastIndex();
  }
  // After the equal handles, so that entries with one handle stay in the
  // order they were added.
  const auto It = std::upper_bound(FItems.begin(), FItems.end(), Handle,
                                   [](uint64_t H, const TEntry& B) { return H < B.Item.Handle; });
  const int32_t Index = int32_t(FItems.insert(It, E) - FItems.begin());
  // The indexes after it moved: binary search from now on.
  FDirect.clear();
  FDirectEnd = 0;
  return Index;
}

bool TqdObjectsMap::Sort() {
  if (FSorted) return true;
  const auto ByHandle = [](const TEntry& A, const TEntry& B) { return A.Item.Handle < B.Item.Handle; };
  // Entries already in order are only checked. stable_sort keeps equal handles in the order they
  // were added.
  if (!std::is_sorted(FItems.begin(), FItems.end(), ByHandle))
    std::stable_sort(FItems.begin(), FItems.end(), ByHandle);
  FSorted = true;
  // BuildDirect relies on the sorted order for its lower_bound and its front element.
  BuildDirect();
  return true;
}

void TqdObjectsMap::BuildDirect() {
  FDirect.clear();
  FDirectEnd = 0;
  if (FItems.empty()) return;
  // The entries are sorted, so the front handle is the smallest and every offset Handle -
  // FDirectBase is non-negative.
  FDirectBase = FItems.front().Item.Handle;
  // The entries whose handles lie within the bound from the smallest.
  const uint64_t Bound = uint64_t(FItems.size()) * DirectSpread + DirectSlack;
  const auto Above = std::lower_bound(FItems.begin(), FItems.end(), Bound, [this](const TEntry& A, uint64_t B) {
    return A.Item.Handle - FDirectBase < B;
  });
  // The front entry's offset is 0 and the bound is at least 1024, so FDirectEnd is at least 1 and
  // FDirectEnd - 1 below is valid.
  FDirectEnd = std::size_t(Above - FItems.begin());
  // The table spans from the smallest handle to the last covered one, fewer than the bound values;
  // handles with no entry hold -1.
  FDirect.assign(std::size_t(FItems[FDirectEnd - 1].Item.Handle - FDirectBase) + 1, -1);
  // From the last to the first, so that equal handles keep the first index.
  for (std::size_t I = FDirectEnd; I-- > 0;) FDirect[std::size_t(FItems[I].Item.Handle - FDirectBase)] = int32_t(I);
}

int32_t TqdObjectsMap::IndexOf(uint64_t Handle) const noexcept {
  if (FSorted) {
    auto From = FItems.begin();
    if (!FDirect.empty()) {
      // A handle below the table base is below every entry, so it is absent.
      if (Handle < FDirectBase) return -1;
      if (Handle - FDirectBase < FDirect.size()) return FDirect[std::size_t(Handle - FDirectBase)];
      // A handle above the table can only belong to an entry from FDirectEnd on, which narrows the
      // binary search. With no table, the whole vector is searched.
      From += std::ptrdiff_t(FDirectEnd);
    }
    const auto It = std::lower_bound(From, FItems.end(), Handle,
                                     [](const TEntry& A, uint64_t H) { return A.Item.Handle < H; });
    // lower_bound lands on the first of several equal handles.
    if (It != FItems.end() && It->Item.Handle == Handle) return int32_t(It - FItems.begin());
    return -1;
  }
  // Before sorting, a linear scan finds the first added entry with that handle.
  for (std::size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].Item.Handle == Handle) return int32_t(I);
  return -1;
}

void TqdObjectsMap::GetItem(int32_t Index, TqdObjectsMapItem& Item) const {
  CheckIndex(Index);
  Item = FItems[std::size_t(Index)].Item;
}

void TqdObjectsMap::SetObject(int32_t Index, void* Obj) {
  CheckIndex(Index);
  TEntry& E = FItems[std::size_t(Index)];
  E.Item.Obj = Obj;
  // Example: a new entry at -1 goes to counter 0 on its first SetObject and raises FUsedCount; a
  // second SetObject only moves the counter to 1.
  if (E.Counter == -1) ++FUsedCount;
  // The counter saturates at INT32_MAX instead of overflowing.
  if (E.Counter < INT32_MAX) ++E.Counter;
}

void TqdObjectsMap::MarkUsed(int32_t Index, bool Used) noexcept {
  if (!IsValidIndex(Index)) return;
  int32_t& Counter = FItems[std::size_t(Index)].Counter;
  // Marking an entry used from -1 raises it to 0. Marking it unused resets it to -1 and leaves
  // FUsedCount as it is.
  if (!Used)
    Counter = -1;
  else if (Counter < INT32_MAX)
    ++Counter;
}

bool TqdObjectsMap::IsUsed(int32_t Index) const noexcept {
  return IsValidIndex(Index) && FItems[std::size_t(Index)].Counter != -1;
}

int32_t TqdObjectsMap::GetUseCount(int32_t Index) const noexcept {
  // An unused or invalid entry and a used entry with counter 0 all give 0 here.
  return IsUsed(Index) ? FItems[std::size_t(Index)].Counter : 0;
}

void TqdObjectsMap::Clear() noexcept {
  FItems.clear();
  FDirect.clear();
  FDirectEnd = 0;
  FUsedCount = 0;
  // With FSorted false, the next Add appends again and IndexOf scans linearly until Sort is
  // called.
  FSorted = false;
}

}  // namespace qd
