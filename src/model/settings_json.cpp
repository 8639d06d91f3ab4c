#include "model/settings_json.h"

#include "model/file_record.h"
#include "model/pieces.h"

#include <QJsonDocument>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <vector>

namespace mirevale::model::settingsjson {

namespace {

// Deeper than any record; QJsonDocument takes what nests further.
constexpr int MaxDepth = 512;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A checked string of the text, quotes left out.
struct RawString {
    const char *start = nullptr;
    const char *stop = nullptr;
    bool plain = true; // without escapes
    bool ascii = true;

    QByteArrayView view() const { return QByteArrayView(start, stop - start); }
    QString decoded() const
    {
        if (plain)
            return ascii ? QString::fromLatin1(start, stop - start)
                         : QString::fromUtf8(start, stop - start);
        return QString::fromUtf8(unescaped(start, stop));
    }
    // Whether it is the ASCII word, escaped or not.
    bool is(QLatin1String word) const
    {
        return plain ? view() == QByteArrayView(word.data(), word.size()) : decoded() == word;
    }

    // The text of a checked string with its escapes resolved, in UTF-8.
    static QByteArray unescaped(const char *from, const char *to)
    {
        QByteArray bytes;
        bytes.reserve(to - from);
        while (from < to) {
            if (*from != '\\') {
                bytes.append(*from++);
                continue;
            }
            ++from;
            const char kind = *from++;
            switch (kind) {
            case 'b':
                bytes.append('\b');
                break;
            case 'f':
                bytes.append('\f');
                break;
            case 'n':
                bytes.append('\n');
                break;
            case 'r':
                bytes.append('\r');
                break;
            case 't':
                bytes.append('\t');
                break;
            case 'u': {
                auto unit = [&from] {
                    char32_t value = 0;
                    for (int i = 0; i < 4; ++i)
                        value = value * 16 + char32_t(hexValue(*from++));
                    return value;
                };
                char32_t point = unit();
                if (point >= 0xd800 && point <= 0xdbff) {
                    from += 2; // the second "\u", checked already
                    point = 0x10000 + ((point - 0xd800) << 10) + (unit() - 0xdc00);
                }
                bytes.append(QString::fromUcs4(&point, 1).toUtf8());
                break;
            }
            default: // '"', '\\', '/'
                bytes.append(kind);
            }
        }
        return bytes;
    }
};

// Profile keys and ids come again in every record: each is decoded once, and shared.
class StringPool {
public:
    QString operator()(const RawString &raw)
    {
        if (!raw.plain)
            return raw.decoded();
        for (const auto &[text, string] : m_strings) {
            if (text == raw.view())
                return string;
        }
        QString string = raw.decoded();
        if (m_strings.size() < Size)
            m_strings.append({raw.view(), string});
        return string;
    }

private:
    static constexpr qsizetype Size = 64;
    QVarLengthArray<std::pair<QByteArrayView, QString>, Size> m_strings;
};

// Reads strict JSON from a view. Every scan stops at the first thing it declines.
class Scanner {
public:
    explicit Scanner(QByteArrayView text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {}

    bool atEnd() const { return m_at == m_end; }
    bool atEndAfterSpace()
    {
        skipSpace();
        return atEnd();
    }
    char peek() const { return m_at < m_end ? *m_at : '\0'; }
    const char *position() const { return m_at; }

    void skipSpace()
    {
        while (m_at < m_end && isSpace(*m_at))
            ++m_at;
    }

    bool take(char c)
    {
        skipSpace();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }

    // A string at the cursor, checked. Declines lone surrogates, which QJsonDocument keeps as
    // they are.
    bool string(RawString *raw)
    {
        skipSpace();
        if (m_at == m_end || *m_at != '"')
            return false;
        raw->start = ++m_at;
        raw->plain = true;
        raw->ascii = true;
        while (true) {
            if (m_at == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c == '\\') {
                raw->plain = false;
                if (!escape())
                    return false;
            } else if (c >= 0x80) {
                raw->ascii = false;
                if (!utf8Sequence())
                    return false;
            } else {
                ++m_at;
            }
        }
        raw->stop = m_at++;
        return true;
    }

    bool string(QString *text)
    {
        RawString raw;
        if (!string(&raw))
            return false;
        *text = raw.decoded();
        return true;
    }

    bool skipString()
    {
        RawString raw;
        return string(&raw);
    }

    // Any value, checked and passed over. Numbers are declined where `numbers` is false.
    bool skipValue(bool numbers, int depth = 0)
    {
        if (depth > MaxDepth)
            return false;
        skipSpace();
        if (m_at == m_end)
            return false;
        switch (*m_at) {
        case '"':
            return skipString();
        case '{': {
            ++m_at;
            if (take('}'))
                return true;
            do {
                if (!skipString() || !take(':') || !skipValue(numbers, depth + 1))
                    return false;
            } while (take(','));
            return take('}');
        }
        case '[': {
            ++m_at;
            if (take(']'))
                return true;
            do {
                if (!skipValue(numbers, depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return numbers && number();
        }
    }

    bool literal(QByteArrayView word)
    {
        if (m_end - m_at < word.size() || QByteArrayView(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }

    // Passes over the object or array at the cursor, looking only at strings and brackets:
    // whoever reads it checks it. Notes in `cuts` where a member of it ends that holds an
    // object, one at least every `spacing` bytes.
    bool passOver(qsizetype spacing = 0, QList<qsizetype> *cuts = nullptr)
    {
        const char *start = m_at;
        const char *next = m_at + spacing;
        int depth = 0;
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '"') {
                // To the first quote after an even run of backslashes.
                while (true) {
                    const auto *quote =
                        static_cast<const char *>(std::memchr(m_at, '"', size_t(m_end - m_at)));
                    if (!quote)
                        return false;
                    const char *escapes = quote;
                    while (escapes > m_at && escapes[-1] == '\\')
                        --escapes;
                    m_at = quote + 1;
                    if ((quote - escapes) % 2 == 0)
                        break;
                }
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return true;
                if (depth == 1 && cuts && m_at >= next) {
                    cuts->append(m_at - start);
                    next = m_at + spacing;
                }
            }
        }
        return false;
    }

private:
    bool escape()
    {
        ++m_at; // the backslash
        if (m_at == m_end)
            return false;
        switch (*m_at++) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            return true;
        case 'u': {
            const int unit = hexUnit();
            if (unit < 0 || (unit >= 0xdc00 && unit <= 0xdfff))
                return false;
            if (unit < 0xd800 || unit > 0xdbff)
                return true;
            if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                return false;
            m_at += 2;
            const int low = hexUnit();
            return low >= 0xdc00 && low <= 0xdfff;
        }
        default:
            return false;
        }
    }

    int hexUnit()
    {
        if (m_end - m_at < 4)
            return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_at[i]);
            if (digit < 0)
                return -1;
            unit = unit * 16 + digit;
        }
        m_at += 4;
        return unit;
    }

    // One well-formed UTF-8 sequence: no overlong forms, no surrogates, nothing above U+10FFFF.
    bool utf8Sequence()
    {
        const auto lead = static_cast<unsigned char>(*m_at);
        int length = 0;
        unsigned char low = 0x80, high = 0xbf; // the range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        if (m_end - m_at < length)
            return false;
        for (int i = 1; i < length; ++i) {
            const auto c = static_cast<unsigned char>(m_at[i]);
            if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xbf))
                return false;
        }
        m_at += length;
        return true;
    }

