#pragma once
// The drawing document.
//
// TqdDXFConverter owns all tables, sections, blocks and layouts of one
// drawing, its header variables, its handle counter and its SHX font
// registry.  It is not a reader: drawings are filled by code, by the DWG
// reader and by the external-reference loader, all through the loading
// protocol (DXFConv_entity.h), and read back by the drawing image and the
// writers.
//
// Ownership and lifetime
// - The document is reference counted by its users: it is created with a
//   usage count of 1, AddRef adds a user, Release drops one and frees the
//   document when the last user goes (exactly once; its destructor is not
//   public).  TqdConverterRef holds one reference.  A Release by the last
//   user while the document is loading first stops the loading (StopLoading)
//   and then frees it: a loader that must outlive its users holds a
//   reference of its own for the load.
// - Owned: the sections TABLES, BLOCKS and SECTIONS (with OBJECTS and any
//   other section), the stand-alone tables MLINESTYLES, IMAGEDEFS and
//   TABLESTYLE, the LAYOUTS group with its layouts, the SHX font registry,
//   the draw-order tables, the extra search folders and an owned source
//   stream.  The tables LTYPE, LAYER, STYLE, DIMSTYLE, BLOCK_RECORD and
//   VPORT are children of TABLES; TABLES and BLOCKS are listed under
//   SECTIONS without SECTIONS owning them.  Lookups hand out borrowed
//   pointers.
//
// Handles
// - Unsigned 64-bit; 0 is "none yet".  The counter (HandleSeed) starts at 0,
//   so the first handle given is 1.  Registration (RegisterEntity) gives an
//   entity without handle the next one, or, while the document loads with
//   deferred handles, puts it in the registered-entity list; a handle
//   already present only raises the counter.
// - Deferred handles are given when loading ends (AssignHandles), in the
//   order the entities were registered, after the highest handle seen: the
//   same drawing always gets the same handles.
//
// Status: stIdle, stLoading, stNoReload, stClearing, stDestroying
// (DXFConv_types.h).
//
// Lookups by name compare without regard to case.  Layers, text styles and
// dimension styles are created when absent; line types, blocks and layouts
// are not; a block record cannot be created directly.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/DXFConv_tables.h"
#include "document/DXFConv_types.h"
#include "foundation/qdCollections.h"
#include "platform/StringList.h"
#include "platform/Streams.h"
#include "document/CADImage_drawstate.h"

namespace qd {

class TqdDXFBlock;
class TqdDXFDimensionStyle;
class TqdDXFLayout;
class TqdDXFViewport;
class TqdDXFStyle;
class TqdDXFVport;
class TqdSHXFontList;

// The SHX search path of a new document: every folder of SupportFolders
// (may be nullptr) followed by ";", then Option; doubled separators
// collapse, a leading ";" goes and a trailing ";" is added when the result
// is not empty and has none.  ("a" and ";b" give "a;b;".)
std::string BuildSHXSearchPath(const TStringList* SupportFolders, std::string_view Option);

class TqdDXFConverter : public TqdListObject {
  QD_CLASS(TqdDXFConverter)
  // A new document: the sections TABLES and BLOCKS, the tables MLINESTYLES
  // and IMAGEDEFS, the layouts "Model" and "Layout1", the SHX registry and
  // the default header.  No LTYPE, LAYER, STYLE, DIMSTYLE, BLOCK_RECORD or
  // VPORT table yet (CreateDefaultTables or EnsureDefaults make them).
  explicit TqdDXFConverter(const TqdConverterParams& Params = TqdConverterParams{});
  TqdDXFConverter(const TqdDXFConverter&) = delete;
  TqdDXFConverter& operator=(const TqdDXFConverter&) = delete;

  // ---- users
  void AddRef() noexcept { ++UsageCount; }
  // One user less; the last one frees the document (see the class comment).
  void Release();
  int32_t GetUsageCount() const noexcept { return UsageCount; }

  // ---- property objects
  void GetTypeName(std::string& S) const override { S = "Drawing"; }
  // The 13 tables in index order, nullptr entries included.
  std::unique_ptr<std::vector<void*>> GetChildren() override;
  int32_t GetChildKind() const override { return 1; }

