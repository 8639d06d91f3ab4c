/*
 * Breaks text into lines by adding up character widths, and reports each line as a start and a
 * length within the original text. lines() and lineCount() run the same wrap() with different
 * callbacks, so the counted and the drawn lines agree.
 */
#include "ui/panes/logs/message_layout.h"

#include <QFontInfo>

#include <cmath>

namespace mirevale::ui {

MessageLayout::MessageLayout(const QFont &font)
    : m_font(font)
    , m_metrics(font)
    , m_fixedPitch(QFontInfo(font).fixedPitch())
    , m_charWidth(m_metrics.horizontalAdvance(QLatin1Char('M')))
    , m_lineHeight(int(std::ceil(m_metrics.lineSpacing())))
{}

int MessageLayout::ascent() const
{
    return int(std::ceil(m_metrics.ascent()));
}

qreal MessageLayout::advance(QChar c) const
{
    const char16_t key = c.unicode();
    // Printable ASCII shares one width in a fixed-pitch font; other characters are measured once
    // and cached.
    if (m_fixedPitch && key >= 0x20 && key < 0x7f)
        return m_charWidth;
    auto it = m_advances.constFind(key);
    if (it == m_advances.cend())
        it = m_advances.insert(key, m_metrics.horizontalAdvance(c));
    return it.value();
}

template <class Emit>
void MessageLayout::wrap(const QString &text, qreal width, Emit &&emit) const
{
    const qsizetype size = text.size();
    const QChar *chars = text.constData();
    width = std::max<qreal>(width, m_charWidth);
    qsizetype paragraph = 0;
    // The bound includes size, so a trailing line break yields a last empty line. "a\n\nb" emits
    // (0,1), (2,0) and (3,1).
    while (paragraph <= size) {
        qsizetype end = paragraph;
        while (end < size && chars[end] != QLatin1Char('\n'))
            ++end;
        // One paragraph [paragraph, end): greedy lines, breaking after the last space that
        // fits, or anywhere when a word alone is wider than the line.
        qsizetype start = paragraph;
        if (start == end)
            emit(start, 0);
        // With room for 7 characters, "hello big world" stops at the "i" of "big", goes back to
        // the space at 5 and emits (0,5); then follow (6,3) and (10,5).
        while (start < end) {
            qreal used = 0;
            qsizetype pos = start;
            qsizetype lastSpace = -1;
            while (pos < end) {
                const qreal w = advance(chars[pos]);
                // A space never ends a line, even past the width. The test on pos lets at least
                // one character through, so the loop always advances.
                if (chars[pos] == QLatin1Char(' '))
                    lastSpace = pos;
                else if (used + w > width && pos > start)
                    break;
                used += w;
                ++pos;
            }
            if (pos >= end) {
                emit(start, int(end - start));
                break;
            }
            // Without a space after the line's start, the word is cut where it stopped fitting.
            qsizetype lineEnd = lastSpace > start ? lastSpace : pos;
            // A run of spaces at the break belongs to neither line: its front part is trimmed
            // here, the rest skipped below.
            while (lineEnd > start + 1 && chars[lineEnd - 1] == QLatin1Char(' '))
                --lineEnd;
            emit(start, int(lineEnd - start));
            start = lineEnd;
            while (start < end && chars[start] == QLatin1Char(' '))
                ++start;
        }
        paragraph = end + 1;
        if (end == size)
            break;
    }
}

QList<MessageLayout::Line> MessageLayout::lines(const QString &text, qreal width) const
{
    QList<Line> result;
    if (text.isEmpty())
        return result;
    wrap(text, width, [&result](qsizetype start, int length) {
        result.append({int(start), length});
    });
    return result;
}

int MessageLayout::lineCount(const QString &text, qreal width) const
{
    if (text.isEmpty())
        return 0;
    int count = 0;
    wrap(text, width, [&count](qsizetype, int) { ++count; });
    return count;
}

} // namespace mirevale::ui
