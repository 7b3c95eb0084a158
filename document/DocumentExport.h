#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

#include "DocumentFile.h"

// The one export routine of kestrel (PDF) and quillet (.doc, .docx): the path is checked first, so
// the first fault named is the path's; then the document is built; then it is written beside the path
// and renamed over it. The outcome is one run-log line, the same words from both programs.
namespace DocumentExport {

// What building a document gave: its bytes, or none and why. A failure before the build proper
// (the report picture unreadable, say) brings its own run-log line.
struct Built
{
    QByteArray bytes;
    QString error;       // the builder's reason, for "Build Document Failed"
    QString failureLine; // a whole run-log line of its own
};

DocumentFile::Outcome write(const QString &docPath, const std::function<Built()> &build);

} // namespace DocumentExport
