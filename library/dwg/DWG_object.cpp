// The object reader's base (see DWG_object.h).

#include "dwg/DWG_object.h"

#include "document/DXFConv_converter.h"
#include "document/DXFConv_entity.h"
#include "dwg/DWG_reader.h"
#include "foundation/ExtData.h"
#include "foundation/qdFunction_colors.h"
#include "platform/CodePages.h"

namespace qd {

namespace {

// The message ReadEED raises for a negative block size or for a block that runs past the cursor's
// end.
constexpr const char* sEEDSizeInvalid = "DWG extended data size is invalid";
// The fewest bits a handle reference takes (its code and count byte).
constexpr uint64_t MinHandleBits = 8;

// Gives the bits left before End, or 0 when Pos is at or past End, so the unsigned subtraction
// cannot wrap.
uint64_t BitsLeft(const TdwgCursor& C) noexcept { return C.End > C.Pos ? C.End - C.Pos : 0; }

// Raises EReadError unless Count handles can follow at C.
void CheckHandleCount(const TdwgCursor& C, int64_t Count) { CheckCountRoom(C, Count, MinHandleBits, "handle count"); }

// Eight bytes, the most significant first.
uint64_t ReadBigEndian64(TdwgCursor& C) {
  uint64_t V = 0;
  // Each byte shifts the earlier ones up. For example, bytes 01 02 03 04 05 06 07 08 give
  // 0x0102030405060708.
  for (int I = 0; I < 8; ++I) V = (V << 8) | ReadRC(C);
  return V;
}

}  // namespace

TdwgObject::~TdwgObject() = default;

// The base consumes nothing, so C stays where the loader left it.
void TdwgObject::ReadData(TdwgCursor& /*C*/) {}

void TdwgObject::AddToConverter() {
  // The item reaches the document only when the item, the reader and its converter all exist.
  // Otherwise the call does nothing.
  if (Item != nullptr && Reader != nullptr && Reader->GetConverter() != nullptr) Reader->GetConverter()->Loads(Item);
}

double LineWeightByCode(int32_t Code) noexcept {
  // A negative code, or one of 32 and above, falls back to by layer instead of indexing past the
  // table.
  if (Code < 0 || Code >= int32_t(DWGLineWeightCodes.size())) return LineWeightByLayer;
  const int32_t W = DWGLineWeightCodes[std::size_t(Code)];
  // Positive entries are hundredths of a millimetre, so code 7 holds 25 and gives 0.25. Zero and
  // the negative markers pass through unscaled, so code 30 gives -2.0.
  return W > 0 ? W * 0.01 : double(W);
}

TqdDWGVersion TdwgObject::GetVersion() const noexcept { return Reader != nullptr ? Reader->Version : acR2000; }

int32_t TdwgObject::GetCodePage() const noexcept {
  return Reader != nullptr && Reader->GetConverter() != nullptr ? Reader->GetConverter()->GetCodePage()
                                                                 : CodePageAnsi;
}

void TdwgObject::SetStreams(const TdwgCursor& Data, uint64_t DataSize) {
  // The data size decides both cursors: the string stream is located within the data, and the
  // handle stream starts right after DataSize bits.
  StringCursor = LocateStringStream(Data, DataSize);
  HandleStreamStart = Data.Pos + DataSize;
  // The handle stream shares the data's buffer and end, so it runs to the end of the object.
  HandleCursor = TdwgCursor{Data.Data, HandleStreamStart, Data.End};
  ObjectEnd = Data.End;
  StreamsSet = true;
}

void TdwgObject::ReadText(TdwgCursor& C, std::string& S) {
  // Both tests are needed. An R2007 or later object without SetStreams still takes the 8-bit form
  // from C.
  if (StreamsSet && GetVersion() >= acR2007) {
    // The string cursor advances, so successive calls return the texts in the order the stream
    // holds them.
    S = UTF16ToUTF8(ReadTU(StringCursor));
    return;
  }
  S = DWGTextToUTF8(ReadTV8(C), GetCodePage());
}

void TdwgObject::ReadTextEscaped(TdwgCursor& C, std::string& S) {
  ReadText(C, S);
  // The final zero is removed before escaping so it never reaches the output.
  if (!S.empty() && S.back() == '\0') S.pop_back();
  std::string Out;
  Out.reserve(S.size());
  // For example, "a\tb\n" becomes "a^Ib^J".
  for (const char Ch : S) {
    if (Ch == '\t')
      Out += "^I";
    else if (Ch == '\n')
      Out += "^J";
    else
      Out += Ch;
  }
  S = std::move(Out);
}

TdwgCursor& TdwgObject::HandleSource(TdwgCursor& C) noexcept {
  // Uses the same condition as ReadText, so texts and handles switch streams together.
  return StreamsSet && GetVersion() >= acR2007 ? HandleCursor : C;
}

// Handle is the base that relative handle codes are resolved against.
uint64_t TdwgObject::ReadHandle(TdwgCursor& C, uint8_t* Code) { return ReadHandleRef(HandleSource(C), Handle, Code); }

void TdwgObject::ApplyLineWeightCode(int32_t Code) {
  if (Item != nullptr) Item->SetLineWeight(LineWeightByCode(Code));
}

// ---------------------------------------------------------------- common data

void TdwgObject::ReadCommonData(TdwgCursor& C) {
  const TqdDWGVersion V = GetVersion();
  // The R13 and R14 object size is read only to advance the cursor.
  if (V <= acR14) ReadRL(C);
  const uint32_t Count = ReadBL(C);
  // The count is checked against the handle source, where the reactors are later read. An
  // impossible count throws before it is stored.
  CheckHandleCount(HandleSource(C), int64_t(Count));
  ReactorCount = int32_t(Count);
  // A stored 0 means an extended dictionary follows, hence the inverted test.
  if (V >= acR2004) HasXDictionary = ReadB(C) == 0;
  if (V >= acR2013) ReadB(C);
}

void TdwgObject::SkipHandles(TdwgCursor& C, int32_t Count) {
  if (GetVersion() >= acR2004) {
    CheckHandleCount(HandleSource(C), Count);
    // From R2004 the count is known, and the extended-dictionary handle, when present, comes after
    // the reactors.
    for (int32_t I = 0; I < Count; ++I) ReadHandle(C);
    if (HasXDictionary) ReadHandle(C);
    return;
  }
  // Each handle takes at least a byte, so the cursor's end stops the loop.
  uint8_t Code = 0;
  do {
    ReadHandle(C, &Code);
  } while (Code != 3);
}

void TdwgObject::ReadTableEntryHeader(TdwgCursor& C, int32_t& Flags, std::string& Name) {
  ReadCommonData(C);
  ReadText(C, Name);
  if (GetVersion() >= acR2007) {
    // Casting through uint16_t makes a negative BS a flag set in 0..65535 rather than a negative
    // int.
    Flags = uint16_t(ReadBS(C));
    return;
  }
  // Before R2007 the flags are built from two bits: the first gives 64 and the second 16, so both
  // set give 80.
  Flags = ReadB(C) != 0 ? 64 : 0;
  ReadBS(C);  // xref index + 1
  if (ReadB(C) != 0) Flags |= 16;
}

void TdwgObject::ReadOwnedRange(TdwgCursor& C, int32_t Flags) {
  if (GetVersion() < acR2004) {
    // A flag value with 4 or 8 set means no owned handles are stored at all.
    if ((Flags & 12) != 0) return;
    FirstOwned = ReadHandle(C);
    LastOwned = ReadHandle(C);
    return;
  }
  // With a zero or negative count nothing is read, and OwnedHandles keeps its earlier contents.
  if (OwnedCount <= 0) return;
  CheckHandleCount(HandleSource(C), OwnedCount);
  OwnedHandles.clear();
  OwnedHandles.reserve(std::size_t(OwnedCount));
  for (int32_t I = 0; I < OwnedCount; ++I) OwnedHandles.push_back(ReadHandle(C));
  // front and back are safe here because the count is at least 1.
  FirstOwned = OwnedHandles.front();
  LastOwned = OwnedHandles.back();
  // From R2004 this list is the owner's order in the file.
  if (Reader != nullptr)
    for (std::size_t I = 1; I < OwnedHandles.size(); ++I) Reader->NoteNextInList(OwnedHandles[I - 1], OwnedHandles[I]);
}

// ---------------------------------------------------------------- extended data

TqdExtendedDataList& TdwgObject::ReadEED(TdwgCursor& C) {
  // Asked once, so every block of this object is treated alike.
  const bool Wanted = WantsEED();
  for (;;) {
    const int16_t Size = ReadBS(C);
    if (Size == 0) break;
    if (Size < 0) throw EReadError(sEEDSizeInvalid);
    // The application handle always comes from C itself, not the handle stream, and is resolved
    // relative to Handle.
    const uint64_t AppHandle = ReadHandleRef(C, Handle);
    // The size is in bytes. For example, a size of 12 spans 96 bits.
    const uint64_t Bits = uint64_t(Size) * 8;
    if (Bits > BitsLeft(C)) throw EReadError(sEEDSizeInvalid);
    if (Wanted && AcceptsEEDApp(AppHandle)) {
      TdwgCursor Block = C;
      Block.End = C.Pos + Bits;
      if (TqdCADExtendedData* Data = ReadEEDApp(Block, Block.End, AppHandle)) ApplyEEDApp(*Data, AppHandle);
    }
    C.Pos += Bits;
  }
  return EEDList;
}

TqdCADExtendedData* TdwgObject::ReadEEDApp(TdwgCursor& C, uint64_t End, uint64_t AppHandle) {
  auto Data = std::make_unique<TqdCADExtendedData>();
  Data->AddInt64(1001, int64_t(AppHandle), 1005);
  const TqdDWGVersion V = GetVersion();
  // Kept also when the block's data breaks off: what was read stands.
  const auto Keep = [&]() -> TqdCADExtendedData* {
    // A count of 1 or less means only the application handle was added, so nothing is kept and
    // nullptr is returned.
    if (Data->GetCount() <= 1) return nullptr;
    EEDList.push_back(std::move(Data));
    return EEDList.back().get();
  };
  try {
    std::string Bytes;
    while (C.Pos < End) {
      const uint8_t T = ReadRC(C);
      // The group code is 1000 plus the type byte, so type 40 gives 1040.
      const auto Code = int16_t(1000 + T);
      if (T == 0) {
        std::string S;
        if (V >= acR2007) {
          // From R2007 the length counts 16-bit characters. It is checked at 16 bits each before
          // the string is allocated.
          const int32_t N = uint16_t(ReadRS(C));
          CheckCountRoom(C, N, 16, "text length");
          std::u16string U(std::size_t(N), u'\0');
          for (char16_t& Ch : U) Ch = char16_t(uint16_t(ReadRS(C)));
          if (!U.empty() && U.back() == u'\0') U.pop_back();
          S = UTF16ToUTF8(U);
        } else {
          int32_t N = 0;
          if (V <= acR14) {
            N = ReadRC(C);
            ReadRS(C);  // the code page in the high byte
          } else {
            N = uint16_t(ReadRS(C));
            ReadRC(C);  // the code-page index
          }
          // Each 8-bit character needs 8 bits, and the count is checked before resizing.
          CheckCountRoom(C, N, 8, "text length");
          Bytes.resize(std::size_t(N));
          ReadRawBytes(C, Bytes.data(), uint64_t(N));
          if (!Bytes.empty() && Bytes.back() == '\0') Bytes.pop_back();
          S = DWGTextToUTF8(Bytes, GetCodePage());
        }
        Data->AddString(1000, S, 1000);
      } else if (T == 2) {
        Data->AddByte(Code, ReadRC(C), 1070);
      } else if (T == 3 || T == 5) {
        Data->AddInt64(Code, int64_t(ReadBigEndian64(C)), 1005);
      } else if (T == 4) {
        const uint8_t N = ReadRC(C);
        // N is one byte, so at most 255, which the buffer always holds.
        uint8_t Chunk[255];
        ReadRawBytes(C, Chunk, N);
        Data->AddBinary(Code, N, Chunk);
      } else if (T >= 10 && T <= 13) {
        Data->AddFPoint(Code, Read3RD(C), 1010);
      } else if (T >= 40 && T <= 42) {
        Data->AddDouble(Code, ReadRD(C), 1040);
      } else if (T >= 60 && T <= 70) {
        Data->AddSmallInt(Code, ReadRS(C), 1070);
      } else if (T == 71) {
        Data->AddInteger(Code, int32_t(ReadRL(C)), 1071);
      }
    }
  } catch (...) {
    // A partial block is still kept before rethrowing, so EEDList holds what was read while the
    // caller sees the error.
    Keep();
    throw;
  }
  return Keep();
}

void TdwgObject::ReadColor(TdwgCursor& C, TqdColorCAD& Color) {
  const int16_t I = ReadBS(C);
  Color.AlbumString.clear();
  // Before R2004 every value is an index. From R2004, 1..4095 is a plain index, and other values
  // take the flag or colour-book form.
  if (GetVersion() < acR2004 || (I >= 1 && I <= 4095)) {
    MakeColorCAD(0, I, Color);
    return;
  }
  const auto Bits = uint16_t(I);
  if (I != 0) {
    // The flag form.
    if ((Bits & 0x8000) != 0 && (Bits & 0x4000) == 0) {
      // With bit 15 set and bit 14 clear, an RGB BL follows. Otherwise the low 12 bits are the
      // index.
      MakeColorCAD(1, int32_t(SwapRGBToBGR(ReadBL(C))), Color);
    } else {
      MakeColorCAD(0, Bits & 0xFFF, Color);
    }
    // The transparency is read only to keep the cursor aligned.
    if ((Bits & 0x2000) != 0) ReadBL(C);  // transparency
    return;
  }
  // The colour-book form.
  const uint32_t V = ReadBL(C);
  // Bits 1 and 2 say whether a colour name and a book name follow.
  const uint8_t Flags = ReadRC(C);
  if ((Flags & 1) != 0) ReadText(C, ColorName);
  if ((Flags & 2) != 0) ReadText(C, BookName);
  // The top byte of V selects the kind. Any byte not listed gives index 256.
  switch (V >> 24) {
    case 0xC1: MakeColorCAD(0, 0, Color); break;
    case 0xC2: MakeColorCAD(1, int32_t(SwapRGBToBGR(V)), Color); break;
    case 0xC3: MakeColorCAD(0, int32_t(V & 0xFFFFFF), Color); break;
    default: MakeColorCAD(0, 256, Color); break;
  }
}

int32_t TdwgObject::ReadColorValue(TdwgCursor& C) {
  TqdColorCAD Color{};
  ReadColor(C, Color);
  // Kind 0 is converted from an index, kind 1 is already the colour code, and any other kind gives
  // ColorCodeDefault.
  if (Color.Active == 0) return ACIToColor(Color.Color);
  if (Color.Active == 1) return Color.Color;
  return ColorCodeDefault;
}

}  // namespace qd