  // ---- overridable operations
  // DecodeDWGVersionID of ID.
  virtual int32_t CheckVersion(const std::string& ID, TqdDWGVersion& Version);
  // Makes the SECTIONS root.  The constructor calls this class's own
  // version; a derived document that sets up more does so in its own
  // constructor.
  virtual void CreateSections();
  // Called when the last user releases a loading document, before it is
  // freed; nothing in the base.
  virtual void StopLoading();
  // Calls OnEntityCreated when assigned.
  virtual void DoNotify(TqdDXFEntity* Entity);

  // ---- tables
  // The table of Index (masked with 0x7F): 2 is the current layout's block;
  // nullptr when absent.
  TqdDXFGroup* GetTable(uint8_t Index);
  // Stores Table for the indexes 0 and 1 (a section) and 3 to 8, 10 and 12
  // (a table); nullptr is accepted; another class raises EInvalidCast and
  // leaves the slot unchanged; 2, 9 and 11 are ignored.  The slot's former
  // table is not freed: replacing one of the document's own tables (0, 1,
  // 10, 12) hands the old one to the caller.
  void SetTable(uint8_t Index, TqdDXFEntity* Table);
  // The item Name of table Index; the table and the item are made (and
  // loaded) when absent and the table's item class exists.
  TqdDXFEntity* FindOrAddTableItem(const std::string& Name, uint8_t Index);
  // The child Name of Parent; else a new ItemClass object, notified
  // (DoNotify), given this document and Name, and added to Parent.  A new
  // object Parent refuses is freed and the result is nullptr.
  TqdDXFEntity* FindOrAddChild(TqdDXFEntity* Parent, const TClassInfo& ItemClass, const std::string& Name);
  // The table Name under TABLES (found or made), loaded.
  TqdDXFTable* AddTable(const std::string& Name);
  // AddTable of TableNames[Index]; index 7 makes the BLOCK_RECORD view.
  TqdDXFTable* AddTableByIndex(uint8_t Index);
  // The tables 3 to 8, then AttachSections.
  void CreateDefaultTables();
  // Lists TABLES and BLOCKS under SECTIONS (once).
  void AttachSections();
  TqdDXFSection* GetSections() const noexcept { return Sections; }
  // The OBJECTS section, found or made under SECTIONS, cached.
  TqdDXFSection* GetObjectsSection();

  // ---- lookups by name (any letter case)
  // Created when absent.
  TqdDXFLayer* LayerByName(const std::string& Name);
  // Upper-cased first; "" means "STANDARD"; created when absent.
  TqdDXFStyle* StyleByName(const std::string& Name);
  // Created when absent.
  TqdDXFDimensionStyle* DimStyleByName(const std::string& Name);
  // A missing record would be made directly, which raises.
  TqdDXFBlockRecord* BlockRecordByName(const std::string& Name);
  // nullptr when absent (also without LTYPE).
  TqdDXFLineType* LineTypeByName(const std::string& Name) const;
  // nullptr when absent.
  TqdDXFBlock* BlockByName(const std::string& Name) const;
  // By description, from the last layout back; nullptr when absent.
  TqdDXFLayout* LayoutByName(const std::string& Name) const;

  // ---- lookups by index (nullptr outside the table)
  TqdDXFBlock* GetBlock(int32_t Index) const;
  TqdDXFLayer* GetLayer(int32_t Index) const;
  TqdDXFLineType* GetLineType(int32_t Index) const;
  TqdDXFStyle* GetStyle(int32_t Index) const;
  TqdDXFEntity* GetImageDef(int32_t Index) const;
  TqdDXFEntity* GetCurrentEntity(int32_t Index);
  TqdDXFLayout* GetLayout(int32_t Index) const;
  int32_t GetLayoutCount() const;
  // 0 when the table is absent.
  int32_t GetTableCount(uint8_t Index);
  // The block of the current layout (made on demand).
  TqdDXFBlock* GetCurrentBlock();
  TqdDXFLayout* GetModelLayout() const { return GetLayout(0); }
  // The model layout's matrix (identity without model layout).
  TFMatrix GetModelMatrix() const;
  // The upper-cased name of the BLOCK_RECORD entry with that handle; empty
  // when none.
  std::string GetBlockRecordName(uint64_t AHandle);
  uint8_t GetCurrentLayoutIndex() const noexcept { return CurrentLayoutIndex; }
  void SetCurrentLayoutIndex(uint8_t Value) noexcept { CurrentLayoutIndex = Value; }

