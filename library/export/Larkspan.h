#pragma once
// The export framework: the root of every exporter, its settings record and
// the glyph-outline sink through which TrueType text reaches an exporter.
//
//   TqdLarkspan        an exporter made for one drawing image; writes its
//                      format to a stream (SaveToStream) or to a file
//                      (SaveToFile, which replaces the file only once the
//                      whole format body is on disk); reports progress
//                      through OnProgress and raises its errors through the
//                      class that GetExceptionClass names.
//   TqdLarkspanClass   a class reference: the exporter class's record and
//                      its virtual constructor.
//   TqdExportParams    export settings; DefaultExportParams the defaults.
//   TqdExportAdapter   the glyph-outline sink handing polygons and polylines
//                      to a simple exporter; ExportAdapter the process-wide
//                      one.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>

#include "fonts/TTF.h"
#include "platform/Exception.h"
#include "platform/Graphics.h"
#include "platform/Persistent.h"
#include "platform/Streams.h"
#include "platform/Types.h"

namespace qd {

class TqdCADImage;
class TqdDXFConverter;
class TqdSimpleExport;

// ---------------------------------------------------------------- settings

struct TqdExportParams {
  uint8_t Version;           // TqdDWGVersion code of the direct writers
  double PageWidth;          // millimetres
  double PageHeight;         // millimetres
  double Margin;             // millimetres
  uint8_t DrawMode;          // 0 entity colours, 1 default colour, 2 grey
  int32_t BackgroundColor;   // 0x00BBGGRR
  int32_t DefaultColor;
  double NullWidth;          // pen width for a zero or unset line weight
  double LineWeightScale;
  bool ShowLineWeight;
  double PDFUnit;
  uint8_t LayoutMode;        // 0 to 4
  std::string LayoutName;
  std::string Title;
  std::string Author;
  std::string Subject;
  std::string Keywords;
  bool UsePlotSettings;
};

inline const TqdExportParams DefaultExportParams{
    7, 210.0, 297.0, 5.0, 0, 0xFFFFFF, 0, 0.3, 0.0, true, 0.025, 3, {}, {}, {}, {}, {}, false};

// ---------------------------------------------------------------- exception classes

// An exception class reference: its name and a routine that raises an
// exception of that class with a message (it never returns).
struct TqdExceptionClass {
  const char* Name;
  void (*Raise)(const std::string& Message);
};

template <class E>
const TqdExceptionClass& ExceptionClassOf(const char* Name) {
  static const TqdExceptionClass Info{Name, [](const std::string& Message) { throw E(Message); }};
  return Info;
}

// One argument of RaiseIfFmt.
using TqdFormatArg = std::variant<int64_t, double, std::string>;

// Formats Fmt with Args: %d %u %x %X take integers, %e %f %g take reals
// (an integer is accepted), %s takes anything (numbers in their shortest
// form), %% is a percent sign; flags, width and precision as in printf.
// A missing argument or a mismatched one raises EConvertError.
std::string FormatMessage(const std::string& Fmt, std::initializer_list<TqdFormatArg> Args);

// ---------------------------------------------------------------- the exporter

class TqdLarkspan;

// A class reference of the exporter family: the class record and the
// virtual constructor.
struct TqdLarkspanClass {
  const TClassInfo* Info;
  std::unique_ptr<TqdLarkspan> (*Create)(TqdCADImage* Image);
};

template <class T>
const TqdLarkspanClass& LarkspanClassOf() {
  static const TqdLarkspanClass Info{&T::StaticClassInfo(),
                                     [](TqdCADImage* Image) -> std::unique_ptr<TqdLarkspan> {
                                       return std::make_unique<T>(Image);
                                     }};
  return Info;
}

class TqdLarkspan : public TInterfacedPersistent, public IStreamPersist {
  QD_CLASS(TqdLarkspan)
public:
  // The base keeps nothing of Image; the image is borrowed by the branches
  // for the exporter's life.
  explicit TqdLarkspan(TqdCADImage* Image);
  ~TqdLarkspan() override = default;

  TProgressEvent OnProgress;

  virtual void ApplyParams(const TqdExportParams& Params);
  // The stream-persistence interface: loading does nothing; saving runs
  // BeforeExport, the format body and AfterExport (also when the body
  // raised; the body's exception then reaches the caller unchanged).
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  // Writes the format into a new file beside FileName and renames it over
  // FileName once it is complete and on disk.  A failed save removes that
  // file and leaves FileName as it was; an existing file keeps its
  // permission bits, a new one gets 0666 less the umask.  A folder where
  // no file can be created raises EFCreateError and creates nothing.
  void SaveToFile(const std::string& FileName);

  void RaiseIf(bool Condition, const std::string& Msg) const;
  void RaiseIfFmt(bool Condition, const std::string& Fmt, std::initializer_list<TqdFormatArg> Args) const;

  virtual TqdDXFConverter* GetConverter() const;
  virtual const TqdExceptionClass& GetExceptionClass() const;

protected:
  virtual void SaveToStreamCustom(TStream& Stream) = 0;
  // Broadcasts the end-of-export notice: Kind 2, Source the document of
  // GetConverter (its whole address), Value the stream's address (low 32
  // bits).
  virtual void AfterExport(TStream& Stream);
  virtual void BeforeExport(TStream& Stream);
  // Fires OnProgress with this exporter, Stage, Percent, no redraw, the
  // empty rectangle and an empty message.
  virtual void DoProgress(TProgressStage Stage, uint8_t Percent);
};

// ---------------------------------------------------------------- glyph outlines

class TqdExportAdapter : public TqdGDIAdapter {
  QD_CLASS(TqdExportAdapter)
public:
  TqdExportAdapter() = default;
  ~TqdExportAdapter() override = default;

  // The exporter that receives the outlines (borrowed; nullptr: nothing is
  // drawn).
  TqdSimpleExport* Exporter = nullptr;

  // Count not 0: the exporter's fill colour is re-sent, then the polygons
  // go to DrawPolyPolygon with the same arguments.
  void PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Count) override;
  // Count not 0: DrawPolyPolyline with the same arguments.
  void PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Count) override;
  void SetPolyFillMode(TPolyFillMode Mode) override;
};

// The process-wide adapter that CurrentGDIAdapter points to during a simple
// export.
inline TqdExportAdapter ExportAdapter;

}  // namespace qd
