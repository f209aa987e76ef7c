/*
 * Builds the Ferrowin window and runs its conversions. The constructor creates the check boxes,
 * edits, buttons and menu items on the client area, routes every click through Guarded, then swaps
 * in a warning hook that the destructor puts back. Each conversion handler asks the dialogs object
 * for files, builds a TqdPyxmore exporter, usually copies the window's options into it with
 * ApplyOptions, loads a metafile, canvas or sample, and saves a DXF. PaintTo and PaintToMetafile
 * feed the window's own painting and controls into those conversions.
 */
#include "Main.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "FerrowinPaint.h"
#include "PyxmorePlayer.h"
#include "Main_paintengine.h"
#include "foundation/qdConsts.h"
#include "foundation/qdFunction_strings.h"
#include "platform/Metafile.h"
#include "platform/MetafileCanvas.h"
#include "platform/Surface.h"

namespace qd {

namespace {

// Turns a Qt path into the local 8-bit file-name bytes that the exporter and metafile calls take
// as std::string.
std::string Local(const QString& S) { return QFile::encodeName(S).toStdString(); }

// Puts GlobalOffsetY back when it goes, also when an exception passes.
class TOffsetGuard {
public:
  explicit TOffsetGuard(float Value) : Saved(GlobalOffsetY) { GlobalOffsetY = Value; }
  ~TOffsetGuard() { GlobalOffsetY = Saved; }
  TOffsetGuard(const TOffsetGuard&) = delete;
  TOffsetGuard& operator=(const TOffsetGuard&) = delete;

private:
  float Saved;
};

}  // namespace

// ---------------------------------------------------------------- dialogs

QStringList TFerrowinQtDialogs::OpenMetafiles(QWidget* Owner, bool Multiple) {
  QFileDialog D(Owner);
  D.setAcceptMode(QFileDialog::AcceptOpen);
  D.setFileMode(Multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  D.setNameFilter("EMF (*.emf *.wmf)");
  D.setDefaultSuffix("emf");
  // A cancelled dialog gives an empty list, which every caller treats as nothing to do.
  return D.exec() == QDialog::Accepted ? D.selectedFiles() : QStringList();
}

namespace {
QString SaveName(QWidget* Owner, const char* Filter, const char* Suffix) {
  QFileDialog D(Owner);
  D.setAcceptMode(QFileDialog::AcceptSave);
  D.setNameFilter(Filter);
  D.setDefaultSuffix(Suffix);
  if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty()) return {};
  return D.selectedFiles().first();
}
}  // namespace

QString TFerrowinQtDialogs::SaveDxf(QWidget* Owner) { return SaveName(Owner, "DXF Files (*.dxf)", "dxf"); }
QString TFerrowinQtDialogs::SaveEmf(QWidget* Owner) { return SaveName(Owner, "EMF (*.emf)", "emf"); }

void TFerrowinQtDialogs::Warning(QWidget* Owner, const QString& Caption, const QString& Text) {
  QString Shown = Text;
  // ReadPositive separates its lines with '\r'; they become '\n' so the message box breaks them. A
  // copy is made because replace changes its string.
  QMessageBox::warning(Owner, Caption, Shown.replace('\r', '\n'));
}

void TFerrowinQtDialogs::Error(QWidget* Owner, const QString& Text) {
  QMessageBox::critical(Owner, "Ferrowin", Text);
}

void TFerrowinQtDialogs::Information(QWidget* Owner, const QString& Caption, const QString& Text) {
  QMessageBox::information(Owner, Caption, Text);
}

// ---------------------------------------------------------------- client area

void TFerrowinClient::paintEvent(QPaintEvent*) {
  // A zero-sized widget has no surface to build.
  if (width() <= 0 || height() <= 0) return;
  TSurface Surface(width(), height(), ColorToPixel(FerrowinFaceColor));
  {
    TDeviceContext DC(&Surface);
    // The context lives in its own scope, so it is gone before the surface's pixels are wrapped
    // below.
    PaintFerrowinDrawing(DC);
  }
  // This QImage constructor wraps the surface's memory without copying, so Surface must outlive
  // Picture, which it does as it is declared first. The surface rows are taken as 32-bit
  // premultiplied ARGB.
  const QImage Picture(reinterpret_cast<const uchar*>(Surface.Data()), Surface.GetWidth(), Surface.GetHeight(),
                       Surface.GetStride(), QImage::Format_ARGB32_Premultiplied);
  QPainter P(this);
  P.drawImage(0, 0, Picture);
}

// ---------------------------------------------------------------- the window

TfmFerrowin::TfmFerrowin(std::unique_ptr<TFerrowinDialogs> ADialogs)
    : DialogsImpl(ADialogs ? std::move(ADialogs) : std::make_unique<TFerrowinQtDialogs>()) {
  // A null dialogs argument falls back to the Qt dialogs.
  setObjectName("fmFerrowin");
  setWindowTitle("Ferrowin demo");
  // The face the library serves "MS Sans Serif" with, so that captions
  // keep their widths.
  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
  QFont FormFont("MS Sans Serif");
  FormFont.setPixelSize(11);
  setFont(FormFont);

  ClientArea = new TFerrowinClient(this);
  ClientArea->setObjectName("ClientArea");
  setCentralWidget(ClientArea);

  // Every control is parented to ClientArea, so Qt deletes it with the window, and PaintTo finds
  // it among ClientArea's children.
  auto Check = [&](QCheckBox*& Box, const char* Name, int L, int T, int W, int H, const char* Caption) {
    Box = new QCheckBox(Caption, ClientArea);
    Box->setObjectName(Name);
    Box->setGeometry(L, T, W, H);
  };
  Check(cbAutoCADVer, "cbAutoCADVer", 4, 0, 160, 17, "AutoCAD DXF Version R14");
  Check(cbParseWhite, "cbParseWhite", 4, 20, 97, 17, "ParseWhite");
  Check(cbUse01MM, "cbUse01MM", 4, 41, 97, 17, "Use01MM");
  Check(cbUseMetafileRatio, "cbUseMetafileRatio", 4, 62, 117, 17, "UseMetafileRatio");
  Check(cbUseUnicode, "cbUseUnicode", 4, 81, 97, 17, "UseUnicode");
  Check(cbAlternativeBlack, "cbAlternativeBlack", 4, 102, 177, 17, "Alternative for BLACK (in #250)");
  Check(cbBezierAsPolyline, "cbBezierAsPolyline", 4, 121, 97, 17, "BezierAsPolyline");

  auto Edit = [&](QLineEdit*& E, const char* Name, const char* LabelName, int LabelTop, int EditTop,
                  const char* Caption, const char* Text) {
    auto* L = new QLabel(Caption, ClientArea);
    L->setObjectName(LabelName);
    L->move(4, LabelTop);
    L->adjustSize();
    E = new QLineEdit(Text, ClientArea);
    E->setObjectName(Name);
    E->setGeometry(85, EditTop, 65, 21);
  };
  Edit(edtPenWidthRatio, "edtPenWidthRatio", "lblPenWidthRatio", 145, 141, "PenWidthRatio", "-1.0");
  Edit(edtDefaultHatchPatternScale, "edtDefaultHatchPatternScale", "lblDefaultHatchPatternScale", 169, 165,
       "HatchScale", "1.0");
  Edit(edtDefaultLTypeScale, "edtDefaultLTypeScale", "lblLTypeScale", 193, 190, "LTypeScale", "1.0");
  Edit(edtUnitSize, "edtUnitSize", "lblUnitSize", 219, 216, "Unit size", "1.0");

  auto Button = [&](QPushButton*& B, const char* Name, int Top, const char* Caption,
                    void (TfmFerrowin::*Handler)()) {
    B = new QPushButton(Caption, ClientArea);
    B->setObjectName(Name);
    B->setGeometry(4, Top, 153, 25);
    // Clicks go through Guarded, so an exception from a conversion becomes an error box instead of
    // leaving the event loop.
    connect(B, &QPushButton::clicked, this, [this, Handler] { Guarded(Handler); });
  };
  Button(btnEmf2dxf, "btnEmf2dxf", 243, "EMF(WMF) convert to DXF...", &TfmFerrowin::btnEmf2dxfClick);
  Button(btnMultiEmf2dxf, "btnMultiEmf2dxf", 270, "Multiple EMF(WMF) to DXF...", &TfmFerrowin::btnMultiEmf2dxfClick);
  Button(btnEmfs2DXF, "btnEmfs2DXF", 297, "EMF(WMF)s - Layers...", &TfmFerrowin::btnEmfs2DXFClick);
  Button(btnPaintTo, "btnPaintTo", 324, "Form.paintto DXF...", &TfmFerrowin::btnPaintToClick);
  Button(btnFormEmfDxf, "btnFormEmfDxf", 351, "Form to Emf then to DXF...", &TfmFerrowin::btnFormEmfDxfClick);
  Button(btnFormShapes, "btnFormShapes", 378, "Make DXF directly...", &TfmFerrowin::btnFormShapesClick);
  Button(btnSaveAsEMF, "btnSaveAsEMF", 405, "Save As EMF...", &TfmFerrowin::btnSaveAsEMFClick);

  QMenu* File = menuBar()->addMenu("&File");
  auto Item = [&](QMenu* Menu, const char* Caption, void (TfmFerrowin::*Handler)()) {
    Menu->addAction(Caption, this, [this, Handler] { Guarded(Handler); });
  };
  Item(File, "&Paint to DXF...", &TfmFerrowin::btnPaintToClick);
  Item(File, "&Open EMF and save DXF...", &TfmFerrowin::btnEmf2dxfClick);
  Item(File, "Make DXF directly...", &TfmFerrowin::btnFormShapesClick);
  Item(File, "Save &EMF...", &TfmFerrowin::btnSaveAsEMFClick);
  File->addSeparator();
  Item(File, "E&xit", &TfmFerrowin::Exit1Click);
  Item(menuBar()->addMenu("About"), "About Ferrowin...", &TfmFerrowin::AboutFerrowin1Click);

  // The window's size is its client area at 96 dpi plus the menu bar.
  resize(717, 500);
  // Centres the window on the screen's available area; with no screen it stays where Qt put it.
  if (const QScreen* S = screen()) move(S->availableGeometry().center() - rect().center());
  // FormCreate runs after the buttons exist because it places frameInfo beside btnPaintTo.
  FormCreate();
  // The exporter's warning (inserts of undefined blocks dropped by a save)
  // is a message box without owner, while the window lives.
  SavedWarningHook = std::move(PyxmoreWarningHook);
  PyxmoreWarningHook = [this](const std::string& Caption, const std::string& Text) {
    Dialogs().Warning(nullptr, QString::fromUtf8(Caption.c_str()), QString::fromUtf8(Text.c_str()));
  };
}

TfmFerrowin::~TfmFerrowin() { PyxmoreWarningHook = std::move(SavedWarningHook); }

void TfmFerrowin::FormCreate() {
  frameInfo = new QFrame(ClientArea);
  frameInfo->setObjectName("frameInfo");
  frameInfo->setFrameShape(QFrame::NoFrame);
  const char* Lines[] = {"Ferrowin turns EMF and WMF pictures into DXF drawings",
                         "(R14 or R2000) through the metafile exporter."};
  int Top = 0;
  for (const char* Text : Lines) {
    auto* L = new QLabel(Text, frameInfo);
    L->move(0, Top);
    L->adjustSize();
    // Stacks the labels top to bottom with 2 pixels between them.
    Top += L->height() + 2;
  }
  frameInfo->adjustSize();
  frameInfo->move(btnPaintTo->x() + btnPaintTo->width() + 10, btnPaintTo->y());
}

void TfmFerrowin::Guarded(void (TfmFerrowin::*Handler)()) {
  try {
    (this->*Handler)();
  } catch (const std::exception& X) {
    // Only std::exception is caught; its UTF-8 message goes into an error box owned by the window.
    Dialogs().Error(this, QString::fromUtf8(X.what()));
  }
}

// ---------------------------------------------------------------- options

void TfmFerrowin::ApplyOptions(TqdPyxmore& E) {
  E.BezierAsPolyline = cbBezierAsPolyline->isChecked();
  E.SetParseWhite(cbParseWhite->isChecked());
  E.UseUnicode = cbUseUnicode->isChecked();
  E.UseMetafileRatio = cbUseMetafileRatio->isChecked();
  E.SetUse01MM(cbUse01MM->isChecked());
  // A checked R14 box selects version 0, otherwise 1; btnFormShapesClick maps the box the same
  // way.
  E.SetVersion(cbAutoCADVer->isChecked() ? 0 : 1);
  // This option is kept on the window, not set on E.
  AlternativeBlack = cbAlternativeBlack->isChecked();
  // The four edits are read in the window's order, so when several are invalid their warnings
  // appear top to bottom.
  ReadPenWidthRatio(E);
  ReadHatchScale(E);
  ReadLTypeScale(E);
  ReadUnitSize(E);
}

void TfmFerrowin::ReadPenWidthRatio(TqdPyxmore& E) {
  // The guard makes '.' the decimal separator while the text is parsed and restores the previous
  // one afterwards.
  TDecimalSeparatorGuard Dot('.');
  // -1 is the fallback passed in, the same as the edit's initial text.
  E.PenWidthRatio = StrToFloatPrefixDef(edtPenWidthRatio->text().toStdString(), -1);
}

double TfmFerrowin::ReadPositive(QLineEdit* Edit, const char* Option) {
  TDecimalSeparatorGuard Dot('.');
  const QString Text = Edit->text();
  const double V = StrToFloatPrefixDef(Text.toStdString(), 1);
  // A value of 0 or below, such as "-2", is replaced: a warning, the edit reset to "1.0", and 1
  // returned.
  if (V > 0) return V;
  Dialogs().Warning(this, "Warning",
                    "Value \"" + Text + "\" is discarded.\rThe " + Option + " value must be more than 0.");
  Edit->setText("1.0");
  return 1;
}

void TfmFerrowin::ReadHatchScale(TqdPyxmore& E) {
  E.HatchScale = static_cast<float>(ReadPositive(edtDefaultHatchPatternScale, "HatchScale"));
}
void TfmFerrowin::ReadLTypeScale(TqdPyxmore& E) {
  E.LTypeScale = static_cast<float>(ReadPositive(edtDefaultLTypeScale, "LTypeScale"));
}
void TfmFerrowin::ReadUnitSize(TqdPyxmore& E) { E.UnitSize = ReadPositive(edtUnitSize, "UnitSize"); }

// ---------------------------------------------------------------- conversions

void TfmFerrowin::btnEmf2dxfClick() {
  const QStringList Files = Dialogs().OpenMetafiles(this, false);
  if (Files.isEmpty()) return;
  // A fresh exporter per conversion, so nothing carries over from an earlier one.
  TqdPyxmore E;
  ApplyOptions(E);
  E.LoadFromFile(Local(Files.first()));
  const QFileInfo Info(Files.first());
  // Saves beside the source with the complete base name: "/a/pic.v1.emf" becomes "/a/pic.v1.dxf".
  E.SaveToFile(Local(Info.path() + "/" + Info.completeBaseName() + ".dxf"));
}

namespace {

// The message of a batch that stopped at File for Reason: Left files, File
// and those after it, of the Total chosen were not converted.
QString BatchStoppedAt(const QString& File, const QString& Reason, qsizetype Left, qsizetype Total) {
  // With 5 files chosen and the third failing (I = 2), Left is 3 and the message reads "3 of 5
  // files were left unconverted: this one and the 2 files after it."
  QString Text = "Cannot convert file \"" + File + "\". " + Reason + "\n" + QString::number(Left) + " of " +
                 QString::number(Total) + (Total == 1 ? " file" : " files") + (Left == 1 ? " was" : " were") +
                 " left unconverted: this one";
  if (Left == 2) Text += " and the file after it";
  if (Left > 2) Text += " and the " + QString::number(Left - 1) + " files after it";
  return Text + ".";
}

}  // namespace

void TfmFerrowin::btnMultiEmf2dxfClick() {
  const QStringList Files = Dialogs().OpenMetafiles(this, true);
  // An empty list, from a cancelled dialog, runs the loop zero times. Each file gets its own
  // exporter, so a failed file leaves earlier outputs in place.
  for (qsizetype I = 0; I < Files.size(); ++I) {
    const QString& F = Files[I];
    try {
      TqdPyxmore E;
      ApplyOptions(E);
      E.LoadFromFile(Local(F));
      const QFileInfo Info(F);
      E.SaveToFile(Local(Info.path() + "/" + Info.completeBaseName() + ".dxf"));
    } catch (const std::exception& X) {
      // The batch stops at the first file that fails: the message names it
      // and counts it with the files after it, none of them converted.
      Dialogs().Error(this, BatchStoppedAt(F, QString::fromUtf8(X.what()), Files.size() - I, Files.size()));
      return;
    }
  }
}

void TfmFerrowin::btnEmfs2DXFClick() {
  const QStringList Files = Dialogs().OpenMetafiles(this, true);
  if (Files.isEmpty()) return;
  TqdPyxmore E;
  ApplyOptions(E);
  for (const QString& F : Files) {
    // All files load into one exporter, each on a new layer named after its base name; a file that
    // throws stops the loop before anything is saved.
    E.SetCurrentLayer(std::make_unique<TqdExpDXFLayer>(QFileInfo(F).completeBaseName().toStdString()));
    E.LoadFromFile(Local(F));
  }
  // The single result goes into the first chosen file's folder under a fixed name.
  E.SaveToFile(Local(QFileInfo(Files.first()).path() + "/WMFs-LAYERS.dxf"));
}

void TfmFerrowin::PaintTo(TDeviceContext& DC) {
  // The face colour behind is no drawing content: a drawing gets the
  // drawing, the shapes, the labels and the controls.
  PaintFerrowinDrawing(DC);
  // The Qt paint device has the client's size, so widget coordinates map one to one onto the
  // context.
  TqdPaintDevice Device(DC, ClientArea->width(), ClientArea->height());
  QPainter Painter(&Device);
  // Children are rendered in Qt's child order, frameInfo included; hidden ones are skipped.
  for (QObject* O : ClientArea->children()) {
    auto* W = qobject_cast<QWidget*>(O);
    if (W == nullptr || W->isHidden()) continue;
    // DrawChildren without DrawWindowBackground, so the widgets' backgrounds are not painted over
    // the drawing.
    W->render(&Painter, W->pos(), QRegion(), QWidget::DrawChildren);
  }
}

void TfmFerrowin::PaintToMetafile(TMetafile& Metafile) {
  // 96 pixels per inch: 2540 / 96 hundredths of a millimetre a pixel.
  Metafile.SetMMWidth(ClientArea->width() * 2540 / 96);
  Metafile.SetMMHeight(ClientArea->height() * 2540 / 96);
  TMetafileCanvas Canvas(Metafile);
  PaintTo(Canvas);
  // Closing ends the recording, so the metafile is complete before the caller loads or saves it.
  Canvas.Close();
}

void TfmFerrowin::btnPaintToClick() {
  const QString Name = Dialogs().SaveDxf(this);
  if (Name.isEmpty()) return;
  TqdPyxmore E;
  // The form's painting is Y down from its top: the offset lifts it above
  // the X axis for this conversion only.
  TOffsetGuard Offset(static_cast<float>(ClientArea->height()));
  // The drawing goes straight onto the exporter's canvas, with no metafile file in between.
  PaintTo(E.GetCanvas());
  E.LoadFromCanvas();
  E.SaveToFile(Local(Name));
}

void TfmFerrowin::btnFormEmfDxfClick() {
  const QString Name = Dialogs().SaveDxf(this);
  if (Name.isEmpty()) return;
  TqdPyxmore E;
  ApplyOptions(E);
  {
    TMetafile M;
    // The metafile is loaded while it is alive and destroyed before the DXF is written.
    PaintToMetafile(M);
    E.LoadFromMetafile(M);
  }
  E.SaveToFile(Local(Name));
}

void TfmFerrowin::btnSaveAsEMFClick() {
  const QString Name = Dialogs().SaveEmf(this);
  if (Name.isEmpty()) return;
  TMetafile M;
  // The same painting as btnFormEmfDxfClick, saved as an EMF file instead of being converted.
  PaintToMetafile(M);
  M.SaveToFile(Local(Name));
}

void TfmFerrowin::btnFormShapesClick() {
  const QString Name = Dialogs().SaveDxf(this);
  if (Name.isEmpty()) return;
  TqdPyxmore E;
  // The sample drawing is built in the exporter from code, not from the window's painting.
  BuildSampleDrawing(E, cbAutoCADVer->isChecked() ? 0 : 1);
  E.SaveToFile(Local(Name));
}

void TfmFerrowin::AboutFerrowin1Click() {
  Dialogs().Information(this, "About Ferrowin",
                        "Ferrowin demo\nConverts EMF and WMF pictures and its own painting into DXF files.");
}

// Closing the main window ends the application's window.
void TfmFerrowin::Exit1Click() { close(); }

}  // namespace qd