  // ---- layouts
  // Layout joins this document and LAYOUTS.
  void AppendLayout(TqdDXFLayout* Layout);
  // Places a layout read from a file by its block's name: "*MODEL_SPACE"
  // replaces layout 0, "*PAPER_SPACE" layout 1, a layout whose name exists
  // from index 2 on replaces that one, any other is appended.  The document
  // takes ownership of Layout.
  void AddLayout(TqdDXFLayout* Layout);
  // Index at or beyond the count: appends.  Otherwise Layout replaces the
  // layout at Index: it takes over the old layout's block (contents kept,
  // under the handles of Layout's own former block and record), Layout's
  // former block is removed from BLOCKS and freed (unless another layout
  // shows it), and so is the old layout.
  void SetLayout(int32_t Index, TqdDXFLayout* Layout);
  void LoadLayouts();
  void FreeModelLayout();
  void FreePaperLayout();
  // Frees every empty layout from index 2 on; then, when AlsoFirstPaper,
  // layout 1.  The model layout stays.
  void DeleteEmptyLayouts(bool AlsoFirstPaper);

  // ---- loading and handles
  // True: loading starts (with deferred handles, every handle of the tables
  // is cleared first); False: loading ends and EnsureDefaults runs.  Total
  // is not used.
  void SetLoading(bool Value, int32_t Total = 0);
  // LoadEntity(Entity, this) and one more loaded entity.
  void Loads(TqdDXFEntity* Entity);
  // RegisterChildren, then Loaded of every child.
  void LoadsChildren(TqdDXFEntity* Entity);
  void RegisterEntity(TqdDXFEntity* Entity);
  // RegisterEntity for every child of Entity, in order.
  void RegisterChildren(TqdDXFEntity* Entity);
  // 0: the next handle is stored in the counter and in Handle, True.  Else
  // the counter is raised to Handle when it is greater, False.
  bool CheckHandle(uint64_t& AHandle) noexcept;
  // Gives every listed entity still without handle the next one, in
  // registration order, then drops the list.
  void AssignHandles();
  // Every handle of the tables' objects (not the current block) becomes 0.
  void ClearHandles();
  // The end of loading: the default line types, styles and tables exist,
  // layers have line types, empty paper layouts go, deferred handles are
  // given.
  void EnsureDefaults();
  // Starts the registered-entity list (deferred handles) when there is none.
  void CreateEntityList();
  bool HasEntityList() const noexcept { return static_cast<bool>(EntityList); }
  uint64_t GetHandleSeed() const noexcept { return HandleSeed; }
  void SetHandleSeed(uint64_t Value) noexcept { HandleSeed = Value; }
  // Adds Entity to the registered-entity list (once) when the list exists.
  void RegisterEntityInList(TqdDXFEntity* Entity);
  void UnregisterEntity(TqdDXFEntity* Entity);
  uint8_t GetStatus() const noexcept { return Status; }
  void SetStatus(uint8_t Value) noexcept { Status = Value; }
  int32_t GetLoadedCount() const noexcept { return LoadedCount; }

