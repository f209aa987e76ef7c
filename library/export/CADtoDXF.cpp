/*
 * Writes the drawing as a DXF text file: each group is a right-aligned code line and a value line,
 * both ending in CRLF, sent through a buffered stream over the target. WriteFormat runs the
 * sections in a fixed order: HEADER, CLASSES (R13 and later), TABLES, BLOCKS, ENTITIES, OBJECTS
 * (R13 and later), then EOF. After EOF it seeks back to patch the handle seed, using the highest
 * handle WriteHex has written. The low-level writers share the Scratch string: PutCode only
 * appends the code line, and PutLine appends the value and writes both in one call. Version
 * decides which groups each record carries.
 */
#include "export/CADtoDXF.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "document/DXFConv.h"
#include "document/qdLines.h"
#include "drawing/CADImage.h"
#include "foundation/qdFunction_colors.h"
#include "foundation/qdFunction_dwg.h"
#include "foundation/qdFunction_geometry.h"
#include "foundation/qdFunction_strings.h"
#include "foundation/qdUnicode.h"
#include "platform/CodePages.h"

namespace qd {

QD_CLASS_INFO(TqdCADtoDXF, TqdCADDirectExport)

namespace {

// Size of the TBufferedStream that WriteFormat puts in front of the target (1 MiB).
constexpr int32_t OutputBufferSize = 1 << 20;
constexpr std::string_view CRLF = "\r\n";

// True as soon as any byte is a control character or outside 7-bit ASCII; false for an empty view.
// WriteString uses it to skip ConvertString for plain values.
bool NeedsConversion(std::string_view S) {
  for (unsigned char C : S)
    if (C < 32 || C >= 128) return true;
  return false;
}

}  // namespace

TqdCADtoDXF::TqdCADtoDXF(TqdCADImage* AImage) : TqdCADDirectExport(AImage) {}

TqdCADtoDXF::~TqdCADtoDXF() = default;

// AsIndex is ignored, so both forms get RoundLineWeight's value.
int32_t TqdCADtoDXF::ConvertLineWeight(bool AsIndex, double Weight) {
  (void)AsIndex;
  return RoundLineWeight(Weight);
}

// A name containing "qdDim" gets a leading '*': "qdDim1" becomes "*qdDim1". A name already
// starting with '*', or any other name, is copied unchanged.
void TqdCADtoDXF::MapBlockName(const std::string& Name, std::string& Result) {
  // Internal dimension blocks become anonymous blocks.
  if (Name.find("qdDim") != std::string::npos && (Name.empty() || Name[0] != '*'))
    Result = "*" + Name;
  else
    Result = Name;
}

// Value is ignored. The flag alone makes WriteClassesSection write the DICTIONARYVAR class, and
// WriteFormat clears it at the start of every save.
void TqdCADtoDXF::SetOleFrameVariable(int32_t Value) {
  (void)Value;
  NeedOleFrameVar = true;
}

// ---------------------------------------------------------------- output

int32_t TqdCADtoDXF::CodePage() const {
  // The converter's code page; with no converter, or a page of 0, the system ANSI code page is
  // used.
  const TqdDXFConverter* Doc = GetConverter();
  const int32_t C = Doc != nullptr ? Doc->GetCodePage() : 0;
  return C != 0 ? C : GetAnsiCodePage();
}

// An empty view writes nothing.
void TqdCADtoDXF::WriteText(std::string_view S) {
  if (!S.empty()) Output->Write(S.data(), static_cast<int64_t>(S.size()));
}

void TqdCADtoDXF::WriteBuffer(const void* Buf, int64_t Count) {
  if (Count > 0) Output->Write(Buf, Count);
}

void TqdCADtoDXF::ConvertString(std::string_view S, std::string& Out) const {
  Out.clear();
  // Control characters in caret form: a CR or LF inside a value would end
  // the value line and break the group structure.
  std::string Caret;
  // Value stays a view of S unless a control character turns up. Only then is the caret copy
  // built, in one pass over all of S. Tab (9) becomes "^I" and CR (13) becomes "^M", since 9 + 64
  // = 73 is 'I'.
  std::string_view Value = S;
  for (unsigned char C : S) {
    if (C < 32) {
      Caret.reserve(S.size() + 8);
      for (unsigned char D : S) {
        if (D < 32) {
          Caret += '^';
          Caret += static_cast<char>(D + 64);
        } else {
          Caret += static_cast<char>(D);
        }
      }
      Value = Caret;
      break;
    }
  }
  // R2007 and later files are UTF-8, so the (caret-converted) value goes out as it is.
  if (Version >= acR2007) {
    Out.assign(Value);  // UTF-8 files
    return;
  }
  // Older files: a pure ASCII value is copied. Anything else is read as UTF-8, taken to UTF-16 and
  // converted by WideToAnsiEscaped to OutputCodePage, the page the HEADER names.
  bool Ascii = true;
  for (unsigned char C : Value)
    if (C >= 128) {
      Ascii = false;
      break;
    }
  if (Ascii) {
    Out.assign(Value);
    return;
  }
  WideToAnsiEscaped(UTF8ToUTF16(Value), OutputCodePage, Out);
}

// Digits are built in reverse and padded on the left to a width of 3, then CRLF is added. 8
// becomes "  8", 370 becomes "370", and -5 becomes " -5". The int64 negation keeps INT32_MIN from
// overflowing. The code line stays in Scratch until PutLine or WriteCode writes it.
void TqdCADtoDXF::PutCode(int32_t Code) {
  char Buf[16];
  int N = 0;
  char Digits[12];
  int D = 0;
  uint32_t V = Code < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(Code)) : static_cast<uint32_t>(Code);
  do {
    Digits[D++] = static_cast<char>('0' + V % 10);
    V /= 10;
  } while (V != 0);
  if (Code < 0) Digits[D++] = '-';
  for (int Pad = D; Pad < 3; ++Pad) Buf[N++] = ' ';
  while (D > 0) Buf[N++] = Digits[--D];
  Buf[N++] = '\r';
  Buf[N++] = '\n';
  Scratch.append(Buf, static_cast<size_t>(N));
}

// The value and CRLF are appended after whatever PutCode left, so the code line and value line
// reach Output in one Write. Scratch is then emptied for the next group.
void TqdCADtoDXF::PutLine(std::string_view Value) {
  Scratch.append(Value);
  Scratch.append(CRLF);
  Output->Write(Scratch.data(), static_cast<int64_t>(Scratch.size()));
  Scratch.clear();
}

// A code line with no value line after it, written at once.
void TqdCADtoDXF::WriteCode(int32_t Code) {
  PutCode(Code);
  Output->Write(Scratch.data(), static_cast<int64_t>(Scratch.size()));
  Scratch.clear();
}

