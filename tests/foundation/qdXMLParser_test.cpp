/*
 * Checks the node tree behind the XML parser, integer reading of values, which node frees which,
 * and the Base64 stream encoder. FontDocument builds one root Fonts element in a TqdParser's node
 * list with four children, so that name and attribute lookups can be checked with and without case
 * sensitivity. LoggedNode writes its name to a log as it is destroyed, which shows the order in
 * which lists free nodes. For Base64, Encode runs the encoder between memory streams and a local
 * Decode reverses it, so long outputs are checked by round trip as well as against exact known
 * texts.
 */
#include "foundation/qdXMLParser.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/Exception.h"

using namespace qd;

namespace {

// The document the installed-font table builds: one "Fonts" element with
// "FullName" children, each with "FaceName" children.
class FontDocument : public ::testing::Test {
protected:
  void SetUp() override {
    auto fonts = std::make_unique<TqdNode>();
    fonts->SetQualifiedName("Fonts");
    fonts->AddAttribute("version", "1.0");
    // The list takes the node and hands back the stored pointer as a base type; casting it back is
    // valid because a TqdNode was added.
    Fonts = static_cast<TqdNode*>(Doc.GetNodes().Add(std::move(fonts)));

    Arial = Fonts->AddChildNode("FullName", "");
    Arial->AddAttribute("name", "Arial Bold");
    TqdNode* face = Arial->AddChildNode("FaceName", "");
    face->AddAttribute("name", "Arial");
    face->AddAttribute("Style", "Bold");
    face->AddAttribute("CharSet", "204");

    NoName = Fonts->AddChildNode("FullName", "");  // a child without the attribute
    NoName->AddAttribute("other", "Courier");

    Other = Fonts->AddChildNode("Other", "");
    Other->AddAttribute("name", "Courier");

    // This child's element and attribute names differ in case from Arial's, yet the case-sensitive
    // lookup below still finds it. So the case flag applies only to the attribute value, not to
    // the names.
    Courier = Fonts->AddChildNode("fullname", "");
    Courier->AddAttribute("NAME", "Courier");
  }

  TqdParser Doc;
  TqdNode* Fonts = nullptr;
  TqdNode* Arial = nullptr;
  TqdNode* NoName = nullptr;
  TqdNode* Other = nullptr;
  TqdNode* Courier = nullptr;
};

// Lookup by name ignores case but needs the whole name, so "Font" does not find "Fonts". Elements
// report node type 1 and attributes type 2. GetChild throws EArgumentError for any index outside
// 0..count-1.
TEST_F(FontDocument, TreeQueries) {
  EXPECT_EQ(Doc.GetNodes().FindByName("fonts"), Fonts);
  EXPECT_EQ(Doc.GetNodes().FindByName("Font"), nullptr);
  EXPECT_EQ(Fonts->GetParent(), nullptr);
  EXPECT_EQ(Fonts->GetNodeType(), 1);
  EXPECT_EQ(Fonts->GetChildCount(), 4);
  EXPECT_EQ(Fonts->GetAttributeCount(), 1);
  EXPECT_TRUE(Fonts->HasAttributes());
  EXPECT_EQ(Fonts->GetChild(0), Arial);
  EXPECT_EQ(Fonts->GetChild(3), Courier);
  EXPECT_THROW(Fonts->GetChild(4), EArgumentError);
  EXPECT_THROW(Fonts->GetChild(-1), EArgumentError);
  EXPECT_EQ(Arial->GetParent(), Fonts);

  // Attribute lookup also ignores case. The attribute node's parent is the element that owns it,
  // and it has neither children nor attributes.
  TqdNodeSample* version = Fonts->FindAttribute("VERSION");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->GetNodeType(), 2);
  EXPECT_EQ(version->GetValue(), "1.0");
  EXPECT_EQ(version->GetParent(), Fonts);
  EXPECT_EQ(version->GetChildCount(), 0);
  EXPECT_EQ(version->GetAttributeCount(), 0);

  TqdNodeSample* face = Arial->GetChild(0);
  EXPECT_EQ(face->GetName(), "FaceName");
  // GetValueAsInteger parses the stored text "204".
  EXPECT_EQ(face->FindAttribute("charset")->GetValueAsInteger(), 204);
  EXPECT_EQ(face->FindAttribute("missing"), nullptr);
  EXPECT_EQ(face->GetChildCount(), 0);
  EXPECT_EQ(static_cast<TqdNode*>(face)->GetChildren(), nullptr);  // made only on first use
}

