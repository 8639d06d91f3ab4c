#pragma once

#include "processing/processor.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace mirevale::shell {

// How the command line shows log records as they are written: the record's first line, the
// rest of its message indented below it and cut after MaxLines lines, and JSHint's source
// excerpts cut to MaxExcerpt characters (a minified line would fill the screen). `mirevale
// logs` shows records whole.
struct ConsoleStyle {
    static constexpr int MaxLines = 20;
    static constexpr int MaxExcerpt = 200;

    bool colour = false; // the severity's symbol in colour
    QString folder;      // named in the hint of a cut message ("mirevale logs DIR")

    QString recordText(const processing::LogEntry &entry) const;

    // The colour a terminal shows for the severity, around `text`.
    QString coloured(const QString &text, processing::Severity severity) const;

    // Whether the descriptor is a terminal that colours may go to: not when NO_COLOR is set
    // to a non-empty value.
    static bool wantsColour(int fd);
    static bool isTerminal(int fd);
};

// Text as a terminal shows it harmlessly: a tool's message or a file name from a project
// could otherwise carry escape sequences that move the cursor, retitle the terminal or hide
// lines. Control characters other than tabs (and line feeds, when kept) show as \xNN. Every
// text output of the command line goes through it.
QString terminalText(const QString &text, bool keepLineFeeds = false);

// One record as one line of JSON: date, processor, path, severity, message (null when none).
QByteArray recordJsonLine(const processing::LogEntry &entry, const QDateTime &date);

} // namespace mirevale::shell
