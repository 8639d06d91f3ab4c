/*
 * Walks the joined text by piece, line and UTF-16 unit and writes one mapping segment where a
 * token starts. Each segment holds differences from the one before: source, line and column carry
 * on across lines and pieces, while the generated column starts again at 0 on each output line.
 * The finished string then goes into a compact JSON object.
 */
#include "processing/joined_source_map.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace mirevale::processing {

namespace {

const char Base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void appendVlq(QByteArray &out, int value)
{
    // The sign goes into the lowest bit, then five bits leave at a time, lowest first, with 32
    // added while more follow: 16 becomes 32 and gives "gB", -1 becomes 3 and gives "D".
    unsigned int vlq = value < 0 ? ((unsigned(-value) << 1) | 1U) : (unsigned(value) << 1);
    do {
        unsigned int digit = vlq & 31U;
        vlq >>= 5;
        if (vlq != 0)
            digit |= 32U;
        out += Base64[digit];
    } while (vlq != 0);
}

enum class CharClass { Space, Word, Other };

CharClass classOf(QChar c)
{
    if (c.isSpace())
        return CharClass::Space;
    if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'))
        return CharClass::Word;
    return CharClass::Other;
}

} // namespace

QByteArray joinedSourceMap(const QList<JoinedPiece> &pieces, const QString &outputAbsolutePath,
                           bool withContents)
{
    const QDir folder = QFileInfo(outputAbsolutePath).absoluteDir();
    QJsonArray sources;
    QByteArray mappings;
    int previousSource = 0;
    int previousLine = 0;
    int previousColumn = 0;
    bool firstLine = true;
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        sources.append(folder.relativeFilePath(pieces.at(index).absolutePath));
        // Columns count UTF-16 units, as the browsers' do.
        const QStringList lines = QString::fromUtf8(pieces.at(index).text).split(QLatin1Char('\n'));
        for (qsizetype line = 0; line < lines.size(); ++line) {
            // The semicolon ends the previous output line, so empty lines count too, as does the
            // line break that the join puts between two pieces.
            if (!firstLine)
                mappings += ';';
            firstLine = false;
            const QString &text = lines.at(line);
            int generatedColumn = 0;
            bool firstSegment = true;
            for (qsizetype column = 0; column < text.size(); ++column) {
                const CharClass here = classOf(text.at(column));
                // A word gets one segment at its start and other characters one each: "a+=b1" is
                // mapped at columns 0, 1, 2 and 3.
                if (here == CharClass::Space || (column > 0 && here == CharClass::Word &&
                                                 classOf(text.at(column - 1)) == CharClass::Word))
                    continue;
                if (!firstSegment)
                    mappings += ',';
                firstSegment = false;
                appendVlq(mappings, int(column) - generatedColumn);
                appendVlq(mappings, int(index) - previousSource);
                appendVlq(mappings, int(line) - previousLine);
                appendVlq(mappings, int(column) - previousColumn);
                generatedColumn = int(column);
                previousSource = int(index);
                previousLine = int(line);
                previousColumn = int(column);
            }
        }
    }
    QJsonObject map;
    map.insert(QStringLiteral("version"), 3);
    map.insert(QStringLiteral("file"), QFileInfo(outputAbsolutePath).fileName());
    map.insert(QStringLiteral("sourceRoot"), QString());
    map.insert(QStringLiteral("sources"), sources);
    map.insert(QStringLiteral("names"), QJsonArray());
    map.insert(QStringLiteral("mappings"), QString::fromLatin1(mappings));
    if (withContents) {
        QJsonArray contents;
        for (const JoinedPiece &piece : pieces)
            contents.append(QString::fromUtf8(piece.text));
        map.insert(QStringLiteral("sourcesContent"), contents);
    }
    return QJsonDocument(map).toJson(QJsonDocument::Compact);
}

} // namespace mirevale::processing
