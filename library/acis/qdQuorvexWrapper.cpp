// The binding of the solid-mesh library.

#include "acis/qdQuorvexWrapper.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/qdConsts.h"

namespace qd {

namespace {

// Each thread has its own copy of this flag. IsQuorvexDisabled ORs it with the process-wide
// QuorvexDisabled, so one thread can turn the mesh library off for itself without affecting the
// others.
thread_local bool QuorvexThreadDisabled = false;

// The default module resolves an entry name through QuorvexProcAddress of the linked-in library.
// Any other module given to SetQuorvexModule follows the same contract: a name goes in and an
// address comes out.
TqdQuorvexModule LinkedModule() {
  return [](const char* Name) { return QuorvexProcAddress(Name); };
}

// The binding: the module, the tables bound from it (kept for the process,
// so a pointer read on another thread never dangles) and the table in use.
struct TBinding {
  // Lock serializes binding and module swaps. Readers never take it and only load Current.
  std::mutex Lock;
  TqdQuorvexModule Module = LinkedModule();
  // Each table bound here stays alive until the process ends, because clearing or swapping only
  // resets Current. A pointer that Call loaded earlier on another thread stays valid.
  std::vector<std::unique_ptr<TqdQuorvexEntries>> Tables;
  std::atomic<const TqdQuorvexEntries*> Current{nullptr};
};

TBinding& Binding() {
  static TBinding B;
  return B;
}

// The address is cast to the slot's function-pointer type. If a slot ends up null, Call returns -1
// for that entry instead of calling it.
template <class T>
void Bind(const TqdQuorvexModule& Module, const char* Name, T& Slot) {
  Slot = reinterpret_cast<T>(Module(Name));
}

const TqdQuorvexEntries* Bound();

// The result is -1 in three cases: no table is bound, the chosen slot is null, or anything inside
// throws. Otherwise it is the entry's own result, so no exception leaves these wrappers.
template <class M, class... A>
int32_t Call(M Member, A... Args) noexcept {
  try {
    const TqdQuorvexEntries* E = Bound();
    if (E == nullptr || E->*Member == nullptr) return -1;
    return (E->*Member)(Args...);
  } catch (...) {
    return -1;
  }
}

}  // namespace

// Binding happens at most once until SetQuorvexModule resets QuorvexLoadTried. The flag is set
// before binding, so later calls skip straight to the check. When the library is disabled, nothing
// is bound and the result depends only on a table bound earlier. True means the table in use has
// InitParser.
bool LoadQuorvexLibrary(const std::string& Dir) {
  (void)Dir;  // the library is linked in: no folder to search
  TBinding& B = Binding();
  const std::lock_guard<std::mutex> Guard(B.Lock);
  if (!QuorvexLoadTried && !QuorvexDisabled) {
    QuorvexLoadTried = true;
    if (B.Module) {
      auto E = std::make_unique<TqdQuorvexEntries>();
      const TqdQuorvexModule& M = B.Module;
      Bind(M, "qdInitContext", E->InitContext);
      Bind(M, "qdFreeContext", E->FreeContext);
      Bind(M, "qdEndMakeShape", E->EndMakeShape);
      Bind(M, "qdFailureMakeShape", E->FailureMakeShape);
      Bind(M, "qdFile3DVectFile", E->File3DVectFile);
      Bind(M, "qdBeginMakeShape", E->BeginMakeShape);
      Bind(M, "qdInvertMatrix", E->InvertMatrix);
      Bind(M, "qdEndWire", E->EndWire);
      Bind(M, "qdBeginWire", E->BeginWire);
      Bind(M, "qdAddConeSurface", E->AddConeSurface);
      Bind(M, "qdAddPlaneSurface", E->AddPlaneSurface);
      Bind(M, "qdAddTorusSurface", E->AddTorusSurface);
      Bind(M, "qdAddSphereSurface", E->AddSphereSurface);
      Bind(M, "qdAddSplineSurface", E->AddSplineSurface);
      Bind(M, "qdAddEllipse", E->AddEllipse);
      Bind(M, "qdAddArc", E->AddArc);
      Bind(M, "qdAddLine", E->AddLine);
      Bind(M, "qdAddStraight", E->AddStraight);
      Bind(M, "qdAddBSpline", E->AddBSpline);
      Bind(M, "qdInitParser", E->InitParser);
      // Every slot is filled before this release store. A thread that acquire-loads Current
      // therefore sees a complete table.
      B.Current.store(E.get(), std::memory_order_release);
      B.Tables.push_back(std::move(E));
    }
  }
  const TqdQuorvexEntries* E = B.Current.load(std::memory_order_acquire);
  return E != nullptr && E->InitParser != nullptr;
}

namespace {

// The entries in use, bound first when no binding was tried yet (a context
// is freed through the library that made it even before anything asks
// whether the library is there).
const TqdQuorvexEntries* Bound() {
  const TqdQuorvexEntries* E = Binding().Current.load(std::memory_order_acquire);
  // Only the first use binds implicitly. After FreeQuorvexLibrary, QuorvexLoadTried stays true, so
  // this returns null and every Call gives -1 until a module is set again.
  if (E == nullptr && !QuorvexLoadTried) {
    LoadQuorvexLibrary(QuorvexLibraryDir);
    E = Binding().Current.load(std::memory_order_acquire);
  }
  return E;
}

}  // namespace

// The table itself stays in Tables. Only new calls stop reaching it.
void FreeQuorvexLibrary() { Binding().Current.store(nullptr, std::memory_order_release); }

// With no table bound, this falls through to LoadQuorvexLibrary. That binds only if no attempt was
// made yet; otherwise it just reports false.
bool QuorvexAvailable() {
  if (IsQuorvexDisabled()) return false;
  const TqdQuorvexEntries* E = Binding().Current.load(std::memory_order_acquire);
  if (E == nullptr) return LoadQuorvexLibrary(QuorvexLibraryDir);
  return E->InitParser != nullptr;
}

bool IsQuorvexDisabled() { return QuorvexThreadDisabled || QuorvexDisabled; }
bool IsQuorvexDisabledInThread() { return QuorvexThreadDisabled; }
void DisableQuorvexInThread() { QuorvexThreadDisabled = true; }
void EnableQuorvexInThread() { QuorvexThreadDisabled = false; }

// The previous state is saved and restored by the destructor, so nested scopes leave the flag as
// it was before the outermost one.
TqdQuorvexThreadOff::TqdQuorvexThreadOff() : WasOff(QuorvexThreadDisabled) { QuorvexThreadDisabled = true; }
TqdQuorvexThreadOff::~TqdQuorvexThreadOff() { QuorvexThreadDisabled = WasOff; }

void CopyFPoint(const TFPoint& Source, TqdMeshPoint& Dest) noexcept { Dest = TqdMeshPoint{Source.X, Source.Y, Source.Z}; }

int32_t QuorvexInitContext(TqdQuorvexContext* Ctx) { return Call(&TqdQuorvexEntries::InitContext, Ctx); }
int32_t QuorvexFreeContext(TqdQuorvexContext* Ctx) { return Call(&TqdQuorvexEntries::FreeContext, Ctx); }
int32_t QuorvexEndMakeShape(TqdQuorvexContext* Ctx, const TqdShapeFinish* Finish) {
  return Call(&TqdQuorvexEntries::EndMakeShape, Ctx, Finish);
}
int32_t QuorvexFile3DVectFile(TqdQuorvexContext* Ctx, const TqdFile3DVectSource* Source,
                              const TqdShapeFinish* Finish) {
  return Call(&TqdQuorvexEntries::File3DVectFile, Ctx, Source, Finish);
}
int32_t QuorvexBeginMakeShape(TqdQuorvexContext* Ctx, const TqdShapeStart* Start) {
  return Call(&TqdQuorvexEntries::BeginMakeShape, Ctx, Start);
}
int32_t QuorvexEndWire(TqdQuorvexContext* Ctx, const TqdWireEnd* End) {
  return Call(&TqdQuorvexEntries::EndWire, Ctx, End);
}
int32_t QuorvexBeginWire(TqdQuorvexContext* Ctx) { return Call(&TqdQuorvexEntries::BeginWire, Ctx); }
int32_t QuorvexAddConeSurface(TqdQuorvexContext* Ctx, const TqdConeData* Data) {
  return Call(&TqdQuorvexEntries::AddConeSurface, Ctx, Data);
}
int32_t QuorvexAddPlaneSurface(TqdQuorvexContext* Ctx, const TqdPlaneData* Data) {
  return Call(&TqdQuorvexEntries::AddPlaneSurface, Ctx, Data);
}
int32_t QuorvexAddTorusSurface(TqdQuorvexContext* Ctx, const TqdTorusData* Data) {
  return Call(&TqdQuorvexEntries::AddTorusSurface, Ctx, Data);
}
int32_t QuorvexAddSphereSurface(TqdQuorvexContext* Ctx, const TqdSphereData* Data) {
  return Call(&TqdQuorvexEntries::AddSphereSurface, Ctx, Data);
}
int32_t QuorvexAddSplineSurface(TqdQuorvexContext* Ctx, const TqdSplineSurfaceData* Data) {
  return Call(&TqdQuorvexEntries::AddSplineSurface, Ctx, Data);
}
int32_t QuorvexAddEllipse(TqdQuorvexContext* Ctx, const TqdEllipseData* Data) {
  return Call(&TqdQuorvexEntries::AddEllipse, Ctx, Data);
}
int32_t QuorvexAddStraight(TqdQuorvexContext* Ctx, const TqdStraightData* Data) {
  return Call(&TqdQuorvexEntries::AddStraight, Ctx, Data);
}
int32_t QuorvexAddBSpline(TqdQuorvexContext* Ctx, const TqdBSplineData* Data) {
  return Call(&TqdQuorvexEntries::AddBSpline, Ctx, Data);
}
int32_t QuorvexInitParser(TqdQuorvexContext* Ctx, const TqdMeshParams* Params) {
  return Call(&TqdQuorvexEntries::InitParser, Ctx, Params);
}

// A context that was never initialized is not passed to the library. Resetting it to default
// afterwards makes a second release a no-op.
void ReleaseQuorvexContext(TqdQuorvexContext& Ctx) {
  if (Ctx.Initialized == 0) return;
  QuorvexFreeContext(&Ctx);
  Ctx = TqdQuorvexContext{};
}

// Replacing the module also clears the table in use and the tried flag, so the next Bound or
// QuorvexAvailable binds from the new module. Tables bound from older modules stay allocated.
void SetQuorvexModule(TqdQuorvexModule Module) {
  TBinding& B = Binding();
  const std::lock_guard<std::mutex> Guard(B.Lock);
  B.Module = std::move(Module);
  B.Current.store(nullptr, std::memory_order_release);
  QuorvexLoadTried = false;
}

// This goes back to the linked-in library by the same route, so it also rebinds lazily on the next
// use.
void RestoreQuorvexModule() { SetQuorvexModule(LinkedModule()); }

}  // namespace qd
