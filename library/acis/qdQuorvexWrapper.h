#pragma once
// The binding of the solid-mesh library (platform/Quorvex.h).
//
// The library is linked into the program; its twenty entry points are bound
// by name once, on the first QuorvexAvailable, from the module that answers
// look-ups by name (QuorvexProcAddress, or one a test installs).  Every call
// goes through a wrapper that answers -1 when the entry point is missing or
// raises.  Meshing can be switched off for the whole process
// (QuorvexDisabled) or for the calling thread (DisableQuorvexInThread); the
// solids then become wireframes.  QuorvexLibraryDir (foundation/qdConsts.h)
// is kept for the settings it belongs to but no folder is searched: the
// library is part of the program.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/qdTypes.h"
#include "platform/Quorvex.h"

namespace qd {

// The request of a mesh that TqdBrepEntity::CreateMesh turns into the
// library's parameters.  Mode 0 meshes the whole model; another Mode
// reports again the face FaceIndex of the entity's meshed faces.
struct TqdMeshSource {
  int32_t Word0;
  int32_t Word1;
  int32_t FaceIndex;
  TqdSegmentCallback SegmentCallback1;
  TqdSegmentCallback SegmentCallback2;
  void* Callback3;
  int32_t Mode;
  void* UserData1;
  void* UserData2;
  int32_t Word9;
  int32_t Word10;
  void* Extra;
  int32_t Word12;
  int32_t Word13;
};
static_assert(sizeof(TqdMeshSource) == 88);

// The bound entry points, in the order they are looked up.
struct TqdQuorvexEntries {
  decltype(&qdInitContext) InitContext;
  decltype(&qdFreeContext) FreeContext;
  decltype(&qdEndMakeShape) EndMakeShape;
  decltype(&qdFailureMakeShape) FailureMakeShape;
  decltype(&qdFile3DVectFile) File3DVectFile;
  decltype(&qdBeginMakeShape) BeginMakeShape;
  decltype(&qdInvertMatrix) InvertMatrix;
  decltype(&qdEndWire) EndWire;
  decltype(&qdBeginWire) BeginWire;
  decltype(&qdAddConeSurface) AddConeSurface;
  decltype(&qdAddPlaneSurface) AddPlaneSurface;
  decltype(&qdAddTorusSurface) AddTorusSurface;
  decltype(&qdAddSphereSurface) AddSphereSurface;
  decltype(&qdAddSplineSurface) AddSplineSurface;
  decltype(&qdAddEllipse) AddEllipse;
  decltype(&qdAddArc) AddArc;
  decltype(&qdAddLine) AddLine;
  decltype(&qdAddStraight) AddStraight;
  decltype(&qdAddBSpline) AddBSpline;
  decltype(&qdInitParser) InitParser;
};

// A library module: the entry point of a name, nullptr when it has none.
// An empty module stands for a library that is not there.
using TqdQuorvexModule = std::function<TqdQuorvexProc(const char* Name)>;

// Binds the entry points from the module, once per process (nothing when
// QuorvexLoadTried or QuorvexDisabled); Dir is not searched (see above).
// True when the parser entry is bound.
bool LoadQuorvexLibrary(const std::string& Dir);
// Unbinds the entry points; the load is not tried again.
void FreeQuorvexLibrary();
// False when meshing is off for the process or the thread; otherwise binds
// on first use and answers whether qdInitParser is bound.
bool QuorvexAvailable();
// QuorvexDisabled or the calling thread's switch.
bool IsQuorvexDisabled();
bool IsQuorvexDisabledInThread();
void DisableQuorvexInThread();
void EnableQuorvexInThread();
// Turns the calling thread's switch on for its lifetime and puts back the
// state it found.
class TqdQuorvexThreadOff {
public:
  TqdQuorvexThreadOff();
  ~TqdQuorvexThreadOff();
  TqdQuorvexThreadOff(const TqdQuorvexThreadOff&) = delete;
  TqdQuorvexThreadOff& operator=(const TqdQuorvexThreadOff&) = delete;

private:
  bool WasOff;
};

void CopyFPoint(const TFPoint& Source, TqdMeshPoint& Dest) noexcept;

// ---- wrappers: -1 when the entry point is missing or raises
int32_t QuorvexInitContext(TqdQuorvexContext* Ctx);
int32_t QuorvexFreeContext(TqdQuorvexContext* Ctx);
int32_t QuorvexEndMakeShape(TqdQuorvexContext* Ctx, const TqdShapeFinish* Finish);
int32_t QuorvexFile3DVectFile(TqdQuorvexContext* Ctx, const TqdFile3DVectSource* Source, const TqdShapeFinish* Finish);
int32_t QuorvexBeginMakeShape(TqdQuorvexContext* Ctx, const TqdShapeStart* Start);
int32_t QuorvexEndWire(TqdQuorvexContext* Ctx, const TqdWireEnd* End);
int32_t QuorvexBeginWire(TqdQuorvexContext* Ctx);
int32_t QuorvexAddConeSurface(TqdQuorvexContext* Ctx, const TqdConeData* Data);
int32_t QuorvexAddPlaneSurface(TqdQuorvexContext* Ctx, const TqdPlaneData* Data);
int32_t QuorvexAddTorusSurface(TqdQuorvexContext* Ctx, const TqdTorusData* Data);
int32_t QuorvexAddSphereSurface(TqdQuorvexContext* Ctx, const TqdSphereData* Data);
int32_t QuorvexAddSplineSurface(TqdQuorvexContext* Ctx, const TqdSplineSurfaceData* Data);
int32_t QuorvexAddEllipse(TqdQuorvexContext* Ctx, const TqdEllipseData* Data);
int32_t QuorvexAddStraight(TqdQuorvexContext* Ctx, const TqdStraightData* Data);
int32_t QuorvexAddBSpline(TqdQuorvexContext* Ctx, const TqdBSplineData* Data);
int32_t QuorvexInitParser(TqdQuorvexContext* Ctx, const TqdMeshParams* Params);

// Frees an initialised context through the library and marks it
// uninitialised (zeroed); nothing for one that is not.
void ReleaseQuorvexContext(TqdQuorvexContext& Ctx);

// For tests: the module the next binding uses, with the binding undone and
// the load to be tried again.  RestoreQuorvexModule goes back to the linked
// library.
void SetQuorvexModule(TqdQuorvexModule Module);
void RestoreQuorvexModule();

}  // namespace qd
