#pragma once
// The root of every drawing object and its two object layers.
//
// TqdDXFEntity declares the whole entity interface as virtual operations
// with neutral defaults, so that the document, the drawing walk and the
// writers treat every object alike.  TqdDXFObjectEntity adds what every
// document object carries (owner document, internal group, handle, layer,
// visibility flags); TqdDXFObjectEntityColor adds the colour.
//
// Protocols:
// - Loading: create the object from its class, set its fields, hand it to
//   its container (AddEntity), then let the document load it
//   (TqdDXFConverter::Loads): registration gives the handle (or defers it),
//   Loaded resolves names into objects and builds the derived geometry.
//   Every Loaded override calls the inherited one first and is repeatable:
//   a change of fields is followed by Loaded again.
// - Iteration: Iterate(Converter, EntityProc, FinishProc).  EntityProc is
//   called for every entity reached; for an entity with content it is called
//   before the content and 0 means the content is skipped.  FinishProc, when
//   not empty, is called with a complex entity after its content.  The base
//   calls EntityProc when IsInClipBox holds and returns its answer (0
//   otherwise); containers walk their children with IterateItems.
// - Ownership: a container (table, group, block, insert) owns its children
//   and frees them when it is cleared with FreeItems or destroyed.  Lookups
//   hand out borrowed pointers.  Destroying an entity takes it out of its
//   document's registered-entity list, not out of its container: whoever
//   frees a child removes it from its container first.
// - Extended data: GetExtData(Data) answers whether the entity wrote
//   anything; contributing classes write BeginExtData, their pairs, then
//   EndExtData.
//
// Differences from a literal reading of the virtual constructor: C++ does
// not dispatch virtual calls from constructors and destructors, so
// - classes with a line-weight field initialise it to -1.0 (by layer)
//   themselves, where the base constructor's SetLineWeight(-1.0) would have
//   reached them;
// - the destructor frees an internal group with the ownership recorded when
//   the group was built (BuildInternalGroup), and leaves the document's
//   registered-entity list through the list's own record of membership.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "document/DXFConv_types.h"
#include "foundation/ExtData.h"
#include "foundation/Properties.h"
#include "foundation/qdConsts.h"
#include "foundation/qdTypes.h"

namespace qd {

class TqdDXFConverter;
class TqdDXFGroup;
class TqdDXFLayer;
class TqdDXFLineType;
class TqdLines;

class TqdDXFEntity : public TqdListObject {
  QD_CLASS(TqdDXFEntity)
  TqdDXFEntity();
  ~TqdDXFEntity() override;

  // ---- property objects
  // The inherited list plus a TqdLineWeight.
  TqdListAutoDeleted* GetProperties() override;
  // A TqdLineWeight sets the line weight.
  bool SetProperty(TqdObject* P) override;

