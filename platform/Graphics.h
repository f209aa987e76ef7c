#pragma once
// The graphic model: pictures that can be sized, drawn on a device context
// into a rectangle, loaded and saved, copied from one another, and found by
// file extension.
//
//   TGraphic    the abstract picture: size, emptiness, Draw, streams and
//               files, Changed and Progress events, Assign/AssignTo, the
//               transparent flag.
//   TBitmap     a raster picture over a TDib, with a device context on its
//               pixels (GetCanvas) and direct row access (GetScanLine).
//   TJpegImage  a JPEG picture: the encoded file and its decoded bitmap.
//   TPngImage   a PNG picture, with an alpha channel when the file has one.
//   TPicture    a holder of one graphic of any registered class; loads files
//               by their extension through the registry of file formats.
//
// Icons (TIcon) and enhanced metafiles (TMetafile) have headers of their own.
//
// Graphic classes carry class-info records (platform/Object.h), so that
// "is exactly" and "inherits from" work and the file-format registry can
// make an instance of a class from its record.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DeviceContext.h"
#include "platform/Dib.h"
#include "platform/Exception.h"
#include "platform/Object.h"
#include "platform/Streams.h"
#include "platform/Surface.h"
#include "platform/Types.h"

namespace qd {

// EConvertError (raised when one object cannot be assigned to another of
// another class) is declared in platform/Exception.h.
// Raised for an unknown picture format or a graphic operation that does not
// apply (a pixel format that cannot be set, an unknown file extension).
QD_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

enum class TProgressStage : uint8_t { Starting, Running, Ending };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TProgressEvent = std::function<void(TObject* Sender, TProgressStage Stage, uint8_t PercentDone, bool RedrawNow,
                                          const TRect& R, const std::string& Message)>;

// Pixel formats of a bitmap; the values are stored and compared.
enum TPixelFormat : uint8_t {
  pfDevice = 0,  // the screen's format (a device-dependent bitmap)
  pf1bit = 1,
  pf4bit = 2,
  pf8bit = 3,
  pf15bit = 4,   // 16 bits per pixel, 5-5-5
  pf16bit = 5,   // 16 bits per pixel, 5-6-5
  pf24bit = 6,
  pf32bit = 7,
  pfCustom = 8   // any other layout (unusual masks)
};

// Bits per pixel of a format: 0, 1, 4, 8, 16, 16, 24, 32 for pfDevice ..
// pf32bit and 0 for pfCustom.
uint16_t PixelFormatBitCount(TPixelFormat Format) noexcept;

// The pixel format of a bitmap's pixels (never pfDevice: that is a flag of
// TBitmap; pfCustom for masks other than 5-5-5 and 5-6-5 at 16 bits and
// 8-8-8 at 32 bits).
TPixelFormat PixelFormatOfDib(const TDib& Dib) noexcept;

// A * B / C computed in 64 bits and rounded to the nearest integer, halves
// away from zero; -1 when C is 0 or the result does not fit 32 bits.
int32_t MulDiv(int32_t A, int32_t B, int32_t C) noexcept;

// Whether a bitmap stands for a device-dependent or an independent bitmap.
// Here every bitmap is device-independent; the flag only changes what
// GetPixelFormat reports (pfDevice for bmDDB).
enum TBitmapHandleType : uint8_t { bmDIB = 0, bmDDB = 1 };

enum TTransparentMode : uint8_t { tmAuto = 0, tmFixed = 1 };

// Draws the part (XSrc, YSrc, SrcWidth, SrcHeight) of Dib stretched into the
// destination rectangle with the raster operation Rop.  As for device-
// independent bitmaps, source rows count from the bottom row of the bitmap
// (YSrc = 0 is the last picture row).  Source parts outside the bitmap draw
// nothing there.  Returns false for a zero source or destination size.
bool StretchDIBits(TDeviceContext& DC, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                   int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const TDib& Dib, uint32_t Rop);

class TGraphic : public TObject {
  QD_CLASS(TGraphic)
public:
  TGraphic() = default;
  ~TGraphic() override = default;
  TGraphic(const TGraphic&) = delete;
  TGraphic& operator=(const TGraphic&) = delete;

  // Copies Source into this graphic.  The base form asks Source to assign
  // itself (AssignTo); a Source that is not a graphic, or nullptr, raises
  // EConvertError.
  virtual void Assign(const TObject* Source);
  // Copies this graphic into Dest; the base form raises EConvertError
  // ("Cannot assign a X to a Y").
  virtual void AssignTo(TObject& Dest) const;

  // Draws the graphic stretched into R (logical coordinates of DC).
  virtual void Draw(TDeviceContext& DC, const TRect& R) const = 0;

  virtual bool GetEmpty() const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual void SetSize(int32_t NewWidth, int32_t NewHeight);

