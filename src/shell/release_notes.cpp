/*
 * Turns HTML or plain text into a small HTML subset in one forward pass, without building a
 * document tree. simplify() cuts the input to MaxInputBytes, then either hands it to plain() or
 * scans from one '<' to the next itself. Both write through a Builder local to the call, which
 * escapes text, keeps the stack of open elements and counts the characters shown, so calls share
 * no changing state. Once the Builder is full the scan stops, and finish() closes what is still
 * open, so it has to come last.
 */
#include "shell/release_notes.h"

#include <QList>
#include <QSet>
#include <QUrl>

namespace mirevale::shell {

namespace {

// Built once on first use and only read afterwards; C++ makes that first initialisation
// thread-safe, which simplify() needs off the main thread. The names are lower case because
// simplify() lowers a tag's name before looking it up.
const QSet<QString> &blockTags()
{
    static const QSet<QString> tags{
        QStringLiteral("p"),  QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
        QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("ul"),
        QStringLiteral("ol"), QStringLiteral("li"), QStringLiteral("pre")};
    return tags;
}

const QSet<QString> &inlineTags()
{
    static const QSet<QString> tags{QStringLiteral("a"), QStringLiteral("em"),
                                    QStringLiteral("i"), QStringLiteral("strong"),
                                    QStringLiteral("b"), QStringLiteral("code")};
    return tags;
}

// Elements whose content is no text of the notes.
const QSet<QString> &hiddenTags()
{
    static const QSet<QString> tags{
        QStringLiteral("script"), QStringLiteral("style"),    QStringLiteral("head"),
        QStringLiteral("title"),  QStringLiteral("template"), QStringLiteral("noscript"),
        QStringLiteral("iframe"), QStringLiteral("object"),   QStringLiteral("svg"),
        QStringLiteral("math"),   QStringLiteral("textarea"), QStringLiteral("select")};
    return tags;
}

// Decodes in a single pass: after a reference, i jumps to its semicolon, so decoded text is not
// read again and "&amp;lt;" gives "&lt;", not "<". A reference that is unknown, malformed or too
// long keeps its ampersand and goes on as ordinary text.
QString decodeEntities(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            out += c;
            continue;
        }
        const qsizetype end = text.indexOf(QLatin1Char(';'), i + 1);
        // The semicolon may stand at most 10 places after the ampersand, which leaves 9 characters
        // for the name. In "&#128512;" it stands 8 places on, so that one is decoded.
        if (end < 0 || end - i > 10) {
            out += c;
            continue;
        }
        const QStringView name = text.mid(i + 1, end - i - 1);
        char32_t code = 0;
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex = name.size() > 1 &&
                             (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
            const uint value = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            // Zero means "not decoded" from here on. isPrint() also turns away surrogates, control
            // and format characters, so "&#8238;" (a right-to-left override) stays as typed
            // instead of reordering the text around it.
            code = ok && value > 0 && value <= 0x10ffff && QChar::isPrint(value) ? value : 0;
        } else if (name == QLatin1String("amp")) {
            code = '&';
        } else if (name == QLatin1String("lt")) {
            code = '<';
        } else if (name == QLatin1String("gt")) {
            code = '>';
        } else if (name == QLatin1String("quot")) {
            code = '"';
        } else if (name == QLatin1String("apos")) {
            code = '\'';
        } else if (name == QLatin1String("nbsp")) {
            code = 0xa0;
        }
        if (code == 0) {
            out += c;
            continue;
        }
        out += QString::fromUcs4(&code, 1);
        i = end;
    }
    return out;
}