TEST_F(FontDocument, FindChildByAttribute) {
  // Each row gives the child name ("" matches any), the attribute name, the value, the case flag
  // and the expected result. The result is the first child, in insertion order, that matches all
  // three.
  const std::tuple<std::string, std::string, std::string, bool, TqdNodeSample*> cases[] = {
      {"FullName", "name", "Arial Bold", true, Arial},
      {"FULLNAME", "Name", "arial bold", false, Arial},
      {"FullName", "name", "arial bold", true, nullptr},  // case counts when asked to
      {"FullName", "name", "Courier", true, Courier},     // skips NoName (no attribute) and Other (its name)
      {"", "name", "Courier", true, Other},               // any name: Other comes first
      {"", "other", "courier", false, NoName},
      {"Missing", "name", "Courier", false, nullptr},
      {"FullName", "name", "Times", false, nullptr},
  };
  for (const auto& [child, attr, value, cs, expected] : cases) {
    SCOPED_TRACE(child + "/" + attr + "=" + value);
    EXPECT_EQ(Fonts->FindChildByAttribute(child, attr, value, cs), expected);
  }
  // A node with no children answers nullptr without creating a child list.
  TqdNode empty;
  EXPECT_EQ(empty.FindChildByAttribute("", "name", "x", false), nullptr);
}

// Empty names and null nodes are refused with nullptr, and refusing them does not create the
// lazily made child or attribute lists.
TEST(qdXMLParser, EmptyNamesAddNothing) {
  TqdNode node;
  EXPECT_EQ(node.AddChildNode("", "x"), nullptr);
  EXPECT_EQ(node.AddAttribute("", "x"), nullptr);
  EXPECT_EQ(node.AddChild(nullptr), nullptr);
  EXPECT_EQ(node.AddAttributeNode(nullptr), nullptr);
  EXPECT_EQ(node.GetChildren(), nullptr);
  EXPECT_EQ(node.GetAttributes(), nullptr);
  EXPECT_EQ(node.GetChildCount(), 0);
  EXPECT_FALSE(node.HasAttributes());
}

TEST(qdXMLParser, QualifiedNames) {
  struct Case {
    std::string QName, Prefix, Name;
  };
  // The split is at the first colon only, so "a:b:c" keeps "b:c" as the name; a name without a
  // colon has an empty prefix. Each case first sets "old:name", so a prefix left over from that
  // call would show up.
  const Case cases[] = {
      {"a:b", "a", "b"}, {":x", "", "x"}, {"a:b:c", "a", "b:c"}, {"plain", "", "plain"}, {"", "", ""}, {"p:", "p", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.QName);
    TqdNodeAttrib attr;
    attr.SetQualifiedName("old:name");
    attr.SetQualifiedName(c.QName);
    EXPECT_EQ(attr.GetPrefix(), c.Prefix);
    EXPECT_EQ(attr.GetName(), c.Name);
  }
  TqdNode node;
  TqdNode* child = node.AddChildNode("svg:rect", "v");
  EXPECT_EQ(child->GetName(), "rect");
  EXPECT_EQ(child->GetPrefix(), "svg");
  EXPECT_EQ(child->GetValue(), "v");
  // Rename changes only the local name; the prefix stays, and the parent's list finds the node
  // under its new name in any case.
  child->Rename("circle");
  EXPECT_EQ(child->GetName(), "circle");
  EXPECT_EQ(node.GetChildren()->FindByName("CIRCLE"), child);
}

