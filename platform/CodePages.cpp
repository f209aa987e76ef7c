#include "platform/CodePages.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <unordered_map>
#include <utility>

#include "platform/Exception.h"

namespace qd {

namespace {

struct TCodePageEntry {
  int32_t CodePage;
  const char* IconvName;
  bool DoubleByte;
};

// Code page numbers and the iconv converters that serve them, sorted by number.
constexpr TCodePageEntry CodePageEntries[] = {
    {437, "CP437", false},          {737, "CP737", false},
    {775, "CP775", false},          {850, "CP850", false},
    {852, "CP852", false},          {855, "CP855", false},
    {857, "CP857", false},          {858, "CP858", false},
    {860, "CP860", false},          {861, "CP861", false},
    {862, "CP862", false},          {863, "CP863", false},
    {864, "CP864", false},          {865, "CP865", false},
    {866, "CP866", false},          {869, "CP869", false},
    {874, "CP874", false},          {932, "CP932", true},
    {936, "CP936", true},           {949, "CP949", true},
    {950, "BIG5", true},            {1200, "UTF-16LE", false},
    {1201, "UTF-16BE", false},      {1250, "CP1250", false},
    {1251, "CP1251", false},        {1252, "CP1252", false},
    {1253, "CP1253", false},        {1254, "CP1254", false},
    {1255, "CP1255", false},        {1256, "CP1256", false},
    {1257, "CP1257", false},        {1258, "CP1258", false},
    {1361, "JOHAB", true},          {10000, "MACINTOSH", false},
    {10007, "MAC-CYRILLIC", false}, {10029, "MAC-CENTRALEUROPE", false},
    {20127, "ASCII", false},        {20866, "KOI8-R", false},
    {21866, "KOI8-U", false},       {28591, "ISO-8859-1", false},
    {28592, "ISO-8859-2", false},   {28593, "ISO-8859-3", false},
    {28594, "ISO-8859-4", false},   {28595, "ISO-8859-5", false},
    {28596, "ISO-8859-6", false},   {28597, "ISO-8859-7", false},
    {28598, "ISO-8859-8", false},   {28599, "ISO-8859-9", false},
    {28603, "ISO-8859-13", false},  {28605, "ISO-8859-15", false},
    {50220, "ISO-2022-JP", false},  {50225, "ISO-2022-KR", false},
    {51932, "EUC-JP", false},       {51936, "EUC-CN", false},
    {51949, "EUC-KR", false},       {54936, "GB18030", false},
    {65000, "UTF-7", false},        {65001, "UTF-8", false},
};

std::atomic<int32_t> AnsiCodePage{1252};

const TCodePageEntry* FindEntry(int32_t CodePage) noexcept {
  if (CodePage == CodePageAnsi) CodePage = AnsiCodePage.load(std::memory_order_relaxed);
  for (const TCodePageEntry& e : CodePageEntries)
    if (e.CodePage == CodePage) return &e;
  return nullptr;
}

constexpr const char* NativeUTF16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// FromUTF16Probe is a second encoder, used to try single characters
// without disturbing the state of the main one.
enum class TDirection { ToUTF16, ToUTF8, FromUTF16, FromUTF16Probe };

const iconv_t InvalidConverter = reinterpret_cast<iconv_t>(-1);

// Open converters of this thread, closed when the thread ends.
class TConverterCache {
public:
  TConverterCache() = default;
  TConverterCache(const TConverterCache&) = delete;
  TConverterCache& operator=(const TConverterCache&) = delete;
  ~TConverterCache() {
    for (auto& [key, cd] : Map)
      if (cd != InvalidConverter) iconv_close(cd);
  }

