#include "support/stub_tools.h"

#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirevale::testing {

StubResources::StubResources(Contents contents, Scope scope)
{
    if (contents == RecordingStubs) {
        copyTree(QStringLiteral(MIREVALE_FIXTURES "/processing/stubs"), folder());
    } else if (contents == RealScripts) {
        // Must be read before the variable is pointed at this folder below, or the links would
        // lead back here.
        const QDir real(qEnvironmentVariable("MIREVALE_RESOURCES",
                                             QStringLiteral(MIREVALE_SOURCE_DIR "/resources")) +
                        QStringLiteral("/scripts"));
        QDir().mkpath(scripts());
        for (const QString &entry : real.entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFile::link(real.filePath(entry), scripts() + QLatin1Char('/') + entry);
    }
    // m_current is declared after m_folder and so destroyed first: the old variable is back before
    // the folder is deleted.
    if (scope == Current)
        m_current.emplace("MIREVALE_RESOURCES", QFile::encodeName(folder()));
}

QString StubResources::script(const QString &relative) const
{
    return scripts() + QLatin1Char('/') + relative;
}

QString StubResources::replace(const QString &relative, const QByteArray &contents) const
{
    QString folder = scripts();
    const QStringList parts = relative.split(QLatin1Char('/'));
    // Visits the folders above the script, outermost first: for a/b/run.js it checks scripts/a,
    // then scripts/a/b.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        folder += QLatin1Char('/') + parts[i];
        if (!QFileInfo(folder).isSymLink())
            continue;
        const QString target = QFileInfo(folder).symLinkTarget();
        // Removes the link alone, not the folder behind it. The entries put in its place are links
        // again, so a deeper folder gets its turn in the next round.
        QFile::remove(folder);
        QDir().mkpath(folder);
        for (const QString &entry : QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFile::link(target + QLatin1Char('/') + entry, folder + QLatin1Char('/') + entry);
    }
    const QString path = script(relative);
    // Without this, writing would go through the link and overwrite the real script.
    QFile::remove(path);
    writeExecutable(path, contents);
    return path;
}

QList<StubResources::Call> StubResources::calls() const
{
    QDir folder(m_folder.filePath(QStringLiteral("calls")));
    // Sorted by name, so the order of the calls rests on the names the stubs give their files.
    const QStringList names = folder.entryList({QStringLiteral("*.args")}, QDir::Files, QDir::Name);
    QList<Call> calls;
    for (const QString &name : names) {
        const QString base = folder.filePath(name.chopped(5));
        QList<QByteArray> parts = readFile(folder.filePath(name)).split('\0');
        // A NUL ends each argument, so the split leaves one empty part at the end. Only that one
        // goes: an empty last argument of the call itself is kept.
        if (!parts.isEmpty() && parts.last().isEmpty())
            parts.removeLast();
        Call call;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i == 0)
                call.program = QString::fromLocal8Bit(parts.at(i));
            else
                call.arguments.append(QString::fromLocal8Bit(parts.at(i)));
        }
        call.workingDirectory =
            QString::fromLocal8Bit(readFile(base + QStringLiteral(".cwd"))).trimmed();
        call.standardInput = readFile(base + QStringLiteral(".stdin"));
        call.configuration = readFile(base + QStringLiteral(".config"));
        calls.append(call);
    }
    return calls;
}

void StubResources::clearCalls() const
{
    QDir(m_folder.filePath(QStringLiteral("calls"))).removeRecursively();
}

} // namespace mirevale::testing
