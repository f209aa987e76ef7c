#pragma once
// Entity records built bit by bit for the entity readers' tests: a
// document with a reader, one entity record as a loader sees it (common
// data, the record's own fields, handles), a record written with its field
// declaration and read back, and entities of real drawings framed by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_converter.h"
#include "document/support/DocumentTestSupport.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_reader.h"
#include "dwg/support/DwgBitWriter.h"
#include "dwg/support/DwgTestFiles.h"
#include "platform/Streams.h"

namespace qd::test {

inline constexpr double Pi = 3.14159265358979323846;

inline void ExpectNear(const TFPoint& A, const TFPoint& B, double Tol = 1e-9) {
  EXPECT_NEAR(A.X, B.X, Tol);
  EXPECT_NEAR(A.Y, B.Y, Tol);
  EXPECT_NEAR(A.Z, B.Z, Tol);
}

// A test drawing loaded whole by the DWG picture.
inline std::unique_ptr<TqdDWGImage> LoadDrawing(const std::string& Name) {
  TMemoryStream Stream(ReadDWGTestFile(Name));
  auto Image = std::make_unique<TqdDWGImage>();
  Image->LoadFromStream(Stream);
  return Image;
}

// A reader over objects built in memory (the test fills its object map).
class TMemoryReader : public TdwgReader {
public:
  explicit TMemoryReader(TqdDXFConverter* Doc) : TdwgReader(Doc, nullptr) { Version = acR2000; }
  void UseData(std::vector<uint8_t> Bytes) {
    Data = std::make_unique<TMemoryStream>(std::move(Bytes));
    DecodedStream = Data.get();
    DecodedSize = Data->GetSize();
  }

private:
  std::unique_ptr<TMemoryStream> Data;
};

// A document with its default tables (line types BYBLOCK and CONTINUOUS),
// or as new (layouts "Model" and "Layout1", no blocks yet), and a reader of
// release V without a file.
struct TDocReader {
  explicit TDocReader(TqdDWGVersion V, bool Defaults = true)
      : Doc(Defaults ? test::NewDocument() : TqdConverterRef::Create()), Reader(Doc.Get(), &Source) {
    Reader.Version = V;
  }
  TqdConverterRef Doc;
  TMemoryStream Source;
  TdwgReader Reader;
};

// One entity record as a loader sees it.
struct TEntitySpec {
  TEntitySpec() { Handles.Layer = 0x10; }
  TqdDWGVersion Version = acR2000;
  uint64_t Handle = 0x40;
  TdwgEntityCommon Common;
  TdwgEntityHandles Handles;
  // Extended data blocks in front (their bits; the closing size 0 follows).
  TdwgBitWriter EED;
  // A graphics block of this many bytes (none when 0).
  uint32_t GraphicsBytes = 0;
  // Bits after the record's fields that no field declares: the handles are
  // still found where the object says they begin.
  unsigned Padding = 0;
  // The record's own handles after the common ones (none when empty).
  std::function<void(TdwgFieldWriter&)> RecordHandles;
};

// The object's bits: own handle, extended data, graphics, common data, the
// record (Record(visitor)), padding, then the handles.
template <class TRecord>
TdwgBuiltObject BuildEntityOnce(const TEntitySpec& S, TRecord Record) {
  const TqdDWGVersion V = S.Version;
  return BuildDWGObject(
      V, S.Handle,
      [&](TdwgFieldWriter& f) {
        TdwgBitWriter& Data = f.Cursor();
        f.ReactorCount = int32_t(S.Common.ReactorCount);
        for (uint32_t I = 0; I < S.Common.ReactorCount; ++I) f.Reactors.push_back(0x70 + I);
        Data.B(S.GraphicsBytes != 0);
        if (S.GraphicsBytes != 0) {
          if (V >= acR2010)
            Data.BLL(S.GraphicsBytes);
          else
            Data.RL(S.GraphicsBytes);
          for (uint32_t I = 0; I < S.GraphicsBytes; ++I) Data.RC(0xEE);
        }
        TdwgEntityCommon Common = S.Common;
        TdwgEntityHandles H = S.Handles;
        EntityCommonFields(f, Common);
        Record(f);
        for (unsigned I = 0; I < S.Padding; ++I) Data.B(true);
        EntityHandleFields(f, Common, H);
        if (S.RecordHandles) S.RecordHandles(f);
      },
      &S.EED);
}

// R13 and R14 store the data's size in bits in the common data: the object
// is built once more with the size the first build found.
template <class TRecord>
TdwgBuiltObject BuildEntity(const TEntitySpec& S, TRecord Record) {
  TdwgBuiltObject B = BuildEntityOnce(S, Record);
  if (S.Version > acR14) return B;
  TEntitySpec Sized = S;
  Sized.Common.DataSizeR13 = uint32_t(B.DataBits);
  return BuildEntityOnce(Sized, Record);
}

// Writes Rec with its declaration, reads it back into Item through the
// reader class TReader.
template <class TReader, class TItem, class TData, class TFields>
std::unique_ptr<TItem> RoundTrip(TqdDWGVersion V, TData Rec, TFields Fields) {
  TEntitySpec S;
  S.Version = V;
  TDocReader Doc(V);
  TReader Reader(&Doc.Reader, nullptr);
  auto Item = std::make_unique<TItem>();
  Reader.Item = Item.get();
  LoadBuiltObject(Reader, BuildEntity(S, [&](TdwgFieldWriter& f) { Fields(f, Rec); }), S.Handle);
  // The handles after the record were found: the record read exactly its
  // own fields.
  EXPECT_EQ(Reader.LayerHandle, S.Handles.Layer);
  return Item;
}

// A drawing's header, classes and object map read; objects framed by hand.
struct TFramedDrawing {
  TFramedDrawing(const std::string& Name, TqdDWGVersion V) : TFramedDrawing(ReadDWGTestFile(Name), V) {}
  TFramedDrawing(std::vector<uint8_t> Bytes, TqdDWGVersion V)
      : Doc(TqdConverterRef::Adopt(new TqdDWGConverter())), Source(std::move(Bytes)), Reader(Doc.Get(), &Source) {
    Reader.Version = V;
    Reader.ReadHeader();
  }
  TqdConverterRef Doc;
  TMemoryStream Source;
  TdwgReader Reader;
};

// Reads the entity of Handle with the reader TReader into a new TItem, as
// the loader does; Reader receives the reader object's handles.
template <class TReader, class TItem>
std::unique_ptr<TItem> ReadFramed(TFramedDrawing& D, uint64_t Handle, uint64_t* Layer = nullptr) {
  int32_t Index = -1;
  const int32_t Offset = D.Reader.FindObject(Index, Handle);
  EXPECT_GE(Index, 0);
  TdwgObjectFrame F;
  D.Reader.FrameObject(Offset, F);
  auto Item = std::make_unique<TItem>();
  TReader R(&D.Reader, nullptr);
  R.Item = Item.get();
  R.Handle = Handle;
  R.SetDataPosition(F.Start);
  if (D.Reader.Version >= acR2000) R.SetDataSize(int64_t(F.HandleStart - F.Start));
  TdwgCursor C = F.Data;
  EXPECT_EQ(ReadHandleRef(C, Handle), Handle);
  R.ReadEED(C);
  R.ReadData(C);
  if (Layer != nullptr) *Layer = R.LayerHandle;
  return Item;
}

}  // namespace qd::test