void TqdCADtoDXF::WriteFloat(int32_t Code, double Value) {
  PutCode(Code);
  // The value is formatted with '.' as the decimal separator into the reused Convert buffer.
  FloatToStrSep('.', Convert, Value);
  PutLine(Convert);
}

void TqdCADtoDXF::WriteInteger(int32_t Code, int32_t Value) {
  PutCode(Code);
  char Buf[16];
  // to_chars writes base-10 digits with no locale; 16 bytes hold any int32.
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Value);
  PutLine(std::string_view(Buf, static_cast<size_t>(R.ptr - Buf)));
}

void TqdCADtoDXF::WriteString(int32_t Code, std::string_view S) {
  PutCode(Code);
  // Plain values skip ConvertString and its copy.
  if (!NeedsConversion(S)) {
    PutLine(S);
    return;
  }
  ConvertString(S, Convert);
  PutLine(Convert);
}

void TqdCADtoDXF::WriteHex(int32_t Code, uint64_t Handle) {
  // Every hexadecimal value raises MaxHandle, including extended-data int64 items and references;
  // WriteFormat derives the handle seed from it.
  if (Handle > MaxHandle) MaxHandle = Handle;
  PutCode(Code);
  char Buf[20];
  // Hexadecimal with no leading zeros, made upper case: 255 becomes "FF". 20 bytes hold the 16
  // digits of any uint64.
  const auto R = std::to_chars(Buf, Buf + sizeof Buf, Handle, 16);
  for (char* P = Buf; P < R.ptr; ++P)
    if (*P >= 'a' && *P <= 'f') *P = static_cast<char>(*P - 'a' + 'A');
  PutLine(std::string_view(Buf, static_cast<size_t>(R.ptr - Buf)));
}

// ---------------------------------------------------------------- group helpers

void TqdCADtoDXF::Write2DPoint(int32_t Code, const TF2DPoint& P) {
  // The Y value goes under Code + 10, as in 10/20 or 11/21.
  WriteFloat(Code, P.X);
  WriteFloat(Code + 10, P.Y);
}

void TqdCADtoDXF::Write2DPointOf(int32_t Code, const TFPoint& P) {
  WriteFloat(Code, P.X);
  WriteFloat(Code + 10, P.Y);
}

void TqdCADtoDXF::WritePoint(int32_t Code, const TFPoint& P) {
  // X, Y and Z go under Code, Code + 10 and Code + 20, as in 10/20/30.
  WriteFloat(Code, P.X);
  WriteFloat(Code + 10, P.Y);
  WriteFloat(Code + 20, P.Z);
}

void TqdCADtoDXF::WriteOCSPoint(int32_t Code, const TFPoint& P, const TFPoint& Extrusion) {
  TFPoint Q = P;
  // Only a non-default extrusion changes the point; otherwise the point is written as given.
  // WriteWCSPoint does the reverse transformation.
  if (IsExtruded(Extrusion)) PointWCSToOCS(Q, Extrusion);
  WritePoint(Code, Q);
}

void TqdCADtoDXF::WriteWCSPoint(int32_t Code, const TFPoint& P, const TFPoint& Extrusion) {
  TFPoint Q = P;
  if (IsExtruded(Extrusion)) PointOCSToWCS(Q, Extrusion);
  WritePoint(Code, Q);
}

void TqdCADtoDXF::WriteExtrusion(const TFPoint& N) {
  // Group 210 is written only for a normal that IsExtruded reports as non-default.
  if (IsExtruded(N)) WritePoint(210, N);
}

void TqdCADtoDXF::WriteThickness(double T) {
  // A thickness of zero writes no 39 group.
  if (T != 0.0) WriteFloat(39, T);
}

void TqdCADtoDXF::WriteLineWeightOf(double W) {
  // Line weight 370 is written only for a nonzero weight and only after R14.
  if (W != 0.0 && Version > acR14) WriteInteger(370, ConvertLineWeight(false, W));
}

void TqdCADtoDXF::WriteColor(const TqdColorCAD& Color, bool On) {
  // An off state negates the colour index (S = -1).
  const int32_t S = On ? 1 : -1;
  // A true colour writes its nearest index, then after R14 a 420 group. The 420 value swaps the
  // low and high bytes: 0x00332211 becomes 0x112233.
  if (Color.Active != 0) {
    WriteInteger(62, ColorCADToACIEx(Color, true, nullptr) * S);
    const uint32_t V = static_cast<uint32_t>(Color.Color);
    const uint32_t RGB = ((V & 0xFF) << 16) | (V & 0xFF00) | ((V >> 16) & 0xFF);
    if (Version > acR14) WriteInteger(420, static_cast<int32_t>(RGB));
    return;
  }
  // An index colour of 256 writes no 62 group.
  if (Color.Color != 256) WriteInteger(62, Color.Color * S);
}

void TqdCADtoDXF::WriteHandle(const TqdDXFEntity* Entity, int32_t Code, uint64_t Owner) {
  // Versions without handles write neither the handle nor the owner.
  if (!HasHandles()) return;
  WriteHex(Code, HandleOrFresh(Entity));
  // The owner (330) is written only after R14 and only when nonzero.
  if (Version > acR14 && Owner != 0) WriteHex(330, Owner);
}

void TqdCADtoDXF::WriteSubclass(std::string_view Name) {
  if (!HasSubclasses()) return;
  // The marker is "AcDb" followed by Name, as in "AcDbSymbolTable"; versions without subclasses
  // write none.
  PutCode(100);
  Scratch.append("AcDb");
  PutLine(Name);
}

void TqdCADtoDXF::WriteLineTypeRef(const TqdDXFLineType* LineType) {
  if (LineType != nullptr) WriteString(6, SanitizedName(LineType->GetName()));
}

void TqdCADtoDXF::WriteSectionStart(std::string_view Name) {
  WriteString(0, "SECTION");
  WriteString(2, Name);
}

void TqdCADtoDXF::WriteSectionEnd() { WriteString(0, "ENDSEC"); }

void TqdCADtoDXF::WriteTableStart(const TqdDXFEntity* Table, std::string_view Name) {
  WriteString(0, "TABLE");
  WriteString(2, Name);
  WriteHandle(Table, 5, 0);
  WriteSubclass("SymbolTable");
}

void TqdCADtoDXF::WriteTableEnd() { WriteString(0, "ENDTAB"); }

