#include "screenshots.h"

#include <QDir>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace screenshots {

void capture(QWidget* page, const QString& name) {
  const QString dir = qEnvironmentVariable("RAVLINK_SCREENSHOT_DIR");
  if (dir.isEmpty() || page == nullptr) return;
  QPointer<QWidget> guard(page);
  QTimer::singleShot(0, page, [guard, dir, name] {
    if (guard.isNull() || !guard->isVisible()) return;
    QDir().mkpath(dir);
    guard->grab().save(dir + QLatin1Char('/') + name + QLatin1String(".png"), "PNG");
  });
}

}  // namespace screenshots
