#pragma once
// The document unit: the drawing document and its entity classes.  Its
// declarations are kept by topic; including this header gives all of them.
//
//   DXFConv_types.h      kind codes, table indexes, header variables,
//                        callback types
//   DXFConv_entity.h     the entity base and the object entity layers
//   DXFConv_tables.h     pen entities, table items, groups, tables,
//                        sections, block records
//   DXFConv_blocks.h     blocks
//   DXFConv_insert.h     inserts and multiple inserts
//   DXFConv_plot.h       plot settings
//   DXFConv_layout.h     layouts and viewport table entries
//   DXFConv_sortents.h   draw-order tables
//   DXFConv_viewport.h   paper-space viewports
//   DXFConv_lines.h      line-like entities
//   DXFConv_polyline.h   polylines
//   DXFConv_segments.h   width outlines of polylines
//   DXFConv_curves.h     circles, arcs, ellipses, splines, helices
//   DXFConv_proxy.h      proxy entities
//   DXFConv_wipeout.h    wipeout frames
//   DXFConv_images.h     image definitions and raster images
//   DXFConv_mline.h      multilines and multiline styles
//   DXFConv_boundary.h   edges and paths of region boundaries
//   DXFConv_fills.h      filled regions
//   DXFConv_hatchlines.h pattern line families, clipping, dashes
//   DXFConv_hatch.h      hatches and multi-polygons
//   DXFConv_patternfill.h pattern fills and their definitions
//   DXFConv_xref.h       external references and the file search of
//                        files that drawings name
//   DXFConv_routines.h   document-wide routines, class registration
//   DXFConv_effective.h  effective layer, colour and line weight
//   DXFConv_bufstream.h  the buffered stream of the writers
//   DXFConv_arcs.h       arc vertices, arcs from bulges, device arcs
//   DXFConv_pictures.h   picture files and reduced previews
//   DXFConv_ole.h        OLE frames
//   DXFConv_converter.h  the drawing document and the guards of its shared
//                        state
//   DXFConv_mtext.h      multiline texts and tolerances
//   DXFConv_mtextparser.h the multiline-text format parser and layout
//   DXFConv_leader.h     leaders
//   DXFConv_table.h      table entities, their cells and table styles
//   DXFConv_field.h      fields, dictionaries and the table generator
// The text and annotation classes of the unit live in library/text/, the
// solid-model classes in library/acis/.

#include "document/DXFConv_types.h"
#include "document/DXFConv_entity.h"
#include "document/DXFConv_tables.h"
#include "document/DXFConv_blocks.h"
#include "document/DXFConv_insert.h"
#include "document/DXFConv_plot.h"
#include "document/DXFConv_layout.h"
#include "document/DXFConv_sortents.h"
#include "document/DXFConv_viewport.h"
#include "document/DXFConv_lines.h"
#include "document/DXFConv_polyline.h"
#include "document/DXFConv_segments.h"
#include "document/DXFConv_curves.h"
#include "document/DXFConv_proxy.h"
#include "document/DXFConv_wipeout.h"
#include "document/DXFConv_images.h"
#include "document/DXFConv_mline.h"
#include "document/DXFConv_boundary.h"
#include "document/DXFConv_fills.h"
#include "document/DXFConv_hatchlines.h"
#include "document/DXFConv_hatch.h"
#include "document/DXFConv_patternfill.h"
#include "document/DXFConv_xref.h"
#include "document/DXFConv_routines.h"
#include "document/DXFConv_effective.h"
#include "document/DXFConv_bufstream.h"
#include "document/DXFConv_arcs.h"
#include "document/DXFConv_pictures.h"
#include "document/DXFConv_ole.h"
#include "document/DXFConv_converter.h"
#include "document/DXFConv_dimvars.h"
#include "document/DXFConv_style.h"
#include "document/DXFConv_dimstyle.h"
#include "document/DXFConv_text.h"
#include "document/DXFConv_attrib.h"
#include "document/DXFConv_dimension.h"
#include "document/DXFConv_mtext.h"
#include "document/DXFConv_mtextparser.h"
#include "document/DXFConv_leader.h"
#include "document/DXFConv_table.h"
#include "document/DXFConv_field.h"
