#pragma once
// The library's initialisation.  Registrations that span subsystems are
// made here, once, in dependency order: the document's classes first, then
// the solid-model classes that build on them, then the GDI+ layer.  The
// unit lives with the solid-model classes because their library is the one
// that links every subsystem it registers.

namespace qd {

// Registers the document and entity classes, then the solid-model classes,
// by their type names (FindEntityClass), and starts the GDI+ layer.
// Idempotent: later calls do nothing.  Programs call it once before they
// create or read drawings.
void InitializeLibrary();

}  // namespace qd
