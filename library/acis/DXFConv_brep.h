#pragma once
// The solid-model entity classes: holders of boundary-representation data
// (regions, bodies, 3D solids), the face groups their mesh building makes,
// and surfaces read as proxies.
//
// A solid holder keeps its ACIS model as SAT text (SATData, plain or in the
// holder's encoded form) or receives it as SAB bytes (LoadFromStream,
// LoadFromBuffer, converted to SAT text).  When the document loads it, it
// parses the text once into its tree (qdBrepConverter.h) and builds its
// children:
// - with the mesh library (qdQuorvexWrapper.h): one insert of a model block
//   that holds one insert per shell block, each holding one insert per face
//   block, each face block holding a face group (TqdDXFACISIndexFace) of
//   the face's mesh as lines and 3-D polylines;
// - without it, and always for regions: the wireframe, one line, ellipse or
//   spline per edge, each loop preceded by an empty entity that draws
//   nothing.
// Parsing never raises out of Loaded; data that cannot be read leaves the
// holder without children.
//
// Every solid is a group whose drawing properties live in its pen line
// (PenLine); its walk always shows its children.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acis/qdQuorvexWrapper.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_proxy.h"
#include "document/DXFConv_tables.h"

namespace qd {

class TqdBrepRoot;
class TqdBrepFace;
class TStream;

// The one-byte mask of the holder's encoded text form: every character of
// an encoded SATData is the SAT character combined with it by exclusive or.
inline constexpr uint8_t SATTextMask = 0x5A;
// Plain SAT text in the encoded form.
std::string EncodeSATText(std::string_view Plain);

// A group of generated geometry standing for one solid-model entity.
class TqdBrepEntity : public TqdDXFGroup {
  QD_CLASS(TqdBrepEntity)
  TqdBrepEntity();
  ~TqdBrepEntity() override;

  TqdColorCAD GetColorCAD() const override;
  TFPoint GetExtrusion() const override;
  bool UsesInternalGroup() const override { return true; }
  TqdLines* GetLines() const override;
  TqdDXFLineType* GetLineType() const override;
  double GetLineTypeScale() const override;
  // EntityProc for the entity (its answer does not stop the walk), every
  // child, then FinishProc, also when a child's walk raised.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // The pen line's colour, then every child gets the entity's colour.
  void SetColorCAD(const TqdColorCAD& Color) override;
  void SetLineType(TqdDXFLineType* ALineType) override;
  void SetLineTypeScale(double Value) override;
  // The object-entity copy (children are not copied); from another solid
  // entity also its pen line.
  void AssignEntity(const TqdDXFEntity* Source) override;

  // New operations.  BuildMesh: the base gives every child the entity's
  // colour again.
  virtual void BuildMesh(TqdMeshParams& Params, const TqdMeshSource& Source, double Tolerance);
  // With the mesh library usable: the library's parameters from Source
  // (its user data, callbacks and extra word, and Tolerance), then
  // BuildMesh.  Nothing otherwise.
  void CreateMesh(const TqdMeshSource& Source, double Tolerance);

  TqdDXFPenLine* GetPenLine() const noexcept { return PenLine.get(); }

protected:
  std::unique_ptr<TqdDXFPenLine> PenLine;
};

// The holder of a solid's data.
class TqdDXFACISEntity : public TqdBrepEntity {
  QD_CLASS(TqdDXFACISEntity)
  TqdDXFACISEntity();
  ~TqdDXFACISEntity() override;

  // Parses the data once (see the class comment), then the group's Loaded.
  // An entity without layer takes its pen line's, else the document's "0".
  void Loaded(TqdDXFConverter* AConverter) override;
  // The group's Clear; the tree and the list of meshed faces go too.
  void Clear(bool FreeItems) override;
  // The solid copy; from another holder also its data and flags, without
  // the tree: the copy parses on its own Loaded.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // Walks the tree through the mesh library into blocks (see the class
  // comment), then the base's colouring.
  void BuildMesh(TqdMeshParams& Params, const TqdMeshSource& Source, double Tolerance) override;

