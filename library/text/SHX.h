#pragma once
// The registry of SHX fonts that every drawing document owns.
//
// This first version holds what the document's creation needs: the search
// folders made from the document's search path and the default font's name
// and file.  Loading fonts, registering text styles and laying out strings
// come with the SHX fonts work.
//
// Folders keep their letter case (file systems here tell cases apart) and
// end in "/".

#include <memory>
#include <string>
#include <string_view>

#include "platform/Object.h"
#include "platform/StringList.h"

namespace qd {

class TqdSHXFontList : public TObject {
  QD_CLASS(TqdSHXFontList)
  // SearchPath is split at ";"; each part is trimmed of blanks and kept when
  // it is an existing folder, with "/" appended when it ends in no
  // separator.  DefaultFontPath is the first folder holding DefaultFont
  // followed by its name, empty when none holds it.
  TqdSHXFontList(std::string_view SearchPath, std::string_view DefaultFont);
  TqdSHXFontList(const TqdSHXFontList&) = delete;
  TqdSHXFontList& operator=(const TqdSHXFontList&) = delete;
  ~TqdSHXFontList() override;

  // The search folders in order; callers may add folders (the image puts a
  // loaded drawing's folder first).
  TStringList& GetSearchPaths() noexcept { return *SearchPaths; }
  const std::string& GetDefaultFontName() const noexcept { return DefaultFontName; }
  const std::string& GetDefaultFontPath() const noexcept { return DefaultFontPath; }

private:
  std::string DefaultFontName;
  std::string DefaultFontPath;
  std::unique_ptr<TStringList> SearchPaths;
};

}  // namespace qd
