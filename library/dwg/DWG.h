#pragma once
// The DWG reader unit: the bit codes (DWG_bits.h), the object reader's base
// (DWG_object.h), the classes section and the object map (DWG_classes.h),
// the reader of R13 and later drawings (DWG_reader.h; its
// header variables in DWG_header.cpp) and the DWG picture with its
// document (DWG_image.h).

#include "dwg/DWG_bits.h"
#include "dwg/DWG_classes.h"
#include "dwg/DWG_entity.h"
#include "dwg/DWG_fields.h"
#include "dwg/DWG_image.h"
#include "dwg/DWG_object.h"
#include "dwg/DWG_reader.h"
#include "dwg/DWG_tables.h"
#include "dwg/DWG_types.h"
