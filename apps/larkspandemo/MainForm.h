#pragma once
// The window of LarkspanDemo: the image area showing the current drawing,
// five buttons that build a sample drawing and a "Save" button that writes
// it through the exporter of the save dialog's chosen file type.

#include <QFileDialog>
#include <QImage>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "SampleDrawings.h"
#include "export/Larkspan.h"

namespace qd::demo {

// The file types of the save dialog, in the order of ExporterClasses.
QStringList SaveFilters();
// The exporter classes, index 0 for the first filter.
const std::array<TqdLarkspanClass, 6>& ExporterClasses();
// The extension of a filter's first pattern ("pdf" for "... (*.pdf)"),
// empty when it has none.
QString FilterSuffix(const QString& Filter);

// The save dialog (Qt's own, not the platform's): the file types of
// SaveFilters, opening on DXF.  A name typed without an extension gets the
// one of the chosen file type: the default suffix follows the filter as the
// user changes it, and is set from the filter again when the dialog is
// accepted.  An existing file is replaced only once the user agrees; Qt
// asks after adding the suffix, so about the file that will be written.
class TSaveDialog : public QFileDialog {
public:
  explicit TSaveDialog(QWidget* Parent);
  void accept() override;
};

// The image area: shows its own copy of a drawing, drawn by the library at
// the drawing's rounded extents size and centred in the area.
class TqdPaintBox : public QWidget {
public:
  explicit TqdPaintBox(QWidget* Parent);
  ~TqdPaintBox() override;
  // Takes a copy of Image (sharing its document) and draws it.
  void SetPicture(const TqdCADImage& Image);
  const QImage& GetPicture() const noexcept { return Picture; }
  // Where the picture is drawn, in the area's coordinates.
  QRect PictureRect() const;

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  std::unique_ptr<TqdCADImage> Copy;
  QImage Picture;
};

class TForm1 : public QWidget {
public:
  TForm1();
  ~TForm1() override;

  // The drawing builders and the current drawing.
  TSampleDrawings Samples;

  // The handlers of the buttons.
  void btPicture1Click();
  void btPicture2Click();
  void btPicture3Click();
  void btPicture4Click();
  void btnCreateDXFDirectlyClick();
  void btSaveClick();

  TqdPaintBox* PaintBox() const noexcept { return qdPaintBox; }

private:
  // Runs Handler; a library exception is shown in a message box (Qt lets
  // no exception cross its event loop).
  void Guarded(const std::function<void()>& Handler);
  void Build(bool (TSampleDrawings::*Picture)());
  void ShowImage();

  QWidget* Panel1 = nullptr;
  TqdPaintBox* qdPaintBox = nullptr;
  QWidget* Panel2 = nullptr;
};

}  // namespace qd::demo
