#include "Resources.h"

namespace resources {

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1/tstvelkowin.png").arg(size),
                     QSize(size, size));
    icon.addFile(QLatin1String(ProgramIcon), QSize(256, 256));
    return icon;
}

} // namespace resources
