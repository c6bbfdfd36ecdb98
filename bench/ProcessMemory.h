#pragma once

// The process's own memory, as the kernel counts it, for the benchmarks' memory figures.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>

// Resident memory of the process in MB: "VmHWM" (the peak) or "VmRSS".
inline double memoryMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// Starts the peak ("VmHWM") again from what is resident now.
inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}
