#pragma once
// Attribute definitions and attributes.
//
// An attribute definition lives in a block: a tag, a default value and a
// flag set; drawn with the block itself it shows its tag.  An attribute is
// owned by an insert (DXFConv_insert.h): a tag and the value it shows.  The
// insert moves, turns, scales and draws its attributes and decides which
// definitions are drawn with them (SkipOnce).
//
// A definition's tag and an attribute's value become the displayed text
// through the text's special-code substitution (DXFConv_text.h); the text's
// layout draws them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "document/DXFConv_text.h"

namespace qd {

class TqdDXFAttdef : public TqdDXFText {
  QD_CLASS(TqdDXFAttdef)
  // Flags bits.
  static constexpr uint8_t FlagInvisible = 1;
  static constexpr uint8_t FlagConstant = 2;
  static constexpr uint8_t FlagVerify = 4;
  static constexpr uint8_t FlagPreset = 8;

  // Value.
  void GetValueText(std::string& S) const override { S = Value; }
  // Value := Text (an attribute through SetValue).
  bool SetValueText(std::string_view S) override;
  // The text's properties without its text value, then TqdTag, TqdValue and
  // TqdFlags.
  TqdListAutoDeleted* GetProperties() override;
  // The text's first; else TqdTag through SetTag, TqdValue through SetValue.
  bool SetProperty(TqdObject* P) override;
  TqdEntType GetEntType() const override { return ceAttdef; }
  // A definition marked SkipOnce is not drawn this time (the mark goes).
  // A definition drawn inside an insert: not drawn when its flags are 0, or
  // it is invisible or to be verified; shown with its value through a
  // private copy laid out with the value (the definition itself keeps its
  // text: drawing never changes a definition).  An invisible attribute is
  // not drawn.  Otherwise the text's walk.
  int32_t Iterate(TqdDXFConverter* AConverter, const TqdEntityProc& EntityProc,
                  const TqdEntityProc& FinishProc) override;
  // The text's copy; from another definition or attribute: Flags, SkipOnce
  // cleared, then SetTag and SetValue of the source's tag and value.
  void AssignEntity(const TqdDXFEntity* Source) override;
  // The text's layout; the copy that shows the value goes (it is laid out
  // again when it is next drawn).
  void Loaded(TqdDXFConverter* AConverter) override;
  // The text's description with the tag and " = " after its first blank.
  std::string GetDescription() const override;

  // New operations.
  // Definition: the text becomes S, and the tag the text.
  virtual void SetTag(const std::string& S);
  // Definition: the value only.
  virtual void SetValue(const std::string& S);

  const std::string& GetTag() const noexcept { return Tag; }
  const std::string& GetValue() const noexcept { return Value; }
  uint8_t GetFlags() const noexcept { return Flags; }
  void SetFlags(uint8_t Value) noexcept { Flags = Value; }
  bool IsInvisible() const noexcept { return (Flags & FlagInvisible) != 0; }
  bool IsConstant() const noexcept { return (Flags & FlagConstant) != 0; }
  bool GetSkipOnce() const noexcept { return SkipOnce; }
  void SetSkipOnce(bool Value) noexcept { SkipOnce = Value; }

  // The copy that shows the value inside inserts; nullptr until drawn there.
  const TqdDXFAttdef* GetShownValue() const noexcept { return ShownValue.get(); }

protected:
  std::unique_ptr<TqdDXFAttdef> ShownValue;
  bool SkipOnce = false;
  std::string Tag;
  std::string Value;
  uint8_t Flags = 0;
};

class TqdDXFAttrib : public TqdDXFAttdef {
  QD_CLASS(TqdDXFAttrib)
  // SetValue(S).
  bool SetValueText(std::string_view S) override;
  TqdEntType GetEntType() const override { return ceAttrib; }
  // The tag only.
  void SetTag(const std::string& S) override;
  // The text becomes S, and the value the text.
  void SetValue(const std::string& S) override;
};

}  // namespace qd