  // ---- header and settings
  TqdHeadVarStruct* GetHeadVars() noexcept { return &HeadVars; }
  const TqdHeadVarStruct* GetHeadVars() const noexcept { return &HeadVars; }
  void InitHeadVars() { HeadVars = DefaultHeadVars; }
  int32_t GetCodePage() const noexcept { return HeadVars.DWGCODEPAGE; }
  void SetCodePage(int32_t Value) noexcept { HeadVars.DWGCODEPAGE = Value; }
  double GetLTScale() const noexcept { return HeadVars.LTSCALE; }
  void SetLTScale(double Value) noexcept { HeadVars.LTSCALE = Value; }
  int32_t GetPointDisplayMode() const noexcept { return HeadVars.PDMODE; }
  void SetPointDisplayMode(int32_t Value) noexcept { HeadVars.PDMODE = Value; }
  // EXTMIN then EXTMAX as a drawing file stored them (six doubles); zero
  // until a reader sets them.
  const std::array<double, 6>& GetStoredExtents() const noexcept { return StoredExtents; }
  void SetStoredExtents(const TFPoint& Min, const TFPoint& Max) noexcept {
    StoredExtents = {Min.X, Min.Y, Min.Z, Max.X, Max.Y, Max.Z};
  }
  // TILEMODE 0 and two or more layouts; computed once.
  bool GetPaperSpaceActive();
  // Texts use the ANSI text calls: never on this platform.
  bool UseAnsiText() const noexcept { return false; }
  // The frame flag of OBJECTS' "RASTERVARIABLES"; True without one.
  bool GetRasterFrameVisible();
  int32_t GetCircleParts() const noexcept { return CircleParts; }
  int32_t GetSplineParts() const noexcept { return SplineParts; }
  // A value of 1 or less takes the default count; a changed count is
  // stored and followed by ReloadCurves(True) / ReloadCurves(False).
  void SetCircleParts(int32_t Value);
  void SetSplineParts(int32_t Value);
  TqdSHXFontList* GetSHXFonts() const noexcept { return SHXFonts.get(); }
  // FontName := "Arial Unicode MS" (Unicode) or "Arial", then the
  // document's substitution procedure may change it.
  void SubstituteFont(const std::string& Text, bool Unicode, std::string& FontName, void* Data);
  TqdFontSubstitutionProc GetFontSubstitution() const noexcept { return FontSubstitution; }
  void SetFontSubstitution(TqdFontSubstitutionProc Value) noexcept { FontSubstitution = Value; }
  const std::string& GetFileName() const noexcept { return FileName; }
  void SetFileName(const std::string& Value) { FileName = Value; }
  // The absolute path of the file the drawing was read from; empty for a
  // drawing built in code or read from a stream.  Files the drawing names
  // (external references, pictures) are looked for beside it, and the
  // documents open in an external-reference chain are told apart by it.
  const std::string& GetFilePath() const noexcept { return FilePath; }
  void SetFilePath(const std::string& Value) { FilePath = Value; }
  bool GetYAxisUp() const noexcept { return YAxisUp; }
  void SetYAxisUp(bool Value) noexcept { YAxisUp = Value; }
  bool GetRawDoubleByteText() const noexcept { return RawDoubleByteText; }
  void SetRawDoubleByteText(bool Value) noexcept { RawDoubleByteText = Value; }
  bool GetHideWipeoutFrames() const noexcept { return HideWipeoutFrames; }
  void SetHideWipeoutFrames(bool Value) noexcept { HideWipeoutFrames = Value; }
  bool GetExpandInsertsDirectly() const noexcept { return ExpandInsertsDirectly; }
  void SetExpandInsertsDirectly(bool Value) noexcept { ExpandInsertsDirectly = Value; }
  // Running numbers of the generated dimension and table blocks.
  int32_t GetDimBlockCounter() const noexcept { return DimBlockCounter; }
  void SetDimBlockCounter(int32_t Value) noexcept { DimBlockCounter = Value; }
  int32_t GetTableBlockCounter() const noexcept { return TableBlockCounter; }
  void SetTableBlockCounter(int32_t Value) noexcept { TableBlockCounter = Value; }
  // Running number of the blocks that solids' meshes are built into.
  int32_t GetBrepBlockCounter() const noexcept { return BrepBlockCounter; }
  void SetBrepBlockCounter(int32_t Value) noexcept { BrepBlockCounter = Value; }
  TqdEntityNotifyEvent OnEntityCreated;

