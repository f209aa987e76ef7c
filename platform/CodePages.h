#pragma once
// Conversions between legacy code pages and Unicode, done through the C
// library's iconv.  Code pages are given by their numbers (1252, 932, ...);
// one table maps each number to the converter that serves it.
//
// Rules every conversion here follows:
// - Bytes that are not valid in the source code page (an undefined byte, a
//   broken double-byte pair, a sequence cut off at the end) never stop the
//   conversion: each offending byte becomes U+FFFD, the replacement
//   character, and the rest is converted as usual.
// - Unicode text converted to a code page uses no best-fit substitutes: a
//   character the code page cannot hold, and an unpaired surrogate in UTF-16
//   input, becomes the default character '?'.  The call reports through
//   UsedDefaultChar that this happened.  UTF-8 input is first read as by
//   UTF8ToUTF16 (an invalid sequence is U+FFFD, which most code pages cannot
//   hold either, so it becomes '?' there too).
// - "The system ANSI code page" is one process-wide setting of this layer
//   (1252 at start), never the machine's locale, so results do not depend on
//   where the program runs.  The code page number CodePageAnsi (0) stands
//   for it in every call.
//
// Descriptors opened from iconv are cached per thread, so the functions may
// be called from any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace qd {

inline constexpr int32_t CodePageAnsi = 0;        // the process-wide ANSI code page
inline constexpr int32_t CodePageUTF16LE = 1200;
inline constexpr int32_t CodePageUTF16BE = 1201;
inline constexpr int32_t CodePageUTF7 = 65000;
inline constexpr int32_t CodePageUTF8 = 65001;

inline constexpr char16_t ReplacementChar = u'\xFFFD';
inline constexpr char DefaultChar = '?';

// The process-wide ANSI code page (1252 until changed).
int32_t GetAnsiCodePage() noexcept;
// Sets the process-wide ANSI code page; raises EArgumentError for a number
// that is not a known code page (and for CodePageAnsi itself).
void SetAnsiCodePage(int32_t CodePage);

// The iconv name of a code page number (CodePageAnsi resolved first);
// nullptr when the number is not in the table.
const char* GetCodePageIconvName(int32_t CodePage) noexcept;
// True when the code page is in the table and iconv can convert it.
bool IsCodePageAvailable(int32_t CodePage);
// True for the double-byte code pages 932, 936, 949, 950 and 1361.
bool IsDoubleByteCodePage(int32_t CodePage) noexcept;

// Bytes in a code page to UTF-16 / UTF-8.  False (and Dest empty) only when
// the code page is unknown or unavailable; invalid bytes become U+FFFD.
bool MultiByteToWide(int32_t CodePage, std::string_view Source, std::u16string& Dest);
bool MultiByteToUTF8(int32_t CodePage, std::string_view Source, std::string& Dest);

// UTF-16 / UTF-8 to bytes in a code page, without best-fit characters.
// False (and Dest empty) only when the code page is unknown or unavailable.
// UsedDefaultChar, when given, is set to whether any character became '?'.
bool WideToMultiByte(int32_t CodePage, std::u16string_view Source, std::string& Dest,
                     bool* UsedDefaultChar = nullptr);
bool UTF8ToMultiByte(int32_t CodePage, std::string_view Source, std::string& Dest,
                     bool* UsedDefaultChar = nullptr);

// UTF-8 <-> UTF-16 without a code page.  Invalid UTF-8 sequences and
// unpaired surrogates become U+FFFD.
std::u16string UTF8ToUTF16(std::string_view Source);
std::string UTF16ToUTF8(std::u16string_view Source);

// The default ANSI code page of a Windows locale identifier (LCID), as the
// language tables of that system assign it: 1252 for western languages, 1250
// for central European, 932 for Japanese and so on.  0 when the language is
// not known here or has no ANSI code page (Unicode-only languages); callers
// then use GetAnsiCodePage().
int32_t GetLocaleAnsiCodePage(uint32_t Lcid) noexcept;

}  // namespace qd