void TqdCADtoDXF::WriteTableRecordStart(const TqdDXFEntity* Item, std::string_view TableName, int32_t Flags,
                                        int32_t HandleCode, std::string_view Name, std::string_view SubclassName) {
  WriteString(0, TableName);
  WriteHandle(Item, HandleCode, 0);
  WriteSubclass("SymbolTableRecord");
  // The second marker is "AcDb" + SubclassName + "TableRecord", as in "AcDbLayerTableRecord".
  if (HasSubclasses()) {
    PutCode(100);
    Scratch.append("AcDb");
    Scratch.append(SubclassName);
    PutLine("TableRecord");
  }
  WriteString(2, Name);
  if (Flags >= 0) WriteInteger(70, Flags);
}

uint64_t TqdCADtoDXF::GetHandleOf(const TqdDXFEntity* Object) {
  // A null object gives 0. A block is referred to through its block record's handle, and any other
  // object through its own handle. A handle of 0 throws EWriteError naming the object.
  if (Object == nullptr) return 0;
  uint64_t H;
  if (const auto* Block = dynamic_cast<const TqdDXFBlock*>(Object))
    H = BlockRecordHandle(const_cast<TqdDXFBlock*>(Block), std::string());
  else
    H = Object->GetHandle();
  if (H == 0) throw EWriteError("No handle: " + Object->GetDescription());
  return H;
}

void TqdCADtoDXF::GetLayerName(const TqdDXFEntity* Entity, std::string& Name) const {
  const TqdDXFLayer* Layer = Entity != nullptr ? Entity->GetLayer() : nullptr;
  if (Layer == nullptr) {
    // An entity with no layer (or no entity) is on layer "0".
    Name = "0";
    return;
  }
  SanitizeName(Layer->GetName(), Name);
}

int32_t TqdCADtoDXF::GetXrefFlags(int32_t Flags, const std::string& Name) {
  // A name containing '|' gets bits 0x70 set, and any other name has them cleared. Flags 1 with
  // "A|B" gives 0x71; 0x71 with "A" gives 1.
  return Name.find('|') != std::string::npos ? (Flags | 0x70) : (Flags & ~0x70);
}

// ---------------------------------------------------------------- extended data

bool TqdCADtoDXF::WriteExtendedData(TqdDXFEntity* Entity) {
  // Returns false when there is no entity or no item; otherwise it writes each item and returns
  // true.
  if (Entity == nullptr) return false;
  TqdCADExtendedData Data;
  if (!Entity->GetExtData(&Data) || Data.GetCount() == 0) return false;
  for (int32_t I = 0; I < Data.GetCount(); ++I) {
    const int32_t Code = Data.GetCode(I);
    switch (Data.GetDataType(I)) {
      case edtByte:
        WriteInteger(Code, Data.GetByte(I));
        break;
      case edtSmallInt:
        WriteInteger(Code, Data.GetSmallInt(I));
        break;
      case edtInteger:
        WriteInteger(Code, Data.GetInteger(I));
        break;
      case edtInt64:
        // The int64 goes out as hexadecimal, so it also raises MaxHandle.
        WriteHex(Code, static_cast<uint64_t>(Data.GetInt64(I)));
        break;
      case edtSingle:
        WriteFloat(Code, Data.GetSingle(I));
        break;
      case edtDouble:
        WriteFloat(Code, Data.GetDouble(I));
        break;
      case edtString:
        WriteString(Code, Data.GetString(I));
        break;
      case edtF2DPoint:
        Write2DPoint(Code, Data.GetF2DPoint(I));
        break;
      case edtFPoint:
        WritePoint(Code, Data.GetFPoint(I));
        break;
      case edtObject: {
        // The item's object is written as a handle: 0 when it is not a TqdDXFEntity, and an
        // EWriteError is thrown when the entity has no handle.
        auto* Obj = dynamic_cast<TqdDXFEntity*>(Data.GetObject(I));
        WriteHex(Code, GetHandleOf(Obj));
        break;
      }
      // Item types not listed here write nothing.
      default:
        break;
    }
  }
  return true;
}

// ---------------------------------------------------------------- the file

void TqdCADtoDXF::WriteFormat(TStream& Stream) {
  // Output exists only for the length of the save. The guard resets it on every exit, including an
  // exception, and swallows anything the reset throws.
  Output = std::make_unique<TBufferedStream>(&Stream, OutputBufferSize);
  struct TOutputGuard {
    std::unique_ptr<TBufferedStream>& Out;
    ~TOutputGuard() {
      try {
        Out.reset();
      } catch (...) {
      }
    }
  } Guard{Output};
  // Per-save state starts over, so nothing found by an earlier save carries into this one.
  MaxHandle = 0;
  OutputCodePage = CodePage();
  CreatedBlockRecords.clear();
  WrittenBlockRecords.clear();
  PaperViewportSeen = false;
  InPaperSpace = false;
  ForceSubclasses = false;
  HeaderColor = nullptr;
  HandleOverride = 0;
  OleFrameCounter = 0;
  DefaultMLineStyle = 0;
  // What an earlier save found is not this save's: the scan decides anew.
  NeedOleFrameVar = false;
  SaveImageDefs.clear();
  SaveImageDefSet.clear();
  FillImages.clear();
  // The image lists are cleared again on every exit of the save, including an exception.
  struct TSaveState {
    TqdCADtoDXF& W;
    ~TSaveState() {
      W.FillImages.clear();
      W.SaveImageDefs.clear();
      W.SaveImageDefSet.clear();
    }
  } SaveState{*this};

  DoProgress(TProgressStage::Starting, 0);
  // The position of the $HANDSEED placeholder; 0 when the HEADER wrote none (R12 and older).
  const int64_t SeedPosition = WriteHeaderSection();
  DoProgress(TProgressStage::Running, 1);
  ScanContents();
  WriteClassesSection();
  WriteTablesSection();
  DoProgress(TProgressStage::Running, 9);
  WriteBlocksSection();
  DoProgress(TProgressStage::Running, 34);
  WriteEntitiesSection();
  // R12 and older files have no OBJECTS section.
  if (Version >= acR13) WriteObjectsSection();
  DoProgress(TProgressStage::Running, 99);
  WriteString(0, "EOF");
  if (SeedPosition > 0) {
    // The placeholder left by the HEADER takes the handle seed: 16
    // hexadecimal digits, one above every handle of the file.
    Output->Seek(SeedPosition, TSeekOrigin::Beginning);
    char Buf[17];
    // The seed is computed only after every section, so it lies above every handle that WriteHex
    // wrote. The 16 digits plus the code line have exactly the length of the placeholder, so
    // nothing after it moves.
    std::snprintf(Buf, sizeof Buf, "%016llX", static_cast<unsigned long long>(MaxHandle + 1));
    PutCode(5);
    PutLine(std::string_view(Buf, 16));
    // Back at the end, so the final Flush sends everything.
    Output->Seek(0, TSeekOrigin::End);
  }
  // The last bytes reach the stream here, where a failure is reported.
  Output->Flush();
  DoProgress(TProgressStage::Ending, 100);
}

