#pragma once
// The library's initialisation.  Registrations that span subsystems are
// made here, once, in dependency order: the document's classes first, then
// the solid-model classes that build on them, then the GDI+ layer, then the
// drawing layer's services to the document (pattern-fill tiles, the glyphs
// of line types with text and shape elements).  It is
// the umbrella layer's: the one library that links every layer below, so
// each layer's hooks into the lower ones are installed from here.

namespace qd {

// Registers the document and entity classes, then the solid-model classes,
// by their type names (FindEntityClass), starts the GDI+ layer and the
// drawing layer (InitializeDrawing, which every new image also runs), and registers
// the DWG picture class with the picture system (InitializeDWG).
// Idempotent: later calls do nothing.  Programs call it once before they
// create or read drawings.
void InitializeLibrary();

}  // namespace qd
