#include "FormHelpers.h"

#include "WinApi.h"

#include <climits>

namespace {
// The code page number itself: Windows names no constant for it.
constexpr UINT Windows1252 = 1252;
} // namespace

QFont formFont(int pixelHeight, bool bold)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QString fromAnsi(const char *text, qsizetype maxLength)
{
    const qsizetype n =
        text ? qstrnlen(text, static_cast<size_t>(std::min<qsizetype>(maxLength, INT_MAX))) : 0;
    if (n <= 0)
        return {};
    QString out(n, Qt::Uninitialized);
    const int written =
        MultiByteToWideChar(Windows1252, 0, text, static_cast<int>(n),
                            reinterpret_cast<WCHAR *>(out.data()), static_cast<int>(n));
    out.truncate(written);
    return out;
}

QString fromAnsi(const char *text)
{
    return fromAnsi(text, text ? static_cast<qsizetype>(qstrlen(text)) : 0);
}

QByteArray toAnsi(const QString &text)
{
    if (text.isEmpty() || text.size() > INT_MAX)
        return {};
    const auto *wide = reinterpret_cast<const WCHAR *>(text.utf16());
    const int length = static_cast<int>(text.size());
    QByteArray out(WideCharToMultiByte(Windows1252, 0, wide, length, nullptr, 0, nullptr, nullptr),
                   Qt::Uninitialized);
    out.truncate(WideCharToMultiByte(Windows1252, 0, wide, length, out.data(),
                                     static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}