// ---------------------------------------------------------------- HEADER

int64_t TqdCADtoDXF::WriteHeaderSection() {
  TqdDXFConverter* Doc = GetConverter();
  const TqdHeadVarStruct& H = *Doc->GetHeadVars();
  const TqdDimStyle& D = H.DimStyle;
  // The 999 comment lines come before the HEADER section.
  if (WriteComments) {
    WriteString(999, sCreatedBy);
    WriteString(999, Image->GetComment());
  }
  WriteSectionStart("HEADER");
  auto Var = [this](std::string_view Name) { WriteString(9, Name); };
  std::string S;
  Var("$ACADVER");
  // R13 files carry "AC1012", the release's own identifier.
  if (Version == acR13)
    S = "AC1012";
  else
    GetDWGVersionID(static_cast<TqdDWGVersion>(Version), S);
  WriteString(1, S);
  Var("$DWGCODEPAGE");
  S = GetCodePageName(OutputCodePage);
  // A code page without a known name becomes "ANSI_" plus its number, as in "ANSI_1252".
  if (S.empty()) S = "ANSI_" + std::to_string(OutputCodePage);
  WriteString(3, S);
  // $CECOLOR is written only for an index colour other than 256.
  if (H.CECOLOR.Active == 0 && H.CECOLOR.Color != 256) {
    Var("$CECOLOR");
    WriteInteger(62, H.CECOLOR.Color);
  }
  Var("$CLAYER");
  WriteString(8, SanitizedName(H.CLAYER));
  Var("$CELTYPE");
  WriteString(6, SanitizedName(H.CELTYPE));
  Var("$CELTSCALE");
  WriteFloat(40, H.CELTSCALE);
  if (Version > acR14) {  // line weights exist from AC1015 on
    Var("$CELWEIGHT");
    WriteInteger(370, ConvertLineWeight(false, H.CELWEIGHT));
  }
  Var("$DIMALT");
  WriteInteger(70, D.DIMALT);
  Var("$DIMALTF");
  WriteFloat(40, D.DIMALTF);
  Var("$DIMAPOST");
  WriteString(1, D.DIMAPOST);
  Var("$DIMSCALE");
  WriteFloat(40, D.DIMSCALE);
  Var("$DIMASZ");
  WriteFloat(40, D.DIMASZ);
  Var("$DIMCLRD");
  // The dimension colours go out as index colours.
  WriteInteger(70, ColorCADToACI(D.DIMCLRD));
  Var("$DIMCLRE");
  WriteInteger(70, ColorCADToACI(D.DIMCLRE));
  Var("$DIMCLRT");
  WriteInteger(70, ColorCADToACI(D.DIMCLRT));
  Var("$DIMEXE");
  WriteFloat(40, D.DIMEXE);
  Var("$DIMEXO");
  WriteFloat(40, D.DIMEXO);
  Var("$DIMGAP");
  WriteFloat(40, D.DIMGAP);
  Var("$DIMLFAC");
  WriteFloat(40, D.DIMLFAC);
  Var("$DIMDEC");
  WriteInteger(70, D.DIMDEC);
  Var("$DIMTAD");
  WriteInteger(70, D.DIMTAD);
  Var("$DIMCEN");
  WriteFloat(40, D.DIMCEN);
  Var("$DIMTIH");
  WriteInteger(70, D.DIMTIH);
  Var("$DIMTIX");
  WriteInteger(70, D.DIMTIX);
  Var("$DIMTOH");
  WriteInteger(70, D.DIMTOH);
  Var("$DIMSE1");
  WriteInteger(70, D.DIMSE1);
  Var("$DIMSE2");
  WriteInteger(70, D.DIMSE2);
  Var("$DIMSD1");
  WriteInteger(70, D.DIMSD1);
  Var("$DIMSD2");
  WriteInteger(70, D.DIMSD2);
  Var("$DIMLWD");
  WriteInteger(70, ConvertLineWeight(false, D.DIMLWD));
  Var("$DIMLWE");
  WriteInteger(70, ConvertLineWeight(false, D.DIMLWE));
  Var("$DIMPOST");
  WriteString(1, D.DIMPOST);
  Var("$DIMSAH");
  WriteInteger(70, D.DIMSAH);
  // Arrow blocks: separate arrows only when the first and second differ.
  auto Byte = [](TqdArrowKind K) { return static_cast<uint8_t>(K); };
  const uint8_t B0 = Byte(D.ArrowKinds[0]), B1 = Byte(D.ArrowKinds[1]), B2 = Byte(D.ArrowKinds[2]),
                B3 = Byte(D.ArrowKinds[3]);
  // When the first and second arrow kinds match, $DIMBLK takes kind 0 (255 is written as 0) and
  // $DIMBLK1 and $DIMBLK2 get 0. Otherwise $DIMBLK gets 0 and the two separate kinds follow. The
  // leader kind is always kept.
  const uint8_t Kinds[4] = {B1 == B2 ? (B0 == 255 ? uint8_t(0) : B0) : uint8_t(0), B1 == B2 ? uint8_t(0) : B1,
                            B1 == B2 ? uint8_t(0) : B2, B3};
  const char* ArrowVars[4] = {"$DIMBLK", "$DIMBLK1", "$DIMBLK2", "$DIMLDRBLK"};
  for (int I = 0; I < 4; ++I) {
    Var(ArrowVars[I]);
    const uint8_t T = Kinds[I];
    // Kinds 1 to 20 give ArrowBlockNames[T + 1], so kind 3 gives entry 4; kind 0 writes an empty
    // value.
    WriteString(1, T >= 1 && T <= 20 ? ArrowBlockNames[T + 1] : std::string_view());
  }
  Var("$DIMSTYLE");
  WriteString(2, H.DIMSTYLE);
  Var("$DIMTXT");
  WriteFloat(40, D.DIMTXT);
  Var("$DIMTXSTY");
  WriteString(7, SanitizedName(H.DIMTXSTY));
  Var("$TEXTSIZE");
  WriteFloat(40, H.TEXTSIZE);
  Var("$TEXTSTYLE");
  WriteString(7, SanitizedName(H.TEXTSTYLE));
  int64_t SeedPosition = 0;
  if (Version > acR12) {
    Var("$HANDSEED");
    // The position is taken before the 5 group, so WriteFormat rewrites both its code line and its
    // value. The placeholder's 16 characters match the 16 digits of the seed.
    SeedPosition = Output->Seek(0, TSeekOrigin::Current);
    WriteString(5, "               0");
  }
  Var("$FILLETRAD");
  WriteFloat(40, H.FILLETRAD);
  Var("$INSUNITS");
  WriteInteger(70, H.INSUNITS);
  // The model space's extents; its limits as the drawing holds them,
  // else the image's extents.
  Var("$EXTMIN");
  // Extents come from layout 0, the model space.
  WritePoint(10, GetLayoutMinCorner(Doc->GetLayout(0)));
  Var("$EXTMAX");
  WritePoint(10, GetLayoutMaxCorner(Doc->GetLayout(0)));
  Var("$LIMMIN");
  // When the drawing holds no limits, the image's extents stand in for the model space limits.
  WriteFloat(10, H.HasLimits ? H.LIMMIN.X : Image->GetExtentsLeft());
  WriteFloat(20, H.HasLimits ? H.LIMMIN.Y : Image->GetExtentsBottom());
  Var("$LIMMAX");
  WriteFloat(10, H.HasLimits ? H.LIMMAX.X : Image->GetExtentsRight());
  WriteFloat(20, H.HasLimits ? H.LIMMAX.Y : Image->GetExtentsTop());
  Var("$LTSCALE");
  WriteFloat(40, Doc->GetLTScale());
  Var("$MEASUREMENT");
  WriteInteger(70, static_cast<uint8_t>(H.MEASUREMENT));
  Var("$ATTMODE");
  WriteInteger(70, H.ATTMODE);
  Var("$PDMODE");
  WriteInteger(70, H.PDMODE);
  Var("$PDSIZE");
  WriteFloat(40, H.PDSIZE);
  // The limits of the paper layout written as paper space: with more than
  // one paper layout, or where the drawing holds limits for it (a new
  // document's only paper layout has none and writes none).  A drawing
  // without a paper layout writes the header's paper limits a file gave.
  if (const TqdDXFLayout* Paper = GetPaperLayout();
      Paper != nullptr ? Doc->GetLayoutCount() > 2 || HoldsPaperLimits(Paper) : HoldsPaperLimits(nullptr)) {
    // The limits come from GetLayoutLimits; Paper is null when there is no paper layout.
    TF2DPoint Min, Max;
    GetLayoutLimits(Paper, Min, Max);
    Var("$PLIMMIN");
    WriteFloat(10, Min.X);
    WriteFloat(20, Min.Y);
    Var("$PLIMMAX");
    WriteFloat(10, Max.X);
    WriteFloat(20, Max.Y);
  }
  // The drawing's value, whichever layout the image shows.
  Var("$TILEMODE");
  // Any nonzero TILEMODE is written as 1.
  WriteInteger(70, H.TILEMODE != 0 ? 1 : 0);
  Var("$UCSORG");
  WritePoint(10, H.UCSORG);
  Var("$UCSXDIR");
  WritePoint(10, H.UCSXDIR);
  Var("$UCSYDIR");
  WritePoint(10, H.UCSYDIR);
  Var("$INSBASE");
  WritePoint(10, H.INSBASE);
  WriteSectionEnd();
  return SeedPosition;
}