  // ---- drawing state, views and matrices
  TqdDrawState* GetDrawState() const noexcept { return DrawState; }
  void SetDrawState(TqdDrawState* Value) noexcept { DrawState = Value; }
  // "*ACTIVE" of VPORT, found or made on first use.
  TqdDXFVport* GetActiveVport();
  TFPoint GetViewDirection();
  double GetActiveViewTwist();
  // The active view direction has a non-zero X or Y.
  bool IsNonPlanView();
  // The view matrix of Entity (a vport entry), identity for nullptr; with
  // YAxisUp False mirrored in Y.
  void SetActiveView(TqdDXFVport* Entity);
  const TFMatrix& GetViewMatrix() const noexcept { return ViewMatrix; }
  const TFMatrix& GetDrawMatrix() const noexcept { return InsertMatrix; }
  void SetDrawMatrix(const TFMatrix& M) noexcept { InsertMatrix = M; }
  // This document's InsertMatrix composed with those of its parents (this
  // one's first); returns the root document.
  TqdDXFConverter* GetXrefChainMatrix(TFMatrix& M);
  const TFRect& GetClipBox() const noexcept { return ClipBox; }
  void SetClipBox(const TFRect& Box) noexcept { ClipBox = Box; }
  bool GetClipActive() const noexcept { return ClipActive; }
  void SetClipActive(bool Value) noexcept { ClipActive = Value; }

  // ---- external references
  // Child becomes a nested document of Parent, loaded for Xref.
  static void LinkXrefDocument(TqdDXFConverter* Parent, TqdDXFConverter* Child, TqdDXFEntity* Xref);
  bool GetIsXrefDocument() const noexcept { return IsXrefDocument; }
  TqdDXFConverter* GetParentDocument() const noexcept { return ParentDocument; }
  TqdDXFEntity* GetXrefOwner() const noexcept { return XrefOwner; }
  const std::shared_ptr<IqdCollectionPointer>& GetReferences() const noexcept { return References; }
  // The external-reference entities loaded for this document's blocks (not
  // owned).
  std::vector<TqdDXFEntity*>& GetXrefs() noexcept { return Xrefs; }
  // Further folders for external-reference files; made on first use.
  TStringList* GetXrefSearchPaths();

  // ---- source stream
  TStream* GetSource() const noexcept { return Source; }
  void SetSource(TStream* Stream);
  bool GetOwnsSource() const noexcept { return OwnsSource; }
  void SetOwnsSource(bool Value);
  void FreeSource();
  // The rest of Stream copied into a new owned memory stream, followed by
  // CR, LF and two zero bytes.
  void CopySourceFromStream(TStream& Stream);

  // ---- passes after reading a file
  // Every block's record is the one in BLOCK_RECORD (a record read
  // separately gives its handle and properties to the block's own);
  // *MODEL_SPACE / *PAPER_SPACE records without block go.
  void SyncBlockRecords();
  // Orders the current block's children by the elevation of their boxes
  // when they differ by more than 1e-6.
  void SortEntitiesByElevation();
  // Every draw-order table is applied to the block its owner record names
  // ("*MODEL_SPACE" the model layout's block, "*PAPER_SPACE" the first
  // paper layout's).  Without tables the blocks keep the file's order,
  // which is what draws on top (and what a save writes).
  void ApplySortTables();
  // Table's draw order applied to Block; False when either is missing or
  // Table is no draw-order table.
  bool ApplySortTable(TqdDXFEntity* Table, TqdDXFEntity* Block);
  // Inserts (dimensions included) still without block resolve their
  // pending block names: those of List when given, else every child of
  // every block.  True when any of them has a block afterwards.
  bool UpdateInsertsAndDimensions(const std::vector<TqdDXFEntity*>* List = nullptr);
  // Nothing while Status is "no reload".  Every child of every block that
  // depends on the part count (CircleParts: polyline-based entities, else
  // splines) is loaded again; the nested documents of external references
  // take this document's part counts.
  void ReloadCurves(bool CircleParts);
  // A paper-space viewport that shows the whole model: centred at Center,
  // Width by Height on the sheet, the view height fitted to the model (and
  // to the aspect with FitAspect).  Loaded when DoLoads; placed in no block:
  // the caller owns it.
  TqdDXFViewport* CreateDefaultViewport(const TFPoint& Center, bool DoLoads, double Width, double Height,
                                        bool FitAspect);
  // Proc on every child of every block, in order; True when any call did.
  bool ForEachBlockEntity(const std::function<bool(TqdDXFEntity*, TqdDXFConverter*)>& Proc);
  // Used when a reader gives up: the layouts' blocks are emptied, every
  // other block goes.
  void ClearBlocks();
  // Empties the drawing: the layouts' entities, blocks, tables and sections
  // other than TABLES and BLOCKS go; the model layout and "Layout1" stay.
  // Exceptions inside are swallowed; the loading status is kept.
  void ClearDrawing();
  // The draw-order tables read from a file (owned).
  std::vector<TqdDXFEntity*>& GetSortTables() noexcept { return SortTables; }

protected:
  // Use Release.
  ~TqdDXFConverter() override;
  // Called first and last when the last user frees the document.
  virtual void DoBeforeDestroy();
  virtual void DoAfterDestroy();

private:
  friend class TqdConverterRef;
  void Destroy();
  void Teardown();
  void FreeEntityList() noexcept;
  TqdDXFTable* TableAt(uint8_t Index) const;