    // The JSON number grammar; its range is QJsonDocument's to judge.
    bool number()
    {
        const char *start = m_at;
        auto digits = [this] {
            const char *from = m_at;
            while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
            return m_at > from;
        };
        if (peek() == '-')
            ++m_at;
        if (peek() == '0')
            ++m_at;
        else if (!digits())
            return false;
        if (peek() == '.') {
            ++m_at;
            if (!digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_at;
            if (peek() == '+' || peek() == '-')
                ++m_at;
            if (!digits())
                return false;
        }
        return m_at > start;
    }

    const char *m_at;
    const char *m_end;
};

// Within the files object: records are objects of strings, arrays of strings and true; a
// number there is declined, so that the number rules stay QJsonDocument's.
constexpr bool NumbersInFiles = false;

// The members of a record's "profiles" after its opening brace; false where it declines.
bool readProfiles(Scanner &scanner, FileEntry &entry, StringPool &pool)
{
    QVarLengthArray<QString, 4> others; // keys whose values are not strings
    RawString raw;
    do {
        if (!scanner.string(&raw) || !scanner.take(':'))
            return false;
        QString processor = pool(raw);
        const auto same = [&processor](const auto &item) { return item.first == processor; };
        if (std::any_of(entry.profiles.cbegin(), entry.profiles.cend(), same) ||
            others.contains(processor))
            return false; // a key twice
        scanner.skipSpace();
        if (scanner.peek() == '"') {
            if (!scanner.string(&raw))
                return false;
            entry.profiles.append({std::move(processor), pool(raw)});
        } else {
            if (!scanner.skipValue(NumbersInFiles, 3))
                return false;
            entry.profilesHaveOtherValues = true;
            others.append(std::move(processor));
        }
    } while (scanner.take(','));
    return scanner.take('}');
}

// The items of a record's "imports" after its opening bracket; false where it declines.
bool readImports(Scanner &scanner, FileEntry &entry)
{
    do {
        scanner.skipSpace();
        if (scanner.peek() == '"') {
            QString import;
            if (!scanner.string(&import))
                return false;
            entry.imports.append(std::move(import));
        } else if (!scanner.skipValue(NumbersInFiles, 3)) {
            return false;
        }
    } while (scanner.take(','));
    return scanner.take(']');
}

// One record's object after its opening brace; false where it declines (a key twice, too).
bool readEntry(Scanner &scanner, FileEntry &entry, StringPool &pool)
{
    entry.clear();
    if (scanner.take('}'))
        return true;
    RawString key;
    unsigned seen = 0;
    do {
        if (!scanner.string(&key) || !scanner.take(':'))
            return false;
        scanner.skipSpace();
        const char next = scanner.peek();
        unsigned member = 0;
        bool read = true;
        if (key.is(QLatin1String("imports"))) {
            member = 1;
            read = scanner.take('[') ? scanner.take(']') || readImports(scanner, entry)
                                     : scanner.skipValue(NumbersInFiles, 2);
        } else if (key.is(QLatin1String("output"))) {
            member = 2;
            if (next == '"') {
                QString output;
                read = scanner.string(&output);
                entry.output = std::move(output);
            } else {
                read = scanner.skipValue(NumbersInFiles, 2);
            }
        } else if (key.is(QLatin1String("isUserOutput"))) {
            member = 4;
            entry.isUserOutput = next == 't';
            read = scanner.skipValue(NumbersInFiles, 2);
        } else if (key.is(QLatin1String("profiles"))) {
            member = 8;
            entry.hasProfiles = next == '{';
            read = scanner.take('{') ? scanner.take('}') || readProfiles(scanner, entry, pool)
                                     : scanner.skipValue(NumbersInFiles, 2);
        } else {
            // A member of its own: repeats of it change nothing that is read.
            read = scanner.skipValue(NumbersInFiles, 2);
        }
        if (!read || (member & seen))
            return false;
        seen |= member;
    } while (scanner.take(','));
    return scanner.take('}');
}

void appendSpaces(QByteArray &out, int count)
{
    out.append(count, ' ');
}

const char Hex[] = "0123456789abcdef";

// QJsonDocument's escaping: the two quotes' characters and controls escaped, DEL as it is,
// everything else in UTF-8, a lone surrogate as \uXXXX.
void appendString(QByteArray &out, const QString &text)
{
    out.append('"');
    const char16_t *at = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *const end = at + text.size();
    while (at < end) {
        const char16_t *run = at;
        while (at < end && *at >= 0x20 && *at < 0x80 && *at != '"' && *at != '\\')
            ++at;
        if (at > run) {
            const qsizetype size = at - run;
            const qsizetype from = out.size();
            out.resize(from + size);
            char *to = out.data() + from;
            for (qsizetype i = 0; i < size; ++i)
                to[i] = char(run[i]);
        }
        if (at == end)
            break;
        const char16_t unit = *at++;
        if (unit < 0x80) {
            out.append('\\');
            switch (unit) {
            case '"':
                out.append('"');
                break;
            case '\\':
                out.append('\\');
                break;
            case '\b':
                out.append('b');
                break;
            case '\f':
                out.append('f');
                break;
            case '\n':
                out.append('n');
                break;
            case '\r':
                out.append('r');
                break;
            case '\t':
                out.append('t');
                break;
            default:
                out.append("u00");
                out.append(Hex[unit >> 4]);
                out.append(Hex[unit & 0xf]);
            }
        } else if (unit < 0x800) {
            out.append(char(0xc0 | (unit >> 6)));
            out.append(char(0x80 | (unit & 0x3f)));
        } else if (unit >= 0xd800 && unit <= 0xdbff && at < end && *at >= 0xdc00 && *at <= 0xdfff) {
            const char32_t point = 0x10000 + ((char32_t(unit) - 0xd800) << 10) + (*at++ - 0xdc00);
            out.append(char(0xf0 | (point >> 18)));
            out.append(char(0x80 | ((point >> 12) & 0x3f)));
            out.append(char(0x80 | ((point >> 6) & 0x3f)));
            out.append(char(0x80 | (point & 0x3f)));
        } else if (unit >= 0xd800 && unit <= 0xdfff) {
            out.append("\\u");
            for (int shift = 12; shift >= 0; shift -= 4)
                out.append(Hex[(unit >> shift) & 0xf]);
        } else {
            out.append(char(0xe0 | (unit >> 12)));
            out.append(char(0x80 | ((unit >> 6) & 0x3f)));
            out.append(char(0x80 | (unit & 0x3f)));
        }
    }
    out.append('"');
}

// Opens a member at the indentation of `level`: `"key": `.
void appendKey(QByteArray &out, int level, const QString &key)
{
    appendSpaces(out, 4 * level);
    appendString(out, key);
    out.append(": ");
}

void appendKey(QByteArray &out, int level, const char *key)
{
    appendSpaces(out, 4 * level);
    out.append('"');
    out.append(key);
    out.append("\": ");
}

// One record's object, its members at level 3.
void appendEntry(QByteArray &out, const File &record)
{
    out.append("{\n");
    bool first = true;
    auto next = [&out, &first] {
        if (!first)
            out.append(",\n");
        first = false;
    };
    if (!record.imports().isEmpty()) {
        next();
        appendKey(out, 3, "imports");
        out.append("[\n");
        const QStringList &imports = record.imports();
        for (qsizetype i = 0; i < imports.size(); ++i) {
            appendSpaces(out, 16);
            appendString(out, imports.at(i));
            out.append(i + 1 < imports.size() ? ",\n" : "\n");
        }
        appendSpaces(out, 12);
        out.append(']');
    }
    if (const std::optional<QString> &output = record.outputPath()) {
        if (record.outputUserPath() && *record.outputUserPath() == *output) {
            next();
            appendKey(out, 3, "isUserOutput");
            out.append("true");
        }
        next();
        appendKey(out, 3, "output");
        appendString(out, *output);
    }
    if (!record.profiles().isEmpty()) {
        next();
        appendKey(out, 3, "profiles");
        out.append("{\n");
        const QMap<QString, QString> &profiles = record.profiles();
        for (auto it = profiles.cbegin(); it != profiles.cend();) {
            appendKey(out, 4, it.key());
            appendString(out, it.value());
            ++it;
            out.append(it != profiles.cend() ? ",\n" : "\n");
        }
        appendSpaces(out, 12);
        out.append('}');
    }
    if (!first)
        out.append('\n');
    appendSpaces(out, 8);
    out.append('}');
}

} // namespace

// A run of whole members of the files object, read on a thread of its own.
struct Piece {
    QByteArrayView text;
    std::vector<std::pair<QString, FilePtr>> records;
    QString firstKey; // null until a member is read
    QString lastKey;
    bool ok = false;