// ---------------------------------------------------------------- CLASSES

void TqdCADtoDXF::WriteClassesSection() {
  // R12 and older files have no CLASSES section.
  if (Version < acR13) return;
  TqdDXFConverter* Doc = GetConverter();
  WriteSectionStart("CLASSES");
  // Each record carries the DXF name in group 1 and "AcDb" + Name in group 2. The count (91)
  // appears only after R2000; 280 is always 0 and 281 marks entity classes.
  auto Class = [this](std::string_view Record, std::string_view Name, std::string_view App, int32_t Proxy,
                      int32_t Count, int32_t IsEntity) {
    WriteString(0, "CLASS");
    WriteString(1, Record);
    PutCode(2);
    Scratch.append("AcDb");
    PutLine(Name);
    WriteString(3, App);
    WriteInteger(90, Proxy);
    if (Version > acR2000) WriteInteger(91, Count);
    WriteInteger(280, 0);
    WriteInteger(281, IsEntity);
  };
  // These five classes are written in every R13 and later file.
  Class("IMAGE", "RasterImage", "ISM", 2175, 1, 1);
  Class("IMAGEDEF", "RasterImageDef", "ISM", 0, 1, 0);
  Class("WIPEOUT", "Wipeout", "\"WipeOut\"", 2175, 1, 1);
  Class("WIPEOUTVARIABLES", "WipeoutVariables", "\"WipeOut\"", 0, 1, 0);
  Class("MPOLYGON", "MPolygon", "\"AcMPolygonObj15\"", 3071, 1, 1);
  // Table classes appear only with table styles, and the TABLESTYLE count is their number.
  if (const int32_t Styles = Doc->GetTableCount(tiTableStyles); Styles > 0) {
    Class("TABLESTYLE", "TableStyle", "ObjectDBX Classes", 2047, Styles, 0);
    Class("ACAD_TABLE", "Table", "ObjectDBX Classes", 1025, 1, 1);
  }
  // Further classes depend on the document's OBJECTS section and its dictionary: the plot settings
  // count is that entry's item count.
  const TqdDXFSection* Objects = nullptr;
  if (TqdDXFSection* Sections = Doc->GetSections())
    Objects = dynamic_cast<const TqdDXFSection*>(Sections->FindEntByName("OBJECTS"));
  const TqdDXFEntity* Dict = Objects != nullptr ? Objects->FindEntByName("DICTIONARY") : nullptr;
  if (Dict != nullptr) {
    if (const TqdDXFEntity* Plot = Dict->FindEntByName("ACAD_PLOTSETTINGS"))
      Class("PLOTSETTINGS", "PlotSettings", "ObjectDBX Classes", 0, Plot->GetCount(), 0);
    if (Dict->FindEntByName("ACAD_IMAGE_VARS") != nullptr)
      Class("RASTERVARIABLES", "RasterVariables", "ISM", 0, 1, 0);
  }
  const TqdDXFEntity* Vars = Dict != nullptr ? Dict->FindEntByName("AcDbVariableDictionary") : nullptr;
  // DICTIONARYVAR is written when the flag was set during this save, or when the variable
  // dictionary holds an OLEFRAME entry.
  if (NeedOleFrameVar || (Vars != nullptr && Vars->FindEntByName("OLEFRAME") != nullptr))
    Class("DICTIONARYVAR", "DictionaryVar", "ObjectDBX Classes", 0, 1, 0);
  WriteSectionEnd();
}

// ---------------------------------------------------------------- TABLES

