#pragma once
// Ferrowin's window: option check boxes and edit fields, the buttons and
// menu items that convert metafiles and the window's own painting into DXF
// files, build the sample drawing and save the window as a metafile.
//
// The drawing of the window (lines, the Bezier curve, arcs, shapes and
// labels) is painted by PaintFerrowinDrawing on our device context: on the
// screen through a surface, and on the metafile canvases of the
// conversions, where the Qt controls follow through our paint engine.
// File choice and messages go through TFerrowinDialogs, which tests replace.

#include <QLineEdit>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "Pyxmore.h"
#include "platform/DeviceContext.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QFrame;

namespace qd {

// File dialogs and message boxes of the window.
class TFerrowinDialogs {
public:
  virtual ~TFerrowinDialogs() = default;
  // The metafiles chosen (empty: cancelled).
  virtual QStringList OpenMetafiles(QWidget* Owner, bool Multiple) = 0;
  // The file to save (empty: cancelled).
  virtual QString SaveDxf(QWidget* Owner) = 0;
  virtual QString SaveEmf(QWidget* Owner) = 0;
  virtual void Warning(QWidget* Owner, const QString& Caption, const QString& Text) = 0;
  virtual void Error(QWidget* Owner, const QString& Text) = 0;
  virtual void Information(QWidget* Owner, const QString& Caption, const QString& Text) = 0;
};

// Qt's dialogs: open filter "EMF (*.emf *.wmf)", save filters "DXF Files
// (*.dxf)" and "EMF (*.emf)" with their default extensions.
class TFerrowinQtDialogs : public TFerrowinDialogs {
public:
  QStringList OpenMetafiles(QWidget* Owner, bool Multiple) override;
  QString SaveDxf(QWidget* Owner) override;
  QString SaveEmf(QWidget* Owner) override;
  void Warning(QWidget* Owner, const QString& Caption, const QString& Text) override;
  void Error(QWidget* Owner, const QString& Text) override;
  void Information(QWidget* Owner, const QString& Caption, const QString& Text) override;
};

// The client area: paints the drawing through our device context.
class TFerrowinClient : public QWidget {
public:
  using QWidget::QWidget;

protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TfmFerrowin : public QMainWindow {
public:
  explicit TfmFerrowin(std::unique_ptr<TFerrowinDialogs> ADialogs = nullptr);
  ~TfmFerrowin() override;

  // ---- handlers (a button's handler is also its menu item's)
  void FormCreate();
  void btnEmf2dxfClick();
  void btnMultiEmf2dxfClick();
  void btnEmfs2DXFClick();
  void btnPaintToClick();
  void btnFormEmfDxfClick();
  void btnSaveAsEMFClick();
  void btnFormShapesClick();
  void AboutFerrowin1Click();
  void Exit1Click();

  // The options into an exporter, in the window's order.
  void ApplyOptions(TqdPyxmore& Exporter);
  // Paints the whole client area (drawing and controls) on DC.
  void PaintTo(TDeviceContext& DC);
  TFerrowinClient* Client() const noexcept { return ClientArea; }
  TFerrowinDialogs& Dialogs() const noexcept { return *DialogsImpl; }

  QCheckBox *cbAutoCADVer, *cbParseWhite, *cbUse01MM, *cbUseMetafileRatio, *cbUseUnicode, *cbAlternativeBlack,
      *cbBezierAsPolyline;
  QLineEdit *edtPenWidthRatio, *edtDefaultHatchPatternScale, *edtDefaultLTypeScale, *edtUnitSize;
  QPushButton *btnEmf2dxf, *btnMultiEmf2dxf, *btnEmfs2DXF, *btnPaintTo, *btnFormEmfDxf, *btnFormShapes,
      *btnSaveAsEMF;
  QFrame* frameInfo = nullptr;

private:
  // The exporter's warning hook before the window installed its own.
  std::function<void(const std::string&, const std::string&)> SavedWarningHook;
  void ReadPenWidthRatio(TqdPyxmore& E);
  void ReadHatchScale(TqdPyxmore& E);
  void ReadLTypeScale(TqdPyxmore& E);
  void ReadUnitSize(TqdPyxmore& E);
  // The number of a positive option: a value not above 0 is discarded with
  // a warning, the edit shows "1.0" and the option becomes 1.
  double ReadPositive(QLineEdit* Edit, const char* Option);
  // Runs a handler; an exception's message is shown (none crosses Qt's
  // event loop).
  void Guarded(void (TfmFerrowin::*Handler)());
  // Paints the window into a metafile of the client's size.
  void PaintToMetafile(TMetafile& Metafile);

  std::unique_ptr<TFerrowinDialogs> DialogsImpl;
  TFerrowinClient* ClientArea = nullptr;
};

}  // namespace qd