  // The converter for the entry and direction, reset to its initial state;
  // InvalidConverter when iconv cannot serve it.
  iconv_t Get(const TCodePageEntry& Entry, TDirection Direction) {
    auto key = std::make_pair(Entry.CodePage, static_cast<int>(Direction));
    auto it = Map.find(key);
    if (it == Map.end()) {
      iconv_t cd;
      switch (Direction) {
        case TDirection::ToUTF16: cd = iconv_open(NativeUTF16, Entry.IconvName); break;
        case TDirection::ToUTF8: cd = iconv_open("UTF-8", Entry.IconvName); break;
        default: cd = iconv_open(Entry.IconvName, NativeUTF16); break;  // both encoders
      }
      it = Map.emplace(key, cd).first;
    }
    if (it->second != InvalidConverter) iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

private:
  std::map<std::pair<int32_t, int>, iconv_t> Map;
};

iconv_t GetConverter(const TCodePageEntry& Entry, TDirection Direction) {
  thread_local TConverterCache cache;
  return cache.Get(Entry, Direction);
}

// A growing output buffer for iconv.
class TOutBuffer {
public:
  explicit TOutBuffer(size_t Initial) : Data(Initial < 16 ? 16 : Initial, '\0') {}
  char* Ptr = nullptr;
  size_t Left = 0;
  void Start() {
    Ptr = Data.data();
    Left = Data.size();
  }
  void Grow() {
    size_t used = Data.size() - Left;
    Data.resize(Data.size() * 2);
    Ptr = Data.data() + used;
    Left = Data.size() - used;
  }
  void Put(const void* Bytes, size_t Count) {
    while (Left < Count) Grow();
    std::memcpy(Ptr, Bytes, Count);
    Ptr += Count;
    Left -= Count;
  }
  size_t Used() const noexcept { return Data.size() - Left; }
  const char* Bytes() const noexcept { return Data.data(); }

private:
  std::string Data;
};

// Runs the converter over the input; each invalid or cut-off input byte is
// replaced by Replacement (already in the output encoding) and skipped.
void Decode(iconv_t cd, std::string_view Source, TOutBuffer& Out, const void* Replacement, size_t ReplacementSize) {
  char* in = const_cast<char*>(Source.data());
  size_t inLeft = Source.size();
  Out.Start();
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &Out.Ptr, &Out.Left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      Out.Grow();
      continue;
    }
    // EILSEQ, EINVAL (a sequence cut off at the end) or anything else: one
    // byte is replaced, so the loop always moves on.
    Out.Put(Replacement, ReplacementSize);
    ++in;
    --inLeft;
  }
  while (iconv(cd, nullptr, nullptr, &Out.Ptr, &Out.Left) == static_cast<size_t>(-1) && errno == E2BIG) Out.Grow();
}

// Converts native UTF-16 units to the code page.  A unit or surrogate pair
// that fails becomes the default character, itself converted through the
// converter so that stateful encodings stay consistent.
void Encode(iconv_t cd, std::u16string_view Source, TOutBuffer& Out, bool& UsedDefault) {
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(Source.data()));
  size_t inLeft = Source.size() * sizeof(char16_t);
  const char* const begin = in;
  Out.Start();
  UsedDefault = false;
  auto putDefault = [&] {
    char16_t def = static_cast<char16_t>(DefaultChar);
    char* p = reinterpret_cast<char*>(&def);
    size_t n = sizeof def;
    while (iconv(cd, &p, &n, &Out.Ptr, &Out.Left) == static_cast<size_t>(-1)) {
      if (errno != E2BIG) break;
      Out.Grow();
    }
    UsedDefault = true;
  };
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &Out.Ptr, &Out.Left) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      Out.Grow();
      continue;
    }
    size_t index = static_cast<size_t>(in - begin) / sizeof(char16_t);
    size_t skip = 1;
    if (index + 1 < Source.size() && Source[index] >= 0xD800 && Source[index] <= 0xDBFF &&
        Source[index + 1] >= 0xDC00 && Source[index + 1] <= 0xDFFF)
      skip = 2;
    putDefault();
    skip = std::min(skip * sizeof(char16_t), inLeft);
    in += skip;
    inLeft -= skip;
  }
  while (iconv(cd, nullptr, nullptr, &Out.Ptr, &Out.Left) == static_cast<size_t>(-1) && errno == E2BIG) Out.Grow();
}

// Code pages that hold every Unicode character: nothing to check.
bool HoldsAllOfUnicode(int32_t CodePage) noexcept {
  return CodePage == CodePageUTF16LE || CodePage == CodePageUTF16BE || CodePage == CodePageUTF7 ||
         CodePage == CodePageUTF8 || CodePage == 54936;
}

// True when the character (one unit or a surrogate pair) has an exact
// equivalent in the code page: its bytes read back give the same character.
// Converters may map a character to the bytes of a look-alike (U+00A5 to the
// backslash of 932, U+2014 to the 815C dash); those are best-fit
// substitutes and count as not representable.  Answers are cached per thread.
bool HasExactEquivalent(const TCodePageEntry& Entry, std::u16string_view Char) {
  thread_local std::unordered_map<uint64_t, bool> known;
  char32_t c = Char.size() == 2 ? 0x10000 + ((char32_t(Char[0]) - 0xD800) << 10) + (Char[1] - 0xDC00) : Char[0];
  uint64_t key = (uint64_t(uint32_t(Entry.CodePage)) << 32) | c;
  auto it = known.find(key);
  if (it != known.end()) return it->second;

  bool exact = false;
  iconv_t enc = GetConverter(Entry, TDirection::FromUTF16Probe);
  iconv_t dec = GetConverter(Entry, TDirection::ToUTF16);
  if (enc != InvalidConverter && dec != InvalidConverter) {
    char16_t in[2] = {Char[0], Char.size() == 2 ? Char[1] : u'\0'};
    char bytes[32];
    char* ip = reinterpret_cast<char*>(in);
    char* op = bytes;
    size_t il = Char.size() * sizeof(char16_t), ol = sizeof bytes;
    if (iconv(enc, &ip, &il, &op, &ol) != static_cast<size_t>(-1) &&
        iconv(enc, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1)) {
      char16_t back[8];
      char* bp = bytes;
      size_t bl = sizeof bytes - ol;
      char* rp = reinterpret_cast<char*>(back);
      size_t rl = sizeof back;
      if (iconv(dec, &bp, &bl, &rp, &rl) != static_cast<size_t>(-1) &&
          iconv(dec, nullptr, nullptr, &rp, &rl) != static_cast<size_t>(-1)) {
        std::u16string_view got(back, (sizeof back - rl) / sizeof(char16_t));
        exact = got == Char;
      }
    }
  }
  if (known.size() >= 65536) known.clear();  // keeps the cache bounded
  known.emplace(key, exact);
  return exact;
}