void TqdCADtoDXF::WriteTablesSection() {
  WriteSectionStart("TABLES");
  // APPID
  WriteTableStart(nullptr, "APPID");
  // The ACAD application is always registered, and AppName after it when set.
  WriteTableRecordStart(nullptr, "APPID", 0, 5, "ACAD", "RegApp");
  if (!AppName.empty()) WriteTableRecordStart(nullptr, "APPID", 0, 5, AppName, "RegApp");
  WriteTableEnd();
  // The BLOCK_RECORD table exists only in versions with handles. The model space and paper space
  // come first, then every enumerated block; WriteBlockRecord drops a handle already written.
  if (HasHandles()) {
    TqdDXFConverter* Doc = GetConverter();
    std::string Model, Paper;
    GetModelSpaceName(Model);
    GetPaperSpaceName(Paper);
    WriteTableStart(nullptr, "BLOCK_RECORD");
    WriteBlockRecord(LayoutBlockOf(Doc->GetLayout(0)), Model);
    WriteBlockRecord(LayoutBlockOf(GetPaperLayout()), Paper);
    EnumBlocks(0, [this](TqdDXFBlock* Block, const std::string& Name, int32_t, int32_t) {
      WriteBlockRecord(Block, Name);
    });
    WriteTableEnd();
  }
  WriteStyleTable();
  WriteLineTypeTable();
  WriteLayerTable();
  WriteVportTable();
  // VIEW and UCS are written as empty tables.
  WriteTableStart(nullptr, "VIEW");
  WriteTableEnd();
  WriteTableStart(nullptr, "UCS");
  WriteTableEnd();
  // Every version: DIMENSION, LEADER and TOLERANCE records name their style.
  WriteDimStyleTable();
  WriteSectionEnd();
}

uint64_t TqdCADtoDXF::BlockRecordHandle(TqdDXFBlock* Block, const std::string& Name) {
  // A block with a record uses that record's handle, and a block without one gets a fresh handle.
  if (Block != nullptr) {
    if (const TqdDXFBlockRecord* Record = Block->GetBlockRecord()) return HandleOrFresh(Record);
    return FreshHandleOf(Block);
  }
  TqdDXFConverter* Doc = GetConverter();
  // Without a block, the name is looked up in the document's BLOCK_RECORD table.
  if (TqdDXFGroup* Records = Doc->GetTable(tiBlockRecords))
    if (const TqdDXFEntity* Record = Records->FindEntByName(Name)) return HandleOrFresh(Record);
  // A paper layout without block: a record of this save only, with one
  // fresh handle; the document is not touched.
  auto [It, Added] = CreatedBlockRecords.try_emplace(UpperAscii(Name), 0);
  if (Added) It->second = NextHandle();
  return It->second;
}

void TqdCADtoDXF::WriteBlockRecord(TqdDXFBlock* Block, const std::string& Name) {
  const uint64_t H = BlockRecordHandle(Block, Name);
  // Each handle is written at most once per save, so a space block that EnumBlocks yields again is
  // not repeated.
  if (!WrittenBlockRecords.insert(H).second) return;
  WriteString(0, "BLOCK_RECORD");
  WriteHex(5, H);
  WriteSubclass("SymbolTableRecord");
  WriteSubclass("BlockTableRecord");
  WriteString(2, Name);
}

void TqdCADtoDXF::WriteStyleTable() {
  TqdDXFConverter* Doc = GetConverter();
  TqdDXFGroup* Styles = Doc->GetTable(tiStyles);
  WriteTableStart(Styles, "STYLE");
  // When the document has no STANDARD style, one is made up: height 0, width factor 1, oblique 0,
  // flags 0, last height 10 and the default SHX font.
  if (Styles == nullptr || Styles->FindEntByName(std::string(sStandard)) == nullptr) {
    WriteTableRecordStart(nullptr, "STYLE", 0, 5, "STANDARD", "TextStyle");
    WriteFloat(40, 0.0);
    WriteFloat(41, 1.0);
    WriteFloat(50, 0.0);
    WriteInteger(71, 0);
    WriteFloat(42, 10.0);
    WriteString(3, DefaultSHXFont);
    WriteString(4, "");
  }
  if (Styles != nullptr) {
    for (TqdDXFEntity* E : Styles->GetItems()) {
      auto* Style = dynamic_cast<TqdDXFStyle*>(E);
      if (Style == nullptr) continue;
      // Shape-file styles are written with an empty name; the xref flags come from that name.
      const std::string Raw = (Style->GetItemFlags() & TqdDXFStyle::FlagShapeFile) != 0 ? "" : Style->GetName();
      WriteTableRecordStart(Style, "STYLE", GetXrefFlags(Style->GetItemFlags(), Raw), 5, SanitizedName(Raw),
                            "TextStyle");
      WriteFloat(40, Style->GetFixedHeight());
      WriteFloat(41, Style->GetWidthFactor());
      WriteFloat(50, Style->GetObliqueAngle());
      WriteInteger(71, Style->GetGenerationFlags());
      WriteFloat(42, Style->GetLastHeight());
      WriteString(3, Style->GetFontFile());
      WriteString(4, Style->GetBigFontFile());
      // A style's extended data is written only in versions with handles.
      if (HasHandles()) WriteExtendedData(Style);
    }
  }
  WriteTableEnd();
}

void TqdCADtoDXF::WriteLineType(const TqdDXFLineType* LineType, const std::string& Name) {
  double Length = 0.0;
  std::string Description;
  GetLineTypeDescription(LineType, Length, Description);
  // A null LineType writes a record named Name with no elements; WriteLineTypeTable uses this for
  // ByBlock and ByLayer.
  WriteTableRecordStart(LineType, "LTYPE", GetXrefFlags(LineType ? LineType->GetItemFlags() : 0, Name), 5,
                        SanitizedName(Name), "Linetype");
  WriteString(3, Description);
  // 72 is always 65, the 'A' alignment.
  WriteInteger(72, 65);
  const TqdLines* Lines = LineType != nullptr ? LineType->GetLines() : nullptr;
  WriteInteger(73, Lines != nullptr ? Lines->GetElementCount() : 0);
  WriteFloat(40, Length);
  if (Lines == nullptr) return;
  for (const auto& El : Lines->GetElements()) {
    WriteFloat(49, El->Length);
    // R12 and older get only the dash lengths (49).
    if (Version <= acR12) continue;
    WriteInteger(74, El->Flags);
    // A flag of 0 is a plain dash and writes none of the shape or text groups.
    if (El->Flags == 0) continue;
    WriteInteger(75, El->ShapeNumber);
    uint64_t StyleHandle = 0;
    // The text style is given by reference or by a stored handle; with neither, 0 is written.
    if (El->Style.Kind == TqdLTypeStyleRef::TKind::Reference && El->Style.Style != nullptr)
      StyleHandle = GetHandleOf(El->Style.Style);
    else if (El->Style.Kind == TqdLTypeStyleRef::TKind::Handle)
      StyleHandle = El->Style.Handle;
    WriteHex(340, StyleHandle);
    WriteFloat(46, El->Scale);
    WriteFloat(50, El->Rotation);
    WriteFloat(44, El->OffsetX);
    WriteFloat(45, El->OffsetY);
    // Flag bit 2 marks a text element, which adds its string (9).
    if ((El->Flags & 2) != 0) WriteString(9, El->Text);
  }
}

