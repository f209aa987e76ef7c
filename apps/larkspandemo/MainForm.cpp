/*
 * Qt demo window with a preview box above a row of buttons. Each picture button runs one of the
 * TSampleDrawings builders and, when it returns true, hands the resulting image to the paint box,
 * which renders it once into a QImage and paints it centred. Save opens a save dialog built from
 * SaveFilters; the position of the chosen filter in that list selects the exporter class at the
 * same position in ExporterClasses, which is created over the sample image and writes the file.
 * Every button handler runs through Guarded, so a thrown std::exception becomes an error box
 * instead of escaping the event loop.
 */
#include "MainForm.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "export/CADtoCGM.h"
#include "export/CADtoDXF.h"
#include "export/CADtoHPGL.h"
#include "export/CADtoPDF.h"
#include "export/CADtoSVG.h"
#include "dwg/DWG_writer.h"
#include "platform/Numbers.h"

namespace qd::demo {

// ---------------------------------------------------------------- exporter classes

QStringList SaveFilters() {
  // The order here must match ExporterClasses, because btSaveClick uses the chosen filter's index
  // into both. Each entry ends with "(*.ext)", which FilterSuffix reads.
  return {QStringLiteral("AutoCAD\u00AE DXF (*.dxf)"),
          QStringLiteral("AutoCAD\u00AE DWG (*.dwg)"),
          QStringLiteral("HPGL/2 (*.plt)"),
          QStringLiteral("Adobe\u00AE Portable Document Format (*.pdf)"),
          QStringLiteral("Computer Graphics Metafile (*.cgm)"),
          QStringLiteral("Scalable Vector Graphics (*.svg)")};
}

const std::array<TqdLarkspanClass, 6>& ExporterClasses() {
  // Built once, on the first call, as a function-local static.
  static const std::array<TqdLarkspanClass, 6> Classes{{LarkspanClassOf<TqdCADtoDXF>(),
                                                        LarkspanClassOf<TqdCADtoDWG>(),
                                                        LarkspanClassOf<TqdCADtoHPGL>(),
                                                        LarkspanClassOf<TqdPDFExport>(),
                                                        LarkspanClassOf<TqdCADtoCGM>(),
                                                        LarkspanClassOf<TqdCADtoSVG>()}};
  return Classes;
}

// Returns the text between "(*." and the next ')' or space, so "HPGL/2 (*.plt)" gives "plt". A
// filter without "(*." gives an empty string, which clears the default suffix.
QString FilterSuffix(const QString& Filter) {
  const qsizetype Start = Filter.indexOf(QStringLiteral("(*."));
  if (Start < 0) return {};
  const qsizetype From = Start + 3;
  qsizetype End = From;
  while (End < Filter.size() && Filter[End] != QLatin1Char(')') && Filter[End] != QLatin1Char(' ')) ++End;
  return Filter.mid(From, End - From);
}

// ---------------------------------------------------------------- TSaveDialog

TSaveDialog::TSaveDialog(QWidget* Parent) : QFileDialog(Parent) {
  setObjectName("SaveDialog");
  // Qt's own dialog is used instead of the platform dialog; it provides the name filters and the
  // filterSelected signal used here.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptSave);
  const QStringList Filters = SaveFilters();
  setNameFilters(Filters);
  selectNameFilter(Filters.front());  // the DXF entry, every time
  setDefaultSuffix(FilterSuffix(Filters.front()));
  // The default suffix follows each change of filter.
  QObject::connect(this, &QFileDialog::filterSelected, this,
                   [this](const QString& Filter) { setDefaultSuffix(FilterSuffix(Filter)); });
}

void TSaveDialog::accept() {
  // Whatever way the filter was chosen, the name gets its extension.
  setDefaultSuffix(FilterSuffix(selectedNameFilter()));
  QFileDialog::accept();
}

// ---------------------------------------------------------------- TqdPaintBox

TqdPaintBox::TqdPaintBox(QWidget* Parent) : QWidget(Parent) { setObjectName("qdPaintBox"); }

TqdPaintBox::~TqdPaintBox() = default;

// The copy and picture are built in locals and moved in only at the end, so if Assign or Draw
// throws, the box keeps its previous copy and picture. Extents are rounded and clamped to
// 0..16384; a zero width or height leaves Picture null, and paintEvent then draws nothing.
void TqdPaintBox::SetPicture(const TqdCADImage& Image) {
  auto NewCopy = std::make_unique<TqdCADImage>();
  NewCopy->Assign(&Image);
  // Pinned to a size a surface can hold: a drawing far larger than any
  // screen is still shown, cut.
  const auto W = static_cast<int32_t>(std::clamp<int64_t>(Round(NewCopy->GetExtentsWidth()), 0, 16384));
  const auto H = static_cast<int32_t>(std::clamp<int64_t>(Round(NewCopy->GetExtentsHeight()), 0, 16384));
  QImage NewPicture;
  if (W > 0 && H > 0) {
    TSurface Surface(W, H);
    TDeviceContext DC(&Surface);
    NewCopy->Draw(DC, TRect{0, 0, W, H});
    // The surface's pixels are premultiplied ARGB in native order, as Qt's.
    NewPicture = QImage(reinterpret_cast<const uchar*>(Surface.Data()), W, H, W * 4,
                        QImage::Format_ARGB32_Premultiplied)
                     .copy();
  }
  Copy = std::move(NewCopy);
  Picture = std::move(NewPicture);
  update();
}

QRect TqdPaintBox::PictureRect() const {
  // Centred with integer division; when the picture is larger than the widget, the offsets are
  // negative and the edges are cut.
  return QRect((width() - Picture.width()) / 2, (height() - Picture.height()) / 2, Picture.width(), Picture.height());
}

void TqdPaintBox::paintEvent(QPaintEvent*) {
  if (Picture.isNull()) return;
  QPainter Painter(this);
  Painter.drawImage(PictureRect().topLeft(), Picture);
}

// ---------------------------------------------------------------- TForm1

namespace {

QPushButton* MakeButton(QWidget* Parent, const char* Name, const QString& Caption, const QString& Hint, int Left,
                        int Width) {
  // Each button is owned by its Qt parent and placed at a fixed y of 16 with a height of 25; a
  // tooltip is set only for a non-empty hint.
  auto* B = new QPushButton(Caption, Parent);
  B->setObjectName(Name);
  B->setGeometry(Left, 16, Width, 25);
  if (!Hint.isEmpty()) B->setToolTip(Hint);
  return B;
}

}  // namespace

TForm1::TForm1() {
  setObjectName("Form1");
  setWindowTitle("Larkspan");
  resize(679, 532);
  move(279, 148);

  // Panel1, with stretch 1 and a 1-pixel margin, holds the paint box. Panel2, fixed at 53 pixels
  // high, holds the buttons at the absolute positions given to MakeButton.
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  auto* PanelLayout = new QHBoxLayout(Panel1);
  PanelLayout->setContentsMargins(1, 1, 1, 1);
  qdPaintBox = new TqdPaintBox(Panel1);
  PanelLayout->addWidget(qdPaintBox);
  Layout->addWidget(Panel1, 1);

  Panel2 = new QWidget(this);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(53);
  Layout->addWidget(Panel2);

  // Wraps a member-function pointer in a lambda, so one helper connects every button to its
  // handler on this form.
  auto Connect = [this](QPushButton* B, void (TForm1::*Handler)()) {
    QObject::connect(B, &QPushButton::clicked, this, [this, Handler] { (this->*Handler)(); });
  };
  Connect(MakeButton(Panel2, "btPicture1", "Picture 1", "Draw polyline & insert", 17, 75), &TForm1::btPicture1Click);
  Connect(MakeButton(Panel2, "btPicture2", "Picture 2", "Draw polyline, texts & MText", 112, 75),
          &TForm1::btPicture2Click);
  Connect(MakeButton(Panel2, "btPicture3", "Picture 3", "Draw line, polyline & geometry", 208, 75),
          &TForm1::btPicture3Click);
  Connect(MakeButton(Panel2, "btPicture4", "Picture 4", "Draw polyline, spline, geometry & dimension", 305, 75),
          &TForm1::btPicture4Click);
  Connect(MakeButton(Panel2, "btnCreateDXFDirectly", "Full picture", "Draw full picture", 402, 96),
          &TForm1::btnCreateDXFDirectlyClick);
  Connect(MakeButton(Panel2, "btSave", "Save", QString(), 528, 75), &TForm1::btSaveClick);
}

TForm1::~TForm1() = default;

// Only std::exception is caught; its what() text is read as UTF-8 and shown in a critical box
// titled with the window title.
void TForm1::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    QMessageBox::critical(this, windowTitle(), QString::fromUtf8(E.what()));
  }
}