  virtual bool GetTransparent() const { return Transparent; }
  virtual void SetTransparent(bool Value);

  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) const = 0;
  virtual void LoadFromFile(const std::string& FileName);
  // SaveToStream through the safe save (SafeSave.h): the file is replaced
  // only once the new one is whole, and a failure leaves it as it was.
  // Raises EFCreateError when the new file cannot be made, EWriteError when
  // it cannot be written; what SaveToStream raises passes on.
  virtual void SaveToFile(const std::string& FileName) const;
  // There is no clipboard: both raise Exception.
  virtual void LoadFromClipboardFormat(uint16_t Format, uint64_t Data, uint64_t Palette);
  virtual void SaveToClipboardFormat(uint16_t& Format, uint64_t& Data, uint64_t& Palette) const;

  bool GetModified() const noexcept { return Modified; }
  void SetModified(bool Value);

  TNotifyEvent OnChange;
  TProgressEvent OnProgress;

protected:
  // Marks the graphic modified and calls OnChange.
  virtual void Changed();
  void Progress(TProgressStage Stage, uint8_t PercentDone, bool RedrawNow, const TRect& R,
                const std::string& Message);

  bool Transparent = false;
  bool Modified = false;
};

class TBitmap : public TGraphic {
  QD_CLASS(TBitmap)
public:
  // An empty bitmap (format pfDevice, a device-dependent bitmap).
  TBitmap();
  TBitmap(int32_t Width, int32_t Height, TPixelFormat Format = pf24bit);
  ~TBitmap() override;

  void Assign(const TObject* Source) override;
  void Draw(TDeviceContext& DC, const TRect& R) const override;
  bool GetEmpty() const override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  // Resizing keeps the pixels of the common part; new pixels are white.
  // Raises EArgumentError for negative sizes.
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  void SetSize(int32_t NewWidth, int32_t NewHeight) override;
  // BMP files.  Saving an empty bitmap writes nothing.
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  // pfDevice for a device-dependent bitmap (handle type bmDDB), else the
  // format of the pixels.  Setting a format converts the pixels (colours
  // mapped to the default colour table of 1-, 4- and 8-bit formats);
  // pfDevice makes the bitmap device-dependent in the screen's 32 bits;
  // pfCustom raises EInvalidGraphic.
  TPixelFormat GetPixelFormat() const;
  void SetPixelFormat(TPixelFormat Value);
  TBitmapHandleType GetHandleType() const noexcept { return HandleType; }
  void SetHandleType(TBitmapHandleType Value);
  // A 1-bit bitmap with a black-and-white colour table.  Setting it makes
  // the bitmap 1 bit (True) or 24 bits (False, from a monochrome bitmap).
  bool GetMonochrome() const;
  void SetMonochrome(bool Value);

  // The colour drawn transparent when Transparent is set: with tmAuto the
  // colour of the bottom-left pixel, with tmFixed the one set.
  TColor GetTransparentColor() const;
  void SetTransparentColor(TColor Value);
  TTransparentMode GetTransparentMode() const noexcept { return TransparentMode; }
  void SetTransparentMode(TTransparentMode Value);

  // Row Row of the picture (0 is the top), GetDib().GetRowSize() bytes.
  // Raises EArgumentError outside 0 .. Height - 1.  Drawing done on the
  // canvas before is in the row; writes into the row reach the canvas the
  // next time GetCanvas is called.
  uint8_t* GetScanLine(int32_t Row);

  // A device context drawing on the bitmap's pixels.  Call GetCanvas again
  // after changing the bitmap in any other way (size, format, rows): the
  // call brings the context's surface up to date.
  TDeviceContext& GetCanvas();

  // The pixels (with the canvas's drawing in them).
  const TDib& GetDib() const;
  // Replaces the pixels (handle type becomes bmDIB).
  void SetDib(TDib Value);
  // The picture as a surface, premultiplied.
  TSurface ToSurface() const;

  // Colour table of the 1-, 4- and 8-bit formats: copies up to Count entries
  // (0x00RRGGBB) and returns how many were copied; 0 for other formats.
  int32_t GetColorTable(uint32_t* Dest, int32_t Count) const;
  int32_t SetColorTable(const uint32_t* Source, int32_t Count);

private:
  enum class TSync : uint8_t { InSync, SurfaceStale, DibStale };
  // The canvas's drawing goes into the pixels.
  void FlushCanvas() const;
  // The pixels changed: the canvas's surface must be reloaded.
  void PixelsChanged();
  void Resize(int32_t NewWidth, int32_t NewHeight);

  mutable TDib Dib;
  mutable TSurface Surface;
  mutable TSync Sync = TSync::SurfaceStale;
  std::unique_ptr<TDeviceContext> Canvas;
  TBitmapHandleType HandleType = bmDDB;
  TColor FixedTransparentColor = 0xFFFFFF;
  TTransparentMode TransparentMode = tmAuto;
};