  TqdDXFVport* ActiveVport = nullptr;
  int32_t DimBlockCounter = 0;
  int32_t TableBlockCounter = 0;
  int32_t BrepBlockCounter = 0;
  bool ExpandInsertsDirectly = false;
  int32_t LoadedCount = 0;
  TqdDXFEntity* XrefOwner = nullptr;
  int8_t PaperSpaceActive = -1;
  std::string FileName;
  std::string FilePath;
  TqdFontSubstitutionProc FontSubstitution = nullptr;
  TqdHeadVarStruct HeadVars;
  std::array<double, 6> StoredExtents{};
  bool HideWipeoutFrames = false;
  std::shared_ptr<IqdCollectionPointer> References;
  bool YAxisUp = true;
  bool IsXrefDocument = false;
  // The tables by index; 2 (the current block) is not stored.  TABLES,
  // BLOCKS, MLINESTYLES, IMAGEDEFS, LAYOUTS and TABLESTYLE are owned here,
  // 3 to 8 by TABLES.
  std::array<TqdDXFGroup*, TableCount> Tables{};
  TqdDXFSection* Sections = nullptr;
  TqdDXFConverter* ParentDocument = nullptr;
  TqdDXFSection* ObjectsSection = nullptr;
  uint8_t CurrentLayoutIndex = 0;
  TqdDrawState* DrawState = nullptr;
  int32_t UsageCount = 1;
  std::unique_ptr<TqdSHXFontList> SHXFonts;
  std::vector<TqdDXFEntity*> SortTables;
  TStream* Source = nullptr;
  uint8_t Status = stIdle;
  TFMatrix InsertMatrix = IdentityMatrix;
  TFRect ClipBox = EmptyBox;
  bool ClipActive = false;
  TFMatrix ViewMatrix = IdentityMatrix;
  bool RawDoubleByteText = false;
  std::vector<TqdDXFEntity*> Xrefs;
  std::unique_ptr<TStringList> XrefSearchPaths;
  uint64_t HandleSeed = 0;
  bool OwnsSource = false;
  // The registered-entity list of deferred handles, in registration order;
  // a freed entity leaves an empty slot.  Each listed entity records its
  // slot, so joining and leaving take constant time.
  std::unique_ptr<std::vector<TqdDXFEntity*>> EntityList;
  int32_t SplineParts = 24;
  int32_t CircleParts = 48;
  bool TornDown = false;
};

// One user's reference to a document: Release when it goes.
class TqdConverterRef {
public:
  TqdConverterRef() noexcept = default;
  // Takes over a reference the caller holds (for example the one a new
  // document starts with).
  static TqdConverterRef Adopt(TqdDXFConverter* Doc) noexcept { return TqdConverterRef(Doc); }
  // A new document, held by this reference.
  static TqdConverterRef Create(const TqdConverterParams& Params = TqdConverterParams{}) {
    return Adopt(new TqdDXFConverter(Params));
  }
  TqdConverterRef(const TqdConverterRef& Other) noexcept : Doc(Other.Doc) {
    if (Doc != nullptr) Doc->AddRef();
  }
  TqdConverterRef(TqdConverterRef&& Other) noexcept : Doc(Other.Doc) { Other.Doc = nullptr; }
  TqdConverterRef& operator=(TqdConverterRef Other) noexcept {
    std::swap(Doc, Other.Doc);
    return *this;
  }
  ~TqdConverterRef() { Reset(); }
  void Reset() {
    TqdDXFConverter* D = Doc;
    Doc = nullptr;
    if (D != nullptr) D->Release();
  }
  TqdDXFConverter* Get() const noexcept { return Doc; }
  TqdDXFConverter* operator->() const noexcept { return Doc; }
  TqdDXFConverter& operator*() const noexcept { return *Doc; }
  explicit operator bool() const noexcept { return Doc != nullptr; }

private:
  explicit TqdConverterRef(TqdDXFConverter* D) noexcept : Doc(D) {}
  TqdDXFConverter* Doc = nullptr;
};

// ---------------------------------------------------------------- guards of shared state

// Walks that change the state shared through a document put it back when
// they end, also when an exception passes, by holding one of these.

// Keeps the drawing state the document points at (nothing without one).
class TqdDrawStateGuard {
public:
  explicit TqdDrawStateGuard(TqdDXFConverter* Doc) noexcept
      : State(Doc != nullptr ? Doc->GetDrawState() : nullptr), Saved(State != nullptr ? *State : TqdDrawState{}) {}
  ~TqdDrawStateGuard() {
    if (State != nullptr) *State = Saved;
  }
  TqdDrawStateGuard(const TqdDrawStateGuard&) = delete;
  TqdDrawStateGuard& operator=(const TqdDrawStateGuard&) = delete;
  // The guarded record, nullptr when the document had none.
  TqdDrawState* GetState() const noexcept { return State; }
  const TqdDrawState& GetSaved() const noexcept { return Saved; }

private:
  TqdDrawState* State;
  TqdDrawState Saved;
};

// Keeps a document's InsertMatrix.
class TqdInsertMatrixGuard {
public:
  explicit TqdInsertMatrixGuard(TqdDXFConverter* Doc) noexcept
      : Doc(Doc), Saved(Doc != nullptr ? Doc->GetDrawMatrix() : IdentityMatrix) {}
  ~TqdInsertMatrixGuard() {
    if (Doc != nullptr) Doc->SetDrawMatrix(Saved);
  }
  TqdInsertMatrixGuard(const TqdInsertMatrixGuard&) = delete;
  TqdInsertMatrixGuard& operator=(const TqdInsertMatrixGuard&) = delete;

private:
  TqdDXFConverter* Doc;
  TFMatrix Saved;
};

// Keeps a document's ClipBox and ClipActive.
class TqdClipGuard {
public:
  explicit TqdClipGuard(TqdDXFConverter* Doc) noexcept
      : Doc(Doc), Box(Doc != nullptr ? Doc->GetClipBox() : EmptyBox), Active(Doc != nullptr && Doc->GetClipActive()) {}
  ~TqdClipGuard() {
    if (Doc != nullptr) {
      Doc->SetClipBox(Box);
      Doc->SetClipActive(Active);
    }
  }
  TqdClipGuard(const TqdClipGuard&) = delete;
  TqdClipGuard& operator=(const TqdClipGuard&) = delete;

private:
  TqdDXFConverter* Doc;
  TFRect Box;
  bool Active;
};

// Sets a document's ExpandInsertsDirectly for the guard's lifetime.
class TqdExpandInsertsGuard {
public:
  TqdExpandInsertsGuard(TqdDXFConverter* Doc, bool Value) noexcept
      : Doc(Doc), Saved(Doc != nullptr && Doc->GetExpandInsertsDirectly()) {
    if (Doc != nullptr) Doc->SetExpandInsertsDirectly(Value);
  }
  ~TqdExpandInsertsGuard() {
    if (Doc != nullptr) Doc->SetExpandInsertsDirectly(Saved);
  }
  TqdExpandInsertsGuard(const TqdExpandInsertsGuard&) = delete;
  TqdExpandInsertsGuard& operator=(const TqdExpandInsertsGuard&) = delete;

private:
  TqdDXFConverter* Doc;
  bool Saved;
};

}  // namespace qd