// The paint box is updated only when the chosen builder returns true.
void TForm1::Build(bool (TSampleDrawings::*Picture)()) {
  Guarded([this, Picture] {
    if ((Samples.*Picture)()) ShowImage();
  });
}

void TForm1::btPicture1Click() { Build(&TSampleDrawings::Picture1); }
void TForm1::btPicture2Click() { Build(&TSampleDrawings::Picture2); }
void TForm1::btPicture3Click() { Build(&TSampleDrawings::Picture3); }
void TForm1::btPicture4Click() { Build(&TSampleDrawings::Picture4); }
void TForm1::btnCreateDXFDirectlyClick() { Build(&TSampleDrawings::FullPicture); }

void TForm1::ShowImage() { qdPaintBox->SetPicture(*Samples.Image); }

void TForm1::btSaveClick() {
  Guarded([this] {
    // With no image yet there is nothing to export, so the handler stops after the warning.
    if (!Samples.Image) {
      QMessageBox::warning(this, "Warning", "Image don't exists, press another button.");
      return;
    }
    const QStringList Filters = SaveFilters();
    TSaveDialog Dialog(this);
    if (Dialog.exec() != QDialog::Accepted) return;
    const QStringList Files = Dialog.selectedFiles();
    if (Files.isEmpty() || Files.front().isEmpty()) return;
    // The selected filter's position in a fresh SaveFilters list, the same list the dialog was
    // built from, matches its exporter in ExporterClasses. A filter that is not found gives -1 and
    // stops the save.
    const int Index = static_cast<int>(Filters.indexOf(Dialog.selectedNameFilter()));
    if (Index < 0) return;
    // The exporter is created over the sample image and owned by unique_ptr, so it is freed at the
    // end of the lambda even when SaveToFile throws.
    std::unique_ptr<TqdLarkspan> Exporter = ExporterClasses()[static_cast<std::size_t>(Index)].Create(
        Samples.Image.get());
    Exporter->SaveToFile(Files.front().toStdString());
  });
}

}  // namespace qd::demo
