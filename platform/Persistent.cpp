/*
 * Registers the two persistent classes and implements the copy protocol: Assign hands the work to
 * the source's AssignTo, whose base form always refuses.
 */
#include "platform/Persistent.h"

#include <string>

namespace qd {

QD_CLASS_INFO_CREATABLE(TPersistent, TObject)
QD_CLASS_INFO_CREATABLE(TInterfacedPersistent, TPersistent)

void TPersistent::Assign(const TPersistent* Source) {
  if (Source == nullptr) throw EConvertError(std::string("Cannot assign a nil to a ") + ClassName());
  Source->AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& Dest) const {
  throw EConvertError(std::string("Cannot assign a ") + ClassName() + " to a " + Dest.ClassName());
}

}  // namespace qd