  // ---- the 82 operations of the entity protocol
  // Extended data: the base writes nothing.
  virtual bool BeginExtData(TqdCADExtendedData* Data);
  // True for objects that take part in handle registration.
  virtual bool IsRegistrable() const { return false; }
  virtual void EndExtData(TqdCADExtendedData* Data);
  // The entity's extents; the empty box in the base.
  virtual TFRect GetBox() const { return EmptyBox; }
  // Index 256 (BYLAYER) in the base.
  virtual TqdColorCAD GetColorCAD() const { return DefaultColorCAD; }
  virtual bool IsContainer() const { return false; }
  virtual TqdDXFConverter* GetConverter() const { return nullptr; }
  // The children (attributes, vertices, table items, block entities ...).
  virtual int32_t GetCount() const { return 0; }
  // Child Index, nullptr outside the children.
  virtual TqdDXFEntity* GetEntity(int32_t Index) const;
  virtual TqdEntType GetEntType() const { return ceNone; }
  virtual int32_t GetNoIndex() const { return -1; }
  // Sub-kind 0 and GetEntType.
  virtual TqdEntTypeRec GetEntTypeRec() const { return TqdEntTypeRec{0, GetEntType()}; }
  virtual TFPoint GetExtrusion() const { return DefaultExtrusion; }
  virtual void FreeInternalGroup() {}
  virtual bool BuildInternalGroup(TqdDXFConverter* Converter);
  virtual bool UsesInternalGroup() const { return false; }
  virtual bool OwnsInternalGroupItems() const { return false; }
  virtual TqdDXFGroup* GetInternalGroup() const { return nullptr; }
  virtual uint64_t GetHandle() const { return 0; }
  // The pattern the entity is drawn with: the shared continuous pattern in
  // the base.
  virtual TqdLines* GetLines() const;
  virtual TqdDXFLayer* GetLayer() const { return nullptr; }
  virtual uint16_t GetFlagBits8To11() const { return 0; }
  virtual uint16_t GetFlagBits12To15() const { return 0; }
  virtual TqdDXFLineType* GetLineType() const { return nullptr; }
  virtual double GetLineTypeScale() const { return 1.0; }
  // Millimetres; -1 by layer, -2 by block, -3 default.
  virtual double GetLineWeight() const { return LineWeightByLayer; }
  virtual bool GetFlagBit4() const { return false; }
  // GetDescription in the base.
  virtual std::string GetName() const { return GetDescription(); }
  virtual int64_t GetZeroInt64() const { return 0; }
  virtual TObject* GetNilObject() const { return nullptr; }
  // Effective visibility: False on a frozen or switched-off layer, else
  // GetVisible.
  virtual bool GetVisibility() const;
  // The entity's own visibility flag.
  virtual bool GetVisible() const { return true; }
  // Converter->RegisterEntity(this).
  virtual void RegisterInConverter(TqdDXFConverter* Converter);
  // See the iteration protocol above.
  virtual int32_t Iterate(TqdDXFConverter* Converter, const TqdEntityProc& EntityProc,
                          const TqdEntityProc& FinishProc);
  virtual bool IsInClipBox(TqdDXFConverter* Converter) const;
  // Builds the derived geometry; nothing in the base.
  virtual void Loaded(TqdDXFConverter* Converter);
  virtual void SetColorCAD(const TqdColorCAD& Color);
  virtual void SetConverter(TqdDXFConverter* Converter);
  virtual void SetExtrusion(const TFPoint& V);
  // Replaces child Index without freeing the old one.
  virtual void SetEntity(int32_t Index, TqdDXFEntity* Entity);
  virtual void SetHandle(uint64_t Value);
  virtual void SetLayer(TqdDXFLayer* Layer);
  virtual void SetFlagBits8To11(uint16_t W);
  virtual void SetFlagBits12To15(uint16_t W);
  virtual void SetLineType(TqdDXFLineType* LineType);
  virtual void SetLineTypeScale(double Value);
  virtual void SetLineWeight(double Value);
  virtual void SetFlagBit4(bool B);
  virtual void SetName(const std::string& S);
  virtual void SetSpareDouble(double Value);
  virtual void SetSpareValue(int32_t Value);
  virtual void SetVisibility(bool Value);
  virtual void SetVisible(bool Value);
  // Copies the definition of Source (nullptr is ignored): line weight and
  // line-type scale in the base.  Never the handle (CopyEntityAndHandle).
  virtual void AssignEntity(const TqdDXFEntity* Source);
  // Removes every child, freeing them when FreeItems.
  virtual void Clear(bool FreeItems);
  // InsertEntity(GetCount(), Entity): the index, or -1 when refused; a
  // refused entity stays its caller's.
  virtual int32_t AddEntity(TqdDXFEntity* Entity);
  // The way to hand a new entity to its container: the container keeps it
  // when it accepts it (the index is returned) and it is freed when refused
  // (-1).  Keep a raw pointer before the move where the caller goes on with
  // the entity.  Classes that override the raw form bring this one back
  // with "using TqdDXFEntity::AddEntity".
  int32_t AddEntity(std::unique_ptr<TqdDXFEntity> Entity);
  // Removes child Index and returns it (not freed); nullptr when none.
  virtual TqdDXFEntity* DeleteEntity(int32_t Index);
  virtual int32_t IndexOfEntity(const TqdDXFEntity* Entity) const;
  virtual int32_t IndexOfName(const std::string& Name) const;
  // Inserts a child at Index (0..GetCount); False when refused (always in
  // the base).  The container owns an accepted child.
  virtual bool InsertEntity(int32_t Index, TqdDXFEntity* Entity);
  // The child of that name (IndexOfName, then GetEntity), nullptr when none.
  virtual TqdDXFEntity* FindEntByName(const std::string& Name) const;
  virtual void EmptyNotify();
  // The class name in upper case without "TQDDXF" or "TQDCAD" ("LINE").
  virtual std::string GetDescription() const;
  virtual bool GetExtData(TqdCADExtendedData* Data);
  // Reports points of the entity to Proc: in the base the two corners of a
  // good box and, when All, its six other corners.  True when the entity
  // reported its own points (not box corners).
  virtual bool EnumPoints(bool All, TqdFPointMethod Proc);
  virtual double GetStoredLineWeight() const { return 0.0; }
  virtual bool IsBlockReference() const { return false; }
  virtual bool IsSolidDrawable() const { return true; }
  virtual void SetSpareValue2(int32_t Value);
  virtual void SetDefaultLineWeight(int32_t Hundredths);

