#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace mirevale::processing {

// One script of a join: where it lies (absolute) and its text.
struct JoinedPiece {
    QString absolutePath;
    QByteArray text;
};

// The source map (version 3, JSON) of the pieces joined one after the other with a line
// break between them, as the output at outputAbsolutePath: every token of the output leads to
// the same token of its piece. Sources are relative to the output's folder; withContents adds
// the pieces' text as sourcesContent.
QByteArray joinedSourceMap(const QList<JoinedPiece> &pieces, const QString &outputAbsolutePath,
                           bool withContents = false);

} // namespace mirevale::processing