class TJpegImage : public TGraphic {
  QD_CLASS(TJpegImage)
public:
  TJpegImage();
  ~TJpegImage() override;

  // From a TJpegImage (the encoded data and picture), a TBitmap (encoded
  // when saved); anything else as TGraphic::Assign.
  void Assign(const TObject* Source) override;
  // Into a TBitmap: the decoded picture.
  void AssignTo(TObject& Dest) const override;
  void Draw(TDeviceContext& DC, const TRect& R) const override;
  bool GetEmpty() const override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  // A JPEG picture is not resized: both do nothing.
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  // Reads the JPEG file from the stream's position to its end and decodes
  // it (a malformed file raises EReadError and leaves the image unchanged).
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  int32_t GetCompressionQuality() const noexcept { return CompressionQuality; }
  void SetCompressionQuality(int32_t Value);
  // Save as a grey picture (one luminance channel).
  bool GetGrayscale() const noexcept { return Grayscale; }
  void SetGrayscale(bool Value);

  // Encodes the picture now (it is encoded when saved otherwise, after
  // Assign from a bitmap or a change of quality or grey mode).
  void Compress() const;
  // The decoded picture.
  const TBitmap& GetBitmap() const;
  const std::vector<uint8_t>& GetData() const;

private:
  mutable std::vector<uint8_t> Data;
  mutable std::unique_ptr<TBitmap> Bitmap;
  int32_t CompressionQuality = 90;
  bool Grayscale = false;
};

class TPngImage : public TGraphic {
  QD_CLASS(TPngImage)
public:
  TPngImage();
  ~TPngImage() override;

  void Assign(const TObject* Source) override;
  void AssignTo(TObject& Dest) const override;
  // Pictures with an alpha channel are composed over the destination.
  void Draw(TDeviceContext& DC, const TRect& R) const override;
  bool GetEmpty() const override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  const TBitmap& GetBitmap() const noexcept { return Bitmap; }
  TBitmap& GetBitmap() noexcept { return Bitmap; }

private:
  TBitmap Bitmap;
};

// One registered picture file format.
struct TFileFormat {
  std::string Extension;    // lower case, without the dot
  std::string Description;  // "JPEG Image File"
  const TClassInfo* GraphicClass;
};

class TPicture : public TObject {
  QD_CLASS(TPicture)
public:
  TPicture();
  ~TPicture() override;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  // The graphic held (nullptr when none); owned by the picture.
  TGraphic* GetGraphic() const noexcept { return Graphic.get(); }
  // Holds a copy of Value (a new object of its class, assigned from it);
  // nullptr empties the picture.
  void SetGraphic(const TGraphic* Value);
  // Takes ownership of Value.
  void SetGraphicOwned(std::unique_ptr<TGraphic> Value);
  // The graphic as a bitmap; a graphic of another class is first replaced
  // by an empty TBitmap.
  TBitmap& GetBitmap();

  int32_t GetWidth() const;
  int32_t GetHeight() const;

  // From a TPicture (a copy of its graphic), a graphic (a copy) or nullptr
  // (empty); anything else raises EConvertError.
  void Assign(const TObject* Source);

  // Loads a file with the class registered for its extension; an unknown
  // extension raises EInvalidGraphic; a failed load leaves the picture as
  // it was.
  void LoadFromFile(const std::string& FileName);
  // Saves the graphic through its SaveToFile (nothing when there is none).
  void SaveToFile(const std::string& FileName) const;

  TNotifyEvent OnChange;

  // The registry of file formats.  The bitmap, JPEG, PNG, icon (TIcon,
  // platform/Icon.h) and enhanced-metafile (TMetafile, platform/Metafile.h)
  // formats are registered from the start.  A later registration of an extension
  // replaces an earlier one.  The class must be a TGraphic class whose
  // record can make instances (EArgumentError otherwise).
  static void RegisterFileFormat(const std::string& Extension, const std::string& Description,
                                 const TClassInfo& GraphicClass);
  // Removes every format of the class and of classes derived from it.
  static void UnregisterGraphicClass(const TClassInfo& GraphicClass);
  // The class registered for an extension ("bmp" or ".bmp", any case).
  static const TClassInfo* FindGraphicClass(const std::string& Extension);
  static std::vector<TFileFormat> GetFileFormats();
  // A file-dialog filter of the formats of GraphicClass (and classes
  // derived from it; TGraphic for all): "All (*.bmp;*.png)|*.bmp;*.png|
  // Bitmaps (*.bmp)|*.bmp|PNG image (*.png)|*.png".
  static std::string GraphicFilter(const TClassInfo& GraphicClass);

private:
  void Changed();
  std::unique_ptr<TGraphic> Graphic;
};

// The extension of a file name in lower case, without the dot ("" when none).
std::string ExtractFileExtension(const std::string& FileName);

}  // namespace qd