  // ---- non-virtual operations
  // The body of the base AddEntity.
  int32_t AddEntityAtEnd(TqdDXFEntity* Entity);
  // Removes every occurrence of Entity from the children (not freed); True
  // when at least one was removed.
  bool RemoveEntity(TqdDXFEntity* Entity);
  // Index of the first child with that handle, -1 when none.
  int32_t IndexOfHandle(uint64_t Handle) const;
  TqdDXFEntity* FindEntByHandle(uint64_t Handle) const;
  // GetColorCAD as a colour value or colour code (ColorCADToColor).
  int32_t GetColor() const;
  // ColorToColorCAD, then SetColorCAD.
  void SetColor(int32_t Value);
  // SetLineType(Obj) when Obj is a line type, else SetLineType(nullptr).
  void SetLineTypeObject(TObject* Obj);
  int32_t ReturnZero() const noexcept { return 0; }

  // The document whose registered-entity list holds this entity, or nullptr.
  TqdDXFConverter* GetListOwner() const noexcept { return FListOwner; }

  // For classes that contribute extended data: the opening a writer
  // expects (1001 "ACAD", 1000 Keyword such as "DSTYLE", 1002 "{") and the
  // closing (1002 "}").  Nothing for a nullptr Data.
  static void WriteExtDataHeader(TqdCADExtendedData* Data, std::string_view Keyword);
  static void WriteExtDataEnd(TqdCADExtendedData* Data);

protected:
  // The walk of an entity with content: EntityProc(this) when IsInClipBox
  // holds (an empty EntityProc answers 0); an answer of 0 ends the call with
  // 0 and the content is not walked.  Otherwise WalkContent(Answer) walks
  // the content, then FinishProc, when not empty, is called with the entity
  // and the answer is returned.  An exception from the content passes on
  // without FinishProc.
  template <class F>
  int32_t IterateWithContent(TqdDXFConverter* Converter, const TqdEntityProc& EntityProc,
                             const TqdEntityProc& FinishProc, F&& WalkContent) {
    int32_t Answer = 0;
    if (IsInClipBox(Converter) && EntityProc) Answer = EntityProc(this);
    if (Answer == 0) return 0;
    WalkContent(Answer);
    if (FinishProc) FinishProc(this);
    return Answer;
  }
  // The walk of an entity that always shows its content whatever EntityProc
  // answers (proxies, solids): EntityProc(this) when not empty, WalkContent(),
  // then FinishProc, also when the content raised.  Returns EntityProc's
  // answer.
  template <class F>
  int32_t IterateAlwaysExpanded(const TqdEntityProc& EntityProc, const TqdEntityProc& FinishProc,
                                F&& WalkContent) {
    int32_t Answer = 0;
    if (EntityProc) Answer = EntityProc(this);
    try {
      WalkContent();
    } catch (...) {
      if (FinishProc) {
        try {
          FinishProc(this);
        } catch (...) {
          // The content's exception is the one that passes on.
        }
      }
      throw;
    }
    if (FinishProc) FinishProc(this);
    return Answer;
  }
  // Leaves the registered-entity list of the document that holds this
  // entity, if any.
  void LeaveEntityList();

private:
  friend class TqdDXFConverter;
  // Membership of a document's registered-entity list, kept by the
  // document: the list owner and the entity's slot in it.
  TqdDXFConverter* FListOwner = nullptr;
  std::size_t FListSlot = 0;
};

// The data every document object carries.
class TqdDXFObjectEntity : public TqdDXFEntity {
  QD_CLASS(TqdDXFObjectEntity)
  // ObjectFlags bits.
  static constexpr uint8_t FlagSpareBit4 = 0x10;
  static constexpr uint8_t FlagInvisible = 0x80;

  TqdDXFObjectEntity();
  ~TqdDXFObjectEntity() override;

  // Plus a TqdHandle and the layer itself (by reference: the LAYER table
  // keeps owning it).
  TqdListAutoDeleted* GetProperties() override;
  // A layer object: SetLayer(it); a TqdLayerName: the document's layer of
  // that name (created when absent) when the entity has a document.
  bool SetProperty(TqdObject* P) override;

