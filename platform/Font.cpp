/*
 * Shares one immutable font description, plus the font object made from it, among all TFont
 * objects whose descriptions are equal. A process-wide map, guarded by a mutex, holds weak
 * pointers keyed by the full description. AllocResource returns the live entry or makes a new
 * resource whose deleter, FreeResource, drops the map entry when the last font lets go. Each
 * setter copies the current data, changes one field and goes through SetData, which switches
 * resources and fires OnChange. GetHandle creates the font object lazily and stores it in the
 * shared resource.
 */
#include "platform/Font.h"

#include <map>
#include <tuple>

namespace qd {

QD_CLASS_INFO_CREATABLE(TFont, TObject)

// The data of equal fonts and the font object made for it.  The data never
// change; the handle is set once made (or cleared) under the resource's own
// small lock, so readers on other threads see a whole value.
class TFontResource {
public:
  explicit TFontResource(TFontData Value) : Data(std::move(Value)) {}
  const TFontData Data;

  TFontHandle GetHandle() const {
    std::lock_guard<std::mutex> G(HandleMutex);
    return Handle;
  }
  void SetHandle(TFontHandle Value) {
    std::lock_guard<std::mutex> G(HandleMutex);
    Handle = std::move(Value);
  }

private:
  mutable std::mutex HandleMutex;
  TFontHandle Handle;
};

namespace {

struct TFontDataLess {
  bool operator()(const TFontData& A, const TFontData& B) const {
    // Every field of TFontData is compared, so two descriptions share a map key only when
    // operator== holds for them.
    return std::tie(A.Height, A.Pitch, A.Style, A.Charset, A.Name, A.Extra) <
           std::tie(B.Height, B.Pitch, B.Style, B.Charset, B.Name, B.Extra);
  }
};

// The resources in use, by data.  A resource leaves the map when its last
// font lets it go.  No resource is released while Mutex is held.
struct TFontResourceManager {
  std::mutex Mutex;
  std::map<TFontData, std::weak_ptr<TFontResource>, TFontDataLess> Map;
};

TFontResourceManager& ResourceManager() {
  static TFontResourceManager M;
  return M;
}

void FreeResource(TFontResource* R) {
  {
    TFontResourceManager& M = ResourceManager();
    std::lock_guard<std::mutex> G(M.Mutex);
    auto It = M.Map.find(R->Data);
    // A resource for the same data made after this one expired stays.
    if (It != M.Map.end() && It->second.expired()) M.Map.erase(It);
  }
  // Deletion happens after the lock scope closes, so the resource and its handle are destroyed
  // without the manager mutex held.
  delete R;
}

std::shared_ptr<TFontResource> AllocResource(const TFontData& Data) {
  TFontResourceManager& M = ResourceManager();
  std::lock_guard<std::mutex> G(M.Mutex);
  auto It = M.Map.find(Data);
  if (It != M.Map.end()) {
    // lock() fails when the last font has released the entry but FreeResource has not yet removed
    // it; a fresh resource then replaces the expired entry.
    if (std::shared_ptr<TFontResource> R = It->second.lock()) return R;
  }
  std::shared_ptr<TFontResource> R(new TFontResource(Data), FreeResource);
  M.Map[Data] = R;
  return R;
}

}  // namespace

TFontData DefaultFontData() {
  TFontData D;
  D.Height = -11;
  D.Name = "MS Sans Serif";
  return D;
}

size_t GetFontResourceCount() {
  TFontResourceManager& M = ResourceManager();
  std::lock_guard<std::mutex> G(M.Mutex);
  size_t N = 0;
  for (const auto& E : M.Map)
    if (!E.second.expired()) ++N;
  return N;
}

TFont::TFont() : Resource(AllocResource(DefaultFontData())), PixelsPerInch(ScreenPixelsPerInch) {
  // The fallback keeps later MulDiv calls in GetSize and SetSize from dividing by zero or by a
  // negative value.
  if (PixelsPerInch < 1) PixelsPerInch = 96;
}

TFont::~TFont() = default;

void TFont::Assign(const TObject* Source) {
  if (Source == nullptr || !Source->Is<TFont>())
    throw EConvertError(std::string("Cannot assign a ") + (Source ? Source->ClassName() : "nil") + " to a " +
                        ClassName());
  // The self-check comes after the type test, so assigning a font to itself changes nothing and
  // fires no event.
  if (Source == this) return;
  const auto& F = static_cast<const TFont&>(*Source);
  // The pointer is shared directly, without a map lookup, because equal data already share this
  // resource.
  if (F.Resource != Resource) Resource = F.Resource;
  Color = F.Color;
  PixelsPerInch = F.PixelsPerInch;
  Changed();
}

const TFontData& TFont::GetData() const noexcept { return Resource->Data; }

TFontHandle TFont::GetResourceHandle() const { return Resource->GetHandle(); }

void TFont::SetResourceHandle(TFontHandle Value) { Resource->SetHandle(std::move(Value)); }

TLogFont TFont::GetLogFont() const {
  const TFontData& D = GetData();
  TLogFont L;
  L.lfHeight = D.Height;
  L.lfWeight = (D.Style & FontStyles(fsBold)) ? FW_BOLD : FW_NORMAL;
  L.lfItalic = (D.Style & FontStyles(fsItalic)) != 0;
  L.lfUnderline = (D.Style & FontStyles(fsUnderline)) != 0;
  L.lfStrikeOut = (D.Style & FontStyles(fsStrikeOut)) != 0;
  L.lfCharSet = D.Charset;
  L.lfPitchAndFamily = D.Pitch == fpVariable ? VARIABLE_PITCH : D.Pitch == fpFixed ? FIXED_PITCH : DEFAULT_PITCH;
  L.lfFaceName = D.Name;
  return L;
}

TFontHandle TFont::GetHandle() {
  // The unlocked first read serves the common case. The second read under the owner lock keeps two
  // threads that share that lock from both creating the object.
  if (TFontHandle H = GetResourceHandle()) return H;
  TFontLockGuard G(*this);
  TFontHandle H = GetResourceHandle();  // another thread may have made it meanwhile
  if (!H) {
    // A null result is stored as well, so the next call tries again.
    H = CreateFontIndirect(GetLogFont());
    SetResourceHandle(H);
  }
  return H;
}

void TFont::SetData(const TFontData& Value) {
  // Equal data leaves the resource in place and fires no event; the old resource is released once
  // no font holds it.
  if (Value == GetData()) return;
  Resource = AllocResource(Value);
  Changed();
}

void TFont::SetHeight(int32_t Value) {
  TFontData D = GetData();
  D.Height = Value;
  SetData(D);
}

// Height -11 at 96 pixels per inch gives -MulDiv(-11, 72, 96), that is 8 points.
int32_t TFont::GetSize() const noexcept { return -MulDiv(GetHeight(), 72, PixelsPerInch); }

// For example, 12 points at 96 pixels per inch sets Height to -16, a character height.
void TFont::SetSize(int32_t Value) { SetHeight(-MulDiv(Value, PixelsPerInch, 72)); }

void TFont::SetPitch(TFontPitch Value) {
  TFontData D = GetData();
  D.Pitch = Value;
  SetData(D);
}

void TFont::SetStyle(TFontStyles Value) {
  TFontData D = GetData();
  // Only the four class styles are kept, so any extra style bits of derived classes are cleared.
  D.Style = Value & FontStyleMask;
  SetData(D);
}

void TFont::SetCharset(uint8_t Value) {
  TFontData D = GetData();
  D.Charset = Value;
  SetData(D);
}

void TFont::SetName(const std::string& Value) {
  if (Value.empty()) return;
  TFontData D = GetData();
  D.Name = Value;
  SetData(D);
}

void TFont::SetColor(TColor Value) {
  if (Value == Color) return;
  Color = Value;
  Changed();
}

void TFont::SetPixelsPerInch(int32_t Value) {
  // The value is validated before it is compared, so an invalid value raises even when nothing
  // would change.
  if (Value < 1) throw EArgumentError("Pixels per inch must be at least 1, not " + std::to_string(Value));
  if (Value == PixelsPerInch) return;
  PixelsPerInch = Value;
  Changed();
}

void TFont::Lock() {
  // The owner lock is recursive, so a thread holding it can call GetHandle, whose guard takes the
  // same lock again.
  if (OwnerLock != nullptr) OwnerLock->lock();
}

void TFont::Unlock() {
  if (OwnerLock != nullptr) OwnerLock->unlock();
}

void TFont::Changed() {
  // The event receives the font itself as its argument.
  if (OnChange) OnChange(this);
}

}  // namespace qd