void TqdCADtoDXF::WriteLineTypeTable() {
  TqdDXFConverter* Doc = GetConverter();
  TqdDXFGroup* Types = Doc->GetTable(tiLTypes);
  WriteTableStart(Types, "LTYPE");
  bool HaveByBlock = false, HaveByLayer = false;
  // The names are compared in upper case to learn whether ByBlock and ByLayer are already in the
  // table.
  auto Write = [&](const TqdDXFLineType* LT) {
    const std::string Name = LT->GetName();
    const std::string Upper = UpperAscii(Name);
    HaveByBlock = HaveByBlock || Upper == sByBlock;
    HaveByLayer = HaveByLayer || Upper == sByLayer;
    WriteLineType(LT, Name);
  };
  if (Types != nullptr) {
    // CONTINUOUS goes first; the loop then skips it so it is not written twice.
    const auto* Continuous = dynamic_cast<const TqdDXFLineType*>(Types->FindEntByName(std::string(sContinuous)));
    if (Continuous != nullptr) Write(Continuous);
    for (TqdDXFEntity* E : Types->GetItems()) {
      const auto* LT = dynamic_cast<const TqdDXFLineType*>(E);
      if (LT != nullptr && LT != Continuous) Write(LT);
    }
  }
  // ByBlock and ByLayer are added when the document lacks them, each with no elements.
  if (!HaveByBlock) WriteLineType(nullptr, "ByBlock");
  if (!HaveByLayer) WriteLineType(nullptr, "ByLayer");
  WriteTableEnd();
}

void TqdCADtoDXF::WriteLayer(const TqdDXFLayer* Layer) {
  const std::string Name = SanitizedName(Layer->GetName());
  // Redline layers are left out of the table.
  if (IsRedline(Name)) return;
  // The name is sanitized, but the xref flags come from the raw name.
  WriteTableRecordStart(Layer, "LAYER", GetXrefFlags(Layer->GetItemFlags(), Layer->GetName()), 5, Name, "Layer");
  const TqdColorCAD Color = Layer->GetColorCAD();
  const bool On = Layer->GetVisibility();
  // A layer colour of index 256 is written as 7, or -7 when the layer is off.
  if (!(Color.Active == 0 && Color.Color == 256))
    WriteColor(Color, On);
  else
    WriteInteger(62, On ? 7 : -7);
  // A layer without a line type gets CONTINUOUS in R12 and older, and no 6 group in later
  // versions.
  if (Layer->GetLineType() != nullptr)
    WriteString(6, SanitizedName(Layer->GetLineType()->GetName()));
  else if (Version <= acR12)
    WriteString(6, "CONTINUOUS");
  if (Version > acR14) {
    // The plot flag (290) is 0 for DEFPOINTS whatever its setting; other layers use
    // IsLayerPlottable.
    WriteInteger(290, UpperAscii(Layer->GetName()) == "DEFPOINTS" ? 0 : (IsLayerPlottable(Layer) ? 1 : 0));
    WriteLineWeightOf(Layer->GetLineWeight());
    WriteString(390, "0");
  }
}

void TqdCADtoDXF::WriteLayerTable() {
  TqdDXFConverter* Doc = GetConverter();
  TqdDXFGroup* Layers = Doc->GetTable(tiLayers);
  WriteTableStart(Layers, "LAYER");
  // When the document has no layer "0", one is made up: colour 7, CONTINUOUS, and after R14 line
  // weight -3 and 390 "0".
  if (Layers == nullptr || Layers->FindEntByName("0") == nullptr) {
    WriteTableRecordStart(nullptr, "LAYER", 0, 5, "0", "Layer");
    WriteInteger(62, 7);
    WriteString(6, "CONTINUOUS");
    if (Version > acR14) {
      WriteInteger(370, -3);
      WriteString(390, "0");
    }
  }
  if (Layers != nullptr)
    for (TqdDXFEntity* E : Layers->GetItems())
      if (const auto* Layer = dynamic_cast<const TqdDXFLayer*>(E)) WriteLayer(Layer);
  WriteTableEnd();
}

void TqdCADtoDXF::WriteVportTable() {
  WriteTableStart(nullptr, "VPORT");
  // One *ACTIVE model viewport built for this save only; it gets a new handle only in versions
  // with handles.
  const std::unique_ptr<TqdDXFViewport> V = MakeModelViewport(HasHandles() ? NextHandle() : 0);
  WriteTableRecordStart(V.get(), "VPORT", 0, 5, "*ACTIVE", "Viewport");
  Write2DPointOf(10, TFPoint{0, 0, 0});
  Write2DPointOf(11, TFPoint{1, 1, 0});
  // After R12 the view centre is written with Z; before, only X and Y.
  if (Version > acR12)
    WritePoint(12, V->GetViewCenter());
  else
    Write2DPointOf(12, V->GetViewCenter());
  Write2DPointOf(13, TFPoint{0, 0, 0});
  Write2DPointOf(14, TFPoint{1, 1, 0});
  Write2DPointOf(15, TFPoint{1, 1, 0});
  WritePoint(16, V->GetViewDirection());
  WritePoint(17, V->GetViewTarget());
  WriteFloat(40, V->GetViewHeight());
  // 41 is the viewport's width over its height; 42, the lens length, is always 50.
  WriteFloat(41, V->GetWidth() / V->GetHeight());
  WriteFloat(42, 50.0);
  WriteFloat(43, V->GetFrontClip());
  WriteFloat(44, V->GetBackClip());
  WriteFloat(50, 0.0);
  WriteFloat(51, V->GetTwistAngle());
  WriteInteger(71, 0);
  WriteInteger(72, 100);
  WriteInteger(73, 1);
  WriteInteger(74, 1);
  WriteInteger(75, 0);
  WriteInteger(76, 0);
  WriteInteger(77, 0);
  WriteInteger(78, 0);
  WriteTableEnd();
}

void TqdCADtoDXF::WriteArrowRef(int32_t Code, const TqdDXFBlock* Block) {
  // A null block writes nothing, and so does one whose upper-case name matches ArrowBlockNames[1];
  // a handle of 0 is also skipped.
  if (Block == nullptr || UpperAscii(Block->GetName()) == ArrowBlockNames[1]) return;
  const uint64_t H = BlockRecordHandle(const_cast<TqdDXFBlock*>(Block), std::string());
  if (H != 0) WriteHex(Code, H);
}