TEST(qdXMLParser, ValuesReadAsIntegers) {
  // The whole text must parse: an optional sign, then decimal digits or hex after "$" or "0x".
  // Anything else gives 0, including a trailing space, a sign or prefix with no digits, and a
  // decimal outside 32 bits. A leading space is allowed. Hex is read as 32 bits, so "$FFFFFFFF" is
  // -1 and a ninth hex digit gives 0.
  const std::pair<const char*, int32_t> cases[] = {
      {"12", 12},     {"", 0},        {"1x", 0},           {" 7", 7},          {"-5", -5},
      {"+8", 8},      {"$1F", 31},    {"0x10", 16},        {"-$10", -16},      {"$FFFFFFFF", -1},
      {"$100000000", 0}, {"2147483647", INT32_MAX}, {"2147483648", 0}, {"-2147483648", INT32_MIN},
      {"-2147483649", 0}, {"+", 0},   {"-", 0},            {"$", 0},           {"0x", 0},
      {"7 ", 0},      {"1.5", 0},     {"99999999999999999999", 0},
  };
  for (const auto& [text, value] : cases) {
    // TqdData and an attribute's value must agree on every text.
    TqdData d;
    d.Text = text;
    EXPECT_EQ(d.GetAsInteger(), value) << '"' << text << '"';
    TqdNodeAttrib attr;
    attr.SetValue(text);
    EXPECT_EQ(attr.GetValueAsInteger(), value) << '"' << text << '"';
  }
}

// The base node ignores SetName and SetValue and answers with empty or zero values. The comment
// node keeps its value, which reads as an integer, but still has no name.
TEST(qdXMLParser, BaseNodesAnswerWithNothing) {
  TqdNodeSample sample;
  sample.SetName("x");
  sample.SetValue("v");
  EXPECT_EQ(sample.GetName(), "");
  EXPECT_EQ(sample.GetNodeType(), 0);
  EXPECT_EQ(sample.GetValue(), "");
  EXPECT_EQ(sample.GetValueAsInteger(), 0);
  EXPECT_EQ(sample.GetValueData(), nullptr);
  EXPECT_EQ(sample.GetChildCount(), 0);
  EXPECT_EQ(sample.FindAttribute("x"), nullptr);
  EXPECT_THROW(sample.GetChild(0), EArgumentError);

  TqdNodeComment comment;
  comment.SetName("x");
  comment.SetValue("42");
  EXPECT_EQ(comment.GetName(), "");
  EXPECT_EQ(comment.GetNodeType(), 0);
  EXPECT_EQ(comment.GetValue(), "42");
  EXPECT_EQ(comment.GetValueAsInteger(), 42);

  // Nodes and lists that are neither elements nor attributes are not found
  // by name.
  TqdNodeList list;
  // A list holding only a comment finds nothing, not even by the empty name; index 1 is past its
  // single item, so GetItem throws.
  list.Add(std::make_unique<TqdNodeComment>());
  EXPECT_EQ(list.FindByName(""), nullptr);
  EXPECT_THROW(list.GetItem(1), EArgumentError);

  // The class records make nodes by class, as the virtual constructor does.
  std::unique_ptr<TObject> made(TqdNode::StaticClassInfo().Create());
  // The object made from the class record passes Is<TqdNodeAttrib> and reports the element node
  // type 1.
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->Is<TqdNodeAttrib>());
  EXPECT_EQ(static_cast<TqdNode*>(made.get())->GetNodeType(), 1);
}

// A node that records its name in a log when it is freed.
class LoggedNode : public TqdNode {
public:
  // Log is held by reference, so the vector must outlive every LoggedNode; the test declares it
  // before the parser for that reason.
  LoggedNode(std::vector<std::string>& Log, std::string Name) : Log(Log) { SetName(Name); }
  ~LoggedNode() override { Log.push_back(GetName()); }

private:
  std::vector<std::string>& Log;
};

// Nodes are freed in reverse order of addition at each level, and a node frees its attributes
// before its children.
TEST(qdXMLParser, ListsFreeTheirNodesLastToFirst) {
  std::vector<std::string> log;
  {
    TqdParser doc;
    auto* a = static_cast<TqdNode*>(doc.GetNodes().Add(std::make_unique<LoggedNode>(log, "a")));
    doc.GetNodes().Add(std::make_unique<LoggedNode>(log, "b"));
    a->AddChild(std::make_unique<LoggedNode>(log, "a1"));
    a->AddChild(std::make_unique<LoggedNode>(log, "a2"));
    a->AddAttributeNode(std::make_unique<LoggedNode>(log, "a@"));
    doc.GetNodes().ClearNodes();
    EXPECT_EQ(doc.GetNodes().GetCount(), 0);
    // b first; then a, which frees its attributes, then its children from
    // the last.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "a@", "a2", "a1"}));
    log.clear();
    // c is left in the list, so it is freed only by the parser's destructor at the closing brace.
    doc.GetNodes().Add(std::make_unique<LoggedNode>(log, "c"));
  }
  EXPECT_EQ(log, std::vector<std::string>{"c"});  // the document frees what it holds
}