    // `first`: the text begins with the object's brace; `last`: it ends with the closing one.
    // Other pieces begin with the comma before their first member.
    void read(Settings *settings, bool first, bool last)
    {
        Scanner scanner(text);
        if (first ? !scanner.take('{') : !scanner.take(',')) {
            // A cut after the last record leaves the closing brace alone.
            ok = !first && last && scanner.take('}') && scanner.atEndAfterSpace();
            return;
        }
        if (first && scanner.take('}')) {
            ok = last && scanner.atEndAfterSpace();
            return;
        }
        FileEntry entry;
        StringPool pool;
        QString path;
        do {
            if (!scanner.string(&path) || !scanner.take(':'))
                return;
            // In the order this application writes them; any other order, or a key twice,
            // goes the slower way.
            if (!lastKey.isNull() && !(lastKey < path))
                return;
            if (firstKey.isNull())
                firstKey = path;
            lastKey = path;
            if (scanner.take('{')) {
                if (!readEntry(scanner, entry, pool))
                    return;
                // Keys are the records' paths; one leading out of the project is dropped.
                if (isInsideProjectPath(path, true)) {
                    auto record = std::make_shared<File>(path, settings);
                    record->fromEntry(entry);
                    records.emplace_back(std::move(path), std::move(record));
                }
            } else if (!scanner.skipValue(NumbersInFiles, 1)) {
                return;
            }
        } while (scanner.take(','));
        ok = (!last || scanner.take('}')) && scanner.atEndAfterSpace();
    }
};

std::optional<Split> split(QByteArrayView bytes)
{
    Scanner scanner(bytes);
    if (!scanner.take('{'))
        return std::nullopt;
    Split result;
    QByteArray others = QByteArrayLiteral("{");
    // The records are nearly all of the text.
    const qsizetype spacing = bytes.size() / pieceCount(bytes.size(), pieceSizes().text) + 1;
    QSet<QString> keys;
    if (!scanner.take('}')) {
        QString key;
        do {
            scanner.skipSpace();
            const char *keyStart = scanner.position();
            if (!scanner.string(&key) || keys.contains(key))
                return std::nullopt;
            keys.insert(key);
            const char *keyEnd = scanner.position();
            if (!scanner.take(':'))
                return std::nullopt;
            scanner.skipSpace();
            const char *valueStart = scanner.position();
            const bool files = key == QLatin1String("files") && scanner.peek() == '{';
            // The records are checked as they are read.
            if (files ? !scanner.passOver(spacing, &result.cuts) : !scanner.skipValue(true))
                return std::nullopt;
            const QByteArrayView value(valueStart, scanner.position() - valueStart);
            if (files) {
                result.files = value;
            } else {
                if (others.size() > 1)
                    others.append(',');
                others.append(keyStart, keyEnd - keyStart);
                others.append(':');
                others.append(value);
            }
        } while (scanner.take(','));
        if (!scanner.take('}'))
            return std::nullopt;
    }
    scanner.skipSpace();
    if (!scanner.atEnd())
        return std::nullopt;
    others.append('}');
    // Few and small: QJsonDocument reads them as it always has.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(others, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    result.others = document.object();
    return result;
}

bool readFiles(const Split &split, Settings *settings, FileMap &records)
{
    if (!split.files)
        return true;
    const QByteArrayView files = *split.files;
    const qsizetype count = split.cuts.size() + 1;
    std::vector<Piece> pieces(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype from = i == 0 ? 0 : split.cuts.at(i - 1);
        const qsizetype to = i + 1 == count ? files.size() : split.cuts.at(i);
        pieces[size_t(i)].text = files.sliced(from, to - from);
    }
    // Records look their flows' choices up while the pieces are read side by side.
    for (const QString &type : fileTypes())
        settings->newFileProfiles(type);
    inPieces(count, [&pieces, settings, count](qsizetype i) {
        pieces[size_t(i)].read(settings, i == 0, i + 1 == count);
    });

    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece &piece = pieces[i];
        if (!piece.ok)
            return false;
        // Each piece checked its own order; so does their sequence.
        if (i > 0 && !pieces[i - 1].lastKey.isNull() && !piece.firstKey.isNull() &&
            !(pieces[i - 1].lastKey < piece.firstKey))
            return false;
    }
    for (Piece &piece : pieces) {
        for (auto &[path, record] : piece.records)
            records.insert(records.cend(), std::move(path), std::move(record));
    }
    return true;
}

QByteArrayList files(const FileMap &files)
{
    // Written in pieces side by side when there are many records; they go to the file as
    // they are, not joined first.
    const qsizetype count = pieceCount(files.size(), pieceSizes().records);
    const std::vector<FileMap::const_iterator> bounds = cuts(files.cbegin(), files.size(), count);
    const auto last = files.isEmpty() ? files.cend() : std::prev(files.cend());
    QByteArrayList pieces(count);
    inPieces(count, [&](qsizetype i) {
        QByteArray &text = pieces[i];
        // A record takes about 270 bytes; one guess saves the copies of growing.
        text.reserve(std::distance(bounds[size_t(i)], bounds[size_t(i + 1)]) * 288 + 32);
        if (i == 0) {
            appendKey(text, 1, "files");
            text.append("{\n");
        }
        for (auto it = bounds[size_t(i)]; it != bounds[size_t(i + 1)]; ++it) {
            appendKey(text, 2, it.key());
            appendEntry(text, *it.value());
            text.append(it != last ? ",\n" : "\n");
        }
        if (i + 1 == count) {
            appendSpaces(text, 4);
            text.append('}');
        }
    });
    return pieces;
}

} // namespace mirevale::model::settingsjson
