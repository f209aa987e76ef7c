#pragma once
// A small in-memory document model of element and attribute nodes with
// string values, and a Base64 encoder for streams.  Documents are built and
// queried in memory only; no XML text is read or written here.
//
// Nodes form one class tree:
//   TqdNodeSample   the abstract node: answers every query with nothing
//   TqdNodeComment  adds a value (TqdData)
//   TqdNodeAttrib   adds a name and a prefix; node type 2 (attribute)
//   TqdNode         adds attributes and children; node type 1 (element)
// A node belongs to exactly one TqdNodeList (its parent's attributes or
// children, or a document's top-level nodes), which owns it; every node
// knows its Parent.  Lists and values are made on first use.
//
// Names compare without regard to ASCII case.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Object.h"
#include "platform/Streams.h"

namespace qd {

// One string value.
class TqdData : public TObject {
  QD_CLASS(TqdData)
public:
  std::string Text;
  // Text read as a 32-bit integer: optional blanks and sign, then decimal
  // digits or "$"/"0x" followed by hexadecimal digits, nothing after; 0 for
  // anything else, an empty text and a number outside the 32-bit range.
  int32_t GetAsInteger() const noexcept;
};

class TqdNodeList;

class TqdNodeSample : public TObject {
  QD_CLASS(TqdNodeSample)
public:
  TqdNodeSample() = default;
  TqdNodeSample(const TqdNodeSample&) = delete;
  TqdNodeSample& operator=(const TqdNodeSample&) = delete;
  ~TqdNodeSample() override = default;

  virtual int32_t GetAttributeCount() const { return 0; }
  // The child at Index; raises EArgumentError when Index is not valid.  The
  // base node has no children, so every index is invalid.
  virtual TqdNodeSample* GetChild(int32_t Index) const;
  virtual int32_t GetChildCount() const { return 0; }
  virtual std::string GetName() const { return {}; }
  virtual uint8_t GetNodeType() const { return 0; }
  virtual TqdData* GetValueData() const { return nullptr; }
  virtual void SetName(std::string_view Name) {}
  virtual void SetPrefix(std::string_view Prefix) {}
  virtual TqdNodeSample* FindAttribute(std::string_view Name) const { return nullptr; }

  TqdNodeSample* GetParent() const noexcept { return Parent; }
  void SetParent(TqdNodeSample* Value) noexcept { Parent = Value; }

  bool HasAttributes() const { return GetAttributeCount() > 0; }
  // The value text; "" for a node without a value.
  std::string GetValue() const;
  // The value read as an integer (TqdData::GetAsInteger); 0 without a value.
  int32_t GetValueAsInteger() const;
  // Stores the text when the node has a value; nothing otherwise.
  void SetValue(std::string_view Value);
  void Rename(std::string_view Name) { SetName(Name); }
  // "" clears name and prefix; "name" sets the name and clears the prefix;
  // "prefix:name" splits at the first ":".
  void SetQualifiedName(std::string_view QName);

protected:
  TqdNodeSample* Parent = nullptr;
};

class TqdNodeComment : public TqdNodeSample {
  QD_CLASS(TqdNodeComment)
public:
  TqdNodeComment();
  TqdData* GetValueData() const override { return Value.get(); }

protected:
  std::unique_ptr<TqdData> Value;
};

class TqdNodeAttrib : public TqdNodeComment {
  QD_CLASS(TqdNodeAttrib)
public:
  std::string GetName() const override { return Name; }
  uint8_t GetNodeType() const override { return 2; }
  void SetName(std::string_view Value) override { Name = Value; }
  void SetPrefix(std::string_view Value) override { Prefix = Value; }
  const std::string& GetPrefix() const noexcept { return Prefix; }

protected:
  std::string Name;
  std::string Prefix;
};

class TqdNode : public TqdNodeAttrib {
  QD_CLASS(TqdNode)
public:
  TqdNode() = default;
  ~TqdNode() override;