// ---------------------------------------------------------------- Base64

std::string Encode(const std::string& Bytes) {
  // The source stream starts at position 0 holding Bytes, and the encoder appends its text to dst.
  TMemoryStream src(std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  TMemoryStream dst;
  Base64EncodeStream(src, dst);
  return std::string(dst.Bytes().begin(), dst.Bytes().end());
}

// A reader that hands out at most 7 bytes per call.
class TrickleStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  // Caps every read at 7 bytes, so the encoder must keep reading until the source is empty instead
  // of trusting one read to fill its buffer.
  int64_t Read(void* Buffer, int64_t Count) override { return TMemoryStream::Read(Buffer, Count < 7 ? Count : 7); }
};

// Skips padding and line ends, shifts 6 bits per character into acc, and emits a byte whenever 8
// or more bits are waiting. For "Zg==", Z (25) and g (32) give acc 1632 with 12 bits; taking 8
// leaves 4, and 1632 >> 4 is 102, the byte "f".
std::string Decode(const std::string& Text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : Text) {
    if (c == '=' || c == '\r' || c == '\n') continue;
    acc = (acc << 6) | static_cast<uint32_t>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

TEST(qdBase64, KnownVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xFF\xFE\x00", 3), "//4A"},
  };
  // One or two bytes left over after the last full group of three give "==" or "=" padding
  // respectively.
  for (const auto& [bytes, text] : cases) EXPECT_EQ(Encode(bytes), text) << text;
}

TEST(qdBase64, LineBreaksAfterEvery76Characters) {
  const std::string line(76, 'A');  // 57 zero bytes give 76 "A"
  // A line end follows every full 76-character line, including the last one, so 57 bytes end in
  // CRLF.
  EXPECT_EQ(Encode(std::string(57, '\0')), line + "\r\n");
  EXPECT_EQ(Encode(std::string(58, '\0')), line + "\r\nAA==");
  EXPECT_EQ(Encode(std::string(59, '\0')), line + "\r\nAAA=");
  EXPECT_EQ(Encode(std::string(114, '\0')), line + "\r\n" + line + "\r\n");
  EXPECT_EQ(Encode(std::string(0, '\0')), "");
}

TEST(qdBase64, LongInputsAcrossChunks) {
  // 1500 bytes span three reads of 510; the line count runs on across them.
  for (size_t size : {509u, 510u, 511u, 1020u, 1500u}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::string text = Encode(bytes);
    EXPECT_EQ(Decode(text), bytes);
    // Four characters per started group of three bytes, plus CRLF after each full line. For 1500
    // bytes that is 2000 characters and 26 line ends, so 2052 in all.
    size_t chars = (size + 2) / 3 * 4;
    EXPECT_EQ(text.size(), chars + 2 * (chars / 76));
    // Steps of 78 are one 76-character line plus its CRLF.
    for (size_t pos = 0; pos < text.size(); pos += 78) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) {
        EXPECT_LT(text.size() - pos, 76u);  // a short last line has no line end
      } else {
        EXPECT_EQ(end - pos, 76u);
      }
    }
    // Short reads from the source give the same text.
    TrickleStream src(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    TMemoryStream dst;
    Base64EncodeStream(src, dst);
    EXPECT_EQ(std::string(dst.Bytes().begin(), dst.Bytes().end()), text);
  }
}

// Only the bytes from the source's current position onward are encoded, and the source ends at its
// end. The text is appended after what dst already holds.
TEST(qdBase64, EncodesFromTheSourcePositionToTheDestPosition) {
  TMemoryStream src(std::vector<uint8_t>{'x', 'x', 'f', 'o', 'o'});
  src.SetPosition(2);
  TMemoryStream dst;
  dst.WriteString("head:");
  Base64EncodeStream(src, dst);
  EXPECT_EQ(std::string(dst.Bytes().begin(), dst.Bytes().end()), "head:Zm9v");
  EXPECT_EQ(src.GetPosition(), 5);

  // The shared encoder starts each call at the start of a line.
  EXPECT_EQ(Encode(std::string(30, '\0')), std::string(40, 'A'));
  EXPECT_EQ(Encode(std::string(30, '\0')), std::string(40, 'A'));
}

}  // namespace