// Source with every character that has no exact equivalent in the code page
// (and every unpaired surrogate) replaced by the default character.
std::u16string ReplaceInexact(const TCodePageEntry& Entry, std::u16string_view Source, bool& UsedDefault) {
  std::u16string out;
  out.reserve(Source.size());
  for (size_t i = 0; i < Source.size(); ++i) {
    char16_t u = Source[i];
    if (u < 0x80) {
      out += u;
      continue;
    }
    size_t len = 1;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < Source.size() && Source[i + 1] >= 0xDC00 && Source[i + 1] <= 0xDFFF)
      len = 2;
    std::u16string_view ch = Source.substr(i, len);
    bool lone = len == 1 && u >= 0xD800 && u <= 0xDFFF;
    if (!lone && HasExactEquivalent(Entry, ch)) {
      out += ch;
    } else {
      out += static_cast<char16_t>(DefaultChar);
      UsedDefault = true;
    }
    i += len - 1;
  }
  return out;
}

void AppendUTF8(std::string& Dest, char32_t C) {
  if (C < 0x80) {
    Dest += static_cast<char>(C);
  } else if (C < 0x800) {
    Dest += static_cast<char>(0xC0 | (C >> 6));
    Dest += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Dest += static_cast<char>(0xE0 | (C >> 12));
    Dest += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Dest += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Dest += static_cast<char>(0xF0 | (C >> 18));
    Dest += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Dest += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Dest += static_cast<char>(0x80 | (C & 0x3F));
  }
}

}  // namespace

int32_t GetAnsiCodePage() noexcept { return AnsiCodePage.load(std::memory_order_relaxed); }

void SetAnsiCodePage(int32_t CodePage) {
  if (CodePage == CodePageAnsi || !FindEntry(CodePage))
    throw EArgumentError("Unknown code page " + std::to_string(CodePage));
  AnsiCodePage.store(CodePage, std::memory_order_relaxed);
}

const char* GetCodePageIconvName(int32_t CodePage) noexcept {
  const TCodePageEntry* e = FindEntry(CodePage);
  return e ? e->IconvName : nullptr;
}

bool IsCodePageAvailable(int32_t CodePage) {
  const TCodePageEntry* e = FindEntry(CodePage);
  return e && GetConverter(*e, TDirection::ToUTF16) != InvalidConverter &&
         GetConverter(*e, TDirection::FromUTF16) != InvalidConverter;
}

bool IsDoubleByteCodePage(int32_t CodePage) noexcept {
  const TCodePageEntry* e = FindEntry(CodePage);
  return e && e->DoubleByte;
}

bool MultiByteToWide(int32_t CodePage, std::string_view Source, std::u16string& Dest) {
  Dest.clear();
  const TCodePageEntry* e = FindEntry(CodePage);
  if (!e) return false;
  iconv_t cd = GetConverter(*e, TDirection::ToUTF16);
  if (cd == InvalidConverter) return false;
  TOutBuffer out(Source.size() * 2 + 16);
  Decode(cd, Source, out, &ReplacementChar, sizeof ReplacementChar);
  Dest.resize(out.Used() / sizeof(char16_t));
  std::memcpy(Dest.data(), out.Bytes(), Dest.size() * sizeof(char16_t));
  return true;
}

bool MultiByteToUTF8(int32_t CodePage, std::string_view Source, std::string& Dest) {
  Dest.clear();
  const TCodePageEntry* e = FindEntry(CodePage);
  if (!e) return false;
  iconv_t cd = GetConverter(*e, TDirection::ToUTF8);
  if (cd == InvalidConverter) return false;
  static constexpr char replacement[] = "\xEF\xBF\xBD";
  TOutBuffer out(Source.size() * 3 + 16);
  Decode(cd, Source, out, replacement, 3);
  Dest.assign(out.Bytes(), out.Used());
  return true;
}