  int32_t GetAttributeCount() const override;
  TqdNodeSample* GetChild(int32_t Index) const override;
  int32_t GetChildCount() const override;
  uint8_t GetNodeType() const override { return NodeType; }
  TqdNodeSample* FindAttribute(std::string_view Name) const override;

  // Takes Node into Attributes (made on first use) and becomes its parent;
  // returns it (nullptr, and nothing added, for a null node).
  TqdNodeSample* AddAttributeNode(std::unique_ptr<TqdNodeSample> Node);
  // A new attribute with SetQualifiedName(Name) and SetValue(Value);
  // nullptr, and nothing added, for an empty Name.
  TqdNodeAttrib* AddAttribute(std::string_view Name, std::string_view Value);
  // Takes Node into Children (made on first use) and becomes its parent;
  // returns it (nullptr, and nothing added, for a null node).
  TqdNodeSample* AddChild(std::unique_ptr<TqdNodeSample> Node);
  // A new element child with SetQualifiedName(Name) and SetValue(Value);
  // nullptr, and nothing added, for an empty Name.
  TqdNode* AddChildNode(std::string_view Name, std::string_view Value);
  // The first child, in order, named ChildName (any name when ChildName is
  // empty) whose attribute AttrName has the text Value, compared with or
  // without ASCII case as CaseSensitive says; nullptr when none.  A child
  // without that attribute does not match.
  TqdNodeSample* FindChildByAttribute(std::string_view ChildName, std::string_view AttrName, std::string_view Value,
                                      bool CaseSensitive) const;

  // The lists themselves; nullptr until the first attribute or child.
  TqdNodeList* GetAttributes() const noexcept { return Attributes.get(); }
  TqdNodeList* GetChildren() const noexcept { return Children.get(); }

  uint8_t NodeType = 1;

private:
  std::unique_ptr<TqdNodeList> Attributes;
  std::unique_ptr<TqdNodeList> Children;
};

// An owning list of nodes: clearing or destroying it frees its nodes.
class TqdNodeList {
public:
  TqdNodeList() = default;
  TqdNodeList(const TqdNodeList&) = delete;
  TqdNodeList& operator=(const TqdNodeList&) = delete;
  ~TqdNodeList() { ClearNodes(); }

  // Appends Node and returns it (nullptr, and nothing added, for a null
  // node).  The list does not set the node's parent.
  TqdNodeSample* Add(std::unique_ptr<TqdNodeSample> Node);
  int32_t GetCount() const noexcept { return static_cast<int32_t>(Items.size()); }
  // The node at Index; raises EArgumentError when Index is not valid.
  TqdNodeSample* GetItem(int32_t Index) const;
  TqdNodeSample* operator[](int32_t Index) const { return GetItem(Index); }
  // The first element or attribute whose name equals Name ignoring ASCII
  // case; nullptr when none.
  TqdNodeSample* FindByName(std::string_view Name) const;
  // Frees every node, last to first, and empties the list.
  void ClearNodes();

private:
  std::vector<std::unique_ptr<TqdNodeSample>> Items;
};

// A document: the owned list of top-level nodes.
class TqdParser : public TObject {
  QD_CLASS(TqdParser)
public:
  TqdNodeList& GetNodes() noexcept { return Nodes; }
  const TqdNodeList& GetNodes() const noexcept { return Nodes; }

private:
  TqdNodeList Nodes;
};

// Base64 (RFC 4648 alphabet, "=" padding) with a CR LF after every 76
// output characters; no line end follows a last line shorter than 76.
class TqdBase64 : public TObject {
  QD_CLASS(TqdBase64)
public:
  // Encodes Source from its position to its end into Dest at Dest's
  // position, reading chunks of 510 bytes.  The line count starts afresh
  // with every call.
  void Encode(TStream& Source, TStream& Dest);
};

// Encodes the rest of Source into Dest through the process-wide encoder.
void Base64EncodeStream(TStream& Source, TStream& Dest);

}  // namespace qd
