// What the windows share: the form font and the text handed to and received from the device
// library.
#pragma once

#include <QByteArray>
#include <QFont>
#include <QString>

// "MS Sans Serif" at a pixel height; font matching picks a substitute where it is missing.
QFont formFont(int pixelHeight, bool bold = false);

// Text from and for the device library: single bytes in Windows-1252, one character per byte.
// fromAnsi reads up to the first NUL, and at most maxLength bytes; toAnsi turns a character
// the code page cannot hold into '?'.
QString fromAnsi(const char *text);
QString fromAnsi(const char *text, qsizetype maxLength);
QByteArray toAnsi(const QString &text);
