// LarkspanDemo: one window that builds sample drawings, shows them and saves
// them in the file type chosen in the save dialog.

#include <QApplication>

#include "MainForm.h"
#include "larkspan/qdLibrary.h"
#include "platform/SafeSave.h"

int main(int argc, char** argv) {
  qd::IgnoreFileSizeSignal();
  QApplication App(argc, argv);
  QApplication::setApplicationName("Larkspan");
  qd::InitializeLibrary();
  qd::demo::TForm1 Form;
  Form.show();
  return QApplication::exec();
}