QString attribute(QStringView tag, const QString &name)
{
    // name = "value" | 'value' | value
    qsizetype at = 0;
    while ((at = tag.indexOf(name, at, Qt::CaseInsensitive)) >= 0) {
        // Only a match after white space is an attribute's name: in "a data-href=x href=y" the
        // first "href" follows a hyphen and is passed over, so the result is y.
        const bool startsWord = at > 0 && tag.at(at - 1).isSpace();
        qsizetype i = at + name.size();
        // Moved on before any check below can continue; otherwise the loop would find the same
        // match forever.
        at = i;
        if (!startsWord)
            continue;
        while (i < tag.size() && tag.at(i).isSpace())
            ++i;
        if (i >= tag.size() || tag.at(i) != QLatin1Char('='))
            continue;
        ++i;
        while (i < tag.size() && tag.at(i).isSpace())
            ++i;
        if (i >= tag.size())
            return QString();
        const QChar quote = tag.at(i);
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            const qsizetype end = tag.indexOf(quote, i + 1);
            // Without a closing quote, the length of -1 takes everything up to the end of the tag.
            return decodeEntities(tag.mid(i + 1, end < 0 ? -1 : end - i - 1));
        }
        qsizetype end = i;
        while (end < tag.size() && !tag.at(end).isSpace() && tag.at(end) != QLatin1Char('>'))
            ++end;
        return decodeEntities(tag.mid(i, end - i));
    }
    return QString();
}

// Collects the output and keeps its tags nested properly: m_open lists the elements written but
// not yet closed, innermost last, and end tags are written only by taking names off it.
class Builder {
public:
    bool full() const { return m_text >= ReleaseNotes::MaxTextChars; }

    void text(const QString &text)
    {
        if (full())
            return;
        QString part = text;
        // With 65530 characters counted and 10 more coming, 6 are kept and the ellipsis makes 7.
        // The count then stands at 65537, so full() holds and no more text follows.
        if (m_text + part.size() > ReleaseNotes::MaxTextChars) {
            part.truncate(ReleaseNotes::MaxTextChars - m_text);
            part += QChar(0x2026);
        }
        m_text += part.size();
        m_out += part.toHtmlEscaped();
    }

    void open(const QString &name, const QString &href = QString())
    {
        // With 8 elements open, a ninth is only remembered by name. Its text still goes out,
        // inside the eighth.
        if (m_open.size() >= ReleaseNotes::MaxDepth) {
            ++m_skipped;
            m_skippedNames << name;
            return;
        }
        m_open << name;
        if (name == QLatin1String("a"))
            m_out += QStringLiteral("<a href=\"%1\">").arg(href.toHtmlEscaped());
        else
            m_out += QLatin1Char('<') + name + QLatin1Char('>');
    }

    void close(const QString &name)
    {
        // Looked up before m_open, since a skipped element lay deeper than those open at the time:
        // the end of a skipped li must not close an outer li that was really written.
        const qsizetype skipped = m_skippedNames.lastIndexOf(name);
        if (skipped >= 0) {
            m_skippedNames.removeAt(skipped);
            --m_skipped;
            return;
        }
        const qsizetype at = m_open.lastIndexOf(name);
        if (at < 0)
            return;
        // Inner elements left open are closed on the way: with p and b open, the end of p writes
        // the end of b first. A later end tag for that b finds nothing open and is ignored.
        while (m_open.size() > at)
            m_out += QStringLiteral("</") + m_open.takeLast() + QLatin1Char('>');
    }

    void lineBreak()
    {
        if (!full())
            m_out += QStringLiteral("<br>");
    }

    // A break between blocks of markup left out (a table's cells, a division).
    void separator()
    {
        // Text is escaped on its way in, so a '>' at the end of m_out can only belong to a tag.
        if (!full() && !m_out.isEmpty() && !m_out.endsWith(QLatin1Char(' ')) &&
            !m_out.endsWith(QLatin1Char('>')))
            m_out += QLatin1Char(' ');
    }

    QString finish()
    {
        // Has to precede the end tags below, behind which a space left by separator() could no
        // longer be reached.
        while (m_out.endsWith(QLatin1Char(' ')))
            m_out.chop(1);
        while (!m_open.isEmpty())
            m_out += QStringLiteral("</") + m_open.takeLast() + QLatin1Char('>');
        return m_out;
    }

private:
    QString m_out;
    QStringList m_open;
    QStringList m_skippedNames;
    int m_skipped = 0;
    // UTF-16 units of text so far, ellipsis included; tags, breaks, separators and the growth from
    // escaping are not counted.
    qsizetype m_text = 0;
};

