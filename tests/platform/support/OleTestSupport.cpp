#include "platform/support/OleTestSupport.h"

#include <algorithm>
#include <initializer_list>

#include "platform/Bmp.h"
#include "platform/CompoundFile.h"
#include "platform/Streams.h"

namespace qd::test {

namespace {

void Put16(std::vector<uint8_t>& Out, uint16_t V) {
  Out.push_back(uint8_t(V));
  Out.push_back(uint8_t(V >> 8));
}
void Put32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int I = 0; I < 4; ++I) Out.push_back(uint8_t(V >> (8 * I)));
}
// A length-prefixed ANSI string: its length with the NUL, the bytes, NUL.
void PutAnsi(std::vector<uint8_t>& Out, const std::string& S) {
  Put32(Out, uint32_t(S.size() + 1));
  Out.insert(Out.end(), S.begin(), S.end());
  Out.push_back(0);
}

// The "\1Ole" stream of an embedded object: version 0x02000001, flags 0
// (embedded), link update option 0, reserved 0, moniker stream size 0.
std::vector<uint8_t> OleStream() {
  std::vector<uint8_t> Out;
  Put32(Out, 0x02000001u);
  for (int I = 0; I < 4; ++I) Put32(Out, 0);
  return Out;
}

// The "\1CompObj" stream: reserved 0xFFFE0001, version 0x00000A03,
// 0xFFFFFFFF and the class identifier, the user type, the clipboard
// format as a string, the program identifier, the Unicode marker
// 0x71B239F4 and three empty Unicode strings.
std::vector<uint8_t> CompObjStream(const TClsid& Clsid) {
  std::vector<uint8_t> Out;
  Put32(Out, 0xFFFE0001u);
  Put32(Out, 0x00000A03u);
  Put32(Out, 0xFFFFFFFFu);
  Out.insert(Out.end(), Clsid.begin(), Clsid.end());
  PutAnsi(Out, "Bitmap Image");
  PutAnsi(Out, "PBrush");
  PutAnsi(Out, "Paint.Picture");
  Put32(Out, 0x71B239F4u);
  for (int I = 0; I < 3; ++I) Put32(Out, 0);
  return Out;
}

}  // namespace

std::string PaintObjectData(const TDib& Bitmap) {
  TMemoryStream Bmp;
  WriteBmp(Bitmap, Bmp);
  std::vector<uint8_t> Native;
  Put32(Native, uint32_t(Bmp.Bytes().size()));
  Native.insert(Native.end(), Bmp.Bytes().begin(), Bmp.Bytes().end());
  TCompoundFile File;
  TStorageElement& Root = File.GetRoot();
  // {D3E34B21-9D75-101A-8C3D-00AA001A1652}
  Root.Clsid = MakeClsid(0xD3E34B21u, 0x9D75, 0x101A, {0x8C, 0x3D, 0x00, 0xAA, 0x00, 0x1A, 0x16, 0x52});
  Root.AddStream(u"\u0001Ole", OleStream());
  Root.AddStream(u"\u0001CompObj", CompObjStream(Root.Clsid));
  // "\3ObjInfo": flags (as displayed content, convertible) and two more words.
  Root.AddStream(u"\u0003ObjInfo", std::vector<uint8_t>{0x00, 0x00, 0x03, 0x00, 0x04, 0x00});
  Root.AddStream(u"\u0001Ole10Native", Native);
  return File.SaveToString();
}

std::vector<uint8_t> HalvesWindowsMetafile(uint32_t Left, uint32_t Right) {
  std::vector<uint8_t> Records;
  uint32_t MaxRecord = 0;
  // A record: its size in 16-bit words (with these 3), the function, the
  // parameters.
  auto Record = [&](uint16_t Function, std::initializer_list<uint16_t> Params) {
    const uint32_t Words = 3 + uint32_t(Params.size());
    MaxRecord = std::max(MaxRecord, Words);
    Put32(Records, Words);
    Put16(Records, Function);
    for (uint16_t P : Params) Put16(Records, P);
  };
  Record(0x020B, {0, 0});    // SETWINDOWORG y, x
  Record(0x020C, {50, 100});  // SETWINDOWEXT height, width
  // CREATEPENINDIRECT: style 5 (none), width (0, 0), colour 0; object 0.
  Record(0x02FA, {5, 0, 0, 0, 0});
  Record(0x012D, {0});  // SELECTOBJECT 0
  for (const uint16_t X0 : {0, 50}) {
    const uint32_t C = X0 == 0 ? Left : Right;
    // CREATEBRUSHINDIRECT: style 0 (solid), the colour, hatch 0; it takes
    // the lowest free slot (1, then 1 again after the DELETEOBJECT).
    Record(0x02FC, {0, uint16_t(C), uint16_t(C >> 16), 0});
    Record(0x012D, {1});  // SELECTOBJECT 1
    // RECTANGLE bottom, right, top, left.
    Record(0x041B, {50, uint16_t(X0 + 50), 0, X0});
    Record(0x01F0, {1});  // DELETEOBJECT 1
  }
  Record(0x0000, {});  // EOF
  // Header: type 1 (in memory), 9 header words, version 0x0300, the file's
  // size in words, 2 objects, the largest record in words, no members.
  std::vector<uint8_t> Out;
  Put16(Out, 1);
  Put16(Out, 9);
  Put16(Out, 0x0300);
  Put32(Out, uint32_t(9 + Records.size() / 2));
  Put16(Out, 2);
  Put32(Out, MaxRecord);
  Put16(Out, 0);
  Out.insert(Out.end(), Records.begin(), Records.end());
  return Out;
}

std::string MetafileObjectData(const std::vector<uint8_t>& Wmf, uint32_t Width, uint32_t Height) {
  // The presentation stream: 0xFFFFFFFF and the standard clipboard format
  // 3, a target device of 4 bytes (none), the aspect 1 (content), the
  // index -1, the advise flags 0, a reserved 0, the extent in 0.01 mm, the
  // data's size and the data.
  std::vector<uint8_t> Pres;
  Put32(Pres, 0xFFFFFFFFu);
  Put32(Pres, 3);
  Put32(Pres, 4);
  Put32(Pres, 1);
  Put32(Pres, 0xFFFFFFFFu);
  Put32(Pres, 0);
  Put32(Pres, 0);
  Put32(Pres, Width);
  Put32(Pres, Height);
  Put32(Pres, uint32_t(Wmf.size()));
  Pres.insert(Pres.end(), Wmf.begin(), Wmf.end());
  TCompoundFile File;
  TStorageElement& Root = File.GetRoot();
  Root.AddStream(u"\u0001Ole", OleStream());
  Root.AddStream(u"\u0002OlePres000", Pres);
  return File.SaveToString();
}

}  // namespace qd::test
