// Ferrowin: the application, its window, the message loop.
#include <QApplication>

#include "Main.h"
#include "platform/SafeSave.h"

int main(int argc, char** argv) {
  qd::IgnoreFileSizeSignal();
  QApplication App(argc, argv);
  qd::TfmFerrowin Form;
  Form.show();
  return QApplication::exec();
}
