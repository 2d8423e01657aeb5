// The check that a run wrote a secret into no file (header only).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

// Fails for every file under the roots written since the given time that holds the needle
// (at most 50,000 files are read, none over 64 MiB).
inline void expectNoFileHolds(const QByteArray &needle, const QDateTime &since,
                              const QStringList &roots)
{
    int looked = 0;
    for (const QString &root : roots) {
        if (root.isEmpty())
            continue;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext() && looked < 50000) {
            const QFileInfo info(it.next());
            if (info.lastModified() < since || info.size() > 64 * 1024 * 1024)
                continue;
            QFile file(info.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            ++looked;
            EXPECT_FALSE(file.readAll().contains(needle)) << info.filePath().toStdString();
        }
    }
}