  // New data: the tree and the meshed faces go, so the next Loaded parses S.
  void SetSATData(const std::string& S);
  // The bytes as a stream for LoadFromStream.
  void LoadFromBuffer(const void* Data, int64_t Size, uint8_t Version);
  // The whole stream (from position 0; its position is kept): SAB bytes are
  // converted with the entity's Separator and Terminator, anything else is
  // taken as SAT text.  Data that is not empty afterwards is plain text, in
  // records of their own, of SourceVersion Version.
  void LoadFromStream(TStream& Stream, uint8_t Version);

  const std::string& GetSATData() const noexcept { return SATData; }
  TqdBrepRoot* GetRoot() const noexcept { return Root.get(); }
  // The faces that received a mesh, by face-group number; nullptr before
  // parsing.
  const std::vector<TqdBrepFace*>* GetFaces() const noexcept { return Faces.get(); }

  uint8_t FormatFlag = 1;
  uint8_t IsPlainText = 0;
  uint8_t RecordsSplit = 0;
  char Separator = char(127);
  char Terminator = '#';
  uint8_t SourceVersion = 0;

private:
  std::string SATData;
  std::unique_ptr<TqdBrepRoot> Root;
  std::unique_ptr<std::vector<TqdBrepFace*>> Faces;
};

// REGION: always a wireframe.  Its children are its boundary pieces; a
// paper-space viewport takes a region with at least one child as its clip
// boundary.
class TqdDXFRegion : public TqdDXFACISEntity {
  QD_CLASS(TqdDXFRegion)
  TqdEntType GetEntType() const override { return ceRegion; }
  // Loaded with meshing switched off for the thread; the thread's switch
  // is put back as it was.
  void Loaded(TqdDXFConverter* AConverter) override;
};

class TqdDXFBody : public TqdDXFACISEntity {
  QD_CLASS(TqdDXFBody)
  TqdEntType GetEntType() const override { return ceBody; }
};

class TqdDXF3dSolid : public TqdDXFACISEntity {
  QD_CLASS(TqdDXF3dSolid)
  TqdEntType GetEntType() const override { return ce3dSolid; }
};

// A face group made from a solid's data: the mesh of the face FaceIndex of
// Target's meshed faces.
class TqdDXFACISIndexFace : public TqdBrepEntity {
  QD_CLASS(TqdDXFACISIndexFace)
  TqdEntType GetEntType() const override { return ce3dSolid; }
  void AssignEntity(const TqdDXFEntity* Source) override;
  TqdDXFACISEntity* Target = nullptr;  // borrowed
  int32_t FaceIndex = 0;
};

// A group with a mesh context of its own.
class TqdBrepGroup : public TqdBrepEntity {
  QD_CLASS(TqdBrepGroup)
  // Releases an initialised context.
  ~TqdBrepGroup() override;
  // The solid copy, the name, and, between groups of the same class, copies
  // of the children in place of its own.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The context is initialised on first use and reports its mesh again.
  void BuildMesh(TqdMeshParams& Params, const TqdMeshSource& Source, double Tolerance) override;
  virtual TqdQuorvexContext* GetMeshContext() { return &MeshContext; }
  std::string Name;

protected:
  TqdQuorvexContext MeshContext{};
};

// A group that uses its parent group's mesh context.
class TqdBrepGroupChild : public TqdBrepGroup {
  QD_CLASS(TqdBrepGroupChild)
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The parent's context; nullptr without parent.
  TqdQuorvexContext* GetMeshContext() override;
  TqdBrepGroup* ParentGroup = nullptr;  // borrowed
};

class TqdBrepIndexFace : public TqdBrepGroupChild {
  QD_CLASS(TqdBrepIndexFace)
  TqdEntType GetEntType() const override { return ceBrepIndexFace; }
  void AssignEntity(const TqdDXFEntity* Source) override;
  int32_t FaceIndex = 0;
};

// A surface object: proxy graphics only.
class TqdDXFSurface : public TqdDXFProxy {
  QD_CLASS(TqdDXFSurface)
  TqdEntType GetEntType() const override { return ceSurface; }
};

// Registers the solid-model classes by their type names (see
// InitializeDocumentClasses).  Idempotent.
void InitializeSolidClasses();

}  // namespace qd
