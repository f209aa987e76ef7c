/*
 * Implements the parser's node tree, the integer reading of text values and a Base64 stream
 * encoder. A TqdNode owns two TqdNodeList objects, created on demand, one for attributes and one
 * for children. Adding a node sets its parent and moves ownership into the list, which returns a
 * raw pointer that stays valid while the list holds the node. Lookups by name ignore ASCII case.
 * TqdBase64::Encode reads the source in chunks and writes line-wrapped Base64 text to the
 * destination.
 */
#include "foundation/qdXMLParser.h"

#include "platform/Exception.h"

namespace qd {

QD_CLASS_INFO_CREATABLE(TqdData, TObject)
QD_CLASS_INFO_CREATABLE(TqdNodeSample, TObject)
QD_CLASS_INFO_CREATABLE(TqdNodeComment, TqdNodeSample)
QD_CLASS_INFO_CREATABLE(TqdNodeAttrib, TqdNodeComment)
QD_CLASS_INFO_CREATABLE(TqdNode, TqdNodeAttrib)
QD_CLASS_INFO_CREATABLE(TqdParser, TObject)
QD_CLASS_INFO_CREATABLE(TqdBase64, TObject)

namespace {

char LowerASCII(char C) noexcept { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

// Unequal lengths fail at once; only 'A'..'Z' are folded.
bool SameTextASCII(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (LowerASCII(A[i]) != LowerASCII(B[i])) return false;
  return true;
}

[[noreturn]] void RaiseIndexError(int32_t Index) {
  throw EArgumentError("List index out of bounds (" + std::to_string(Index) + ")");
}

int HexDigit(char C) noexcept {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------- TqdData

int32_t TqdData::GetAsInteger() const noexcept {
  // Accepts optional spaces or tabs, a sign, then decimal digits, or hex digits after "$" or "0x".
  // Any other character, nothing after the prefix, or a value beyond the limit gives 0, so 0 also
  // signals failure.
  std::string_view s = Text;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= s.size()) return 0;
  uint64_t v = 0;
  // Hexadecimal numbers take all 32 bits ("$FFFFFFFF" is -1); decimal ones
  // must fit the signed range.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  for (; i < s.size(); ++i) {
    int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return 0;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    if (v > limit) return 0;
  }
  // Negation is done on the unsigned bits: "-2147483648" reaches v = 0x80000000, and 0 -
  // 0x80000000 is 0x80000000, which is INT32_MIN, with no signed overflow. "-$10" gives -16.
  uint32_t bits = static_cast<uint32_t>(v);
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

// ---------------------------------------------------------------- TqdNodeSample

TqdNodeSample* TqdNodeSample::GetChild(int32_t Index) const { RaiseIndexError(Index); }

// Without value data the text is empty; SetValue then does nothing and GetValueAsInteger gives 0.
std::string TqdNodeSample::GetValue() const {
  TqdData* d = GetValueData();
  return d ? d->Text : std::string();
}

int32_t TqdNodeSample::GetValueAsInteger() const {
  TqdData* d = GetValueData();
  return d ? d->GetAsInteger() : 0;
}

void TqdNodeSample::SetValue(std::string_view Value) {
  if (TqdData* d = GetValueData()) d->Text = Value;
}

void TqdNodeSample::SetQualifiedName(std::string_view QName) {
  // Splits at the first colon only: "a:b:c" gets prefix "a" and name "b:c". Without a colon, the
  // prefix is cleared.
  size_t colon = QName.find(':');
  if (colon == std::string_view::npos) {
    SetName(QName);
    SetPrefix({});
  } else {
    SetPrefix(QName.substr(0, colon));
    SetName(QName.substr(colon + 1));
  }
}

// ---------------------------------------------------------------- TqdNodeComment

TqdNodeComment::TqdNodeComment() : Value(std::make_unique<TqdData>()) {}

// ---------------------------------------------------------------- TqdNode

TqdNode::~TqdNode() {
  Attributes.reset();
  Children.reset();
}

int32_t TqdNode::GetAttributeCount() const { return Attributes ? Attributes->GetCount() : 0; }

int32_t TqdNode::GetChildCount() const { return Children ? Children->GetCount() : 0; }

TqdNodeSample* TqdNode::GetChild(int32_t Index) const {
  // A node without children raises the same index error as an index that is out of range.
  if (!Children) RaiseIndexError(Index);
  return Children->GetItem(Index);
}

TqdNodeSample* TqdNode::FindAttribute(std::string_view Name) const {
  return Attributes ? Attributes->FindByName(Name) : nullptr;
}

TqdNodeSample* TqdNode::AddAttributeNode(std::unique_ptr<TqdNodeSample> Node) {
  if (!Node) return nullptr;
  // The list is created on the first add, so a node without attributes holds no list; counts and
  // lookups check for it.
  if (!Attributes) Attributes = std::make_unique<TqdNodeList>();
  Node->SetParent(this);
  return Attributes->Add(std::move(Node));
}

TqdNodeAttrib* TqdNode::AddAttribute(std::string_view Name, std::string_view Value) {
  if (Name.empty()) return nullptr;
  auto attr = std::make_unique<TqdNodeAttrib>();
  attr->SetQualifiedName(Name);
  attr->SetValue(Value);
  // The pointer is taken before the move, because attr is empty afterwards; the node lives on
  // inside Attributes.
  TqdNodeAttrib* result = attr.get();
  AddAttributeNode(std::move(attr));
  return result;
}

TqdNodeSample* TqdNode::AddChild(std::unique_ptr<TqdNodeSample> Node) {
  if (!Node) return nullptr;
  if (!Children) Children = std::make_unique<TqdNodeList>();
  Node->SetParent(this);
  return Children->Add(std::move(Node));
}

TqdNode* TqdNode::AddChildNode(std::string_view Name, std::string_view Value) {
  if (Name.empty()) return nullptr;
  auto node = std::make_unique<TqdNode>();
  node->SetQualifiedName(Name);
  node->SetValue(Value);
  TqdNode* result = node.get();
  AddChild(std::move(node));
  return result;
}

TqdNodeSample* TqdNode::FindChildByAttribute(std::string_view ChildName, std::string_view AttrName,
                                             std::string_view Value, bool CaseSensitive) const {
  // GetChildCount is 0 when there is no list, so Children is only dereferenced when it exists.
  for (int32_t i = 0; i < GetChildCount(); ++i) {
    TqdNodeSample* child = Children->GetItem(i);
    // An empty ChildName matches every child; the name test ignores ASCII case.
    if (!ChildName.empty() && !SameTextASCII(child->GetName(), ChildName)) continue;
    if (!child->HasAttributes()) continue;
    TqdNodeSample* attr = child->FindAttribute(AttrName);
    if (!attr) continue;
    std::string v = attr->GetValue();
    // Only the value comparison depends on CaseSensitive; the first matching child in list order
    // is returned.
    if (CaseSensitive ? v == Value : SameTextASCII(v, Value)) return child;
  }
  return nullptr;
}

// ---------------------------------------------------------------- TqdNodeList

TqdNodeSample* TqdNodeList::Add(std::unique_ptr<TqdNodeSample> Node) {
  if (!Node) return nullptr;
  Items.push_back(std::move(Node));
  return Items.back().get();
}

TqdNodeSample* TqdNodeList::GetItem(int32_t Index) const {
  // A negative or too-large index raises EArgumentError with the index in the message.
  if (Index < 0 || Index >= GetCount()) RaiseIndexError(Index);
  return Items[static_cast<size_t>(Index)].get();
}

TqdNodeSample* TqdNodeList::FindByName(std::string_view Name) const {
  for (const auto& node : Items) {
    uint8_t type = node->GetNodeType();
    // Only items whose node type is 1 or 2 can match; any other item is skipped even when its name
    // matches. The first match in insertion order wins.
    if ((type == 1 || type == 2) && SameTextASCII(node->GetName(), Name)) return node.get();
  }
  return nullptr;
}

void TqdNodeList::ClearNodes() {
  while (!Items.empty()) Items.pop_back();
}

// ---------------------------------------------------------------- Base64

void TqdBase64::Encode(TStream& Source, TStream& Dest) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // 510 is a multiple of 3, so full chunks encode without padding. The buffer has 2 spare bytes
  // for the at most 2 bytes carried over from a read that was not a multiple of 3.
  constexpr int64_t ChunkSize = 510;
  constexpr int LineLength = 76;
  uint8_t chunk[ChunkSize + 2];
  int64_t carried = 0;  // bytes left over from a short read, encoded with the next chunk
  int column = 0;
  std::string text;
  auto put = [&](char C) {
    text += C;
    // The column persists across chunks, so lines stay 76 characters whatever the chunk
    // boundaries; text after the last full line gets no line break.
    if (++column == LineLength) {
      text += "\r\n";
      column = 0;
    }
  };
  for (;;) {
    int64_t n = Source.Read(chunk + carried, ChunkSize);
    // A read of 0 or less ends the input; only then are the leftover bytes padded.
    bool last = n <= 0;
    int64_t count = carried + (n > 0 ? n : 0);
    // Example: 1 carried byte plus a read of 510 gives count 511 and whole 510, so 170 groups are
    // encoded and 1 byte is carried to the next round.
    int64_t whole = last ? count : count - count % 3;
    text.clear();
    int64_t i = 0;
    for (; i + 3 <= whole; i += 3) {
      uint32_t v = (uint32_t(chunk[i]) << 16) | (uint32_t(chunk[i + 1]) << 8) | chunk[i + 2];
      put(alphabet[(v >> 18) & 63]);
      put(alphabet[(v >> 12) & 63]);
      put(alphabet[(v >> 6) & 63]);
      put(alphabet[v & 63]);
    }
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    if (last && i < count) {
      uint32_t v = uint32_t(chunk[i]) << 16;
      if (count - i == 2) v |= uint32_t(chunk[i + 1]) << 8;
      put(alphabet[(v >> 18) & 63]);
      put(alphabet[(v >> 12) & 63]);
      put(count - i == 2 ? alphabet[(v >> 6) & 63] : '=');
      put('=');
      i = count;
    }
    if (!text.empty()) Dest.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    if (last) break;
    carried = count - i;
    // Leftover bytes move to the front so that the next read appends after them.
    for (int64_t k = 0; k < carried; ++k) chunk[k] = chunk[i + k];
  }
}

void Base64EncodeStream(TStream& Source, TStream& Dest) {
  // One encoder serves every call; Encode keeps all its state in locals, so nothing carries over
  // between calls.
  static TqdBase64 encoder;
  encoder.Encode(Source, Dest);
}

}  // namespace qd
