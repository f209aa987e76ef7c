/*
 * Implements the shared base of the exporters and a printf-style message formatter for their
 * errors. SaveToStream runs BeforeExport, the format body from SaveToStreamCustom, then
 * AfterExport, which broadcasts a log notice. RaiseIfFmt formats its message with FormatMessage
 * only when its condition holds, then raises it through GetExceptionClass. SaveToFile hands
 * SaveToStream to SaveReplacing. TqdExportAdapter passes glyph outlines on to the exporter in its
 * Exporter field.
 */
#include "export/Larkspan.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "export/SimpleExport.h"
#include "foundation/qdConsts.h"
#include "platform/SafeSave.h"

namespace qd {

QD_CLASS_INFO(TqdLarkspan, TInterfacedPersistent)
QD_CLASS_INFO(TqdSimpleExport, TqdLarkspan)
QD_CLASS_INFO_CREATABLE(TqdExportAdapter, TqdGDIAdapter)

namespace {

// ---------------------------------------------------------------- message formatting

std::string NumberText(const TqdFormatArg& Arg) {
  char Buf[64];
  // Integers are written in decimal and reals in their shortest round-trip form, so 2.5 becomes
  // "2.5"; 64 bytes hold either.
  if (const auto* I = std::get_if<int64_t>(&Arg)) {
    auto R = std::to_chars(Buf, Buf + sizeof Buf, *I);
    return std::string(Buf, R.ptr);
  }
  auto R = std::to_chars(Buf, Buf + sizeof Buf, std::get<double>(Arg));
  return std::string(Buf, R.ptr);
}

}  // namespace

std::string FormatMessage(const std::string& Fmt, std::initializer_list<TqdFormatArg> Args) {
  std::string Out;
  const TqdFormatArg* Next = Args.begin();
  std::size_t I = 0;
  while (I < Fmt.size()) {
    char C = Fmt[I];
    if (C != '%') {
      Out += C;
      ++I;
      continue;
    }
    // Start keeps the '%' so that Spec later spans the flags, width, precision and conversion
    // letter.
    std::size_t Start = I++;
    if (I < Fmt.size() && Fmt[I] == '%') {
      Out += '%';
      ++I;
      continue;
    }
    // flags, width, precision (digits only: no '*')
    while (I < Fmt.size() && std::strchr("-+ 0#", Fmt[I]) != nullptr) ++I;
    while (I < Fmt.size() && Fmt[I] >= '0' && Fmt[I] <= '9') ++I;
    if (I < Fmt.size() && Fmt[I] == '.') {
      ++I;
      while (I < Fmt.size() && Fmt[I] >= '0' && Fmt[I] <= '9') ++I;
    }
    if (I >= Fmt.size()) throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
    char Conv = Fmt[I++];
    // A spec longer than 24 characters, such as one with a very long run of width digits, is
    // refused.
    if (I - Start > 24) throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
    if (Next == Args.end()) throw EConvertError("No argument for format \"" + Fmt + "\"");
    const TqdFormatArg& Arg = *Next++;
    std::string Spec = Fmt.substr(Start, I - Start);
    char Buf[512];
    int N = -1;
    switch (Conv) {
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        const auto* V = std::get_if<int64_t>(&Arg);
        if (!V) throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
        // "%5d" becomes "%5lld", so the full 64-bit value reaches snprintf; u, x and X pass it as
        // unsigned, so -1 under "%x" prints ffffffffffffffff.
        Spec.insert(Spec.size() - 1, "ll");
        if (Conv == 'd')
          N = std::snprintf(Buf, sizeof Buf, Spec.c_str(), static_cast<long long>(*V));
        else
          N = std::snprintf(Buf, sizeof Buf, Spec.c_str(), static_cast<unsigned long long>(*V));
        break;
      }
      case 'e':
      case 'f':
      case 'g': {
        double V;
        if (const auto* D = std::get_if<double>(&Arg))
          V = *D;
        else if (const auto* L = std::get_if<int64_t>(&Arg))
          V = static_cast<double>(*L);
        else
          throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
        // An integer argument is converted first, so "%.2f" with 3 prints "3.00".
        N = std::snprintf(Buf, sizeof Buf, Spec.c_str(), V);
        // Reals are written with "." whatever the C locale says.
        for (int K = 0; K < N && K < static_cast<int>(sizeof Buf); ++K)
          if (Buf[K] == ',') Buf[K] = '.';
        break;
      }
      case 's': {
        // Flags and width are ignored for %s, and continue skips the length check and the append
        // below.
        std::string S = std::holds_alternative<std::string>(Arg) ? std::get<std::string>(Arg) : NumberText(Arg);
        Out += S;
        continue;
      }
      default:
        throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
    }
    if (N < 0) throw EConvertError("Format \"" + Fmt + "\" invalid or incompatible with argument");
    // snprintf truncates to 511 characters plus the terminator, so the append is capped there even
    // when N is larger.
    Out.append(Buf, static_cast<std::size_t>(std::min<int>(N, sizeof Buf - 1)));
  }
  return Out;
}

