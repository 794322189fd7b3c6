// The floor for the desktop start-up measurement: a bare web view loading a one-line page.
#include <QApplication>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QWebEngineView view;
  view.resize(1024, 768);
  view.setHtml(QStringLiteral("<p>ready</p>"));
  view.show();
  return QApplication::exec();
}
