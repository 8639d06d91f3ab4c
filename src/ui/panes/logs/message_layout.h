#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QList>
#include <QString>

namespace mirevale::ui {

// Wraps a log message at word boundaries (anywhere within a word longer than a line) for a
// width. Measuring and drawing use the same lines, so a row is always as tall as its text.
// In a fixed-pitch font, plain ASCII text is measured by counting, which keeps thousands of
// rows cheap to measure again on every resize.
class MessageLayout {
public:
    struct Line {
        int start = 0;
        int length = 0;
    };

    explicit MessageLayout(const QFont &font);

    const QFont &font() const { return m_font; }
    int lineHeight() const { return m_lineHeight; }
    int ascent() const;

    QList<Line> lines(const QString &text, qreal width) const;
    int lineCount(const QString &text, qreal width) const;
    // The height of the wrapped text; 0 for an empty one.
    int height(const QString &text, qreal width) const
    {
        return lineCount(text, width) * m_lineHeight;
    }

private:
    template <class Emit>
    void wrap(const QString &text, qreal width, Emit &&emit) const;
    qreal advance(QChar c) const;

    QFont m_font;
    QFontMetricsF m_metrics;
    bool m_fixedPitch;
    qreal m_charWidth;
    int m_lineHeight;
    mutable QHash<char16_t, qreal> m_advances;
};

} // namespace mirevale::ui