  bool IsRegistrable() const override { return true; }
  TqdDXFConverter* GetConverter() const override { return Converter; }
  // Frees the internal group when the class uses one (its items first when
  // it owns them).
  void FreeInternalGroup() override;
  // A new empty internal group filled by FillInternalGroup; False when the
  // class uses none.
  bool BuildInternalGroup(TqdDXFConverter* AConverter) override;
  TqdDXFGroup* GetInternalGroup() const override { return InternalGroup; }
  uint64_t GetHandle() const override { return Handle; }
  TqdDXFLayer* GetLayer() const override { return Layer; }
  uint16_t GetFlagBits8To11() const override { return uint16_t(ObjectFlagWord & 0x0F00u); }
  uint16_t GetFlagBits12To15() const override { return uint16_t(ObjectFlagWord & 0xF000u); }
  bool GetFlagBit4() const override { return (ObjectFlags & FlagSpareBit4) != 0; }
  bool GetVisible() const override { return (ObjectFlags & FlagInvisible) == 0; }
  // Inherited, then SetConverter(Converter).
  void Loaded(TqdDXFConverter* AConverter) override;
  // Moves the entity to another document: it leaves the old document's
  // registered-entity list and joins the new one's when it keeps one.
  void SetConverter(TqdDXFConverter* AConverter) override;
  void SetHandle(uint64_t Value) override { Handle = Value; }
  void SetLayer(TqdDXFLayer* ALayer) override { Layer = ALayer; }
  void SetFlagBits8To11(uint16_t W) override;
  void SetFlagBits12To15(uint16_t W) override;
  void SetFlagBit4(bool B) override;
  void SetVisible(bool Value) override;
  // Inherited; from another object entity also the document, layer and
  // flags (not the handle, not the internal group).
  void AssignEntity(const TqdDXFEntity* Source) override;

  // New operation: puts the generated sub-entities into the internal group.
  // The base appends every child with a handle (not owned by the group) and
  // answers whether the group holds anything; False without a group.
  virtual bool FillInternalGroup(TqdDXFConverter* AConverter);

  uint8_t GetObjectFlags() const noexcept { return ObjectFlags; }
  void SetObjectFlags(uint8_t Value) noexcept { ObjectFlags = Value; }
  uint16_t GetObjectFlagWord() const noexcept { return ObjectFlagWord; }
  void SetObjectFlagWord(uint16_t Value) noexcept { ObjectFlagWord = Value; }

protected:
  // Frees the internal group; its items first when OwnsItems.
  void ReleaseInternalGroup(bool OwnsItems);

  TqdDXFConverter* Converter = nullptr;  // the owner document, borrowed
  TqdDXFGroup* InternalGroup = nullptr;  // generated sub-entities, owned
  uint64_t Handle = 0;                   // 0: none yet
  TqdDXFLayer* Layer = nullptr;          // borrowed from the LAYER table
  uint8_t ObjectFlags = 0;
  uint16_t ObjectFlagWord = 0;

private:
  // Whether the internal group owns its items, recorded when it is built.
  bool InternalGroupOwnsItems = false;
};

// An object entity with a colour.
class TqdDXFObjectEntityColor : public TqdDXFObjectEntity {
  QD_CLASS(TqdDXFObjectEntityColor)
  TqdDXFObjectEntityColor();

  // Plus a TqdCADColor.
  TqdListAutoDeleted* GetProperties() override;
  // A TqdCADColor sets the colour.
  bool SetProperty(TqdObject* P) override;
  TqdColorCAD GetColorCAD() const override { return ColorCAD; }
  void SetColorCAD(const TqdColorCAD& Color) override { ColorCAD = Color; }
  // Inherited; from another colour entity also the colour.
  void AssignEntity(const TqdDXFEntity* Source) override;

protected:
  TqdColorCAD ColorCAD;
};

// Target->AssignEntity(Source), then Target->SetHandle(Source's handle).
void CopyEntityAndHandle(TqdDXFEntity* Target, const TqdDXFEntity* Source);
// Entity->RegisterInConverter(Converter), then Entity->Loaded(Converter).
void LoadEntity(TqdDXFEntity* Entity, TqdDXFConverter* Converter);

// Reports the two corners of Box to Proc and, when All, its six other
// corners (the base EnumPoints); nothing for a bad box or no Proc.
void EnumBoxCorners(const TFRect& Box, bool All, const TqdFPointMethod& Proc);

}  // namespace qd
