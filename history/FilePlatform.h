#pragma once

#include <QString>
#include <QtGlobal>

// The file step of the history that differs between platforms, kept in one place.

// What tells this file from another put at the same path (a backup restored with mv): device and
// inode where the system has them. False when the path names no file.
bool fileIdentity(const QString &path, quint64 *device, quint64 *inode);
