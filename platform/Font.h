#pragma once
// TFont: the font of the graphic model.  A font is a description (height,
// pitch, styles, character set, face name) with a colour, and hands out the
// font object (platform/Fonts.h) made from its description.
//
// Fonts with equal descriptions share one resource, and the resource holds
// the font object once it has been made: asking many equal fonts for their
// handle makes one object.  Changing any part of the description moves the
// font to the resource of the new description (made when none exists); the
// old resource, and its font object, go when no font uses them any more.
//
// The description keeps, besides the four styles of the class, a full byte
// of style bits and five extra 16-bit values that derived classes use for
// what they add to a font.  Both are part of the description: fonts that
// differ only in them never share a resource or a handle.
//
// Handle creation runs under the font's owner lock when it has one (a lock
// several fonts can share); fonts without one create their handle unlocked.
// Everything else is for one thread at a time per font.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Fonts.h"
#include "platform/Graphics.h"
#include "platform/Object.h"
#include "platform/Types.h"

namespace qd {

enum TFontStyle : uint8_t { fsBold = 0, fsItalic = 1, fsUnderline = 2, fsStrikeOut = 3 };
// A set of TFontStyle: bit N stands for style N.
using TFontStyles = uint8_t;
// The set of the styles given: FontStyles(fsBold, fsItalic).
template <class... S>
constexpr TFontStyles FontStyles(S... Styles) noexcept {
  return static_cast<TFontStyles>((0u | ... | (1u << static_cast<unsigned>(Styles))));
}
// The bits of the four styles above.
inline constexpr uint8_t FontStyleMask = 0x0F;

enum TFontPitch : uint8_t { fpDefault = 0, fpVariable = 1, fpFixed = 2 };

// What fonts with equal data share.
struct TFontData {
  int32_t Height = 0;                  // < 0 character (em) height, > 0 cell height, 0 default
  TFontPitch Pitch = fpDefault;
  uint8_t Style = 0;                   // bits 0..3: TFontStyles; bits 4..7 for derived classes
  uint8_t Charset = DEFAULT_CHARSET;
  std::string Name;                    // UTF-8 face name, kept whole
  std::array<uint16_t, 5> Extra{};     // values of derived classes; 0 for a plain font
  friend bool operator==(const TFontData&, const TFontData&) = default;
};

// The description of a new font: "MS Sans Serif" (which the font layer
// substitutes), a character height of 11 pixels (8 points at 96 pixels per
// inch), no styles, the default pitch and character set.
TFontData DefaultFontData();

class TFontResource;  // the data and font object shared by equal fonts

class TFont : public TObject {
  QD_CLASS(TFont)
public:
  TFont();
  ~TFont() override;
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;

  // From a TFont: its description (extra style bits and values included),
  // colour and pixels per inch.  Anything else raises EConvertError.
  virtual void Assign(const TObject* Source);

  // The font object of the description, made on first request and shared
  // with every font of equal data; nullptr when no installed face can serve
  // (the next request tries again).
  virtual TFontHandle GetHandle();
  // The object already made for the description (nullptr when none yet).
  TFontHandle GetResourceHandle() const;
  bool HandleAllocated() const { return GetResourceHandle() != nullptr; }

  // The logical font a plain font is made from: height, weight 700 for
  // bold else 400, italic, underline and strike-out from the styles, the
  // character set, the pitch (default 0, variable 2, fixed 1) and the face
  // name; width, escapement and orientation 0.
  TLogFont GetLogFont() const;

  // The description; the reference is valid until the description changes.
  const TFontData& GetData() const noexcept;

  int32_t GetHeight() const noexcept { return GetData().Height; }
  void SetHeight(int32_t Value);
  // The size in points at the font's pixels per inch:
  // -MulDiv(Height, 72, PixelsPerInch); setting it sets Height to
  // -MulDiv(Value, PixelsPerInch, 72).
  int32_t GetSize() const noexcept;
  void SetSize(int32_t Value);
  TFontPitch GetPitch() const noexcept { return GetData().Pitch; }
  void SetPitch(TFontPitch Value);
  // The four styles of the class (the extra bits are not reported).
  // Setting them replaces the whole style byte: extra bits are cleared.
  TFontStyles GetStyle() const noexcept { return GetData().Style & FontStyleMask; }
  void SetStyle(TFontStyles Value);
  uint8_t GetCharset() const noexcept { return GetData().Charset; }
  void SetCharset(uint8_t Value);
  std::string GetName() const { return GetData().Name; }
  // An empty name is ignored.  Derived classes that keep values bound to
  // the name override it.
  virtual void SetName(const std::string& Value);

  // Colour and pixels per inch are the font's own (not shared).
  TColor GetColor() const noexcept { return Color; }
  void SetColor(TColor Value);
  int32_t GetPixelsPerInch() const noexcept { return PixelsPerInch; }
  // Values below 1 raise EArgumentError.
  void SetPixelsPerInch(int32_t Value);

  // The lock handle creation runs under (nullptr: none).  Not owned.
  std::recursive_mutex* GetOwnerLock() const noexcept { return OwnerLock; }
  void SetOwnerLock(std::recursive_mutex* Value) noexcept { OwnerLock = Value; }
  // Enter and leave the owner lock; nothing when the font has none.
  void Lock();
  void Unlock();

  // Called after every change of the description, colour or pixels per inch.
  TNotifyEvent OnChange;

protected:
  // Moves the font to the resource of Value (nothing when equal to the
  // current data) and signals the change.
  void SetData(const TFontData& Value);
  // Keeps a font object in the shared resource (nullptr clears it).
  void SetResourceHandle(TFontHandle Value);
  virtual void Changed();

private:
  std::shared_ptr<TFontResource> Resource;
  TColor Color = 0;
  int32_t PixelsPerInch;
  std::recursive_mutex* OwnerLock = nullptr;
};

// The number of distinct font descriptions that fonts use now.
size_t GetFontResourceCount();

// Holds a font's owner lock (the one it has when the guard is made) for a
// scope; nothing when the font has none.
class TFontLockGuard {
public:
  explicit TFontLockGuard(const TFont& Font) : Mutex(Font.GetOwnerLock()) {
    if (Mutex != nullptr) Mutex->lock();
  }
  ~TFontLockGuard() {
    if (Mutex != nullptr) Mutex->unlock();
  }
  TFontLockGuard(const TFontLockGuard&) = delete;
  TFontLockGuard& operator=(const TFontLockGuard&) = delete;

private:
  std::recursive_mutex* Mutex;
};

}  // namespace qd
