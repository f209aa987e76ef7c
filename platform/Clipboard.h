#pragma once
// Clipboard formats: the name table of registered formats and the graphic
// classes that take each format.  There is no system clipboard here; a
// picture class registers the format it reads and writes, and a host that
// offers clipboard data finds the class by the format's identifier.
//
// Identifiers of registered formats count from 0xC000, as the system's do;
// registering a name again (in any ASCII case) gives the same identifier.

#include <cstdint>
#include <string>

#include "platform/Object.h"

namespace qd {

inline constexpr uint16_t FirstRegisteredClipboardFormat = 0xC000;

// The identifier of the format Name, registered on first use; 0 for an
// empty name or when the 16 384 identifiers are taken.
uint16_t RegisterClipboardFormat(const std::string& Name);
// The name of a registered format; empty for any other identifier.
std::string GetClipboardFormatName(uint16_t Format);

// GraphicClass reads and writes Format (a later registration of the format
// replaces an earlier one).  The class must be able to make instances
// (EArgumentError otherwise).
void RegisterClipboardGraphicClass(uint16_t Format, const TClassInfo& GraphicClass);
// Removes every format of the class and of classes derived from it.
void UnregisterClipboardGraphicClass(const TClassInfo& GraphicClass);
// The class registered for Format, nullptr when none.
const TClassInfo* FindClipboardGraphicClass(uint16_t Format);

}  // namespace qd