void TqdCADtoDXF::WriteDimStyle(const TqdDXFDimensionStyle* Style) {
  // Dimension style records take their handle under 105 and always have flags 0.
  WriteTableRecordStart(Style, "DIMSTYLE", 0, 105, Style->GetName(), "DimStyle");
  WriteFloat(40, Style->GetScale());
  WriteFloat(41, Style->GetArrowSize());
  WriteFloat(42, Style->GetExtLineOffset());
  WriteFloat(44, Style->GetExtLineExtension());
  WriteInteger(73, Style->GetTextInsideHorizontal() ? 1 : 0);
  WriteInteger(74, Style->GetTextOutsideHorizontal() ? 1 : 0);
  WriteInteger(75, Style->GetSuppressExtLine1() ? 1 : 0);
  WriteInteger(76, Style->GetSuppressExtLine2() ? 1 : 0);
  WriteInteger(77, Style->GetTextAbove());
  WriteFloat(140, Style->GetTextHeight());
  WriteFloat(141, Style->GetCenterMark());
  WriteFloat(144, Style->GetLinearScale());
  WriteFloat(147, Style->GetTextGap());
  WriteInteger(173, Style->GetSeparateArrows() ? 1 : 0);
  WriteInteger(174, Style->GetTextInsideExt());
  WriteInteger(176, ColorCADToACI(Style->GetDimLineColor()));
  WriteInteger(177, ColorCADToACI(Style->GetExtLineColor()));
  WriteInteger(178, ColorCADToACI(Style->GetTextColor()));
  // DIMSD1, DIMSD2, DIMDEC and the references came with AC1012, the line
  // weights with AC1015.
  if (!HasHandles()) return;
  WriteInteger(281, Style->GetSuppressDimLine1() ? 1 : 0);
  WriteInteger(282, Style->GetSuppressDimLine2() ? 1 : 0);
  WriteInteger(271, Style->GetDecimals());
  if (const TqdDXFStyle* Text = Style->GetTextStyle()) WriteHex(340, HandleOrFresh(Text));
  // Arrow kind 4 goes to 341, and kinds 1, 2 and 3 go to 342, 343 and 344.
  WriteArrowRef(341, Style->GetArrowBlockOf(4));
  WriteArrowRef(342, Style->GetArrowBlockOf(1));
  WriteArrowRef(343, Style->GetArrowBlockOf(2));
  WriteArrowRef(344, Style->GetArrowBlockOf(3));
  // The dimension and extension line weights follow only after R14.
  if (Version <= acR14) return;
  WriteInteger(371, ConvertLineWeight(false, Style->GetDimLineWeight()));
  WriteInteger(372, ConvertLineWeight(false, Style->GetExtLineWeight()));
}

void TqdCADtoDXF::WriteDimStyleTable() {
  TqdDXFConverter* Doc = GetConverter();
  TqdDXFGroup* Styles = Doc->GetTable(tiDimStyles);
  WriteTableStart(Styles, "DIMSTYLE");
  // After R14 the table header adds the style count (70), the DimStyleTable subclass and 71 set to
  // 0.
  if (Version > acR14) {
    WriteInteger(70, Styles != nullptr ? Styles->GetCount() : 0);
    WriteSubclass("DimStyleTable");
    WriteInteger(71, 0);
  }
  // When the document has no STANDARD style, a bare STANDARD record is made up, with a 340 of "0"
  // when handles exist.
  if (Styles == nullptr || Styles->FindEntByName(std::string(sStandard)) == nullptr) {
    WriteTableRecordStart(nullptr, "DIMSTYLE", 0, 105, "STANDARD", "DimStyle");
    if (HasHandles()) WriteString(340, "0");
  }
  if (Styles != nullptr)
    for (TqdDXFEntity* E : Styles->GetItems())
      if (const auto* S = dynamic_cast<const TqdDXFDimensionStyle*>(E)) WriteDimStyle(S);
  WriteTableEnd();
}

// ---------------------------------------------------------------- BLOCKS

void TqdCADtoDXF::EnumBlocks(int32_t Extra, const TqdBlockProc& Proc) {
  // Blocks with a layout value above 0 are dropped before R2000; every other block reaches Proc.
  TqdCADDirectExport::EnumBlocks(Extra, [&](TqdDXFBlock* Block, const std::string& Name, int32_t Layout, int32_t X) {
    if (Layout > 0 && Version < acR2000) return;
    Proc(Block, Name, Layout, X);
  });
}

void TqdCADtoDXF::WriteBlock(TqdDXFBlock* Block, const std::string& Name, uint64_t Owner) {
  // EntityOwner is the owner handle for the block and its entities; it is reset to 0 after ENDBLK.
  EntityOwner = Owner != 0 ? Owner : BlockRecordHandle(Block, Name);
  WriteEntityStart(Block, "BLOCK", "");
  WriteSubclass("BlockBegin");
  // Before R2000 the block name is written in upper case.
  WriteString(2, Version < acR2000 ? UpperAscii(Name) : Name);
  WriteInteger(70, Block != nullptr ? Block->GetFlags() : 0);
  if (Block != nullptr) {
    WritePoint(10, Block->GetBasePoint());
    WriteString(3, Name);
    WriteString(1, Block->GetXrefPath());
    // Extended data is written only when AppName is set.
    if (!AppName.empty()) WriteExtendedData(Block);
    for (TqdDXFEntity* E : Block->GetItems()) WriteEntity(E);
  } else {
    // A null block writes a bare block with base point 0,0 and no entities.
    Write2DPointOf(10, TFPoint{0, 0, 0});
  }
  WriteEntityStart(nullptr, "ENDBLK", "");
  WriteSubclass("BlockEnd");
  EntityOwner = 0;
}

void TqdCADtoDXF::WriteBlocksSection() {
  WriteSectionStart("BLOCKS");
  std::string Model, Paper;
  GetModelSpaceName(Model);
  GetPaperSpaceName(Paper);
  // The space blocks are written empty (their entities go to ENTITIES)
  // under the records the BLOCK_RECORD table wrote for them.
  WriteBlock(nullptr, Model, BlockRecordHandle(LayoutBlockOf(GetConverter()->GetLayout(0)), Model));
  WriteBlock(nullptr, Paper, BlockRecordHandle(LayoutBlockOf(GetPaperLayout()), Paper));
  EnumBlocks(0, [this](TqdDXFBlock* Block, const std::string& Name, int32_t, int32_t) {
    // Each enumerated block starts with InPaperSpace false.
    InPaperSpace = false;
    WriteBlock(Block, Name);
  });
  WriteSectionEnd();
}

}  // namespace qd