// A blank line starts a new paragraph and a single line end becomes a break: "a\nb\n\nc" gives two
// paragraphs, the first with a break between a and b. Entities are not decoded here, so "&amp;"
// shows as typed.
QString plain(const QString &text)
{
    Builder builder;
    const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
    for (const QString &paragraph : paragraphs) {
        if (builder.full())
            break;
        builder.open(QStringLiteral("p"));
        const QStringList lines = paragraph.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                builder.lineBreak();
            builder.text(lines.at(i));
        }
        builder.close(QStringLiteral("p"));
    }
    return builder.finish();
}

} // namespace

QString ReleaseNotes::simplify(const QByteArray &html, bool plainText)
{
    // Cut before decoding, so that conversion and scan stay bounded even when the caller passes
    // more.
    const QString source = QString::fromUtf8(html.left(MaxInputBytes));
    if (plainText)
        return plain(source);
    Builder builder;
    QString hiddenUntil; // the end tag that ends hidden content
    qsizetype i = 0;
    const qsizetype size = source.size();
    while (i < size && !builder.full()) {
        const qsizetype lt = source.indexOf(QLatin1Char('<'), i);
        const qsizetype textEnd = lt < 0 ? size : lt;
        // Entities are decoded only after the markup has been told apart from the text, so
        // "&lt;b&gt;" stays visible text and cannot become an element.
        if (textEnd > i && hiddenUntil.isEmpty())
            builder.text(decodeEntities(QStringView(source).mid(i, textEnd - i)));
        if (lt < 0)
            break;
        i = lt;
        // Comes before the search for '>', because a comment may itself contain that character or
        // whole elements. A comment without an end takes the rest of the input with it.
        if (source.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = source.indexOf(QLatin1String("-->"), i + 4);
            i = end < 0 ? size : end + 3;
            continue;
        }
        const qsizetype gt = source.indexOf(QLatin1Char('>'), i + 1);
        if (gt < 0)
            break;
        const QStringView tag = QStringView(source).mid(i + 1, gt - i - 1);
        i = gt + 1;
        const bool closing = tag.startsWith(QLatin1Char('/'));
        qsizetype n = closing ? 1 : 0;
        // The name runs over letters and digits only: "br/" gives "br", and "h1 class=x" gives
        // "h1".
        while (n < tag.size() && tag.at(n).isLetterOrNumber())
            ++n;
        const QString name = tag.mid(closing ? 1 : 0, n - (closing ? 1 : 0)).toString().toLower();
        if (name.isEmpty())
            continue; // <!DOCTYPE>, <?xml?> and stray brackets
        // Only the end tag of the element that began the hidden content counts here, and this
        // check precedes the ones that write, so nothing in between reaches the builder.
        if (!hiddenUntil.isEmpty()) {
            if (closing && name == hiddenUntil)
                hiddenUntil.clear();
            continue;
        }
        if (hiddenTags().contains(name)) {
            // A self-closed element has no end tag to wait for; waiting would hide the rest of the
            // notes.
            if (!closing && !tag.endsWith(QLatin1Char('/')))
                hiddenUntil = name;
            continue;
        }
        if (name == QLatin1String("br")) {
            builder.lineBreak();
            continue;
        }
        const bool block = blockTags().contains(name);
        // Of an element in neither set only the text remains, with its tags as possible word
        // breaks: two td cells holding A and B give "A B", not "AB".
        if (!block && !inlineTags().contains(name)) {
            builder.separator();
            continue;
        }
        if (closing) {
            builder.close(name);
            continue;
        }
        if (name == QLatin1String("a")) {
            // A missing href gives an empty, hence invalid, URL, and a relative one has no scheme;
            // either way only the link's text is kept.
            const QUrl url(attribute(tag, QStringLiteral("href")).trimmed());
            const QString scheme = url.scheme().toLower();
            const bool safe = url.isValid() && (scheme == QLatin1String("https") ||
                                                scheme == QLatin1String("http") ||
                                                scheme == QLatin1String("mailto"));
            // A link that goes nowhere safe is its text alone; its end tag then closes
            // nothing.
            if (safe)
                builder.open(name, url.toString(QUrl::FullyEncoded));
            continue;
        }
        builder.open(name);
    }
    return builder.finish();
}

} // namespace mirevale::shell