bool WideToMultiByte(int32_t CodePage, std::u16string_view Source, std::string& Dest, bool* UsedDefaultChar) {
  Dest.clear();
  if (UsedDefaultChar) *UsedDefaultChar = false;
  const TCodePageEntry* e = FindEntry(CodePage);
  if (!e) return false;
  iconv_t cd = GetConverter(*e, TDirection::FromUTF16);
  if (cd == InvalidConverter) return false;
  bool usedDefault = false;
  std::u16string checked;
  if (!HoldsAllOfUnicode(e->CodePage)) {
    checked = ReplaceInexact(*e, Source, usedDefault);
    Source = checked;
  }
  cd = GetConverter(*e, TDirection::FromUTF16);  // reset: the checks above may have used the cache
  TOutBuffer out(Source.size() * 2 + 16);
  bool failed = false;
  Encode(cd, Source, out, failed);
  usedDefault = usedDefault || failed;
  Dest.assign(out.Bytes(), out.Used());
  if (UsedDefaultChar) *UsedDefaultChar = usedDefault;
  return true;
}

bool UTF8ToMultiByte(int32_t CodePage, std::string_view Source, std::string& Dest, bool* UsedDefaultChar) {
  return WideToMultiByte(CodePage, UTF8ToUTF16(Source), Dest, UsedDefaultChar);
}

std::u16string UTF8ToUTF16(std::string_view Source) {
  std::u16string out;
  out.reserve(Source.size());
  const auto* s = reinterpret_cast<const unsigned char*>(Source.data());
  size_t n = Source.size(), i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // Length and the valid range of the second byte (well-formed UTF-8 only:
    // no overlong forms, no surrogates, nothing above U+10FFFF).
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t c;
    if (b >= 0xC2 && b <= 0xDF) { len = 2; c = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) {
      len = 3; c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4; c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += ReplacementChar;
      ++i;
      continue;
    }
    size_t k = 1;
    bool ok = true;
    for (; k < len; ++k) {
      if (i + k >= n) { ok = false; break; }
      unsigned char t = s[i + k];
      unsigned char tlo = k == 1 ? lo : 0x80, thi = k == 1 ? hi : 0xBF;
      if (t < tlo || t > thi) { ok = false; break; }
      c = (c << 6) | (t & 0x3F);
    }
    // An invalid or cut-off sequence gives one U+FFFD for its longest valid
    // beginning, and the offending byte is read again as the next lead.
    i += k;
    if (!ok) {
      out += ReplacementChar;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string UTF16ToUTF8(std::u16string_view Source) {
  std::string out;
  out.reserve(Source.size() * 3 / 2 + 1);
  for (size_t i = 0; i < Source.size(); ++i) {
    char32_t c = Source[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Source.size() && Source[i + 1] >= 0xDC00 && Source[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (Source[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = ReplacementChar;
    }
    AppendUTF8(out, c);
  }
  return out;
}

int32_t GetLocaleAnsiCodePage(uint32_t Lcid) noexcept {
  uint32_t lang = Lcid & 0x3FF;
  uint32_t sub = (Lcid >> 10) & 0x3F;
  switch (lang) {
    case 0x04:  // Chinese: PRC and Singapore simplified, the rest traditional
      return (sub == 0x02 || sub == 0x04) ? 936 : (sub == 0x01 || sub == 0x03 || sub == 0x05) ? 950 : 0;
    case 0x11: return 932;
    case 0x12: return 949;
    case 0x1E: return 874;
    case 0x2A: return 1258;
    case 0x1A:  // Croatian, Serbian and Bosnian: Cyrillic forms use 1251
      return (sub == 0x03 || sub == 0x07 || sub == 0x08) ? 1251 : 1250;
    case 0x2C:  // Azeri
    case 0x43:  // Uzbek
      return sub == 0x02 ? 1251 : 1254;
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1B: case 0x1C: case 0x24:
      return 1250;
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: case 0x3F: case 0x40: case 0x44: case 0x50:
      return 1251;
    case 0x08: return 1253;
    case 0x1F: return 1254;
    case 0x0D: return 1255;
    case 0x01: case 0x20: case 0x29: return 1256;
    case 0x25: case 0x26: case 0x27: return 1257;
    case 0x03: case 0x06: case 0x07: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0F: case 0x10:
    case 0x13: case 0x14: case 0x16: case 0x1D: case 0x21: case 0x2D: case 0x36: case 0x38: case 0x3E:
    case 0x41: case 0x56:
      return 1252;
    default: return 0;
  }
}

}  // namespace qd
