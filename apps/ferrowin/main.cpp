// Ferrowin: the application, its window, the message loop.
#include <QApplication>

#include "Main.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  qd::TfmFerrowin Form;
  Form.show();
  return QApplication::exec();
}
