// libFuzzer target of Ferrowin's metafile player: any input either loads
// as a metafile or raises qd::Exception; what loads is played into an
// exporter (both releases, with the options that change the player's
// paths) and saved, failing other than by EReadError never.

#include <cstdint>
#include <cstdlib>

#include "Pyxmore.h"
#include "platform/Metafile.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  qd::MaxImageBytes = 16 << 20;
  qd::TMetafile M;
  try {
    qd::TMemoryStream S;
    S.WriteBuffer(Data, static_cast<int64_t>(Size));
    S.SetPosition(0);
    M.LoadFromStream(S);
  } catch (const qd::Exception&) {
    return 0;
  }
  for (int Variant = 0; Variant < 2; ++Variant) {
    qd::TqdPyxmore E;
    E.Version = static_cast<uint8_t>(Variant);
    E.UseUnicode = Variant == 1;
    E.UseMetafileRatio = Variant == 1;
    E.ParseWhite = Variant == 1;
    try {
      E.LoadFromMetafile(M);
    } catch (const qd::EReadError&) {
    }
    qd::TMemoryStream Out;
    E.SaveToStream(Out);
  }
  return 0;
}