// ---------------------------------------------------------------- TqdLarkspan

TqdLarkspan::TqdLarkspan(TqdCADImage* Image) { (void)Image; }

void TqdLarkspan::ApplyParams(const TqdExportParams& Params) { (void)Params; }

void TqdLarkspan::LoadFromStream(TStream& Stream) { (void)Stream; }

void TqdLarkspan::BeforeExport(TStream& Stream) { (void)Stream; }

TqdDXFConverter* TqdLarkspan::GetConverter() const { return nullptr; }

const TqdExceptionClass& TqdLarkspan::GetExceptionClass() const { return ExceptionClassOf<Exception>("Exception"); }

void TqdLarkspan::SaveToStream(TStream& Stream) {
  // BeforeExport runs outside the try, so if it throws, AfterExport is not called.
  BeforeExport(Stream);
  try {
    SaveToStreamCustom(Stream);
  } catch (...) {
    // The finishing step runs on the way out; a failure of its own must not
    // replace the body's exception, which travels on unchanged.
    try {
      AfterExport(Stream);
    } catch (...) {
    }
    // This rethrows the body's exception, not any exception from AfterExport.
    throw;
  }
  AfterExport(Stream);
}

void TqdLarkspan::AfterExport(TStream& Stream) {
  TqdLogParam Param{};
  Param.Kind = 2;
  // The base GetConverter returns nullptr, so Source is 0 unless a subclass overrides it.
  Param.Source = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(GetConverter()));
  // Only the low 32 bits of the address are kept, read as a signed value.
  Param.Value = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Stream)));
  BroadcastLogMessage(Param);
}

void TqdLarkspan::DoProgress(TProgressStage Stage, uint8_t Percent) {
  if (OnProgress) OnProgress(this, Stage, Percent, false, TRect{0, 0, 0, 0}, std::string());
}

void TqdLarkspan::RaiseIf(bool Condition, const std::string& Msg) const {
  if (Condition) GetExceptionClass().Raise(Msg);
}

void TqdLarkspan::RaiseIfFmt(bool Condition, const std::string& Fmt,
                             std::initializer_list<TqdFormatArg> Args) const {
  // A malformed Fmt only raises EConvertError when Condition is true.
  if (Condition) GetExceptionClass().Raise(FormatMessage(Fmt, Args));
}

// ---------------------------------------------------------------- saving to a file

void TqdLarkspan::SaveToFile(const std::string& FileName) {
  SaveReplacing(FileName, [this](TStream& Stream) { SaveToStream(Stream); });
}

// ---------------------------------------------------------------- TqdExportAdapter

void TqdExportAdapter::PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  // An empty list or an unset exporter returns before the fill colour is touched.
  if (Count == 0 || Exporter == nullptr) return;
  Exporter->SetFillColor(Exporter->GetFillColor());
  Exporter->DrawPolyPolygon(Points, Counts, Count);
}

void TqdExportAdapter::PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) {
  if (Count == 0 || Exporter == nullptr) return;
  Exporter->DrawPolyPolyline(Points, Counts, Count);
}

// The requested mode is discarded, so the exporter's DrawPolyPolygon alone decides the fill rule.
void TqdExportAdapter::SetPolyFillMode(TPolyFillMode Mode) { (void)Mode; }

}  // namespace qd
